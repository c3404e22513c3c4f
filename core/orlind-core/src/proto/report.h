// Building a report for the safety service.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "attachments.pb.h"
#include "proto/error.h"
#include "safety.pb.h"

namespace orlind::proto {

inline constexpr std::size_t kMaxReportCommentChars = 1000;
inline constexpr std::size_t kMaxReportedTextChars = 4096;
inline constexpr int kReportMediaBudget = 5;
inline constexpr std::string_view kReportClient = "orlind-core 0.1.0";

inline constexpr std::string_view kCommentTooLong = "comment too long";
inline constexpr std::string_view kNothingToReport = "nothing to report";
inline constexpr std::string_view kBotAccountsCannot = "bot accounts cannot do this";

struct ReportedMessageInput {
  std::string message_id{};
  std::string sender{};
  std::int64_t at_ms = 0;
  std::string_view text{};
  bool outgoing = false;
  const v1::Attachment* attachment = nullptr;  // the message's media, when it has any
};

struct ReportInput {
  bool bot_account = false;
  v1::Report::Kind kind = v1::Report::KindMessage;
  v1::Report::Reason reason = v1::Report::ReasonSpam;
  std::string user_id;
  std::string chat_id;      // the reported chat, when there is one
  std::string peer_user_id;  // the peer of a one-to-one chat
  std::string_view comment{};
  std::vector<ReportedMessageInput> messages;
  std::string group_name;
};

// Among the variants with a blob id and a 32-byte key, the largest (the later on a tie).
const v1::AttachmentVariant* reported_variant(const v1::Attachment& attachment);

std::expected<v1::Report, ProtoError> build_report(const ReportInput& input);

}  // namespace orlind::proto
