// The system's folder chooser, behind a small interface so that tests can stand in for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wire/result.hpp"

namespace corvane::platform {

struct ChooserFailure {
  // True when the chooser could not be shown at all; `detail` is then the system's reason.
  bool not_started = false;
  std::string detail;
};

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // Lets the user pick one or more folders; `title` heads the chooser. Waits until the chooser is
  // closed, however long that takes, so it must not be called on the main thread. The folders in
  // the chooser's order as absolute paths; none when the user cancels.
  virtual Result<std::vector<std::string>, ChooserFailure> choose_folders(const std::string& title) = 0;
};

// The GTK file chooser in folder mode with several folders allowed (GtkFileChooserNative, which
// uses the desktop's portal where there is one), shown from the main loop.
std::unique_ptr<FolderChooser> make_gtk_folder_chooser();

}  // namespace corvane::platform
