#include "wire/json_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace corvane {

namespace {

using json = nlohmann::json;

// Thrown where the value holds something only the library's own writer knows how to write.
struct NotOurs {};

// The length of the valid UTF-8 sequence at s[i] (s[i] >= 0x80), or 0 when it is not one.
std::size_t utf8_sequence(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char c = s[i];
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i + k < n && s[i + k] >= lo && s[i + k] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Bytes a string holds that are written as they are: printable ASCII other than the quote and
// the backslash. Everything else is escaped or checked as UTF-8.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Sixteen bytes looked at together.
using Block = unsigned char __attribute__((vector_size(16)));
using BlockMask = signed char __attribute__((vector_size(16)));

// True when none of the 16 bytes at `p` needs more than a copy.
inline bool plain_block(const unsigned char* p) {
  Block v;
  std::memcpy(&v, p, sizeof v);
  const BlockMask special = (v < 0x20) | (v >= 0x80) | (v == '"') | (v == '\\');
  std::uint64_t halves[2];
  std::memcpy(halves, &special, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// True when none of the 8 bytes of `w` needs more than a copy: a byte below 0x20 or from 0x80
// up, a quote or a backslash sets its top bit in the mask (the usual tests for a zero byte).
inline bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  const auto zero_in = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  return ((below_space | (w & kHigh) | zero_in(w ^ (kOnes * '"')) | zero_in(w ^ (kOnes * '\\')))) == 0;
}

void append_any_string(TextBuffer& out, const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // At most six bytes per input byte (\u00XX), and the quotes.
  char* at = out.room(n * 6 + 2);
  *at++ = '"';
  std::size_t i = 0;
  // Long plain stretches go sixteen bytes at a time, the rest a byte at a time.
  for (; i + 16 <= n && plain_block(s + i); i += 16, at += 16) std::memcpy(at, s + i, 16);
  // What is left of 4 to 15 bytes is looked at as two words that overlap in the middle, read
  // and stored whole when both are plain.
  if (const std::size_t left = n - i; left >= 4 && left < 16) {
    if (left >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, s + i, 8);
      std::memcpy(&tail, s + n - 8, 8);
      if (plain_word(head) && plain_word(tail)) {
        std::memcpy(at, &head, 8);
        std::memcpy(at + left - 8, &tail, 8);
        at += left;
        i = n;
      }
    } else {
      std::uint32_t head, tail;
      std::memcpy(&head, s + i, 4);
      std::memcpy(&tail, s + n - 4, 4);
      if (plain_word(head | std::uint64_t{tail} << 32)) {
        std::memcpy(at, &head, 4);
        std::memcpy(at + left - 4, &tail, 4);
        at += left;
        i = n;
      }
    }
  }
  for (; i < n;) {
    while (i < n && kPlain[s[i]]) *at++ = static_cast<char>(s[i++]);
    if (i == n) break;
    const unsigned char c = s[i];
    if (c >= 0x80) {
      const std::size_t len = utf8_sequence(s, i, n);
      if (len == 0) throw NotOurs{};  // the library's writer names the byte in its error
      std::memcpy(at, s + i, len);
      at += len;
      i += len;
      continue;
    }
    *at++ = '\\';
    switch (c) {
      case '"': *at++ = '"'; break;
      case '\\': *at++ = '\\'; break;
      case '\b': *at++ = 'b'; break;
      case '\f': *at++ = 'f'; break;
      case '\n': *at++ = 'n'; break;
      case '\r': *at++ = 'r'; break;
      case '\t': *at++ = 't'; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char esc[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        std::memcpy(at, esc, sizeof esc);
        at += sizeof esc;
      }
    }
    ++i;
  }
  *at++ = '"';
  out.advance(at);
}

// For each length below sixteen, a block whose bytes up to that length are set.
constexpr auto kHead = [] {
  std::array<std::array<signed char, 16>, 16> head{};
  for (std::size_t n = 0; n < head.size(); ++n)
    for (std::size_t i = 0; i < n; ++i) head[n][i] = -1;
  return head;
}();

// Most strings a frame holds are short and plain (object keys, names, ids): such a one is looked
// at and copied as one block of sixteen bytes, with no call. A string's storage always has room
// for sixteen bytes (a short one is kept in a buffer of that size inside the string, a longer one
// has at least that much), so the block never reads outside it; the bytes past the string's end
// are ignored and overwritten.
[[gnu::always_inline]] inline void append_string(TextBuffer& out, const std::string& text) {
  const std::size_t n = text.size();
  if (n < 16 && text.capacity() >= 15) {
    Block v;
    std::memcpy(&v, text.data(), sizeof v);
    // A control byte, a byte from 0x80 up (negative as a signed byte), a quote or a backslash,
    // among the string's own bytes.
    BlockMask head;
    std::memcpy(&head, kHead[n].data(), sizeof head);
    const BlockMask special = ((reinterpret_cast<BlockMask>(v) < 0x20) | (v == '"') | (v == '\\')) & head;
    std::uint64_t halves[2];
    std::memcpy(halves, &special, sizeof halves);
    if ((halves[0] | halves[1]) == 0) {
      char* at = out.room(18);
      *at = '"';
      std::memcpy(at + 1, &v, sizeof v);
      at[n + 1] = '"';
      out.advance(at + n + 2);
      return;
    }
  }
  append_any_string(out, text);
}

// Writes a double in [0.001, 1e15) whose exact value is a decimal of at most 15 significant
// digits, as the library writes it: in plain notation, a whole number with ".0". A double is such
// a decimal exactly when it is a whole number over 2^k, and then it is that number times 5^k over
// 10^k. Being the double's exact value, the decimal sits in the middle of the doubles' rounding
// interval, and no other text of as few digits reads back as the same double, so it is the text
// the library's shortest-digits search finds too. Returns null for every other double (0.1, say,
// whose exact value is not 0.1). Writes up to 40 bytes whatever it returns.
char* short_decimal(char* at, double v) {
  if (!(v >= 1e-3 && v < 1e15)) return nullptr;
  // v = significand * 2^exponent, the significand odd.
  const auto bits = std::bit_cast<std::uint64_t>(v);
  std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1075;
  const int zeros = std::countr_zero(significand);
  significand >>= zeros;
  exponent += zeros;
  // The digits and how many of them follow the point.
  static constexpr std::uint64_t kMaxDigits = 999999999999999;  // 15 nines
  static constexpr std::uint64_t kFive[] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625};
  // The largest significand that keeps 15 digits with each power of five.
  static constexpr auto kMaxSignificand = [] {
    std::array<std::uint64_t, std::size(kFive)> most{};
    for (std::size_t k = 0; k < most.size(); ++k) most[k] = kMaxDigits / kFive[k];
    return most;
  }();
  std::uint64_t digits;
  int decimals = 0;
  if (exponent >= 0) {
    digits = significand << exponent;  // below 1e15, so nothing is shifted out
  } else {
    decimals = -exponent;
    if (decimals >= static_cast<int>(std::size(kFive)) || significand > kMaxSignificand[decimals]) return nullptr;
    digits = significand * kFive[decimals];
  }
  // The digits are copied in fixed 16-byte moves: they are at most 15, and the room is there.
  char text[32] = {};
  const int len = static_cast<int>(std::to_chars(text, text + 16, digits).ptr - text);
  const int whole = len - decimals;  // digits before the point; none or fewer means "0.000ddd"
  if (decimals == 0) {
    std::memcpy(at, text, 16);
    std::memcpy(at + len, ".0", 2);
    return at + len + 2;
  }
  if (whole > 0) {
    std::memcpy(at, text, 16);
    at[whole] = '.';
    std::memcpy(at + whole + 1, text + whole, 16);
    return at + len + 1;
  }
  std::memcpy(at, "0.000000", 8);
  at += 2 - whole;
  std::memcpy(at, text, 16);
  return at + len;
}

template <class Int>
void append_integer(TextBuffer& out, Int v) {
  char* at = out.room(24);
  out.advance(std::to_chars(at, at + 24, v).ptr);
}

void append_container(TextBuffer& out, const json& v);

// One value; scalars are written here, in the loop that reached them, and only arrays and objects
// go on to a call of their own.
[[gnu::always_inline]] inline void append_value(TextBuffer& out, const json& v) {
  switch (v.type()) {
    case json::value_t::null: out.put("null", 4); return;
    case json::value_t::boolean:
      if (v.get_ref<const json::boolean_t&>()) out.put("true", 4);
      else out.put("false", 5);
      return;
    case json::value_t::number_integer: append_integer(out, v.get_ref<const json::number_integer_t&>()); return;
    case json::value_t::number_unsigned: append_integer(out, v.get_ref<const json::number_unsigned_t&>()); return;
    case json::value_t::number_float: {
      const double d = v.get_ref<const json::number_float_t&>();
      if (!std::isfinite(d)) {
        out.put("null", 4);
        return;
      }
      char* at = out.room(64);
      if (d > 0)
        if (char* end = short_decimal(at, d)) {
          out.advance(end);
          return;
        }
      out.advance(nlohmann::detail::to_chars(at, at + 64, d));
      return;
    }
    case json::value_t::string: append_string(out, v.get_ref<const json::string_t&>()); return;
    case json::value_t::array:
    case json::value_t::object: append_container(out, v); return;
    default: throw NotOurs{};  // binary and discarded values
  }
}

void append_container(TextBuffer& out, const json& v) {
  if (v.is_array()) {
    out.put('[');
    bool first = true;
    for (const auto& item : v.get_ref<const json::array_t&>()) {
      if (!first) out.put(',');
      first = false;
      append_value(out, item);
    }
    out.put(']');
    return;
  }
  out.put('{');
  bool first = true;
  for (const auto& [key, item] : v.get_ref<const json::object_t&>()) {
    if (!first) out.put(',');
    first = false;
    append_string(out, key);
    out.put(':');
    append_value(out, item);
  }
  out.put('}');
}

}  // namespace

char* TextBuffer::grow(std::size_t n) {
  // realloc moves large blocks by remapping their pages rather than copying them.
  const std::size_t cap = std::max({cap_ * 2, size_ + n, std::size_t{256}});
  char* bigger = static_cast<char*>(std::realloc(data_.get(), cap));
  if (bigger == nullptr) throw std::bad_alloc();
  (void)data_.release();
  data_.reset(bigger);
  cap_ = cap;
  return data_.get() + size_;
}

void append_json_text(TextBuffer& out, const json& value) {
  const std::size_t start = out.size();
  try {
    append_value(out, value);
  } catch (const NotOurs&) {
    out.truncate(start);
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::strict);
    out.put(text.data(), text.size());
  } catch (...) {
    out.truncate(start);
    throw;
  }
}

void append_json_text(std::string& out, const json& value) {
  TextBuffer buffer;
  append_json_text(buffer, value);
  out.append(buffer.data(), buffer.size());
}

}  // namespace corvane
