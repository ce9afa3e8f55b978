#include "wire/json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

using json = nlohmann::json;

std::string text_of(const json& v) {
  std::string out = "prefix:";
  append_json_text(out, v);
  EXPECT_EQ(out.rfind("prefix:", 0), 0u);
  return out.substr(7);
}

// Every value is written byte for byte as the library's own strict compact writer writes it.
TEST(JsonText, WritesWhatTheLibraryWrites) {
  const std::string controls = [] {
    std::string s;
    for (int c = 0; c < 0x20; ++c) s += static_cast<char>(c);
    return s + "\x7f";
  }();
  const json cases[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      12.5,
      1.0,
      -0.0,
      1e100,
      1e-7,
      0.1,
      123456789012345678.0,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      "",
      "plain",
      "quote \" backslash \\ slash /",
      controls,
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd",
      std::string("nul\0inside", 10),
      json::array(),
      json::object(),
      json{{"b", 1}, {"a", {1, "two", nullptr}}, {"\xc3\xa9", {{"z", json::object()}, {"y", json::array()}}}},
      json::array({json::array({json::array()}), json{{"k\n", "v\t"}}}),
  };
  for (const json& v : cases) EXPECT_EQ(text_of(v), v.dump(-1, ' ', false, json::error_handler_t::strict)) << v.dump();
}

// Invalid UTF-8 fails as the library's strict writer fails, naming the byte; nothing half-written stays.
TEST(JsonText, RefusesInvalidUtf8AsTheLibraryDoes) {
  const std::string bad[] = {"\xff", "a\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "cut \xe2\x82", "\xc3"};
  for (const std::string& s : bad) {
    const json v = {{"key", json::array({1, s})}};
    std::string expected;
    try {
      (void)v.dump(-1, ' ', false, json::error_handler_t::strict);
      FAIL() << "library accepted " << s;
    } catch (const json::exception& e) {
      expected = e.what();
    }
    std::string out = "kept";
    try {
      append_json_text(out, v);
      FAIL() << "accepted " << s;
    } catch (const json::exception& e) {
      EXPECT_EQ(e.what(), expected);
    }
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
}  // namespace corvane
