/*
 * Turns a call's outcome into one stored message and announces it. `record_call_with` checks the
 * input, then looks up, writes and renders the line inside one transaction, so the search for an
 * existing line and the insert cannot be split by another writer. `call_line_id` gives both
 * attempts at the same call the same key, and `joined_later` picks the one case in which a stored
 * outcome is replaced. Events go out only after the store handle is released.
 */
#include "messenger/features/call_lines.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "crypto/hash.h"
#include "labels/labels.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "proto/conversation.h"
#include "store/stored_message.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger {

namespace {

// A failure inside the transaction: a refusal or a store error.
struct Failure {
  MessengerError error;
  // Both constructors are implicit so that the transaction's lambda can return either error kind
  // through the same early-return macros.
  Failure(MessengerError e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  Failure(const store::StoreError& e)                 // NOLINT(google-explicit-constructor)
      : error(MessengerError::storage(e.message())) {}
};

// Runs before the store is touched, so a refused line leaves no trace. The size test also
// guarantees that the id hash is built from a full call id.
std::expected<void, MessengerError> check(const CallLine& line, const std::string& own) {
  if (line.call_id.size() != 16)
    return std::unexpected(MessengerError::invalid("call_id must be 16 bytes"));
  if (line.chat.empty() || line.chat == own)
    return std::unexpected(MessengerError::invalid("call lines need a chat"));
  // Only ids in the group form are parsed further; a one-to-one chat id passes with no check
  // beyond not being empty or the own id.
  if (proto::is_group_chat_id(line.chat) && !proto::parse_group_chat_id(line.chat))
    return std::unexpected(MessengerError::invalid("not a group chat"));
  return {};
}

// True only when both the kept line and the new one are incoming and the chat is a group. Missed
// followed by Answered is replaced; Answered followed by Missed is not, and in a one-to-one chat
// the first outcome stays in either order.
bool joined_later(const store::StoredMessage& kept, const CallLine& line) {
  if (!kept.call || kept.outgoing || line.outgoing || !proto::is_group_chat_id(kept.peer))
    return false;
  const auto was = kept.call->outcome;
  return line.outcome == store::CallOutcome::Answered &&
         (was == store::CallOutcome::Missed || was == store::CallOutcome::Declined ||
          was == store::CallOutcome::Canceled);
}

}  // namespace

// Hashes the label and then the call id with SHA-256 and keeps the leading bytes as a UUID.
// Changing the label, the order or the cut would give known calls a new id, and recording one of
// them again would add a second line.
std::string call_line_id(std::span<const std::uint8_t> call_id) {
  const auto& label = labels::call_line_label;
  auto digest = crypto::sha256(
      {crypto::ByteView(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()),
       crypto::ByteView(call_id.data(), call_id.size())});
  util::Uuid::Bytes head{};
  std::copy_n(digest.begin(), head.size(), head.begin());
  return util::Uuid::v8(head).to_string();
}

std::expected<ChatMessage, MessengerError> record_call_with(
    const outbound::SendPort& port, const CallLine& line, const outbound::SendServices& services) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::string own = shared.config().user_id;
  ORLIND_TRY(check(line, own));
  const std::int64_t now = shared.now_ms();
  // A start below 1 counts as not given: 0 becomes the current time.
  const std::int64_t started = line.started_at_ms < 1 ? now : line.started_at_ms;
  // A duration is kept only for an answered call, so a missed one reported with 30 seconds is
  // stored with 0.
  const std::uint32_t duration = line.outcome == store::CallOutcome::Answered ? line.duration_s : 0;
  const bool missed_in = !line.outgoing && line.outcome == store::CallOutcome::Missed;

  std::optional<ChatMessage> out;
  bool added = false, updated = false;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
      const std::string id = call_line_id(line.call_id);
      inbound::StoreNeighbours groups(own, shared.transfer_progress());
      auto existing = store::messages(st).find(id);
      ORLIND_TRY(existing);
      if (*existing) {
        // The first outcome recorded for the call stays, except that a group call this
        // person let ring by or declined and then joined while it ran was answered after all.
        store::StoredMessage& kept = **existing;
        if (joined_later(kept, line)) {
          // Only the outcome and the duration change; the start time and any running expiry stay
          // as first recorded.
          kept.call->outcome = store::CallOutcome::Answered;
          kept.call->duration_s = duration;
          ORLIND_TRY(store::messages(st).rewrite(kept));
          updated = true;
        }
        auto v = view(st, own, std::move(kept), groups);
        ORLIND_TRY(v);
        // Filled on this path as well as on the insert path, which is what lets the end of the
        // function dereference it after every success.
        out = std::move(*v);
        return {};
      }
      auto timer = outbound::send_timer(st, services, line.chat);
      ORLIND_TRY(timer);
      store::StoredMessage m;
      m.id = id;
      m.peer = line.chat;
      m.outgoing = line.outgoing;
      m.sent_at = started;
      m.status = line.outgoing ? store::MessageStatus::sent : store::MessageStatus::delivered;
      m.call = store::CallRecord{line.call_id, line.outgoing, line.outcome, started, duration};
      // The expiry counts from the moment of recording, not from the call's start: a timer of 60
      // seconds recorded at 1,000,000 ms ends at 1,060,000 ms.
      m.expires_in = timer->first;
      m.timer_version = 0;
      // An incoming missed call waits for the person to see it, like any unread message.
      if (m.expires_in > 0 && !missed_in) m.expire_at = now + std::int64_t{m.expires_in} * 1000;
      auto inserted = store::messages(st).insert(m);
      ORLIND_TRY(inserted);
      if (m.expires_in > 0 && missed_in)
        ORLIND_TRY(store::messages(st).start_read_timers(line.chat, now));
      // Read back because starting the chat's read timers may have changed stored rows after the
      // insert, and the answer must show the line as it is stored.
      auto again = store::messages(st).find(id);
      ORLIND_TRY(again);
      if (!*again) return std::unexpected(store::StoreError::corrupt("call line not stored"));
      auto v = view(st, own, std::move(**again), groups);
      ORLIND_TRY(v);
      out = std::move(*v);
      added = true;
      return {};
    });
    if (!done) return std::unexpected(done.error().error);
  }
  // An unchanged existing line sets neither flag, so recording the same call again returns the
  // line without any event.
  if (added) {
    shared.emit(events::MessageAdded{event_view(*out)});
    if (out->expires_in_s > 0) port.expiry.notify();
  }
  if (updated) {
    shared.emit(events::MessageUpdated{event_view(*out)});
    // The lists of chats and of recent calls read the line again on a chat's change.
    shared.emit(events::ChatChanged{line.chat});
  }
  return std::move(*out);
}

}  // namespace orlind::messenger
