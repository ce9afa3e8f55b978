#pragma once
// The built-in configuration: fixed when the application is built, handed to
// the web-view host at start-up, never changed at run time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.hpp"

namespace corvane::config {

enum class TitleBarStyle { Visible, Transparent, Overlay };

// One native window. Fields left alone take the host's defaults.
struct WindowDefinition {
  std::string label;
  std::string url = "index.html";  // a page of the embedded front end
  std::string title = "Corvane";
  double width = 800;  // logical points
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
};

// One directive of a content security policy, sources in order.
struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};
using Csp = std::vector<CspDirective>;

// "name source source; name source" in the directives' order.
std::string csp_text(const Csp& csp);

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 text of a minisign public-key file
};

// The host operations pages may call, per window label. The application's own
// commands are not governed by this.
struct PagePermissions {
  std::vector<std::string> windows;
  std::vector<std::string> operations;

  bool allows(std::string_view window, std::string_view operation) const;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  Csp csp;
  UpdaterSettings updater;
  PagePermissions permissions;
  std::string package_name;
  std::string package_description;
  const AssetTable* assets = nullptr;

  const WindowDefinition* window(std::string_view label) const;
};

// The application's configuration with `assets` attached.
AppConfig build_app_config(const AssetTable& assets);

}  // namespace corvane::config
