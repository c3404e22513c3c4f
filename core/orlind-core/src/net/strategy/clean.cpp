#include "net/strategy/clean.h"

#include "util/utf8.h"

namespace orlind::net::strategy {

std::string clean(std::string_view url) {
  std::string_view s = util::trim_white_space(url);
  while (s.ends_with('/')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace orlind::net::strategy
