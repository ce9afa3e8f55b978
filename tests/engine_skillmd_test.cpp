// The SKILL.md routines of the engine's library: folder names and the front matter's name.
#include <gtest/gtest.h>

#include "library/skillmd.hpp"

namespace corvane::engine {
namespace {

// The wizard shows the folder name a skill will get by its own rule; these are its cases, and the
// engine must give the same names.
TEST(Slugify, GivesTheFolderNamesTheWizardShows) {
  // Letters and digits of any script are kept and lowercased, and each run of anything else
  // becomes one "-", dropped at either end. So "  --Deploy__to   prod--  " loses its outer dashes
  // and spaces, and its "__" and three spaces each shrink to one "-". A byte that is not valid
  // UTF-8 counts as a separator too, and a name with no letter or digit gives an empty result.
  struct Case {
    const char* name;
    const char* slug;
  } cases[] = {
      {"Review PR!", "review-pr"},
      {"  --Deploy__to   prod--  ", "deploy-to-prod"},
      {"v2.0 notes", "v2-0-notes"},
      {"\u00dcn\u00efc\u00f6d\u00e9 Stra\u00dfe", "\u00fcn\u00efc\u00f6d\u00e9-stra\u00dfe"},
      {"\u65e5\u672c\u8a9e \u30b9\u30ad\u30eb", "\u65e5\u672c\u8a9e-\u30b9\u30ad\u30eb"},
      {"\u65e5\u672c\u8a9e\u30e1\u30e2", "\u65e5\u672c\u8a9e\u30e1\u30e2"},
      {"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440", "\u043f\u0440\u0438\u0432\u0435\u0442-\u043c\u0438\u0440"},
      {"\u0661\u0662\u0663 numbers", "\u0661\u0662\u0663-numbers"},
      {"Caf\u00e9 notes", "caf\u00e9-notes"},
      {"a--b", "a-b"},
      {"C++ / Rust tips", "c-rust-tips"},
      {"\u0130stanbul", "i-stanbul"},  // the capital dotted I lowers to "i" and a combining dot
      {"!!! ... ???", ""},
      {"", ""},
      {"\U0001F600 \U0001F389", ""},
      {"bad \xFF byte", "bad-byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.name), c.slug) << c.name;
  // At most 64 characters, cut between characters and never ending in "-".
  EXPECT_EQ(slugify(std::string(70, 'a') + " b"), std::string(64, 'a'));
  // The full slug would be 63 letters, "-" and "b", 65 characters. Cutting at 64 leaves the "-"
  // last, so it goes as well and 63 remain.
  EXPECT_EQ(slugify(std::string(63, 'a') + " b"), std::string(63, 'a'));
  std::string japanese;
  for (int i = 0; i < 70; ++i) japanese += "\u8a9e";
  // This character takes three bytes in UTF-8, so 64 characters are 192 bytes: the limit counts
  // characters, not bytes.
  EXPECT_EQ(slugify(japanese), japanese.substr(0, 64 * 3));
}

// The check is looser than comparing a name with its own slug: "a--b" passes here, though slugify
// would turn it into "a-b".
TEST(Slugify, KeepsFolderNamesThatAreAlreadyPlain) {
  for (const char* name : {"lint-helper", "a--b", "caf\u00e9-notes", "\u65e5\u672c\u8a9e\u30e1\u30e2", "v2"})
    EXPECT_TRUE(is_plain_folder_name(name)) << name;
  for (const char* name : {"", "-a", "a-", "Lint", "a b", "a_b", "a.b", "..", "bad\xFF"})
    EXPECT_FALSE(is_plain_folder_name(name)) << name;
  // One character past the limit of 64.
  EXPECT_FALSE(is_plain_folder_name(std::string(65, 'a')));
}

TEST(FrontMatter, ReadsNameAndDescription) {
  // A missing value means the key is not at the top level of the front matter; a nested "name"
  // does not count. Without a closing "---" the block is treated as absent, and the name read so
  // far is not reported.
  struct Case {
    const char* text;
    bool present;
    std::optional<std::string> name, description;
  } cases[] = {
      {"---\nname: a\ndescription: b\n---\nbody", true, "a", "b"},
      {"---\r\nname: a\r\ndescription: b c\r\n---\r\n", true, "a", "b c"},
      {"\xEF\xBB\xBF---\nname: a\n---\n", true, "a", std::nullopt},
      {"---\nname: \"Quoted: yes\"\ndescription: 'it''s'\n---\n", true, "Quoted: yes", "it's"},
      {"---\nname: a # note\n---\n", true, "a", std::nullopt},
      {"---\ndescription: >\n  folded over\n  two lines\nname: n\n---\n", true, "n", "folded over two lines"},
      {"---\nmetadata:\n  name: inner\n---\n", true, std::nullopt, std::nullopt},
      {"# No front matter\nname: x\n", false, std::nullopt, std::nullopt},
      {"---\nname: unterminated\n", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    FrontMatter fm = parse_front_matter(c.text);
    EXPECT_EQ(fm.present, c.present) << c.text;
    EXPECT_EQ(fm.name, c.name) << c.text;
    EXPECT_EQ(fm.description, c.description) << c.text;
  }
}

TEST(FrontMatter, SetsTheNameAndLeavesTheRest) {
  // Only the name entry may change. CRLF endings survive, a missing name goes in as the first
  // entry, and a folded old value is removed with its continuation lines. Text without front
  // matter comes back as it was.
  struct Case {
    const char* text;
    const char* name;
    const char* expected;
  } cases[] = {
      {"---\nname: old\ndescription: d\n---\nbody\n", "new", "---\nname: new\ndescription: d\n---\nbody\n"},
      {"---\r\nname: old\r\n---\r\n", "new", "---\r\nname: new\r\n---\r\n"},
      {"---\ndescription: d\n---\n", "new", "---\nname: new\ndescription: d\n---\n"},
      {"---\nname: >\n  folded\n  old\ndescription: d\n---\n", "new", "---\nname: new\ndescription: d\n---\n"},
      {"---\nname: old\n---\nname: in the body\n", "new", "---\nname: new\n---\nname: in the body\n"},
      {"no front matter\n", "new", "no front matter\n"},
      {"---\nname: old\n---\n", "yes", "---\nname: \"yes\"\n---\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_front_matter_name(c.text, c.name), c.expected) << c.text;
}

TEST(FrontMatter, ScalarsReadBackAsWritten) {
  // Each value would be misread or is easily mangled if written carelessly: ": " starts a mapping,
  // " #" a comment, "true" and "123" other types, and outer spaces would be trimmed.
  for (const char* value : {"plain", "Use when: deploying", "#hash", "- dash", "true", "123", " padded ", "say \"hi\"",
                            "line\nbreak", "ends:", "back\\slash", "it's"}) {
    const std::string text = "---\ndescription: " + yaml_scalar(value) + "\n---\n";
    EXPECT_EQ(parse_front_matter(text).description, std::optional<std::string>(value)) << text;
  }
  // The round trip would also pass if everything were quoted, so this pins that ordinary words
  // stay bare.
  EXPECT_EQ(yaml_scalar("plain words"), "plain words");
  EXPECT_EQ(initial_skill_md("my-skill", "Does: things"),
            "---\nname: my-skill\ndescription: \"Does: things\"\n---\n\n# my-skill\n");
}

}  // namespace
}  // namespace corvane::engine
