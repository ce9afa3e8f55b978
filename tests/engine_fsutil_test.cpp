// The library's file-system routines: confined paths, UTF-8 cuts, encodings and atomic writes.
#include <gtest/gtest.h>
#include <fcntl.h>

#include "fs/fsutil.hpp"
#include "support.hpp"
#include "text/encoding.hpp"

namespace corvane::engine::fsx {
namespace {

namespace fs = std::filesystem;
using namespace corvane::engine::text;

TEST(SplitInside, AcceptsOnlyPathsThatStayInside) {
  using V = std::vector<std::string>;
  // The segments come back in path order, and the result is dereferenced unchecked, so these
  // inputs must succeed.
  EXPECT_EQ(*split_inside("a"), V{"a"});
  EXPECT_EQ(*split_inside("scripts/run.sh"), (V{"scripts", "run.sh"}));
  // Dots are refused only when they are the whole segment: "..c" and "c.." are ordinary names, and
  // so is one with a space.
  EXPECT_EQ(*split_inside("a b/..c/c.."), (V{"a b", "..c", "c.."}));
  // With the folder flag set, trailing slashes are dropped, however many; the table below has the
  // same "dir/" refused as an empty segment without it.
  EXPECT_EQ(*split_inside("dir/", true), V{"dir"});
  EXPECT_EQ(*split_inside("dir///", true), V{"dir"});
  // Each row pairs a refused path with the one problem it must report. "/" is passed as a folder
  // and still counts as absolute rather than being trimmed to an empty path. The NUL row gives its
  // length, because a plain literal would end at the NUL and test just "a".
  struct Case {
    std::string path;
    bool folder;
    PathProblem problem;
  } cases[] = {
      {"", false, PathProblem::Empty},
      {"/", true, PathProblem::Absolute},
      {"/etc/passwd", false, PathProblem::Absolute},
      {"..", false, PathProblem::DotSegment},
      {"a/../b", false, PathProblem::DotSegment},
      {"./a", false, PathProblem::DotSegment},
      {"a/.", false, PathProblem::DotSegment},
      {"a//b", false, PathProblem::EmptySegment},
      {"dir/", false, PathProblem::EmptySegment},
      {std::string("a\0b", 3), false, PathProblem::Nul},
  };
  for (const auto& c : cases) {
    auto r = split_inside(c.path, c.folder);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.problem) << c.path;
  }
}

TEST(Utf8, CutsOnlyBetweenCharacters) {
  const std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a, é, €, 😀
  // The characters start at bytes 0, 1, 3 and 6 of 10. A limit of 2 falls inside é and backs up to
  // 1, while 3 is already a boundary and stays.
  EXPECT_EQ(utf8_cut(s, 2), 1u);
  EXPECT_EQ(utf8_cut(s, 3), 3u);
  EXPECT_EQ(utf8_cut(s, 5), 3u);
  EXPECT_EQ(utf8_cut(s, 9), 6u);
  EXPECT_EQ(utf8_cut(s, 99), s.size());
  // utf8_cut can look at the bytes past the limit, but utf8_whole_prefix gets just the cut-off
  // prefix. Both must find the same boundary at every length, including 0 and the full string.
  for (std::size_t n = 0; n <= s.size(); ++n) {
    std::string prefix = s.substr(0, n);
    std::size_t whole = utf8_whole_prefix(prefix);
    EXPECT_TRUE(valid_utf8(prefix.substr(0, whole))) << n;
    EXPECT_EQ(whole, utf8_cut(s, n)) << n;
  }
  EXPECT_FALSE(valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(valid_utf8("\xed\xa0\x80"));      // surrogate
  // 0xff can't occur in UTF-8, so that one byte becomes U+FFFD, three bytes long: the result may
  // be longer than the input.
  EXPECT_EQ(utf8_sanitize("a\xffz"), "a\xEF\xBF\xBDz");
}

TEST(Encodings, MatchWhatTheFramesCarry) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Lengths 0 to 3 cover each padding case, and the 256-byte string takes every byte value
  // through, NUL included.
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"), all}) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
  EXPECT_FALSE(base64_decode("Zm9vYg"));   // padding missing
  EXPECT_FALSE(base64_decode("Zm9v Yg=="));
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string text = "q\"b\\ \n\t\x01\x1f é";
  EXPECT_EQ(json_escaped_size(text) + 2, json(text).dump().size());
}

// A file's digest is taken as it is read, piece by piece; it must be the digest of the whole.
TEST(Sha256, InPiecesIsTheDigestOfTheWhole) {
  std::string big;
  // The running numbers keep the text from repeating, so a piece lost, doubled or out of order
  // would change the digest.
  for (int i = 0; big.size() < 200 * 1024; ++i) big += std::to_string(i * 7919) + ",";
  // SHA-256 works on 64-byte blocks: these sizes fall just short of a block, on it, just past it
  // and across many at once.
  for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{64 * 1024}}) {
    Sha256 hash;
    // An empty piece must leave the digest as it was.
    hash.add("");
    for (std::size_t at = 0; at < big.size(); at += piece) hash.add(std::string_view(big).substr(at, piece));
    EXPECT_EQ(hash.hex(), sha256_hex(big)) << piece;
  }
  EXPECT_EQ(Sha256().hex(), sha256_hex(""));

  // Read through a folder, past the reader's own chunks and the byte limit.
  test::TempDir dir;
  test::write_file(dir / "big.bin", big);
  UniqueFd d(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  // The limit of 1000 caps only the bytes handed back; digest and size still cover the whole file.
  auto read = read_file_hashed(d.get(), "big.bin", 1000);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sha256, sha256_hex(big));
  EXPECT_EQ(read->size, big.size());
  EXPECT_EQ(read->bytes, big.substr(0, 1000));
}

TEST(AtomicWrite, ReplacesContentAndModeAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  UniqueFd d(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(write_atomic_at(d.get(), "f", "one", 0755));
  // The mode changes along with the content, so the second write must not keep 0755 from the file
  // it replaces.
  ASSERT_TRUE(write_atomic_at(d.get(), "f", "two", 0644));
  EXPECT_EQ(test::read_file(dir / "f"), "two");
  EXPECT_EQ(fs::status(dir / "f").permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // A folder in the way is not replaced.
  fs::create_directory(dir / "sub");
  EXPECT_FALSE(write_atomic_at(d.get(), "sub", "x", 0644));
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  // Just f and sub: the failed write has to clear up its temporary file too.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Walk, NeverFollowsALink) {
  test::TempDir dir;
  fs::create_directories(dir / "real/inner");
  fs::create_directory_symlink(dir / "real", dir / "link");
  UniqueFd d(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  EXPECT_TRUE(walk_dirs(d.get(), {"real", "inner"}, false));
  // real/inner exists behind the link, so this can't fail for a missing folder, only for the link
  // itself.
  auto via_link = walk_dirs(d.get(), {"link", "inner"}, false);
  ASSERT_FALSE(via_link);
  EXPECT_EQ(via_link.error().failure, WalkFailure::SymbolicLink);
  auto made = walk_dirs(d.get(), {"link", "new"}, true);
  ASSERT_FALSE(made);
  // Had the walk gone through the link before refusing, the new folder would have appeared here.
  EXPECT_FALSE(fs::exists(dir / "real/new"));
  auto missing = walk_dirs(d.get(), {"nope"}, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().failure, WalkFailure::Missing);
}

}  // namespace
}  // namespace corvane::engine::fsx
