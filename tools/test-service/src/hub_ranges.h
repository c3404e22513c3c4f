#pragma once
// What the storage calls share: plain decimal header values, "Upload-Offset" answers, empty
// answers and byte ranges.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hub.h"
#include "hub_answers.h"

namespace orlind::testsvc {

inline std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

inline HttpAnswer with_offset(HttpAnswer a, std::uint64_t offset) {
  a.headers.emplace_back("Upload-Offset", std::to_string(offset));
  return a;
}

inline HttpAnswer no_content() {
  return HttpAnswer{204, "application/octet-stream", {}};
}

// "bytes=first-last" or "bytes=first-"; nothing when it is not of that form.
struct Range {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
};
inline std::optional<Range> parse_range(std::string_view text) {
  constexpr std::string_view unit = "bytes=";
  if (!text.starts_with(unit)) return std::nullopt;
  text.remove_prefix(unit.size());
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  Range r;
  auto first = decimal(text.substr(0, dash));
  if (!first) return std::nullopt;
  r.first = *first;
  if (dash + 1 < text.size()) {
    auto last = decimal(text.substr(dash + 1));
    if (!last || *last < r.first) return std::nullopt;
    r.last = *last;
  }
  return r;
}

// The whole of `data` without a range (200), the asked bytes (206, cut to the end), or 416
// for a range that starts past the end.
inline HttpAnswer ranged_answer(const std::string& data, std::string_view range_header) {
  if (range_header.empty()) return HttpAnswer{200, "application/octet-stream", data};
  auto range = parse_range(range_header);
  if (!range) return error_answer(400, v1::Error::BadRequest, "bad range");
  if (range->first >= data.size()) {
    HttpAnswer a = error_answer(416, v1::Error::BadRequest, "range past the end");
    a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(data.size()));
    return a;
  }
  const std::uint64_t last =
      std::min<std::uint64_t>(range->last.value_or(data.size() - 1), data.size() - 1);
  HttpAnswer a{206, "application/octet-stream",
               data.substr(static_cast<std::size_t>(range->first),
                           static_cast<std::size_t>(last - range->first + 1))};
  a.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                              std::to_string(last) + "/" +
                                              std::to_string(data.size()));
  return a;
}

}  // namespace orlind::testsvc
