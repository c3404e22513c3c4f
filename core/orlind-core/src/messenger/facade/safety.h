// The block list, reports and the account's deletion through an open messenger. The work is
// the safety feature's (messenger/safety/); the records the calls take have small headers
// of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/values/blocked_contact.h"
#include "messenger/base/values/report_request.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::safety {
struct SafetyPort;
}  // namespace orlind::messenger::safety

namespace orlind::messenger::facade {

// The messenger as the safety operations reach it: closed, woken and stopped through `m`.
safety::SafetyPort safety_port(Messenger& m);

std::expected<std::vector<safety::BlockedContact>, MessengerError> blocked_contacts(Messenger& m);
std::expected<std::vector<safety::BlockedContact>, MessengerError> refresh_blocked(Messenger& m);
std::expected<std::vector<safety::BlockedContact>, MessengerError> set_blocked(
    Messenger& m, const std::string& user_id, bool blocked);
// False also when the store cannot say.
bool is_blocked(Messenger& m, const std::string& user_id);

// A message as the report would carry it, for the person to look at before sending.
struct ReportPreview {
  std::string message_id;
  std::string sender_id;
  std::optional<std::string> sender_name;  // none for the account's own messages
  bool outgoing = false;
  std::int64_t sent_at_ms = 0;
  std::string text;                       // cut to kPreviewTextChars
  std::optional<std::string> media_kind;  // the reported media's kind, when it carries one
};
inline constexpr std::size_t kPreviewTextChars = 4096;

std::expected<std::vector<ReportPreview>, MessengerError> report_preview(
    Messenger& m, const safety::ReportRequest& request);
// The service's report id.
std::expected<std::string, MessengerError> send_report(Messenger& m,
                                                       const safety::ReportRequest& request);

// Closes the messenger and wipes its local data (safety::wipe_files).
void wipe_local(Messenger& m);

// Leaves the groups, tells the contacts, deletes the account at the service and only then
// wipes the local data (safety::delete_account).
std::expected<void, MessengerError> delete_account(
    Messenger& m, std::chrono::milliseconds outbox_wait = std::chrono::seconds(20));

}  // namespace orlind::messenger::facade
