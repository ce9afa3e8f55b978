/*
 * Works through UTF-8 text one code point at a time to trim, validate and cut it, and classifies
 * single code points with GLib. The text functions share one decoder, which yields a code point
 * with its byte length, or none. Each decides what none means: trimming stops there, validation
 * fails, and cutting counts one byte as a character. Trimming returns a view into the caller's
 * bytes, cutting a copy.
 */
#include "wire/text.hpp"

#include <glib.h>

#include <optional>
#include <utility>

namespace corvane {

namespace {

// Decodes the UTF-8 sequence starting at `i`; none when it is not a valid one.
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return std::pair<char32_t, std::size_t>{b, 1};
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  // A continuation byte cannot lead, a lead above 0xF4 would pass 0x10FFFF, and the size test
  // keeps the loop below inside `s`.
  if (len == 0 || b > 0xF4 || i + len > s.size()) return std::nullopt;
  // Drops the length bits of the lead byte: E2 80 83 starts as 2 and ends as 0x2003, an em space.
  char32_t cp = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  return std::pair<char32_t, std::size_t>{cp, len};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto d = decode_at(s, begin);
    if (!d || !is_white_space(d->first)) break;
    begin += d->second;
  }
  s.remove_prefix(begin);
  while (!s.empty()) {
    // Where the last character starts: at most three continuation bytes back.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto d = decode_at(s, start);
    // The character must end exactly where `s` does: for a space followed by a stray 0x80, the
    // decoded space ends at 1, not 2, and trimming stops.
    if (!d || start + d->second != s.size() || !is_white_space(d->first)) break;
    s.remove_suffix(d->second);
  }
  return s;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_at(text, i);
    // Overlong forms and surrogates are not characters either.
    if (!d || (d->second == 2 && d->first < 0x80) || (d->second == 3 && d->first < 0x800) ||
        (d->second == 4 && (d->first < 0x10000 || d->first > 0x10FFFF)) || (d->first >= 0xD800 && d->first <= 0xDFFF))
      return false;
    i += d->second;
  }
  return true;
}

std::string cut_characters(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    auto d = decode_at(text, i);
    i += d ? d->second : 1;  // a stray byte counts as one character
    ++count;
  }
  return std::string(text.substr(0, i));
}

bool is_letter_or_number(char32_t c) {
  // GLib is asked only about values within Unicode's range.
  if (c > 0x10FFFF) return false;
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace corvane
