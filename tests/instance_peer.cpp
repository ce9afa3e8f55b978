// A later start of the application as far as the instance rule goes: settles against the running
// instance of its profile (from the environment) and ends the way the application would. Prints
// "claimed" when it became the instance itself.
#include <cstdio>
#include <cstring>

#include "lib/instance.hpp"
#include "wire/paths.hpp"

int main(int argc, char** argv) {
  using namespace corvane;
  const bool at_login = argc > 1 && std::strcmp(argv[1], "--login-launch") == 0;
  // Every other argument is a link the desktop opened.
  std::vector<std::string> links;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') links.emplace_back(argv[i]);
  const EnvLookup env = process_env();
  RpcOptions options = derive_options(env);
  InstanceStart start = settle_instance(options, engine_runtime_dir(env), at_login, links);
  if (start.exit_status) return *start.exit_status;
  std::puts(start.server ? "claimed" : "alone");
  return 7;
}
