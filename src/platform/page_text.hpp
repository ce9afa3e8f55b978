#pragma once
// Texts the host hands to pages: the injected bridge script and the JSON of
// the drag-and-drop events. Pure, so they are tested without a web view.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// A JSON string literal for `text`; bytes that are not UTF-8 become U+FFFD.
std::string json_quote(std::string_view text);

// The script injected at document start into the top frame of our origin. It
// defines window.__CORVANE__ {invoke, listen, label} on top of the script
// message handler `corvane`; every call carries `token`, which frames that
// cannot read this script's closure do not know. It also tells the host, by
// kThemeCommand with {theme}, each change of the root element's data-theme
// ("light", "dark", or "system" when the attribute goes), and by kTooltipCommand with {text, x, y} what
// the tooltip at the resting pointer (x, y) reads after the page changed under it ("" for none).
std::string bridge_script(std::string_view label, std::string_view token);
inline constexpr std::string_view kThemeCommand = "host:theme";
inline constexpr std::string_view kTooltipCommand = "host:tooltip";

// The JSON text a command's reply travels in: {"ok":true,"value":<text>} when `ok` and `text` is
// JSON, else {"error":"…","ok":false} with `text` as the error (or, for a malformed value, a
// sentence naming `command`). Plain text crosses into the page; the page parses it.
std::string reply_envelope(bool ok, std::string_view text, std::string_view command);

// Drag-and-drop payloads. Positions are in logical pixels of the web view and
// are sent multiplied by `scale` (physical pixels).
std::string drag_payload(const std::vector<std::string>& paths, int x, int y, int scale);
std::string drag_position_payload(int x, int y, int scale);

// Absolute local paths of the file URIs in a text/uri-list; other URIs are skipped.
std::vector<std::string> paths_from_uri_list(const std::vector<std::string>& uris);

}  // namespace corvane::platform
