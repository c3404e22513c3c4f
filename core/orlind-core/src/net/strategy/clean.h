#pragma once
// The normal form in which server URLs are compared.
#include <string>
#include <string_view>

namespace orlind::net::strategy {

// White space (Unicode) trimmed at both ends, then every trailing "/" removed.
std::string clean(std::string_view url);

}  // namespace orlind::net::strategy
