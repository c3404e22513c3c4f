// What a report names: its kind, reason, the chat or target, the reporter's comment and the
// picked messages; apart from the reports' work so that the call interface reads it alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlind::messenger::safety {

// Values in the call interface's order.
enum class ReportKind : std::uint8_t { message, chat, contact, group };
enum class ReportReason : std::uint8_t {
  spam,
  harassment,
  hate,
  violence,
  sexual,
  child_safety,
  scam,
  impersonation,
  illegal,
  other
};

struct ReportRequest {
  std::string chat_id;
  std::optional<std::string> target;
  ReportKind kind = ReportKind::message;
  ReportReason reason = ReportReason::spam;
  std::string comment;
  std::vector<std::string> message_ids;
  bool block = false;
};

}  // namespace orlind::messenger::safety
