// corvane: the stand-in sync engine.
//
//   corvane serve [--temporary] --profile NAME [--profile-dir DIR] [--library-home DIR] [--issuer URL]
//   corvane service status|enable|disable [--if-owned] [--json] --profile NAME [...]
//   corvane runtime ensure [--json] --profile NAME [...]
//   corvane live serve [--service DIR]
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "server/installation.hpp"
#include "live/live.hpp"
#include "server/server.hpp"
#include "wire/profile.hpp"

namespace {

int usage(const std::string& problem) {
  std::cerr << "corvane: " << problem << "\n"
            << "usage: corvane serve [--temporary] --profile NAME [--profile-dir DIR] [--library-home DIR] "
               "[--issuer URL]\n"
               "       corvane service status|enable|disable [--if-owned] [--json] --profile NAME [...]\n"
               "       corvane runtime ensure [--json] --profile NAME [...]\n"
               "       corvane live serve [--service DIR]\n";
  return 2;
}

struct Command {
  corvane::engine::ServeConfig config;
  std::vector<std::string> words;  // what is not an option: the action
  bool json = false;
  bool if_owned = false;
};

// Reads the options every command shares; the state directory follows the application's rule, so
// both end up at the same state directory and socket.
std::optional<Command> parse(const std::vector<std::string>& args, int* status) {
  Command command;
  std::optional<std::string> profile_dir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--temporary") command.config.temporary = true;
    else if (flag == "--json") command.json = true;
    else if (flag == "--if-owned") command.if_owned = true;
    else if (flag.rfind("--", 0) != 0) command.words.push_back(flag);
    else {
      if (i + 1 >= args.size()) return *status = usage("missing value for " + flag), std::nullopt;
      const std::string& value = args[++i];
      if (flag == "--profile") command.config.profile = value;
      else if (flag == "--profile-dir") profile_dir = value;
      else if (flag == "--library-home") command.config.library_home = value;
      else if (flag == "--issuer") command.config.issuer = value;
      else return *status = usage("unknown option " + flag), std::nullopt;
    }
  }
  command.config.settings = corvane::engine::settings_from_environment();
  const auto env = corvane::process_env();
  command.config.state_dir = profile_dir ? *profile_dir : corvane::implied_state_dir(command.config.profile, env);
  if (auto r = corvane::prepare_state_dir(command.config.state_dir, env); !r) {
    std::cerr << "corvane: " << r.error() << '\n';
    return *status = 1, std::nullopt;
  }
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("missing command");
  const std::string name = args.front();
  args.erase(args.begin());
  if (name == "--version") {
    std::cout << "corvane " << CORVANE_VERSION << '\n';
    return 0;
  }
  if (name == "live") {
    // The room server of a service folder; engines start it themselves (engine/live).
    if (args.empty() || args.front() != "serve") return usage("live needs the action serve");
    auto settings = corvane::engine::settings_from_environment();
    if (args.size() == 3 && args[1] == "--service") settings.account_store = args[2];
    else if (args.size() != 1) return usage("live serve takes only --service DIR");
    return corvane::engine::live::serve(settings);
  }
  if (name != "serve" && name != "service" && name != "runtime") return usage("unknown command " + name);
  int status = 0;
  auto command = parse(args, &status);
  if (!command) return status;
  if (name == "serve") {
    if (!command->words.empty()) return usage("unexpected argument " + command->words.front());
    // A host asked for on demand while this installation's background service is on for the
    // profile stands in for that service, which is not running (it would hold the host): it died.
    // Temporary, it would end with the application, and nothing would sync until the service were
    // turned off and on again while the switch kept reading on.
    if (command->config.temporary)
      if (auto record = corvane::engine::read_service_record(command->config.state_dir);
          record && corvane::engine::same_executable(record->executable, corvane::engine::own_executable()))
        command->config.temporary = false;
    return corvane::engine::run_host(command->config);
  }
  if (command->words.size() != 1) return usage(name + " needs one action");
  std::error_code ec;
  std::filesystem::create_directories(command->config.state_dir, ec);  // a failure shows when its records are written
  const std::string& action = command->words.front();
  if (name == "service") return corvane::engine::service_command(command->config, action, command->if_owned, command->json);
  return corvane::engine::runtime_command(command->config, action, command->json);
}
