// Build tool: writes the entry that opens corvane:// links for an executable path, for the install
// step. Usage: corvane-desktop-entry EXECUTABLE OUTPUT
#include <cstdio>

#include "platform/desktop_entry.hpp"
#include "platform/desktop_files.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: corvane-desktop-entry EXECUTABLE OUTPUT\n", stderr);
    return 2;
  }
  auto entry = corvane::platform::link_handler_entry(argv[1]);
  if (!entry) {
    std::fprintf(stderr, "corvane-desktop-entry: a desktop entry cannot start %s\n", argv[1]);
    return 1;
  }
  // Into an install prefix that other users read.
  if (auto written = corvane::platform::write_file_atomically(argv[2], *entry, {0644, 0755}); !written) {
    std::fprintf(stderr, "corvane-desktop-entry: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
