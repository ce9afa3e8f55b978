// check_for_update and install_update over the updater component that setup registered.
#include <mutex>

#include "commands/registry.hpp"
#include "update/check_loop.hpp"
#include "update/install.hpp"

namespace corvane::commands {

namespace {

constexpr std::string_view kCheckFailed = "Corvane couldn't check for updates right now.";
constexpr std::string_view kInstallFailed = "Corvane couldn't install the update right now.";
constexpr std::string_view kInstalledForNextStart = "The update is installed and takes effect the next time Corvane starts.";

// The window shows one sentence for every failed check; the log keeps why, where a person who
// wonders (or is asked) can find it.
Outcome check_failed(CommandContext& c, std::string_view why) {
  c.shell.log_line("checking for updates failed: " + std::string(why));
  return err(std::string(kCheckFailed));
}

Outcome check_for_update(CommandContext& c) {
  auto component = c.shell.updater();
  if (!component) return check_failed(c, "no updater is set up");
  auto updater = update::Updater::build(component->settings);
  if (!updater) return check_failed(c, updater.error());
  auto found = updater->check();
  if (!found) return check_failed(c, found.error());
  if (!*found) return Success{"null", ""};
  return Success{reply_text(update::update_info_json((*found)->info)), ""};
}

Outcome install_update(CommandContext& c) {
  // Both windows offer the install: one at a time, so that two swaps never interleave.
  static std::mutex installing;
  std::lock_guard one_at_a_time(installing);
  auto component = c.shell.updater();
  if (!component) return err(std::string(kInstallFailed));
  auto updater = update::Updater::build(component->settings);
  if (!updater) return err(std::string(kInstallFailed));
  auto found = updater->check();
  if (!found) return check_failed(c, found.error());
  // No update (or no longer one): nothing is downloaded and the engine is left alone.
  if (!*found) return Success{"null", ""};

  // Only a folder that is Corvane's own is replaced; in a shared one (or outside an install
  // folder) nothing is written and the engine is left alone.
  if (!component->install_prefix || !update::check_own_prefix(*component->install_prefix))
    return err(std::string(kInstallFailed));

  // The engine this application started must not keep running the old version's files.
  update::stop_temporary_engine(c.options);

  if (!updater->install(**found, *component->install_prefix)) return err(std::string(kInstallFailed));
  // Returns only when the new version could not be started. It is in place all the same, and this
  // process still runs as the profile's instance: the next start runs the new version.
  if (component->restart) (void)component->restart();
  return err(std::string(kInstalledForNextStart));
}

}  // namespace

void register_update_commands(CommandTable& table) {
  table.add(task_command("check_for_update", Emits::Nothing, kCheckFailed,
                         [](Args&) -> Work { return check_for_update; }));
  table.add(task_command("install_update", Emits::Nothing, kInstallFailed,
                         [](Args&) -> Work { return install_update; }));
}

}  // namespace corvane::commands
