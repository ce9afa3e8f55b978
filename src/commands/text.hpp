// Text tests the commands share: white space as Unicode defines it (the White_Space property),
// in UTF-8.
#pragma once

#include <string_view>

namespace corvane::commands {

// `text` without white space at either end.
std::string_view trim_space(std::string_view text);
// True when the text holds nothing but white space (the empty text included).
bool is_blank(std::string_view text);

}  // namespace corvane::commands
