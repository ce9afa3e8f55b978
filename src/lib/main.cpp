// corvane-desktop: the tray application.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "lib/start.hpp"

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

int main(int argc, char** argv) {
  reopen_closed_std_streams();
  // A write to a closed socket or pipe fails with an error instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  return corvane::start_app(argc, argv);
}
