#pragma once
// Full Unicode lower-casing of UTF-8 text (ICU's root locale, so the result is the same
// whatever the machine's language), for matching a query inside message texts.
#include <string>
#include <string_view>

namespace orlind::util {

// Ill-formed sequences become U+FFFD, as every other reader of such text shows them.
std::string lower_case(std::string_view text);

}  // namespace orlind::util
