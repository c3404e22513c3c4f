// Reports to the service: a one-to-one chat, a contact, a group or picked messages, with a
// reason, the reporter's comment and copies of the messages (up to five of them with the keys
// that open their media). The messages a report carries are picked once, by `picked`, for the
// report and for its preview alike.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/report_request.h"
#include "messenger/features/safety/safety_call.h"
#include "store/store.h"

namespace orlind::v1 {
class ReportedMedia;
}  // namespace orlind::v1

namespace orlind::messenger::safety {

inline constexpr std::size_t kMaxPicked = 50;
inline constexpr std::uint32_t kRecentReported = 20;
inline constexpr std::string_view kTooManyPicked = "too many messages for one report";

// The messages of the report, oldest first (equal times by id). With no ids: none for a
// contact, else the chat's 20 newest. Deleted and view-once messages, group system lines,
// call records and notices are left out. The caller holds the store lock.
std::expected<std::vector<store::StoredMessage>, MessengerError> picked(
    store::Store& db, const ReportRequest& request);

// The media item a report carries for the message, if it has one that can be opened.
std::optional<v1::ReportedMedia> media_of(const store::StoredMessage& message);

// Who wrote the message as a report names it.
std::string sender_of(const store::StoredMessage& message, std::string_view own_user_id);

// Files the report and answers the service's report id; blocks the reported user afterwards
// when asked to.
std::expected<std::string, MessengerError> send_report(const SafetyPort& port,
                                                       const ReportRequest& request);

}  // namespace orlind::messenger::safety
