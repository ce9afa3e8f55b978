// Update packages for the updater's tests: install folders to pack, packages made by GNU tar or
// written entry by entry (for the malformed ones), and signatures made by the minisign tool.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sys/sysmacros.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.hpp"

namespace corvane::test {

inline std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
  }
  return out;
}

inline void run_ok(const std::string& cmd) { ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd; }

// A minisign key pair made by the minisign tool, without a password.
struct SigningKey {
  explicit SigningKey(const std::string& dir) : pub(dir + "/key.pub"), sec(dir + "/key.sec") {
    run_ok("minisign -G -f -W -p '" + pub + "' -s '" + sec + "'");
  }
  // The public-key file as the configuration holds it: Base64 of the whole file.
  std::string config_text() const { return base64(read_file(pub)); }
  // The signature file of `file` as a manifest carries it.
  std::string sign(const std::string& file, const std::string& trusted_comment = "corvane update",
                   bool legacy = false) const {
    const std::string sig = file + ".minisig";
    run_ok("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec + "' -m '" + file + "' -x '" + sig +
           "' -t '" + trusted_comment + "'");
    return base64(read_file(sig));
  }
  std::string pub, sec;
};

// An install folder whose programs are scripts: the application writes its own name, its version and
// its arguments, one per line, to the file named by CORVANE_TEST_RAN.
inline void make_install_tree(const std::string& prefix, const std::string& version) {
  fs::create_directories(prefix + "/bin");
  fs::create_directories(prefix + "/libexec/corvane");
  const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec;
  write_file(prefix + "/bin/corvane-desktop",
             "#!/bin/sh\n{ echo \"$0\"; echo " + version + "; for a in \"$@\"; do echo \"$a\"; done; } > \"$CORVANE_TEST_RAN\"\n",
             exec);
  write_file(prefix + "/libexec/corvane/corvane", "#!/bin/sh\necho engine " + version + "\n", exec);
  fs::create_directories(prefix + "/share/corvane");
  write_file(prefix + "/share/corvane/version", version);
  fs::create_symlink("../../bin/corvane-desktop", prefix + "/share/corvane/app");
}

// A .tar.gz of the folder's contents, made by GNU tar.
inline void tar_folder(const std::string& folder, const std::string& out) {
  run_ok("tar -C '" + folder + "' -czf '" + out + "' .");
}

// One entry of a package written by hand.
struct Entry {
  Entry(std::string name, mode_t type = AE_IFREG, std::string content = "", mode_t perm = 0755, std::string link = "",
        bool hardlink = false)
      : name(std::move(name)), type(type), content(std::move(content)), perm(perm), link(std::move(link)), hardlink(hardlink) {}
  std::string name;
  mode_t type;
  std::string content;
  mode_t perm;
  std::string link;  // symlink target, or hardlink target when `hardlink`
  bool hardlink;
};

inline void write_package(const std::string& out, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (e.hardlink) archive_entry_set_hardlink(entry, e.link.c_str());
    else if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    archive_entry_set_size(entry, e.type == AE_IFREG && !e.hardlink ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// The entries of a good package: both programs.
inline std::vector<Entry> good_entries() {
  return {{"bin/", AE_IFDIR, "", 0755},
          {"bin/corvane-desktop", AE_IFREG, "#!/bin/sh\nexit 0\n", 0755},
          {"libexec/corvane/corvane", AE_IFREG, "#!/bin/sh\nexit 0\n", 0755}};
}

}  // namespace corvane::test
