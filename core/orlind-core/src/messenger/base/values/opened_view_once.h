// A view-once item as its opening hands it to the viewer, apart from the opening.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlind::messenger::media {

struct OpenedViewOnce {
  std::string text;
  std::optional<std::string> path;
  std::optional<std::string> mime_type;
  std::uint32_t view_window_s = 0;
  std::int64_t view_closes_at_ms = 0;
};

}  // namespace orlind::messenger::media
