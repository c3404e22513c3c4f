/*
 * Turns reading and typing into work for the engine and events for the app. Marking a chat read
 * gathers its changes in one store transaction and emits events only after that has succeeded, so
 * listeners are not told of something that was rolled back. Typing signals skip the store's
 * outbox: they pass a per-chat throttle and go to the ephemeral queue. Both paths ask the caller's
 * membership check before anything is sent to a group's members, while the receipt setting decides
 * which messages get a receipt.
 */
#include "messenger/features/read_marks.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content.pb.h"
#include "conversation.pb.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/groups/members.h"
#include "messenger/records/outbox/receipts.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

using store::StoreError;

MessengerError storage(const StoreError& e) { return MessengerError::storage(e.message()); }

// With receipts off, a short disappearing message still gets one, so that its sender's
// copy starts to disappear as well.
bool short_timer(const store::StoredMessage& m) {
  // Both ends count: 1 and 60 qualify, 0 and 61 do not, nor does a view-once message.
  return m.expires_in >= 1 && m.expires_in <= 60 && m.view_once == 0;
}

std::expected<bool, StoreError> member(store::Store& st, const MemberCheck& is_member,
                                       const std::string& chat, const std::string& own) {
  // An unset check must be caught here, as calling an empty function object would throw.
  if (!is_member) return false;
  return is_member(st, chat, own);
}

// Queues the read receipts of `ids` (text ids, newest first) for the chat's senders.
std::expected<void, StoreError> queue_read_receipts(store::Store& st, const std::string& chat,
                                                    const std::string& own,
                                                    const std::vector<std::string>& ids,
                                                    const MemberCheck& is_member) {
  // In a direct chat the chat id is also the recipient, so one receipt carries all the ids. In a
  // group each sender gets a receipt of their own, which is why the messages are looked up below.
  if (!proto::is_group_chat_id(chat)) {
    const auto raw = outbound::uuid_bytes_of(ids);
    if (raw.empty()) return {};
    return outbound::queue_receipt(st, chat, chat, outbound::kReceiptRead, raw);
  }
  std::vector<std::pair<std::string, std::string>> read;
  for (const auto& id : ids) {
    auto m = store::messages(st).find(id);
    ORLIND_TRY(m);
    // A message that is gone or has no sender has nobody to send a receipt to; it is skipped and
    // the others still go out.
    if (!*m || !(*m)->sender) continue;
    auto raw = outbound::uuid_bytes_of({id});
    if (raw.empty()) continue;
    read.emplace_back(*(*m)->sender, std::move(raw.front()));
  }
  if (read.empty()) return {};
  // Asked only once there is something to send. An account no longer in the group queues no
  // receipts, and that is not an error.
  auto in = member(st, is_member, chat, own);
  ORLIND_TRY(in);
  if (!*in) return {};
  // The receipt is addressed to the sender but names the group chat as its conversation.
  for (const auto& [sender, raw] : outbound::group_by_sender(read))
    if (auto r = outbound::queue_receipt(st, sender, chat, outbound::kReceiptRead, raw); !r)
      return r;
  return {};
}

}  // namespace

std::expected<bool, StoreError> listed_group_member(store::Store& st, const std::string& chat,
                                                    const std::string& user) {
  return groups::is_member(st, chat, user);
}

std::expected<void, MessengerError> mark_read_with(const outbound::SendPort& port,
                                                   std::string_view chat_id,
                                                   const MemberCheck& is_member) {
  Shared& shared = port.shared;
  const std::string own = shared.config().user_id;
  const std::string chat(chat_id);
  const std::int64_t now = shared.now_ms();

  std::vector<ChatMessage> started;
  bool read = false;
  {
    // This block bounds the life of the store handle: it is released before the events and the
    // wake below.
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, StoreError> {
      // The ids must be read before `mark_read` runs, because after it these messages no longer
      // count as unread.
      auto unread = store::chats(st).unread_incoming_ids(chat, kReadReceiptMax);
      ORLIND_TRY(unread);
      auto on = outbound::read_receipts_on(st);
      ORLIND_TRY(on);
      std::vector<std::string> receipts;
      if (*on) {
        receipts = std::move(*unread);
      } else {
        for (auto& id : *unread) {
          auto m = store::messages(st).find(id);
          ORLIND_TRY(m);
          if (*m && short_timer(**m)) receipts.push_back(std::move(id));
        }
      }

      auto marker = store::chats(st).mark_read(chat);
      ORLIND_TRY(marker);

      auto timers = store::messages(st).start_read_timers(chat, now);
      ORLIND_TRY(timers);
      inbound::StoreNeighbours groups(own, shared.transfer_progress());
      for (const auto& id : *timers) {
        auto m = store::messages(st).find(id);
        ORLIND_TRY(m);
        if (!*m) continue;
        // The views need the store, so they are built inside the transaction and kept in `started`
        // until it is over.
        auto v = view(st, own, std::move(**m), groups);
        ORLIND_TRY(v);
        started.push_back(std::move(*v));
      }

      // No marker means nothing new was read: no sync, no receipts and no `ChatRead`. Timers
      // started above are still committed and announced.
      if (!*marker) return {};
      read = true;
      const auto& [read_id, read_at] = **marker;
      if (auto sync = outbound::read_sync_outbox_item(own, chat, read_id, read_at))
        if (auto r = store::outbox(st).insert(std::nullopt, *sync, false); !r) return r;
      // The chat with oneself has no other side; the read sync queued above is all it needs.
      if (chat == own) return {};
      return queue_read_receipts(st, chat, own, receipts, is_member);
    });
    ORLIND_TRY_MAP(storage, done);
  }

  for (const auto& m : started) shared.emit(events::MessageUpdated{event_view(m)});
  // The sweeper may sleep past the end of a timer started here unless it looks again.
  if (!started.empty()) port.expiry.notify();
  if (read) {
    shared.emit(events::ChatRead{chat});
    if (port.wake) port.wake();
  }
  return {};
}

std::expected<void, MessengerError> set_typing_with(const outbound::SendPort& port,
                                                    EphemeralQueue& queue, TypingOut& typing_out,
                                                    std::string_view chat_id, bool typing,
                                                    const MemberCheck& is_member) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::string& own = shared.config().user_id;
  if (chat_id.empty() || chat_id == own)
    return std::unexpected(MessengerError::invalid("peer_user_id"));

  const util::MonoTime now = shared.clock().monotonic();
  {
    // The map's lock is held only for this block, so it is not held while the store is opened for
    // the membership check.
    auto sent = typing_out.chats();
    auto it = sent->find(chat_id);
    // Only a repeat is held back. "Typing" passes, a second one within `typing_resend` is dropped,
    // "stopped" passes at once, a second "stopped" is dropped, and a new "typing" passes again
    // without waiting. A "stopped" with no "typing" before it is dropped too.
    if (typing) {
      if (it != sent->end() && it->second.second) {
        // A clock that went back counts as no time passed.
        const auto passed =
            now > it->second.first ? now - it->second.first : util::MonoTime::duration::zero();
        if (passed < shared.timings().typing_resend) return {};
      }
    } else if (it == sent->end() || !it->second.second) {
      return {};
    }
    (*sent)[std::string(chat_id)] = {now, typing};
  }

  if (!shared.connected.load()) return {};
  const std::string chat(chat_id);
  if (proto::is_group_chat_id(chat)) {
    // A malformed group id or a missing membership ends quietly with success, as a lost typing
    // signal is not worth an error to the caller.
    if (!proto::parse_group_chat_id(chat)) return {};
    std::expected<bool, StoreError> in = false;
    {
      // The handle lives for this one check and is released before an error is mapped or the queue
      // is locked.
      auto db = shared.db();
      in = member(*db, is_member, chat, own);
    }
    ORLIND_TRY_MAP(storage, in);
    if (!*in) return {};
  }

  v1::Content body;
  auto& t = *body.mutable_typing();
  *t.mutable_conversation() = proto::conversation_for_chat(chat);
  t.set_typing(typing);
  t.set_recording_voice(false);
  auto item = outbound::outbox_item(chat, body, false, false);
  queue.items()->push_back(std::move(item));
  return {};
}

std::expected<bool, MessengerError> read_receipts_of(Shared& shared) {
  auto db = shared.db();
  auto on = outbound::read_receipts_on(*db);
  ORLIND_TRY_MAP(storage, on);
  return *on;
}

std::expected<void, MessengerError> set_read_receipts_of(Shared& shared, bool enabled) {
  // Stored as the text character, not as the number 0 or 1.
  const std::uint8_t value = enabled ? '1' : '0';
  auto db = shared.db();
  ORLIND_TRY_MAP(storage, db->set_meta("read_receipts", std::span<const std::uint8_t>(&value, 1)));
  return {};
}

}  // namespace orlind::messenger
