// corvane: the stand-in sync engine.
//
//   corvane serve [--temporary] --profile NAME [--profile-dir DIR] [--library-home DIR] [--issuer URL]
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "server.hpp"
#include "wire/profile.hpp"

namespace {

// Returns the exit status for a wrong command line, so callers can return its result directly. A
// state directory that can't be prepared gives 1 instead.
int usage(const std::string& problem) {
  std::cerr << "corvane: " << problem << "\n"
            << "usage: corvane serve [--temporary] --profile NAME [--profile-dir DIR] [--library-home DIR] "
               "[--issuer URL]\n";
  return 2;
}

int serve(const std::vector<std::string>& args) {
  corvane::engine::ServeConfig config;
  std::optional<std::string> profile_dir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // The one flag without a value, handled before the check below so that it may come last.
    if (flag == "--temporary") {
      config.temporary = true;
      continue;
    }
    if (i + 1 >= args.size()) return usage("missing value for " + flag);
    // The next argument is taken as it stands, even if it looks like a flag: `--profile --issuer`
    // names the profile "--issuer". When a flag is repeated, the last value wins.
    const std::string& value = args[++i];
    if (flag == "--profile") config.profile = value;
    else if (flag == "--profile-dir") profile_dir = value;
    else if (flag == "--library-home") config.library_home = value;
    else if (flag == "--issuer") config.issuer = value;
    else return usage("unknown option " + flag);
  }
  // The same rule as the application's, so both end up at the same state directory and socket.
  const auto env = corvane::process_env();
  // An explicit --profile-dir wins over the directory worked out from the profile name and the
  // environment.
  config.state_dir = profile_dir ? *profile_dir : corvane::implied_state_dir(config.profile, env);
  if (auto r = corvane::prepare_state_dir(config.state_dir, env); !r) {
    std::cerr << "corvane: " << r.error() << '\n';
    return 1;
  }
  return corvane::engine::run_host(config);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("missing command");
  const std::string command = args.front();
  // The command is dropped so that serve() sees flags only: `corvane serve --temporary` leaves
  // {"--temporary"}.
  args.erase(args.begin());
  if (command == "serve") return serve(args);
  if (command == "--version") {
    std::cout << "corvane " << CORVANE_VERSION << '\n';
    return 0;
  }
  return usage("unknown command " + command);
}
