// corvane-desktop: for now, start-up derives the connection options, reaches the engine (starting
// it when needed), says which engine it reached, and ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "rpc/connect.hpp"
#include "wire/profile.hpp"

namespace {

// Closed standard streams would let a later file or socket take descriptor 0, 1 or 2.
void reopen_closed_std_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace

int main() {
  reopen_closed_std_streams();
  ::signal(SIGPIPE, SIG_IGN);

  const auto env = corvane::process_env();
  corvane::RpcOptions options = corvane::derive_options(env);
  if (auto r = corvane::prepare_state_dir(options.state_dir, env); !r) {
    std::cerr << "Corvane desktop app failed to start: " << r.error() << '\n';
    return 0;
  }
  auto conn = corvane::connect_engine(options, /*autostart=*/true);
  if (!conn) {
    std::cerr << "Corvane couldn't reach the sync engine (" << conn.error().describe() << ").\n";
    return 1;
  }
  const corvane::WelcomeInfo& w = conn->welcome;
  std::cout << "Connected to the Corvane sync engine " << w.host_version << " (process " << w.host_pid
            << ", session " << w.session << (w.temporary ? ", temporary host" : "") << ")\n"
            << "  profile:       " << w.profile << '\n'
            << "  state folder:  " << options.state_dir << '\n'
            << "  socket folder: " << options.runtime_dir << '\n';
  return 0;
}
