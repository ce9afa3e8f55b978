#include "wire/raw_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace corvane::rawjson {
namespace {

using json = nlohmann::json;

struct Case {
  std::string text;
  bool valid;
  bool canonical;
};

TEST(RawJson, AcceptsWhatTheParserAcceptsAndKnowsWhatItWouldWriteBack) {
  const Case cases[] = {
      {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true, true},
      {R"({"b":1,"a":2})", true, false},   // keys out of order
      {R"({"a":1,"a":2})", true, false},   // a repeated key: the parser keeps one
      {R"({"a": 1})", true, false},        // space inside
      {" {\"a\":1}\n", true, true},        // around it is fine
      {R"(["\u00e9"])", true, false},      // the writer writes é itself
      {"[\"\xc3\xa9\"]", true, true},
      {R"(["\u001f","\n","\"","\\"])", true, true},
      {R"(["\u000a"])", true, false},      // the writer has a short form for it
      {R"(["\u001F"])", true, false},      // the writer's hex is lower case
      {R"(["\/"])", true, false},
      {R"(["\ud83d\ude00"])", true, false},
      {R"(["\ud83d"])", false, false},     // a lone high surrogate
      {R"(["\ude00"])", false, false},     // a lone low surrogate
      {"[\"\xc3\"]", false, false},        // cut UTF-8
      {"[\"\xed\xa0\x80\"]", false, false},  // a surrogate in UTF-8
      {"[\"\xc0\xaf\"]", false, false},    // an overlong form
      {"[\"\x01\"]", false, false},        // a raw control character
      {R"(["\q"])", false, false},
      {"[0,-12,123456789012345678]", true, true},
      {"[1234567890123456789]", true, false},  // too long to promise the same digits back
      {"[-0]", true, false},
      {"[1.5]", true, false},
      {"[1e2]", true, false},
      {"[1e400]", false, false},  // too large for the parser
      {"[1e-400]", true, false},
      {"[01]", false, false},
      {"[1.]", false, false},
      {"[-]", false, false},
      {"[1,]", false, false},
      {R"({"a":1,})", false, false},
      {R"({"a"})", false, false},
      {"[tru]", false, false},
      {"", false, false},
      {"1 2", false, false},
      {std::string(300, '[') + std::string(300, ']'), false, false},  // deeper than the scan follows
  };
  for (const auto& c : cases) {
    auto doc = Document::scan(c.text);
    EXPECT_EQ(static_cast<bool>(doc), c.valid) << c.text;
    if (doc) {
      EXPECT_EQ(doc->canonical(0), c.canonical) << c.text;
    }
  }
}

// Random texts from pieces of JSON: the scan agrees with the parser on every one, and a value it
// calls canonical is what writing the parsed value gives.
TEST(RawJson, AgreesWithTheParserOnRandomTexts) {
  const char* pieces[] = {"{", "}", "[", "]", ",", ":", "\"a\"", "\"b\"", "\"\\u00e9\"", "\"\\ud800\\udc00\"",
                          "\"\\ud800\"", "\"\\/\"", "\"\\u001f\"", "\"\\u001F\"", "\"\\n\"", "\xc3\xa9", "\"\xc3\xa9\"",
                          "\"\xc3\"", "1", "-0", "0", "01", "1.5", "1e2", "1e400", "-12", " ", "true", "fals", "null",
                          "\"x\\\"y\"", "123456789012345678901234", "\"\\q\"", "\"\x01\""};
  std::mt19937 random(7);
  int valid = 0, canonical = 0;
  for (int run = 0; run < 200000; ++run) {
    std::string text;
    for (int n = 1 + static_cast<int>(random() % 8); n > 0; --n) text += pieces[random() % std::size(pieces)];
    json parsed = json::parse(text, nullptr, false);
    auto doc = Document::scan(text);
    ASSERT_EQ(static_cast<bool>(doc), !parsed.is_discarded()) << text;
    if (!doc) continue;
    ++valid;
    if (doc->canonical(0)) {
      ++canonical;
      ASSERT_EQ(parsed.dump(), doc->text(0)) << text;
    }
  }
  EXPECT_GT(valid, 1000);
  EXPECT_GT(canonical, 1000);
}

TEST(RawJson, WalksMembersAndItemsWhereTheyAreWritten) {
  const std::string text = R"({"list":[1,{"x":"y"},[]],"n":18446744073709551615,"m":18446744073709551616,"s":"t"})";
  auto doc = Document::scan(text);
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  for (auto c = doc->first_child(0); c; c = doc->next_sibling(0, *c)) keys.emplace_back(doc->key(*c));
  EXPECT_EQ(keys, (std::vector<std::string>{"list", "n", "m", "s"}));
  auto list = doc->member(0, "list");
  ASSERT_TRUE(list);
  std::vector<std::string> items;
  for (auto i = doc->first_child(*list); i; i = doc->next_sibling(*list, *i)) items.emplace_back(doc->text(*i));
  EXPECT_EQ(items, (std::vector<std::string>{"1", R"({"x":"y"})", "[]"}));
  EXPECT_TRUE(doc->is_index(*doc->member(0, "n")));   // the largest unsigned integer
  EXPECT_FALSE(doc->is_index(*doc->member(0, "m")));  // one more is kept as floating point
  EXPECT_EQ(doc->kind(*doc->member(0, "s")), Kind::String);
  EXPECT_FALSE(doc->member(0, "absent"));
  EXPECT_FALSE(doc->first_child(*doc->member(0, "s")));
}

}  // namespace
}  // namespace corvane::rawjson
