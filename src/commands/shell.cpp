// The application's own commands: windows, the tray, the snapshot, background sync, launch at
// login and updates.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands/registry.hpp"
#include "commands/snapshot.hpp"
#include "rpc/service.hpp"
#include "wire/paths.hpp"

namespace corvane::commands {

namespace {

constexpr std::string_view kBackgroundSyncFailed = "Corvane couldn't update background sync.";
constexpr std::string_view kNoWorkspace = "Workspace window is not available.";
constexpr std::string_view kResizeFailed = "Corvane couldn't resize the window.";

// Runs the engine's service command line; on success records the user's choice in the marker the
// automatic policy respects, and keeps the status.
Outcome set_background_sync(CommandContext& c, bool enabled) {
  auto status = run_service_command(c.options, enabled ? "enable" : "disable");
  if (!status) return err(engine_failure(status.error()));
  // The marker is best effort: the service has changed whatever happens to it.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path marker = join_path(c.options.state_dir, kBackgroundSyncDisabledMarker);
  if (enabled) {
    fs::remove(marker, ec);
  } else {
    fs::create_directories(c.options.state_dir, ec);
    std::ofstream(marker, std::ios::trunc);
  }
  c.state.service_status.store(*status);
  return Success{ordered_reply_text(service_status_json(*status)), ""};
}

}  // namespace

void register_shell_commands(CommandTable& table) {
  table.add(task_command("load_snapshot", Emits::Nothing, kRefreshFailed, [](Args& a) -> Work {
    const bool include_service = a.optional_flag("includeService").value_or(true);
    return [include_service](CommandContext& c) { return load_snapshot(c, include_service); };
  }));
  table.add(task_command("set_launch_at_signin", Emits::Nothing, kBackgroundSyncFailed, [](Args& a) -> Work {
    const bool enabled = a.flag("enabled");
    return [enabled](CommandContext& c) { return set_background_sync(c, enabled); };
  }));
  table.add(at_once_command("update_tray_tooltip", [](Args& a) -> Work {
    std::string tooltip = a.text("tooltip");
    return [tooltip](CommandContext& c) -> Outcome {
      c.shell.set_tray_tooltip(tooltip);
      return Success{"null", ""};
    };
  }));

  register_update_commands(table);
  table.add(at_once_command("open_workspace", [](Args& a) -> Work {
    // An empty id is still an id: the workspace hears it.
    std::optional<std::string> skill_id = a.optional_text("skillId");
    return [skill_id](CommandContext& c) -> Outcome {
      c.shell.hide_window("main");
      if (!c.shell.show_workspace()) return err(std::string(kNoWorkspace));
      if (skill_id) c.shell.emit("corvane://open-skill", json{{"skillId", *skill_id}});
      return Success{"null", ""};
    };
  }));
  table.add(at_once_command("quit_app", [](Args&) -> Work {
    return [](CommandContext& c) -> Outcome {
      if (!c.shell.quit()) {
        // Nobody can end the loop: end the process ourselves.
        std::fflush(nullptr);
        std::_Exit(0);
      }
      return Success{"null", ""};
    };
  }));
  table.add(at_once_command("resize_popover", [](Args& a) -> Work {
    const std::uint32_t requested = a.u32("height");
    return [requested](CommandContext& c) -> Outcome {
      const auto height = static_cast<int>(
          std::clamp<std::uint32_t>(requested, kPopoverMinHeight, kPopoverMaxHeight));
      if (!c.shell.resize_popover(c.window, height)) return err(std::string(kResizeFailed));
      return Success{"null", ""};
    };
  }));

  register_login_item_commands(table);
  register_link_commands(table);
  register_draft_commands(table);

}

}  // namespace corvane::commands
