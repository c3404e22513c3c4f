/*
 * Sends what a group call needs to tell others: a chat notice that a call started, and the call's
 * signals. The notice is a chat message stored in the outbox, addressed to the group as one item.
 * A signal becomes one queued item per delivery, addressed to a user. Both paths check that the
 * messenger is open, the call id's length, the group id and the account's own membership before
 * they write, and notify the engine once the item is in place.
 */
#include "messenger/facade/group_calls.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/call_signals.h"
#include "messenger/records/groups/legacy_record.h"
#include "proto/call_rules.h"
#include "proto/codec.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::group_calls {

namespace {

// A failure inside the announcement's transaction; store errors convert, so the
// transaction reports its own failures to begin and commit.
struct Failure {
  MessengerError error;
  Failure(MessengerError e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  Failure(const store::StoreError& e)
      : error(MessengerError::from(e)) {}  // NOLINT(google-explicit-constructor)
};

MessengerError invalid(std::string_view why) {
  return MessengerError::invalid(std::string(why));
}

// Whether `user_id` is a current member of the stored group: the row exists, its join is
// complete and its member list names the user. A row that does not decode is an error.
std::expected<bool, store::StoreError> is_member(store::Store& db, const std::string& chat,
                                                 const std::string& user_id) {
  // A missing row yields false and not an error, so callers report it like any other non-member.
  auto group = groups::Group::load(db, chat);
  ORLIND_TRY(group);
  return *group && (*group)->is_member(user_id);
}

store::Bytes bytes_of(const v1::Content& content) {
  const std::string encoded = proto::encode(content);
  return store::Bytes(encoded.begin(), encoded.end());
}

// These kinds must name their recipients; a signal of another kind may go to the whole group.
bool needs_recipients(const v1::GroupCall& g) {
  return g.has_offer() || g.has_answer() || g.has_ice() || g.has_media();
}

// One queued item in the making. `user_id` addresses the item, while `peer` is written into the
// signal and stays empty for a broadcast. `own_copy` asks for a copy to the account's other
// devices.
struct Delivery {
  std::string user_id;
  std::string peer;  // the signal's peer text: the recipient of a targeted delivery
  bool own_copy = false;
};

}  // namespace

std::expected<void, MessengerError> announce(Messenger& m, const std::string& chat_id,
                                             const std::string& call_id, bool video,
                                             const std::string& fallback) {
  if (m.closed()) return std::unexpected(MessengerError::closed());
  // The length is counted in raw bytes, so a UUID in its 36-character text form is refused.
  if (call_id.size() != 16) return std::unexpected(invalid(proto::kCallIdLength));
  const auto group_id = groups::group_id(chat_id);
  if (!group_id) return std::unexpected(invalid(proto::kNotGroupChat));

  Shared& shared = *m.shared();
  const std::string own = shared.config().user_id;
  const util::Uuid message_id = util::Uuid::now_v7();
  v1::Content content;
  content.set_version(1);
  content.set_fallback_text(fallback);
  content.set_quiet_if_unknown(false);
  auto& message = *content.mutable_chat_message();
  message.set_message_id(std::string(message_id.bytes().begin(), message_id.bytes().end()));
  message.mutable_conversation()->set_group_id(*group_id);
  message.set_sent_at_ms(shared.now_ms());
  message.mutable_group_call()->set_call_id(call_id);
  message.mutable_group_call()->set_video(video);

  store::OutboxItem item;
  // The chat id stands in the peer field, so the group gets a single outbox item and no list of
  // members is needed here.
  item.peer_user_id = chat_id;
  item.content = bytes_of(content);
  item.salt = outbound::new_salt();

  {
    auto db = shared.db();
    // The membership check and the insert share one transaction, so the group's row cannot change
    // between them. A non-member's attempt returns a failure before anything is inserted.
    auto written = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
      auto member = is_member(st, chat_id, own);
      ORLIND_TRY_MAP(Failure, member);
      if (!*member) return std::unexpected(Failure(invalid(kNotMember)));
      ORLIND_TRY_MAP(Failure, store::outbox(st).insert(std::nullopt, item, false));
      return {};
    });
    if (!written) return std::unexpected(std::move(written.error().error));
  }
  // Reached after a successful write and with the database handle released, so the engine finds
  // the item when it wakes.
  m.wake();
  return {};
}

// Works in three steps: read the membership and the other members, turn the recipients into
// deliveries, then queue one item per delivery. The checks that can refuse the signal come before
// the queue is touched, so a refused signal leaves nothing behind.
std::expected<void, MessengerError> send_signal(Messenger& m, const std::string& chat_id,
                                                const std::string& call_id,
                                                const std::vector<std::string>& recipients,
                                                v1::GroupCall signal) {
  if (m.closed()) return std::unexpected(MessengerError::closed());
  if (call_id.size() != 16) return std::unexpected(invalid(proto::kCallIdLength));
  Shared& shared = *m.shared();
  if (shared.bot()) return std::unexpected(invalid(kBotsCannotCall));
  const auto group_id = groups::group_id(chat_id);
  if (!group_id) return std::unexpected(invalid(proto::kNotGroupChat));

  const std::string own = shared.config().user_id;
  // Filled inside the block and used after it, so the database handle is released before the
  // signal queue is taken.
  std::vector<std::string> others;
  {
    auto db = shared.db();
    auto member = is_member(*db, chat_id, own);
    ORLIND_TRY_MAP(MessengerError::from, member);
    if (!*member) return std::unexpected(invalid(kNotMember));
    auto listed = groups::addressees(*db, chat_id, own);
    ORLIND_TRY_MAP(MessengerError::from, listed);
    others = std::move(*listed);
  }

  // Named recipients A, A, B, A become deliveries to A, B, A, without own copies. A broadcast to
  // members B, C, D becomes three deliveries, and B's alone carries the own copy.
  std::vector<Delivery> deliveries;
  if (!recipients.empty()) {
    // The names are checked in a pass of their own, so a single unknown one refuses the signal
    // before a delivery is built.
    for (const auto& r : recipients)
      if (std::find(others.begin(), others.end(), r) == others.end())
        return std::unexpected(invalid(proto::kRecipientNotMember));
    // A name repeated straight after itself is one delivery; repeats further apart stay.
    for (const auto& r : recipients)
      if (deliveries.empty() || deliveries.back().user_id != r)
        deliveries.push_back(Delivery{r, r, false});
  } else if (needs_recipients(signal)) {
    return std::unexpected(invalid(kNeedsRecipients));
  } else if (others.empty()) {
    // Nobody else is in the group: the account's own other devices still hear of the call.
    deliveries.push_back(Delivery{own, {}, true});
  } else {
    // The own devices need one copy of a broadcast, not one per member.
    for (std::size_t i = 0; i < others.size(); ++i)
      deliveries.push_back(Delivery{others[i], {}, i == 0});
  }

  // A single monotonic reading serves both to drop expired signals and to stamp the new ones, so a
  // change of the wall clock does not affect their age.
  const util::MonoTime now = shared.clock().monotonic();
  // Set from `chat_id` here, replacing whatever group id the caller left in the signal.
  signal.set_group_id(*group_id);
  // Both flags are read before the signal is moved into the content; afterwards `signal` can no
  // longer be relied on to tell its kind.
  const bool ring = signal.has_ring();
  const bool non_ice = !signal.has_ice();
  v1::Content content;
  content.set_version(1);
  auto& call = *content.mutable_call_signal();
  call.set_call_id(call_id);
  *call.mutable_group_call() = std::move(signal);
  {
    auto queue = MessengerParts::call_signals(m).signals();
    // Expired entries are dropped before the new ones go in, so they do not pile up across calls.
    std::erase_if(*queue, [&](const QueuedCallSignal& q) { return call_signal_expired(q, now); });
    for (const auto& d : deliveries) {
      // The content is reused from one delivery to the next, so the peer is set on each pass, even
      // to empty, and before the encoding below. Otherwise a delivery would carry the peer of the
      // one before it.
      call.set_peer_user_id(d.peer);
      store::OutboxItem item;
      item.peer_user_id = d.user_id;
      item.content = bytes_of(content);
      item.salt = outbound::new_salt();
      item.sync_own_devices = d.own_copy;
      // As urgent as the one-to-one signals that share the queue's flush.
      item.urgent = true;
      queue->push_back(QueuedCallSignal{now, std::move(item), ring, non_ice});
    }
  }
  (void)m.post(commands::CallSignalQueued{});
  // Success means the items are queued. The result of `post` is ignored, so a command the engine
  // did not take is not reported.
  return {};
}

}  // namespace orlind::messenger::group_calls
