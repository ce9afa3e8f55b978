/*
 * Assembles the application's fixed configuration in memory and answers lookups on it.
 * build_app_config fills one AppConfig from the window and policy helpers and the build settings,
 * then returns it by value. The lookups read only the object they are given, so no state is kept
 * between calls.
 */
#include "config/app_config.hpp"

#include <algorithm>

#include "corvane_build_settings.hpp"

namespace corvane::config {

namespace {

WindowDefinition workspace_window() {
  WindowDefinition w;
  w.label = "workspace";
  w.url = "index.html?view=workspace";
  w.title = "Corvane";
  w.width = 1080;
  w.height = 740;
  w.min_width = 720;
  w.min_height = 480;
  w.center = true;
  w.resizable = true;
  w.decorations = true;
  w.title_bar_style = TitleBarStyle::Overlay;
  w.hidden_title = true;
  w.always_on_top = false;
  w.skip_taskbar = false;
  // Overrides the default of true, so the window stays off screen until something shows it.
  w.visible = false;
  w.focus = true;
  return w;
}

WindowDefinition popover_window() {
  WindowDefinition w;
  w.label = "main";
  w.url = "index.html?view=popover";
  w.title = "Corvane";
  w.width = 344;
  w.height = 540;
  w.center = false;
  w.resizable = false;
  w.decorations = false;
  w.title_bar_style = TitleBarStyle::Visible;
  w.hidden_title = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.visible = false;
  w.focus = true;
  return w;
}

Csp content_security_policy() {
  // Command calls and events travel through the web view's script message
  // handler and script evaluation, neither of which is a network connection,
  // so connect-src names no IPC scheme or origin.
  return {
      {"default-src", {"'self'"}},
      {"connect-src", {"'self'", "wss:"}},
      {"img-src", {"'self'", "data:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
  };
}

}  // namespace

std::string csp_text(const Csp& csp) {
  std::string out;
  for (const CspDirective& directive : csp) {
    // The separator goes before each directive but the first, so none trails: the policy above
    // starts "default-src 'self'; connect-src 'self' wss:". An empty policy gives empty text.
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const std::string& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

// Both names must match exactly, and the lists are independent: a listed window may call any
// listed operation. An empty list refuses everything.
bool PagePermissions::allows(std::string_view window, std::string_view operation) const {
  return std::find(windows.begin(), windows.end(), window) != windows.end() &&
         std::find(operations.begin(), operations.end(), operation) != operations.end();
}

// The pointer refers into windows, so it lasts only while this config lives and that vector is
// unchanged. An unknown label gives null.
const WindowDefinition* AppConfig::window(std::string_view label) const {
  for (const WindowDefinition& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

AppConfig build_app_config(const AssetTable& assets) {
  AppConfig config;
  config.product_name = "corvane";
  config.version = "0.17.10";
  config.identifier = "app.corvane.desktop";
  // These labels, "workspace" and "main", are repeated in permissions.windows below; rename them
  // together.
  config.windows = {workspace_window(), popover_window()};
  config.csp = content_security_policy();
  config.updater.endpoints = {std::string("https://") + build_settings::update_host + "/mac/updater.json"};
  config.updater.pubkey = build_settings::updater_pubkey;
  // Only these four window operations change anything; everything else under
  // "plugin:" is refused by the host.
  config.permissions.windows = {"main", "workspace"};
  config.permissions.operations = {
      "plugin:window|show",
      "plugin:window|hide",
      "plugin:window|set_focus",
      "plugin:window|start_dragging",
  };
  config.package_name = "corvane-desktop";
  config.package_description = "Corvane tray app for Windows, macOS, and Linux";
  // Only the address is kept, so the table must outlive this config and its copies.
  config.assets = &assets;
  return config;
}

}  // namespace corvane::config
