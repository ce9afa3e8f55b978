#include "commands/text.hpp"

#include <cstdint>

namespace corvane::commands {

namespace {

bool is_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `i` and its length; invalid bytes read as themselves (never space).
std::pair<std::uint32_t, std::size_t> decode(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  return {cp, n};
}

// Length of the white space at the start of `s`.
std::size_t leading_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto [cp, n] = decode(s, i);
    if (!is_space(cp)) break;
    i += n;
  }
  return i;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  text.remove_prefix(leading_space(text));
  // From the end: find where the last non-space character ends.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto [cp, n] = decode(text, i);
    i += n;
    if (!is_space(cp)) end = i;
  }
  return text.substr(0, end);
}

bool is_blank(std::string_view text) { return leading_space(text) == text.size(); }

}  // namespace corvane::commands
