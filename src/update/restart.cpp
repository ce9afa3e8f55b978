#include "update/restart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>

namespace corvane::update {

std::vector<std::string> restart_command(const std::string& program, const std::vector<std::string>& args,
                                         std::string_view drop) {
  std::vector<std::string> out{program};
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i].starts_with('-') && args[i] != drop) out.push_back(args[i]);
  return out;
}

std::string exec_command(const std::vector<std::string>& command) {
  if (command.empty()) return "no program to start";
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Marked rather than closed: should exec fail, this process keeps working. Kernels before 5.11
  // lack the flag; there every descriptor is marked one by one.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long open_max = std::min(::sysconf(_SC_OPEN_MAX), 1L << 20);
    for (int fd = 3; fd < open_max; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execv(argv[0], argv.data());
  return std::string("exec: ") + std::strerror(errno);
}

}  // namespace corvane::update
