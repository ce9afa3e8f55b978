#include "wire/json_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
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

char* write_any_string(TextBuffer& out, char* at, const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // At most six bytes per input byte (\u00XX), and the quotes.
  at = out.room_from(at, n * 6 + 2);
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
  return at;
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
// are ignored. True, with the block in `v`, when the string is such a one.
[[gnu::always_inline]] inline bool short_plain(const std::string& text, Block& v) {
  const std::size_t n = text.size();
  if (n >= 16 || text.capacity() < 15) return false;
  std::memcpy(&v, text.data(), sizeof v);
  // A control byte, a byte from 0x80 up (negative as a signed byte), a quote or a backslash,
  // among the string's own bytes.
  BlockMask head;
  std::memcpy(&head, kHead[n].data(), sizeof head);
  const BlockMask special = ((reinterpret_cast<BlockMask>(v) < 0x20) | (v == '"') | (v == '\\')) & head;
  std::uint64_t halves[2];
  std::memcpy(halves, &special, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// Writes a short plain string, the bytes past its end overwritten after. Needs room for 18 bytes
// at `at`; returns null, having written nothing, when the string is not one.
[[gnu::always_inline]] inline char* write_short_string(char* at, const std::string& text) {
  Block v;
  if (!short_plain(text, v)) return nullptr;
  const std::size_t n = text.size();
  *at = '"';
  std::memcpy(at + 1, &v, sizeof v);
  at[n + 1] = '"';
  return at + n + 2;
}

[[gnu::always_inline]] inline char* write_string(TextBuffer& out, char* at, const std::string& text) {
  at = out.room_from(at, 18);
  if (char* end = write_short_string(at, text)) return end;
  return write_any_string(out, at, text);
}

// 10^k for every k whose power fits in 64 bits.
constexpr auto kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * 10;
  return powers;
}();

// Digits in v's decimal text: the power of ten just below 2^bits, one more where v reaches the
// next. (v | 1 counts zero as one digit, and moves no other number across a power of ten.)
[[gnu::always_inline]] inline int decimal_digits(std::uint64_t v) {
  const int guess = std::bit_width(v | 1) * 1233 >> 12;  // 1233 / 4096 is just over log10(2)
  return guess + ((v | 1) >= kPowersOfTen[guess]);
}

// Two decimal digits for each number below a hundred.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) pairs[2 * i] = static_cast<char>('0' + i / 10), pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  return pairs;
}();

// Writes v in decimal, in up to 20 bytes, two digits at a time from the end.
[[gnu::always_inline]] inline char* write_decimal(char* at, std::uint64_t v) {
  char* const end = at + decimal_digits(v);
  char* p = end;
  for (; v >= 100; v /= 100) std::memcpy(p -= 2, &kDigitPairs[2 * (v % 100)], 2);
  if (v >= 10) std::memcpy(p - 2, &kDigitPairs[2 * v], 2);
  else p[-1] = static_cast<char>('0' + v);
  return end;
}

[[gnu::always_inline]] inline char* write_integer(char* at, std::int64_t v) {
  if (v >= 0) return write_decimal(at, static_cast<std::uint64_t>(v));
  *at = '-';
  return write_decimal(at + 1, 0 - static_cast<std::uint64_t>(v));  // the most negative one too
}

// Writes a double in [0.001, 1e15) whose exact value is a decimal of at most 15 significant
// digits, as the library writes it: in plain notation, a whole number with ".0". A double is such
// a decimal exactly when it is a whole number over 2^k, and then it is that number times 5^k over
// 10^k. Being the double's exact value, the decimal sits in the middle of the doubles' rounding
// interval, and no other text of as few digits reads back as the same double, so it is the text
// the library's shortest-digits search finds too. Returns null for every other double (0.1, say,
// whose exact value is not 0.1). Writes up to 18 bytes.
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
  if (decimals == 0) {
    at = write_decimal(at, digits);
    std::memcpy(at, ".0", 2);
    return at + 2;
  }
  // v is digits / 10^decimals exactly, so its whole part is the quotient, had with no division.
  const auto whole = static_cast<std::uint64_t>(v);
  at = write_decimal(at, whole);  // "0" below one
  *at++ = '.';
  // The fraction's places, from the last, with the zeros that lead it.
  std::uint64_t fraction = digits - whole * kPowersOfTen[decimals];
  char* place = at + decimals;
  int left = decimals;
  for (; left >= 2; left -= 2, fraction /= 100) std::memcpy(place -= 2, &kDigitPairs[2 * (fraction % 100)], 2);
  if (left == 1) place[-1] = static_cast<char>('0' + fraction);
  return at + decimals;
}

// Writes a number that is not a whole one, in up to 64 bytes.
char* write_float(char* at, double d) {
  if (!std::isfinite(d)) {
    std::memcpy(at, "null", 4);
    return at + 4;
  }
  if (d > 0)
    if (char* end = short_decimal(at, d)) return end;
  return nlohmann::detail::to_chars(at, at + 64, d);
}

char* write_container(TextBuffer& out, char* at, const json& v);

// One value; scalars are written here, in the loop that reached them, and only arrays and objects
// go on to a call of their own.
[[gnu::always_inline]] inline char* write_value(TextBuffer& out, char* at, const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      at = out.room_from(at, 4);
      std::memcpy(at, "null", 4);
      return at + 4;
    case json::value_t::boolean:
      at = out.room_from(at, 5);
      if (v.get_ref<const json::boolean_t&>()) {
        std::memcpy(at, "true", 4);
        return at + 4;
      }
      std::memcpy(at, "false", 5);
      return at + 5;
    case json::value_t::number_integer:
      return write_integer(out.room_from(at, 21), v.get_ref<const json::number_integer_t&>());
    case json::value_t::number_unsigned:
      return write_decimal(out.room_from(at, 20), v.get_ref<const json::number_unsigned_t&>());
    case json::value_t::number_float:
      return write_float(out.room_from(at, 64), v.get_ref<const json::number_float_t&>());
    case json::value_t::string: return write_string(out, at, v.get_ref<const json::string_t&>());
    case json::value_t::array:
    case json::value_t::object: return write_container(out, at, v);
    default: throw NotOurs{};  // binary and discarded values
  }
}

// The entry after `it` in key order. With libstdc++ the step is the map iterator's own, done here:
// the library keeps it out of line, and it was a fifth of writing an object's entries.
[[gnu::always_inline]] inline json::object_t::const_iterator next_entry(json::object_t::const_iterator it) {
#if defined(__GLIBCXX__)
  const std::_Rb_tree_node_base* x = it._M_node;
  if (x->_M_right != nullptr) {
    x = x->_M_right;
    while (x->_M_left != nullptr) x = x->_M_left;
  } else {
    const std::_Rb_tree_node_base* up = x->_M_parent;
    while (x == up->_M_right) x = up, up = up->_M_parent;
    if (x->_M_right != up) x = up;  // past the root: the tree's header, which is end()
  }
  return json::object_t::const_iterator(x);
#else
  return ++it;
#endif
}

char* write_container(TextBuffer& out, char* at, const json& v) {
  if (v.is_array()) {
    const auto& items = v.get_ref<const json::array_t&>();
    at = out.room_from(at, 2);
    *at++ = '[';
    for (auto item = items.begin(); item != items.end(); ++item) {
      if (item != items.begin()) {
        at = out.room_from(at, 1);
        *at++ = ',';
      }
      at = write_value(out, at, *item);
    }
    at = out.room_from(at, 1);
    *at++ = ']';
    return at;
  }
  const auto& entries = v.get_ref<const json::object_t&>();
  at = out.room_from(at, 2);
  *at++ = '{';
  for (auto entry = entries.begin(); entry != entries.end(); entry = next_entry(entry)) {
    // The comma, a short key and its colon in one room.
    at = out.room_from(at, 20);
    if (entry != entries.begin()) *at++ = ',';
    if (char* end = write_short_string(at, entry->first)) {
      at = end;
    } else {
      at = write_any_string(out, at, entry->first);
      at = out.room_from(at, 1);
    }
    *at++ = ':';
    at = write_value(out, at, entry->second);
  }
  at = out.room_from(at, 1);
  *at++ = '}';
  return at;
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
    out.advance(write_value(out, out.data() + out.size(), value));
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
