/*
 * Connects an open messenger to the safety feature. Operations that may need the engine get a
 * SafetyPort, a bundle of references and callbacks into the messenger, while the stored block
 * list, the block check and the report preview work from Shared and the store alone. Deleting the
 * account also hands over steps for leaving a group and wiping local data, so the feature decides
 * when each one runs.
 */
#include "messenger/facade/safety.h"

#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/legacy_groups.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/safety/account_deletion.h"
#include "messenger/features/safety/blocking.h"
#include "messenger/features/safety/reports.h"
#include "messenger/records/groups/group_texts.h"
#include "messenger/records/safety/block_list.h"
#include "proto/text.h"
#include "util/expected.h"

namespace orlind::messenger::facade {

// The callbacks capture m by reference and the last member points at its typing holder, so a port
// must not outlive the messenger it was built from.
safety::SafetyPort safety_port(Messenger& m) {
  return {*MessengerParts::shared(m), [&m] { return m.closed(); }, [&m] { m.wake(); },
          [&m] { (void)m.post(commands::Stop{}); }, &MessengerParts::holders(m).typing};
}

std::expected<std::vector<safety::BlockedContact>, MessengerError> blocked_contacts(Messenger& m) {
  return safety::stored_contacts(*MessengerParts::shared(m));
}

std::expected<std::vector<safety::BlockedContact>, MessengerError> refresh_blocked(Messenger& m) {
  return safety::refresh(safety_port(m));
}

std::expected<std::vector<safety::BlockedContact>, MessengerError> set_blocked(
    Messenger& m, const std::string& user_id, bool blocked) {
  return safety::set_blocked(safety_port(m), user_id, blocked);
}

bool is_blocked(Messenger& m, const std::string& user_id) {
  auto db = MessengerParts::shared(m)->db();
  auto blocked = safety::is_blocked(*db, user_id);
  // The first test asks whether the store answered, the second what it answered. Testing blocked
  // alone would call every user blocked whose row could be read.
  return blocked && *blocked;
}

std::expected<std::vector<ReportPreview>, MessengerError> report_preview(
    Messenger& m, const safety::ReportRequest& request) {
  Shared& shared = *MessengerParts::shared(m);
  const std::string& own = shared.config().user_id;
  // Held until the return, because the loop looks up sender names in the same store.
  auto db = shared.db();
  auto picked = safety::picked(*db, request);
  ORLIND_TRY(std::move(picked));
  std::vector<ReportPreview> out;
  out.reserve(picked->size());
  for (auto& msg : *picked) {
    std::optional<std::string> name;
    // Worked out before the message's id is moved into the preview; the name lookup below needs it
    // as well.
    std::string sender = safety::sender_of(msg, own);
    // A failed name lookup fails the whole preview, so no list comes back with entries silently
    // left out.
    if (!msg.outgoing) {
      auto n = groups::name_of(*db, own, sender);
      ORLIND_TRY_MAP(MessengerError::from, n);
      name = std::move(*n);
    }
    std::optional<std::string> kind;
    if (const auto media = safety::media_of(msg)) kind = media->kind();
    out.push_back(
        ReportPreview{.message_id = std::move(msg.id),
                      .sender_id = std::move(sender),
                      .sender_name = std::move(name),
                      .outgoing = msg.outgoing,
                      .sent_at_ms = msg.sent_at,
                      .text = std::string(proto::text::cut_chars(msg.text, kPreviewTextChars)),
                      .media_kind = std::move(kind)});
  }
  return out;
}

// Takes the request again and not the previews, so the shortened preview texts never find their
// way into a report through this call.
std::expected<std::string, MessengerError> send_report(Messenger& m,
                                                       const safety::ReportRequest& request) {
  return safety::send_report(safety_port(m), request);
}

void wipe_local(Messenger& m) {
  // Closing comes first so that the messenger is shut before its files go. The next line still
  // reaches Shared, which therefore has to remain usable after close.
  m.close();
  safety::wipe_files(*MessengerParts::shared(m));
}

std::expected<void, MessengerError> delete_account(Messenger& m,
                                                   std::chrono::milliseconds outbox_wait) {
  // Both steps hold m by reference and are meant for this call only. The outcome of leaving a
  // group is dropped, so a group that cannot be left does not report an error to the deletion
  // through this step.
  const safety::DeletionSteps steps{
      .leave_group = [&m](const std::string& chat) { (void)legacy_groups::leave(m, chat); },
      .wipe_local = [&m] { wipe_local(m); }};
  return safety::delete_account(safety_port(m), steps, outbox_wait);
}

}  // namespace orlind::messenger::facade
