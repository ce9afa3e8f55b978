// Small text routines that the application and the engine both need: Unicode white space at the
// ends of a text, cutting a text to a number of characters, and telling letters and numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// `text` without Unicode white space (the White_Space property) at either end. Bytes that are not
// valid UTF-8 count as text, never as space.
std::string_view trim_unicode_space(std::string_view text);
// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
// True when nothing is left of `text` after trimming.
inline bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }
// The first `n` Unicode characters (scalar values) of `text`; a text of at most `n` stays whole.
std::string cut_characters(std::string_view text, std::size_t n);
// True for a character of the Unicode general categories L (letters) and N (numbers).
bool is_letter_or_number(char32_t c);

}  // namespace corvane
