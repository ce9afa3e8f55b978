/*
 * Checks where the runtime directory lies and how a socket's file name follows from a profile and
 * a state directory. Literal paths exercise the functions that only compute, runtime_dir_for and
 * socket_path_for, while engine_runtime_dir, forget_unusable_runtime_env and state_socket_path run
 * against temporary directories and environment variables. Expected names are rebuilt from fnv1a64
 * and hex, so a change to the case folding or the name layout shows up as a mismatch.
 */
#include "wire/paths.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace corvane {
namespace {

using test::TempDir;

// Zero padding keeps the result at 16 digits, which with the terminating NUL fills the 17 bytes.
std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(RuntimeDir, UsesThePerUserTemporaryDirectoryUpTo56Bytes) {
  // Both slashes count: 1 + 54 + 1 = 56 bytes is still accepted, and one more sends the result to
  // /tmp with the user id in the name.
  const std::string dir56 = "/" + std::string(54, 'd') + "/";
  const std::string dir57 = "/" + std::string(55, 'd') + "/";
  ASSERT_EQ(dir56.size(), 56u);
  EXPECT_EQ(runtime_dir_for(dir56, 1000), dir56 + "corvane");
  EXPECT_EQ(runtime_dir_for(dir57, 1000), "/tmp/corvane-1000");
  EXPECT_EQ(runtime_dir_for(std::nullopt, 42), "/tmp/corvane-42");
  // The byte 0xff never occurs in valid UTF-8, so even this short directory is passed over.
  EXPECT_EQ(runtime_dir_for(std::string("/run/\xff/"), 7), "/tmp/corvane-7");
}

TEST(RuntimeDir, TakesXdgRuntimeDirOnlyWhenPrivate) {
  TempDir t;
  test::ScopedEnv env("XDG_RUNTIME_DIR", t.path());
  std::filesystem::permissions(t.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(engine_runtime_dir(), t.path() + "/corvane");
  // Group read alone is enough to lose the directory, though its owner is unchanged.
  std::filesystem::permissions(t.path(), std::filesystem::perms::group_read, std::filesystem::perm_options::add);
  EXPECT_EQ(engine_runtime_dir(), "/tmp/corvane-" + std::to_string(::geteuid()));
  test::ScopedEnv relative("XDG_RUNTIME_DIR", std::string("run/user"));
  EXPECT_EQ(engine_runtime_dir(), "/tmp/corvane-" + std::to_string(::geteuid()));
}

TEST(RuntimeDir, StartForgetsAnXdgRuntimeDirItDoesNotTake) {
  TempDir t;
  std::filesystem::permissions(t.path(), std::filesystem::perms::owner_all);
  {
    test::ScopedEnv env("XDG_RUNTIME_DIR", t.path());
    forget_unusable_runtime_env();
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), t.path().c_str());
  }
  // Missing, relative and empty values each end with the variable removed, not set to an empty
  // string.
  for (const std::string& unusable : {t / "missing", std::string("run/user"), std::string()}) {
    test::ScopedEnv env("XDG_RUNTIME_DIR", unusable);
    forget_unusable_runtime_env();
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr) << unusable;
  }
}

TEST(SocketName, HashesTheLowerCasedCanonicalStateDirectory) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(unicode_lower("/Users/ÄRGER/ΣΑ/İ"), "/users/ärger/σα/i\u0307");  // full mappings, not per byte
  EXPECT_EQ(unicode_lower("a\xff"), "a\xef\xbf\xbd");  // U+FFFD in place of the stray byte

  auto path = socket_path_for("work", "/Home/Ann", "/run/user/1/corvane");
  ASSERT_TRUE(path);
  // The hash covers the lower-cased path, while the profile stays readable in front of it.
  EXPECT_EQ(*path, "/run/user/1/corvane/work-" + hex(fnv1a64("/home/ann")) + ".sock");
}

TEST(SocketName, EquivalentStateDirectoriesShareOneSocket) {
  TempDir t;
  ASSERT_TRUE(std::filesystem::create_directory(t / "Work"));
  std::filesystem::create_directory_symlink(t / "Work", t / "link");
  auto base = state_socket_path("p", t / "Work", "/r");
  ASSERT_TRUE(base) << base.error();
  EXPECT_EQ(state_socket_path("p", t / "link", "/r").value(), *base);
  EXPECT_EQ(state_socket_path("p", t / "work", "/r").value(), *base);  // created, differs only in case
  EXPECT_EQ(state_socket_path("p", t.path() + "/Work/../Work/", "/r").value(), *base);
  EXPECT_NE(state_socket_path("q", t / "Work", "/r").value(), *base);
  // The name comes from the directory's canonical path, links anywhere along the way resolved.
  EXPECT_EQ(*base, socket_path_for("p", std::filesystem::canonical(t / "Work").native(), "/r").value());
  std::filesystem::create_directory_symlink(t.path(), t / "up");
  // The link up leads back to the temporary directory, so up/up/link still ends at Work.
  EXPECT_EQ(state_socket_path("p", t / "up/up/link", "/r").value(), *base);
  // A state directory removed between two connections is made again.
  ASSERT_TRUE(std::filesystem::remove(t / "work"));
  EXPECT_EQ(state_socket_path("p", t / "work", "/r").value(), *base);
  EXPECT_TRUE(std::filesystem::is_directory(t / "work"));
}

TEST(SocketName, LongNamesBecomeHashedAndTooLongDirectoriesFail) {
  const std::string runtime = "/run/user/1000/corvane";
  const std::string profile(70, 'a');
  // This name takes 70 + 1 + 16 + 5 = 92 bytes; after the 22-byte directory and a slash the path
  // would be 115, over the limit of 103.
  const std::string original = profile + "-" + hex(fnv1a64("/home/ann")) + ".sock";
  auto path = socket_path_for(profile, "/home/ann", runtime);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, runtime + "/p-" + hex(fnv1a64(original)) + ".sock");
  // The short form has a fixed length: 2 for the prefix, 16 digits and 5 for the suffix.
  EXPECT_EQ(path->size() - runtime.size() - 1, 23u);

  // 103 bytes fit exactly; one more does not even with the hashed name.
  EXPECT_TRUE(socket_path_for(profile, "/h", "/" + std::string(78, 'r')));
  // Here 80 bytes of directory, a slash and the 23-byte short name make 104, and no shorter form
  // remains.
  auto too_long = socket_path_for(profile, "/h", "/" + std::string(79, 'r'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "runtime directory path is too long for a socket");
}

TEST(SocketName, StateDirectoryFailuresAreReported) {
  TempDir t;
  test::write_file(t / "file", "x");
  // A regular file stands where a parent directory is needed, so creation fails; only the
  // message's prefix is compared.
  auto r = state_socket_path("p", t / "file/sub", "/r");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("create state dir: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace corvane
