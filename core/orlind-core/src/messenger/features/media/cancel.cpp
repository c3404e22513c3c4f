/*
 * Stops a message's transfers in one store transaction, then reports the outcome. The transaction
 * leaves flags, the chat id and the failed followers in local variables, and the events are sent
 * from those after the store lock is released; a failed transaction returns before any event. At
 * the end the message is read again for its new view, and the transfer threads are woken.
 */
#include "messenger/features/media/cancel.h"

#include <optional>
#include <string>
#include <vector>

#include "messenger/base/call_failure.h"
#include "messenger/base/event.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/forward/followers.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::media {

using Failure = CallFailure;

std::expected<void, MessengerError> cancel_transfer(const outbound::SendPort& port,
                                                    std::string_view message_id) {
  // An unset closed callback counts as an open messenger.
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::int64_t now = shared.now_ms();
  bool removed_upload = false, removed_download = false, failed = false;
  std::string chat;
  std::vector<store::StoredMessage> failed_followers;
  bool queued_deletes = false;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
      auto found = store::messages(st).find(message_id);
      ORLIND_TRY(found);
      if (!*found)
        return std::unexpected(MessengerError{MessengerErrorKind::not_found, "no such message"});
      const store::StoredMessage& m = **found;
      chat = m.peer;
      // A property of the message, not of a row. For a posted message that is still uploading an
      // added HD variant this is false, so cancelling drops that row and leaves the message's
      // status alone.
      const bool unfinished_upload = m.outgoing && m.attachment && !m.attachment->posted;
      auto rows = store::transfers(st).of(message_id);
      ORLIND_TRY(rows);
      for (auto& row : *rows) {
        shared.transfer_progress().clear(message_id, row.upload);
        if (row.upload && unfinished_upload) {
          // The row stays, with its upload id, for a retry to pick up; the continue therefore also
          // skips the removal and the blob deletion below.
          row.failed = true;
          ORLIND_TRY(store::transfers(st).update(row));
          continue;
        }
        ORLIND_TRY(store::transfers(st).remove(row.n));
        (row.upload ? removed_upload : removed_download) = true;
        // Only an upload that was given an id can have left something on the service. The deletion
        // is queued in the transaction that removes the row, because the row holds the id.
        if (row.upload && row.job.upload_id && !row.job.upload_id->empty()) {
          ORLIND_TRY(store::blob_deletes(st).queue(*row.job.upload_id, message_id, 0, now, now));
          queued_deletes = true;
        }
      }
      // Applies even when no transfer row was found, so an unposted message does not stay in a
      // sending state. The followers fail in the same transaction and are reported later.
      if (unfinished_upload) {
        auto set = store::messages(st).set_status(message_id, store::MessageStatus::failed);
        ORLIND_TRY(set);
        failed = true;
        auto followers = forward::fail_followers(st, m);
        ORLIND_TRY(followers);
        failed_followers = std::move(*followers);
      }
      return {};
    });
    if (!done) return std::unexpected(done.error().error);
  }
  const std::string id(message_id);
  if (removed_upload)
    shared.emit(events::TransferProgress{
        id, chat, 0, static_cast<std::uint8_t>(store::TransferState::none), true});
  if (removed_download)
    shared.emit(events::TransferProgress{
        id, chat, 0, static_cast<std::uint8_t>(store::TransferState::none), false});
  // Never comes together with removed_upload: when the first upload is unfinished, its upload rows
  // are kept, so one cancel reports the upload either as none or as failed.
  if (failed) {
    shared.emit(events::TransferProgress{
        id, chat, 0, static_cast<std::uint8_t>(store::TransferState::failed), true});
    shared.emit(
        events::MessageStatusChanged{id, chat, store::status_code(store::MessageStatus::failed)});
  }
  for (const auto& f : failed_followers)
    shared.emit(events::MessageStatusChanged{f.id, f.peer, store::status_code(f.status)});
  if (queued_deletes) port.expiry.notify();
  std::optional<ChatMessage> view_now;
  {
    // Read again because the copy loaded in the transaction predates the status change. If the
    // message has gone in the meantime, no update is sent.
    auto db = shared.db();
    auto m = store::messages(*db).find(message_id);
    ORLIND_TRY_MAP(MessengerError::from, m);
    if (*m) {
      inbound::StoreNeighbours groups(shared.config().user_id, shared.transfer_progress());
      auto v = view(*db, shared.config().user_id, std::move(**m), groups);
      ORLIND_TRY_MAP(MessengerError::from, v);
      view_now = std::move(*v);
    }
  }
  if (view_now) shared.emit(events::MessageUpdated{event_view(*view_now)});
  port.media.notify();
  return {};
}

}  // namespace orlind::messenger::media
