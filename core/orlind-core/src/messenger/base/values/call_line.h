// The call line as its callers give it: the one message a chat shows for a call's outcome,
// apart from its writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/records/message_parts.h"

namespace orlind::messenger {

struct CallLine {
  std::string chat;  // the peer's user id, or a group chat id
  std::vector<std::uint8_t> call_id;
  bool outgoing = false;
  store::CallOutcome outcome = store::CallOutcome::Answered;
  std::int64_t started_at_ms = 0;  // below 1: now
  std::uint32_t duration_s = 0;    // kept for answered calls only
};

}  // namespace orlind::messenger
