/*
 * Replaces the install folder with a downloaded package by exchanging two folders.
 * check_own_prefix first decides whether the folder can be replaced whole, and then a WorkFolder
 * beside it collects the package file and the unpacked tree. One descriptor serves the download,
 * the signature check and the unpacking, in that order. The steps before the exchange write only
 * in the work folder, so a failure leaves the prefix alone, and the WorkFolder's destructor clears
 * up on each way out.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "update/unpack.hpp"
#include "wire/fd.hpp"
#include "wire/install_layout.hpp"

namespace corvane::update {

namespace fs = std::filesystem;

namespace {

bool executable_file(const fs::path& p) {
  // stat follows a link, so a link to an executable passes here; links_stay_inside then looks at
  // where it leads.
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// The work folder and everything in it go when this ends, whatever happened.
class WorkFolder {
 public:
  explicit WorkFolder(std::string path) : path_(std::move(path)) {}
  // The error code keeps a file system error from being thrown out of the destructor, and
  // remove_all deletes links without following them.
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Result<void, std::string> check_staged_tree(const fs::path& tree) {
  if (!executable_file(tree / "bin" / "corvane-desktop"))
    return err(std::string("the package holds no executable bin/corvane-desktop"));
  if (!executable_file(tree / "libexec" / "corvane" / "corvane"))
    return err(std::string("the package holds no executable libexec/corvane/corvane"));
  return links_stay_inside(tree.native());
}

}  // namespace

std::optional<std::string> install_prefix_of(const std::string& exe) { return install_prefix_of_app(exe); }

Result<void, std::string> check_own_prefix(const std::string& prefix) {
  const fs::path p(prefix);
  // "/home/u/corvane/" has no file name and "/home/u/../corvane" changes when normalised; both are
  // refused, because parent_path and filename are used later and need the plain form.
  if (!p.is_absolute() || p.lexically_normal() != p || !p.has_filename())
    return err(std::string("the install folder is not a plain absolute path"));
  struct stat st{};
  if (::lstat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return err(std::string("the install folder is not a folder"));
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::array<std::string, 6> shared = {"/usr", "/usr/local", "/opt", "/bin", home, home + "/.local"};
  for (const auto& s : shared)
    if (!s.empty() && fs::path(s).lexically_normal() == p) return err(std::string("the install folder is shared"));

  // Only what a package carries: anything else means the folder is shared with other software.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(p, ec)) {
    const std::string name = entry.path().filename();
    if (name != "bin" && name != "libexec" && name != "share" && name != "lib")
      return err("the install folder is shared: it holds " + name);
  }
  if (ec) return err(std::string("the install folder cannot be read"));
  for (const auto& entry : fs::directory_iterator(p / "bin", ec))
    if (!entry.path().filename().native().starts_with("corvane"))
      return err("the install folder is shared: bin holds " + entry.path().filename().native());
  ec.clear();
  for (const auto& entry : fs::directory_iterator(p / "libexec", ec))
    if (entry.path().filename() != "corvane")
      return err("the install folder is shared: libexec holds " + entry.path().filename().native());

  const fs::path parent = p.parent_path();
  struct stat parent_st{};
  // A device number that differs from the parent's marks a mount point, which a rename cannot
  // exchange.
  if (::stat(parent.c_str(), &parent_st) != 0 || parent_st.st_dev != st.st_dev)
    return err(std::string("the install folder is a mount point"));
  // The parent must be writable too, as the work folder is made in it and the exchange changes its
  // entries.
  if (::access(prefix.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0)
    return err(std::string("the install folder is not writable"));
  return {};
}

Result<void, std::string> install_package(const std::string& prefix, const PackageSource& source) {
  if (auto own = check_own_prefix(prefix); !own) return own;
  const fs::path p(prefix);
  // Read for the mode: the tree is made with 0700 and is given the prefix's permission bits before
  // the swap.
  struct stat prefix_st{};
  if (::stat(prefix.c_str(), &prefix_st) != 0) return err(std::string("the install folder is gone"));

  // Beside the prefix, so that the swap stays on one file system.
  std::string tmpl = (p.parent_path() / ("." + p.filename().native() + ".update-XXXXXX")).native();
  // mkdtemp writes the chosen name into tmpl; for /home/u/corvane it becomes
  // /home/u/.corvane.update- and six characters.
  if (!::mkdtemp(tmpl.data())) return err(std::string("no work folder could be made beside the install folder"));
  WorkFolder work(tmpl);

  const fs::path package = fs::path(work.path()) / "package.tar.gz";
  // Open for reading and writing, because fetch_to_file writes through this descriptor and
  // verify_file and unpack_package read through it.
  UniqueFd fd(::open(package.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return err(std::string("the package file could not be made"));
  if (auto got = fetch_to_file(source.url, fd.get(), source.cap, source.transport); !got) return got;
  // Not one byte is unpacked before the whole file is verified; unpacking reads the same open file.
  if (auto verified = verify_file(fd.get(), source.signature, source.key); !verified) return verified;

  const fs::path tree = fs::path(work.path()) / "tree";
  if (::mkdir(tree.c_str(), 0700) != 0) return err(std::string("the staging folder could not be made"));
  if (auto unpacked = unpack_package(fd.get(), tree.native()); !unpacked) return unpacked;
  if (auto checked = check_staged_tree(tree); !checked) return checked;
  (void)::chmod(tree.c_str(), prefix_st.st_mode & 07777);

  // Both names exist throughout, so the prefix is never missing, and a failed exchange leaves both
  // folders where they were.
  if (::renameat2(AT_FDCWD, tree.c_str(), AT_FDCWD, prefix.c_str(), RENAME_EXCHANGE) != 0)
    return err(std::string("the staged version could not be swapped in"));
  // `tree` now holds the old version; it goes with the work folder.
  return {};
}

}  // namespace corvane::update
