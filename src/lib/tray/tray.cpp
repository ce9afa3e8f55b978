/*
 * Ties a Tray to a status item on the session bus. build_tray gathers the options, creates the
 * item and stores it in the Tray; from then on set_tooltip passes each text on to it. A text set
 * earlier waits in tooltip_, where build_tray picks it up. The mutex covers tooltip_ alone, not
 * item_.
 */
#include "lib/tray/tray.hpp"

#include <unistd.h>

#include <filesystem>

#include "commands/app_shell.hpp"

namespace corvane {

namespace {

constexpr unsigned char kIconPng[] = {
#include "tray_icon_png.inc"
};

// The installed themed icon, for tray hosts that prefer a name: <prefix>/share/icons beside
// <prefix>/bin. None when running from elsewhere.
std::string installed_icon_theme() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // The first parent_path drops the executable's name and the second drops its folder:
  // /opt/x/bin/app looks in /opt/x/share/icons.
  const auto icons = exe.parent_path().parent_path() / "share" / "icons";
  if (!std::filesystem::exists(icons / "hicolor" / "32x32" / "apps" / "corvane-symbolic.png", ec)) return {};
  return icons.string();
}

}  // namespace

std::span<const unsigned char> tray_icon_png() { return kIconPng; }

void Tray::set_tooltip(std::string text) {
  {
    std::lock_guard lock(mu_);
    tooltip_ = text;
  }
  // Done after the lock is released, so a thread reading tooltip() does not wait for the item.
  if (item_) item_->set_tooltip(std::move(text));
}

std::string Tray::tooltip() const {
  std::lock_guard lock(mu_);
  return tooltip_;
}

Result<void, std::string> build_tray(Tray& tray, std::function<void(const TrayEvent&)> on_click,
                                     std::function<void(bool shown)> on_shown) {
  platform::StatusItemOptions options;
  options.id = std::string(commands::kTrayId);
  options.tooltip = tray.tooltip();
  options.png = tray_icon_png();
  options.icon_theme_path = installed_icon_theme();
  if (!options.icon_theme_path.empty()) options.icon_name = "corvane-symbolic";
  options.on_click = [on_click = std::move(on_click)](platform::StatusClick click, int x, int y) {
    TrayEvent event;
    event.kind = TrayEventKind::Click;
    // Whatever is not Primary becomes Right, which tray_click_action treats just like Left.
    event.button = click == platform::StatusClick::Primary ? TrayButton::Left : TrayButton::Right;
    event.up = true;
    event.x = x;
    event.y = y;
    on_click(event);
  };
  options.on_shown = std::move(on_shown);
  auto item = platform::StatusItem::create(std::move(options));
  if (!item) return err(std::move(item).error());
  tray.item_ = std::move(*item);
  return {};
}

}  // namespace corvane
