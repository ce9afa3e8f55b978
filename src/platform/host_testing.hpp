#pragma once
// Hooks for driving a real host in tests: run script in a page, reach a
// window's GTK object and count refused navigations. Not for the application.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/host.hpp"

namespace corvane::platform::testing {

struct ScriptResult {
  bool ok = false;
  std::string value;  // JSON text of the result, or the error message
};

// Runs `body` as the body of an async function in the top frame of the
// window's page (the page's own script world) and calls `done` on the main
// thread with the awaited result.
void evaluate(Host& host, std::string_view label, std::string body, std::function<void(ScriptResult)> done);

GtkWindow* gtk_window_of(Host& host, std::string_view label);
unsigned refused_navigations(const Host& host);

// Writes what the window shows to a PNG file; false when it is not mapped.
bool save_snapshot(Host& host, std::string_view label, const std::string& png_path);

// Copies the pages' console messages to standard output.
void echo_console(Host& host);

}  // namespace corvane::platform::testing
