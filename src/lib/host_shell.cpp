#include "lib/host_shell.hpp"

namespace corvane {

void HostShell::emit(std::string_view event, const json& payload) {
  std::string text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  std::lock_guard lock(mu_);
  if (host_ != nullptr) host_->emit_all(event, std::move(text));
}

void HostShell::set_tray_tooltip(std::string text) {
  std::lock_guard lock(mu_);
  if (host_ == nullptr) return;
  // The tray belongs to the main thread; the shared pointer keeps it for a late run.
  host_->run_on_main([tray = tray_, text = std::move(text)]() mutable { tray->set_tooltip(std::move(text)); });
}

}  // namespace corvane
