/*
 * Applies changes to a chat's settings, or deletes the chat, and queues the matching outbox item
 * in the same transaction. The flags and the screenshot block share `change_setting`, which takes
 * the store write and the sync's fields as two callables. The timer and the deletion have
 * transactions of their own, because one also writes a notice line and the other also clears
 * typing state. A setting that does not change ends the call with no event and no wake, while a
 * deletion that succeeds is announced even if no row was there.
 */
#include "messenger/features/chat_settings.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/inbound/chat_state.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/backup/state.h"
#include "messenger/records/forward/followers.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

using store::StoreError;

// The stored notice kind of a timer change.
constexpr std::uint8_t kTimerNotice = 1;

MessengerError storage(const StoreError& e) {
  return MessengerError::storage(e.message());
}

// A failure inside a transaction: a refusal of the operation or a store error.
struct Failure {
  MessengerError error;
  // Implicit, like the next one, so that the timer's transaction can return a refusal or a store
  // error through one type.
  Failure(MessengerError e) : error(std::move(e)) {}   // NOLINT(google-explicit-constructor)
  Failure(const StoreError& e) : error(storage(e)) {}  // NOLINT(google-explicit-constructor)
};

// Tests only the port and the id's presence; whether the chat exists is left to the store calls
// that follow.
std::expected<void, MessengerError> open_chat_checks(const outbound::SendPort& port,
                                                     std::string_view chat_id) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  if (chat_id.empty()) return std::unexpected(MessengerError::invalid("peer_user_id is empty"));
  return {};
}

// Queues the sync of a changed setting for the account's other devices.
std::expected<void, StoreError> queue_state_sync(store::Store& st, const std::string& own,
                                                 const v1::ChatStateSync& sync) {
  v1::Content body;
  *body.mutable_chat_state_sync() = sync;
  // Addressed to the account's own id, not to the chat, so the peer gets nothing of it.
  return store::outbox(st).insert(std::nullopt, outbound::outbox_item(own, body, false, false),
                                  false);
}

// The shared path of the flag and screenshot changes: `change` writes and says whether
// anything changed; `fill` sets what the sync carries besides the chat.
template <class Change, class Fill>
std::expected<void, MessengerError> change_setting(const outbound::SendPort& port,
                                                   std::string_view chat_id, Change change,
                                                   Fill fill) {
  if (auto ok = open_chat_checks(port, chat_id); !ok) return ok;
  Shared& shared = port.shared;
  const std::string chat(chat_id);
  const std::string own = shared.config().user_id;
  bool changed = false;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, StoreError> {
      // `change` must run on the transaction's store and answer whether a value moved. A false
      // answer ends the transaction before any sync is built, so repeating a setting queues
      // nothing.
      auto c = change(st, chat);
      ORLIND_TRY(c);
      if (!*c) return {};
      v1::ChatStateSync sync;
      *sync.mutable_conversation() = proto::conversation_for_chat(chat);
      fill(sync);
      // Queued with the write it describes: if the insert fails, the error leaves the transaction
      // and `changed` stays false, so no event claims a change.
      if (auto q = queue_state_sync(st, own, sync); !q) return q;
      changed = true;
      return {};
    });
    ORLIND_TRY_MAP(storage, done);
  }
  if (!changed) return {};
  shared.emit(events::ChatChanged{chat});
  if (port.wake) port.wake();
  return {};
}

}  // namespace

std::expected<void, MessengerError> set_chat_flags_with(const outbound::SendPort& port,
                                                        std::string_view chat_id,
                                                        std::optional<bool> muted,
                                                        std::optional<bool> pinned,
                                                        std::optional<bool> archived) {
  return change_setting(
      port, chat_id,
      [&](store::Store& st, const std::string& chat) {
        return store::chats(st).set_flags(chat, muted, pinned, archived);
      },
      [&](v1::ChatStateSync& sync) {
        // The sync names just the flags the caller gave. A call with only `muted` leaves `pinned`
        // and `archived` unset in the message instead of sending them as false.
        if (muted) sync.set_muted(*muted);
        if (pinned) sync.set_pinned(*pinned);
        if (archived) sync.set_archived(*archived);
      });
}

std::expected<void, MessengerError> set_chat_block_screenshots_with(const outbound::SendPort& port,
                                                                    std::string_view chat_id,
                                                                    bool block) {
  return change_setting(
      port, chat_id,
      [&](store::Store& st, const std::string& chat) {
        // The store keeps the screenshot block under the name `secure`.
        return store::chats(st).set_secure(chat, block);
      },
      [&](v1::ChatStateSync& sync) { sync.set_block_screenshots(block); });
}

std::expected<void, MessengerError> set_chat_timer_with(const outbound::SendPort& port,
                                                        std::string_view chat_id,
                                                        std::uint32_t expires_in_s) {
  if (auto ok = open_chat_checks(port, chat_id); !ok) return ok;
  // Zero passes as "off". 4 is refused, 5 and 31,536,000 are accepted, and 31,536,001 is refused.
  if (expires_in_s != 0 && (expires_in_s < kChatTimerMin || expires_in_s > kChatTimerMax))
    return std::unexpected(MessengerError::invalid("the timer must be 0 or 5 seconds to 365 days"));
  Shared& shared = port.shared;
  const std::string chat(chat_id);
  const std::string own = shared.config().user_id;

  // A group's timer is a change of its state, which the group layer makes.
  if (proto::is_group_chat_id(chat))
    return std::unexpected(MessengerError::invalid("a group's timer changes with its state"));

  const std::int64_t now = shared.now_ms();
  std::optional<ChatMessage> notice;
  bool changed = false;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
      auto settings = store::chats(st).settings(chat);
      ORLIND_TRY(settings);
      // Setting the present value again stops here, before the version moves, so it creates no
      // notice and sends nothing to the peer.
      if (settings->expires_in == expires_in_s) return {};
      // One number serves the stored setting, the notice id and the message to the peer, and the
      // three must agree. With version 3 stored, this change is 4 in all of them.
      const std::uint32_t version = settings->expires_version + 1;
      ORLIND_TRY(store::chats(st).set_timer(chat, expires_in_s, version, true));

      store::StoredMessage line;
      // The id every own device derives for this change, so the synced timer adds no second line.
      line.id = inbound::timer_notice_id(chat, version, own);
      line.peer = chat;
      // The notice and the `changed_at_ms` sent to the peer use the same reading of the clock.
      line.sent_at = now;
      line.status = store::MessageStatus::delivered;
      line.notice = store::StoredNotice{kTimerNotice, own, expires_in_s, 0, {}};
      auto inserted = store::messages(st).insert(line);
      ORLIND_TRY(inserted);
      inbound::StoreNeighbours groups(own, shared.transfer_progress());
      // The line is moved from here, so the insert has to come first.
      auto v = view(st, own, std::move(line), groups);
      ORLIND_TRY(v);
      notice = std::move(*v);

      v1::Content body;
      auto& timer = *body.mutable_expiry_timer();
      *timer.mutable_conversation() = proto::conversation_for_chat(chat);
      timer.set_expires_in_s(expires_in_s);
      timer.set_version(version);
      timer.set_changed_at_ms(now);
      ORLIND_TRY(store::outbox(st).insert(std::nullopt,
                                          outbound::outbox_item(chat, body, true, false), false));
      changed = true;
      return {};
    });
    if (!done) return std::unexpected(done.error().error);
  }
  if (!changed) return {};
  if (notice) shared.emit(events::MessageAdded{event_view(*notice)});
  shared.emit(events::ChatChanged{chat});
  if (port.wake) port.wake();
  return {};
}

std::expected<void, MessengerError> delete_chat_with(const outbound::SendPort& port, Typing& typing,
                                                     std::string_view chat_id) {
  // Checks the port before anything is read; the rest of the work does not look at whether the
  // chat is known.
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::string chat(chat_id);
  const std::string own = shared.config().user_id;
  const std::int64_t now = shared.now_ms();
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, StoreError> {
      // Asks for a single row, the newest, to set the deletion's upper bound. With the clock at
      // 1,000 and a newest message of 1,500 the bound is 1,500; with a newest message of 800, or
      // none, it is 1,000.
      auto newest = store::messages(st).page(chat, store::SubFilter::any(), std::nullopt, 1);
      ORLIND_TRY(newest);
      // A message from a clock ahead of ours is deleted too, and the sync says so.
      const std::int64_t up_to = newest->empty() ? now : std::max(now, newest->front().sent_at);
      // Forwards in other chats that wait for an upload of this chat upload their own copies.
      if (auto r = forward::hand_over_chat(st, chat, up_to); !r) return r;
      // Comes after the hand-over, which works on uploads that belong to the rows removed here.
      // Both use the same bound, so they cover the same messages.
      auto gone = store::chats(st).remove(chat, up_to);
      ORLIND_TRY(gone);
      // The next backup may hold less than the last one: the person removed it.
      if (*gone) (void)backup::allow_shrink(st);
      // Built even when nothing was removed here, since another device may still hold messages of
      // the chat.
      v1::ChatStateSync sync;
      *sync.mutable_conversation() = proto::conversation_for_chat(chat);
      sync.set_deleted(true);
      sync.set_deleted_up_to_ms(up_to);
      return queue_state_sync(st, own, sync);
    });
    ORLIND_TRY_MAP(storage, done);
  }
  // Typing state lives in memory and is cleared only after the commit, so a failed deletion leaves
  // it as it was.
  typing.in()->erase(chat);
  {
    auto group = typing.group();
    // Keys are ordered by chat first, and an empty second part sorts before any other, so the
    // search lands on the chat's first entry. The loop then erases neighbours until the chat part
    // differs, with the guard held throughout.
    auto it = group->lower_bound({chat, std::string()});
    while (it != group->end() && it->first.first == chat) it = group->erase(it);
  }
  shared.emit(events::ChatChanged{chat});
  if (port.wake) port.wake();
  return {};
}

}  // namespace orlind::messenger
