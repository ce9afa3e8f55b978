// The SKILL.md routines of the engine's library: folder names and the front matter's name.
#include <gtest/gtest.h>

#include "skillmd.hpp"

namespace corvane::engine {
namespace {

TEST(Slugify, TurnsANameIntoAFolderName) {
  struct Case {
    const char* name;
    const char* slug;
  } cases[] = {
      {"Lint Helper", "lint-helper"},
      {"  Lint Helper!  ", "lint-helper"},
      {"already-fine", "already-fine"},
      {"a--b", "a--b"},  // dashes the user typed stay
      {"Émile's notes", "mile-s-notes"},
      {"--x--", "x"},
      {"?!", ""},
      {"", ""},
      {"C++ / Rust tips", "c-rust-tips"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.name), c.slug) << c.name;
  EXPECT_EQ(slugify(std::string(70, 'a') + " b"), std::string(64, 'a'));
  EXPECT_EQ(slugify(std::string(63, 'a') + " b"), std::string(63, 'a'));  // no trailing dash after the cut
}

TEST(FrontMatter, ReadsNameAndDescription) {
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
  for (const char* value : {"plain", "Use when: deploying", "#hash", "- dash", "true", "123", " padded ", "say \"hi\"",
                            "line\nbreak", "ends:", "back\\slash", "it's"}) {
    const std::string text = "---\ndescription: " + yaml_scalar(value) + "\n---\n";
    EXPECT_EQ(parse_front_matter(text).description, std::optional<std::string>(value)) << text;
  }
  EXPECT_EQ(yaml_scalar("plain words"), "plain words");
  EXPECT_EQ(initial_skill_md("my-skill", "Does: things"),
            "---\nname: my-skill\ndescription: \"Does: things\"\n---\n\n# my-skill\n");
}

}  // namespace
}  // namespace corvane::engine
