// The user-facing texts that name a place, key or product of another desktop, with the words a
// Linux user reads in their place. Every other text of the application is used exactly as written;
// a text that names such a place goes through `on_linux`, so the rule stays visible in one table.
#pragma once

#include <string_view>

namespace corvane::commands {

struct PlatformText {
  std::string_view written;   // as the shared product texts have it
  std::string_view on_linux;  // as this application shows it
};

inline constexpr PlatformText kPlatformTexts[] = {
    {"Close to Menu Bar", "Close to Tray"},
    {"Could not open Finder picker.", "Could not open the folder picker."},
    {"Could not open Finder picker: ", "Could not open the folder picker: "},
    {"My Mac", "My computer"},
    {"Move Corvane into Applications to enable Launch at Login.", "Install Corvane to enable Launch at Login."},
    {"Move Corvane into Applications to change Launch at Login.", "Install Corvane to change Launch at Login."},
    {"macOS couldn't enable Launch at Login. Check System Settings \u2192 General \u2192 Login Items.",
     "Corvane couldn't enable Launch at Login. Check that your autostart folder can be written."},
    {"macOS couldn't turn off Launch at Login.", "Corvane couldn't turn off Launch at Login."},
};

// The Linux form of a text of the table. A text that is not in the table does not compile.
consteval std::string_view on_linux(std::string_view written) {
  for (const PlatformText& text : kPlatformTexts)
    if (text.written == written) return text.on_linux;
  throw "a text that names another desktop's place must be in kPlatformTexts";
}

}  // namespace corvane::commands
