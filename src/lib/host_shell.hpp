// The commands' view of the desktop, carried out by the web-view host: events to every page and
// the tray tooltip, both from any thread. Once the host is gone, everything here does nothing.
#pragma once

#include <memory>
#include <mutex>

#include "commands/app_shell.hpp"
#include "lib/tray/tray.hpp"
#include "platform/host.hpp"

namespace corvane {

class HostShell final : public commands::AppShell {
 public:
  explicit HostShell(std::shared_ptr<Tray> tray) : tray_(std::move(tray)) {}

  void attach(platform::Host* host) {
    std::lock_guard lock(mu_);
    host_ = host;
  }
  // Called before the host goes away; later calls are dropped.
  void detach() { attach(nullptr); }

  void emit(std::string_view event, const json& payload) override;
  void set_tray_tooltip(std::string text) override;
  // The GTK chooser, shown from the host's main loop; none once the host is gone.
  platform::FolderChooser* folder_chooser() override;

  void set_updater(std::shared_ptr<const update::UpdaterComponent> updater) {
    std::lock_guard lock(mu_);
    updater_ = std::move(updater);
  }
  std::shared_ptr<const update::UpdaterComponent> updater() override {
    std::lock_guard lock(mu_);
    return updater_;
  }

 private:
  std::mutex mu_;
  platform::Host* host_ = nullptr;  // guarded by mu_
  std::shared_ptr<const update::UpdaterComponent> updater_;  // guarded by mu_
  std::shared_ptr<Tray> tray_;
  const std::unique_ptr<platform::FolderChooser> chooser_ = platform::make_gtk_folder_chooser();
};

}  // namespace corvane
