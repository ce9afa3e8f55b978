#include "wire/json_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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

std::string library_text(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::strict); }

// Objects of every size up to a few levels of the map's tree, their keys added in random order,
// are written in key order: each entry once, none left out.
TEST(JsonText, ObjectsOfEverySizeAreWrittenInKeyOrder) {
  std::mt19937 random(17);
  for (int size = 0; size <= 70; ++size) {
    std::vector<int> order(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    json object = json::object();
    for (int i : order) object["key " + std::to_string(i)] = json{{"i", i}, {"half", i / 2.0}};
    ASSERT_EQ(text_of(object), library_text(object)) << size;
    ASSERT_EQ(text_of(json::array({object, object})), library_text(json::array({object, object}))) << size;
  }
}

// Numbers are written as the library writes them, whichever way this writer takes: whole numbers,
// short decimals in plain notation, and the rest (long fractions, tiny and huge magnitudes).
TEST(JsonText, NumbersAreWrittenAsTheLibraryWritesThem) {
  std::vector<double> values = {0.001, 0.000999, 0.0001, 0.00012, 1e-5, 999999999999999.0, 1e15, 999999999999999.9,
                                123456789012345.6, 12345678901234.56, 0.1 + 0.2, 1.0 / 3, 2.5e-3, 4503599627370496.5,
                                9007199254740993.0, 1e21, 1e22, 5e-324, 1.7976931348623157e308, 100.0, 1e6, 0.5};
  constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  for (int whole = 1; whole <= 20000; whole += (whole < 2000 ? 1 : 7))
    for (double scale : kScale) values.push_back(whole / scale);
  std::mt19937_64 random(20261217);
  for (int i = 0; i < 20000; ++i) {
    // Decimals of up to 17 digits with up to 8 places, and doubles of any bits.
    const auto digits = static_cast<double>(random() % 100000000000000000ull);
    values.push_back(digits / kScale[random() % 9]);
    const std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(any);
  }
  for (double v : values)
    for (double signed_v : {v, -v}) ASSERT_EQ(text_of(signed_v), library_text(signed_v)) << std::hexfloat << signed_v;
  // Whole numbers on each side of every power of ten, and at the ends of both ranges.
  std::vector<json> whole = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                             std::numeric_limits<std::uint64_t>::max()};
  for (std::uint64_t power = 1;; power *= 10) {
    for (std::uint64_t u : {power - 1, power, power + 1}) {
      whole.push_back(u);
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        whole.push_back(-static_cast<std::int64_t>(u));
    }
    if (power > std::numeric_limits<std::uint64_t>::max() / 10) break;
  }
  for (int i = 0; i < 20000; ++i) whole.push_back(static_cast<std::int64_t>(random() >> (1 + random() % 63)) * (i % 2 ? 1 : -1));
  for (const json& v : whole) ASSERT_EQ(text_of(v), library_text(v)) << v;
}

// Strings of every length up to past two 16-byte blocks, plain or with a byte that needs care at
// each place.
TEST(JsonText, StringsOfEveryShapeAreWrittenAsTheLibraryWritesThem) {
  const std::string special[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\xc3\xa9", "\xe2\x82\xac"};
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string plain;
    for (std::size_t i = 0; i < length; ++i) plain += static_cast<char>('a' + i % 26);
    ASSERT_EQ(text_of(plain), library_text(plain)) << length;
    for (std::size_t at = 0; at < length; ++at)
      for (const std::string& odd : special) {
        std::string s = plain;
        s.replace(at, 1, odd);
        ASSERT_EQ(text_of(s), library_text(s)) << length << " " << at;
        ASSERT_EQ(text_of(json{{s, s}}), library_text(json{{s, s}})) << length << " " << at;
      }
  }
  // Strings cut short keep their old bytes past the new end, in the string itself or in the
  // memory it had for a longer text: only what is left of them counts.
  for (std::size_t length = 0; length < 20; ++length)
    for (std::size_t before : {std::size_t{15}, std::size_t{40}}) {
      const std::size_t kept = std::min(length, before);
      json value = std::string(before, '"');
      auto& s = value.get_ref<std::string&>();
      s.replace(0, kept, std::string(kept, 'x'));
      s.resize(kept);
      ASSERT_EQ(text_of(value), library_text(value)) << length << " " << before;
    }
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
