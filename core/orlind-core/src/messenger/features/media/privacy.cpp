/*
 * Handles closing an opened view-once message and reporting a screen capture. Both make their
 * store changes in one transaction and build the resulting message view inside it, keeping it in
 * an optional. Files, events and wake-ups follow only after the commit, with the store lock
 * released, so the application and the workers see finished changes.
 */
#include "messenger/features/media/privacy.h"

#include <optional>
#include <string>

#include "content.pb.h"
#include "messenger/base/call_failure.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/folders.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/inbound/chat_state.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/message_view/view.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::media {

using Failure = CallFailure;

// Replaces a received view-once message with a tombstone. Calling it twice is harmless: the second
// call finds nothing to wipe and succeeds without an event.
std::expected<void, MessengerError> close_view_once(const outbound::SendPort& port,
                                                    std::string_view message_id) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::string own = shared.config().user_id;
  const std::int64_t now = shared.now_ms();
  std::optional<ChatMessage> wiped;
  std::optional<std::filesystem::path> root;
  {
    auto db = shared.db();
    root = db->media_root();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      auto found = store::messages(st).find(message_id);
      ORLIND_TRY(found);
      // An unknown message, an own one, or one whose view_once is not 2 leaves the optional empty,
      // which ends the call early with success.
      if (!*found || (*found)->outgoing || (*found)->view_once != 2) return {};
      auto tomb = store::messages(st).wipe_to_tombstone(std::move(**found), now);
      ORLIND_TRY(tomb);
      // Cleared before the view is built, since the view is given the same progress state and the
      // tombstone has no download left to show.
      shared.transfer_progress().clear(message_id, false);
      inbound::StoreNeighbours groups(own, shared.transfer_progress());
      auto v = view(st, own, std::move(*tomb), groups);
      ORLIND_TRY(v);
      wiped = std::move(*v);
      return {};
    });
    ORLIND_TRY_MAP(MessengerError::from, done);
  }
  if (!wiped) return {};
  // Runs after the commit, so a failed wipe leaves the message with its files. A failed removal is
  // ignored, as the message itself is wiped already.
  if (root) (void)remove_message_folder(*root, message_id);  // the decrypted copy goes
  shared.emit(events::MessageUpdated{event_view(*wiped)});
  port.expiry.notify();
  return {};
}

// Adds a notice line to the local chat and queues the matching notice for the other side. The id
// and time are taken once and used in both.
std::expected<MessageView, MessengerError> report_screen_capture(const outbound::SendPort& port,
                                                                 std::string_view chat_id) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  if (chat_id.empty()) return std::unexpected(MessengerError::invalid("peer_user_id is empty"));
  Shared& shared = port.shared;
  const std::string own = shared.config().user_id;
  const std::string chat(chat_id);
  const std::int64_t now = shared.now_ms();
  const util::Uuid id = util::Uuid::now_v7();
  std::optional<ChatMessage> line_view;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
      inbound::StoreNeighbours groups(own, shared.transfer_progress());
      // Only group chats need the membership check. It comes before the inserts, so a refusal
      // writes nothing.
      if (proto::is_group_chat_id(chat)) {
        auto member = groups.is_member(st, chat, own);
        ORLIND_TRY(member);
        if (!*member) return std::unexpected(MessengerError::invalid("not a member of this group"));
      }
      store::StoredMessage line;
      line.id = id.to_string();
      line.peer = chat;
      line.sent_at = now;
      // The local line does not go through the sending states; the outbox item below carries the
      // part that is sent.
      line.status = store::MessageStatus::delivered;
      line.notice = store::StoredNotice{inbound::kScreenshotNotice, own, 0, 0, {}};
      ORLIND_TRY(store::messages(st).insert(line));

      v1::Content body;
      auto& notice = *body.mutable_screen_capture_notice();
      *notice.mutable_conversation() = proto::conversation_for_chat(chat);
      // The same id as the local line, here as raw bytes where the line holds its text form.
      const auto& b = id.bytes();
      notice.set_message_id(std::string(b.begin(), b.end()));
      notice.set_at_ms(now);
      // In one transaction with the line, so the chat cannot show a notice that was not queued.
      ORLIND_TRY(store::outbox(st).insert(std::nullopt,
                                          outbound::outbox_item(chat, body, true, false), false));
      auto v = view(st, own, std::move(line), groups);
      ORLIND_TRY(v);
      line_view = std::move(*v);
      return {};
    });
    if (!done) return std::unexpected(done.error().error);
  }
  // The optional is filled whenever the transaction succeeds, and failures have returned above.
  auto out = event_view(*line_view);
  shared.emit(events::MessageAdded{out});
  // Comes after the commit, so whoever is woken finds the outbox item; the callback may be unset.
  if (port.wake) port.wake();
  return out;
}

}  // namespace orlind::messenger::media
