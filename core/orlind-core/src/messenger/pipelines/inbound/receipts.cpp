// Receipts, read marks from own devices and typing.
#include <algorithm>

#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/inbound/arms.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/expiry/peer_read.h"
#include "proto/conversation.h"
#include "proto/operation_rules.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound {
namespace {

using store::StoreError;

std::unexpected<EngineError> fail(StoreError e) { return std::unexpected(EngineError(std::move(e))); }

// Gives no value when the bytes do not form a UUID. The receipt loops then skip that id and go on
// with the others; read_sync drops the whole mark.
std::optional<std::string> uuid_text(const std::string& bytes) {
  auto id = util::Uuid::from_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!id) return std::nullopt;
  return id->to_string();
}

// Gives a chat id only for a group. A missing, unreadable or direct reference gives none, and the
// callers then treat the content as direct.
std::optional<std::string> group_of(const v1::ConversationRef* ref) {
  auto chat = proto::chat_for_conversation(ref);
  if (chat && proto::is_group_chat_id(*chat)) return chat;
  return std::nullopt;
}

// The search starts at the chat with an empty user, which sorts before its other entries, so one
// lookup tells whether anyone there is typing.
bool any_typing(Typing& typing, const std::string& chat) {
  auto map = typing.group();
  auto it = map->lower_bound({chat, std::string()});
  return it != map->end() && it->first.first == chat;
}

// 24 hours in milliseconds: how long a tombstone stays after the latest viewer's receipt.
constexpr std::int64_t kTombstoneLifeMs = 86'400'000;

// The other person opened a view-once message of ours: our stub becomes a tombstone, and
// its server copies go once everyone it was for has seen it.
ArmResult viewed_by_peer(store::Store& db, DispatchEnv& env, DispatchContext& ctx,
                         const std::string& chat, const std::string& id) {
  auto found = store::messages(db).find(id);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return {};
  store::StoredMessage m = std::move(**found);
  // Only an outgoing view-once message of this very chat qualifies, so a receipt cannot change a
  // message kept in another chat.
  if (!m.outgoing || m.view_once == 0 || m.peer != chat) return {};
  // A second receipt from the same person ends here; otherwise that person would be counted twice
  // below.
  if (std::find(m.viewed_by.begin(), m.viewed_by.end(), ctx.sender_user) != m.viewed_by.end())
    return {};
  m.viewed_by.push_back(ctx.sender_user);
  // In a direct chat the one peer is everyone. In a group the number of viewers must reach the
  // number of other members: with three others, the third viewer schedules the deletion.
  bool everyone = true;
  if (proto::is_group_chat_id(chat)) {
    auto others = env.neighbours.other_members(db, chat);
    if (!others) return fail(std::move(others.error()));
    everyone = m.viewed_by.size() >= others->size();
  }
  if (everyone)
    if (auto r = store::blob_deletes(db).schedule(id, env.now_ms, true); !r)
      return fail(std::move(r.error()));
  // The first viewer already turns the stub into a tombstone, while the server copies wait for the
  // rest. State 3 is not 0, so later viewers still pass the check above; each is added and sets
  // the 24 hours anew.
  m.view_once = 3;
  m.expire_at = env.now_ms + kTombstoneLifeMs;
  if (auto r = store::messages(db).rewrite(m); !r) return fail(std::move(r.error()));
  if (auto r = store::messages(db).set_view_once(id, m.view_once, m.expire_at); !r)
    return fail(std::move(r.error()));
  auto v = view(db, ctx.own_user, std::move(m), env.neighbours);
  if (!v) return fail(std::move(v.error()));
  ctx.events.push_back(events::MessageUpdated{event_view(*v)});
  ctx.out.expiry_wake = true;
  return {};
}

// A view-once message was opened on another device of the account: here it is a tombstone
// at once, and its media folder goes after the commit.
ArmResult viewed_elsewhere(store::Store& db, DispatchEnv& env, DispatchContext& ctx,
                           const std::optional<std::string>& chat, const std::string& id) {
  if (!chat) return {};
  auto found = store::messages(db).find(id);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return {};
  const store::StoredMessage& m = **found;
  // Only a received message in state 1 or 2 is wiped. One that is already a tombstone is left
  // alone, so a repeated receipt changes nothing.
  if (m.outgoing || (m.view_once != 1 && m.view_once != 2) || m.peer != *chat) return {};
  // The row is moved out of `found` here, and `m` refers to it, so `m` must not be read after this
  // line.
  auto wiped = store::messages(db).wipe_to_tombstone(std::move(**found), env.now_ms);
  if (!wiped) return fail(std::move(wiped.error()));
  env.shared.transfer_progress().clear(id, false);
  ctx.out.folders_to_delete.push_back(id);
  auto v = view(db, ctx.own_user, std::move(*wiped), env.neighbours);
  if (!v) return fail(std::move(v.error()));
  ctx.events.push_back(events::MessageUpdated{event_view(*v)});
  ctx.out.expiry_wake = true;
  return {};
}

// Routes an "opened" receipt by its source: from a peer it concerns messages we sent, from an own
// device those we received. For a peer the chat is the sender's unless a group is named, and then
// the sender must be a member. A malformed id is skipped, while a store error stops the loop.
ArmResult viewed(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  const auto& r = ctx.content.receipt();
  const v1::ConversationRef* ref = r.has_conversation() ? &r.conversation() : nullptr;
  std::string peer_chat = ctx.sender_user;
  if (ctx.from_peer) {
    if (const auto group = group_of(ref)) {
      auto member = env.neighbours.is_member(db, *group, ctx.sender_user);
      if (!member) return fail(std::move(member.error()));
      if (!*member) return {};
      peer_chat = *group;
    }
  }
  const auto own_chat = proto::chat_for_conversation(ref);
  for (const auto& raw : r.message_ids()) {
    auto id = uuid_text(raw);
    if (!id) continue;
    auto done = ctx.from_peer ? viewed_by_peer(db, env, ctx, peer_chat, *id)
                              : viewed_elsewhere(db, env, ctx, own_chat, *id);
    if (!done) return done;
  }
  return {};
}

// A read receipt starts the short timers of our messages it names and schedules the
// deletion of their server copies.
ArmResult peer_read(store::Store& db, DispatchEnv& env, DispatchContext& ctx,
                    const std::string& chat) {
  const auto& r = ctx.content.receipt();
  std::vector<std::string> ids;
  for (const auto& raw : r.message_ids())
    if (auto id = uuid_text(raw)) ids.push_back(std::move(*id));
  // Both the receipt's own time and the local time are handed on; the messages that come back are
  // announced as updated.
  auto started = expiry::on_peer_read(db, chat, ids, ctx.message_time, env.now_ms);
  if (!started) return fail(std::move(started.error()));
  for (auto& m : *started) {
    auto v = view(db, ctx.own_user, std::move(m), env.neighbours);
    if (!v) return fail(std::move(v.error()));
    ctx.events.push_back(events::MessageUpdated{event_view(*v)});
  }
  // Scheduled deletions wake the blob-delete worker too.
  if (!ids.empty()) ctx.out.expiry_wake = true;
  return {};
}

}  // namespace

// Handles the receipt kinds. "Opened" is routed first because it may also come from an own device;
// the others count only from a peer. A read receipt first runs the timers, then a direct chat sets
// the message status at once, while a group records the receipt by device and derives the status
// from all members.
ArmResult receipt(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  using store::ReceiptKind;
  const auto& r = ctx.content.receipt();
  const auto kind = proto::receipt_kind(r.kind());
  if (!kind) return {};
  if (*kind == ReceiptKind::opened) return viewed(db, env, ctx);
  if (!ctx.from_peer) return {};
  const auto group = group_of(r.has_conversation() ? &r.conversation() : nullptr);
  // With read receipts switched off, a read one is shown and recorded as delivered. The timers and
  // deletions in peer_read do not depend on this switch.
  bool read_on = true;
  if (*kind == ReceiptKind::read) {
    auto on = env.neighbours.read_receipts_on(db);
    if (!on) return fail(std::move(on.error()));
    read_on = *on;
  }
  if (*kind == ReceiptKind::read) {
    if (group) {
      auto member = env.neighbours.is_member(db, *group, ctx.sender_user);
      if (!member) return fail(std::move(member.error()));
      if (*member)
        if (auto done = peer_read(db, env, ctx, *group); !done) return done;
    } else if (auto done = peer_read(db, env, ctx, ctx.sender_user); !done) {
      return done;
    }
  }
  if (!group) {
    const auto status = *kind == ReceiptKind::read && read_on ? store::MessageStatus::read
                                                              : store::MessageStatus::delivered;
    for (const auto& raw : r.message_ids()) {
      auto id = uuid_text(raw);
      if (!id) continue;
      auto m = store::messages(db).find(*id);
      if (!m) return fail(std::move(m.error()));
      // A receipt reaches only messages in the sender's own direct chat; unknown ids and those of
      // other chats are passed over.
      if (!*m || (*m)->peer != ctx.sender_user) continue;
      auto changed = store::messages(db).set_status(*id, status);
      if (!changed) return fail(std::move(changed.error()));
      // The event follows a real change, so a repeated receipt that leaves the status as it was
      // stays silent.
      if (*changed)
        ctx.events.push_back(
            events::MessageStatusChanged{*id, ctx.sender_user, store::status_code(status)});
    }
    return {};
  }
  auto member = env.neighbours.is_member(db, *group, ctx.sender_user);
  if (!member) return fail(std::move(member.error()));
  if (!*member) return {};
  const auto recorded = static_cast<std::uint8_t>(
      *kind == ReceiptKind::read && read_on ? ReceiptKind::read : ReceiptKind::delivered);
  for (const auto& raw : r.message_ids()) {
    auto id = uuid_text(raw);
    if (!id) continue;
    auto m = store::messages(db).find(*id);
    if (!m) return fail(std::move(m.error()));
    // Group receipts count only for messages this account sent to this group, not for system rows
    // or notices.
    if (!*m || !(*m)->outgoing || (*m)->peer != *group || (*m)->system || (*m)->notice) continue;
    auto raised = store::receipts(db).record(*id, ctx.sender_user, ctx.sender_device, recorded);
    if (!raised) return fail(std::move(raised.error()));
    // When the record did not rise, the group's status is not worked out again.
    if (!*raised) continue;
    // While the message still waits in the outbox its status stays as it is; the receipt has been
    // recorded above and counts when a later one is evaluated.
    auto queued = store::outbox(db).has_message(*id);
    if (!queued) return fail(std::move(queued.error()));
    if (*queued) continue;
    auto members = env.neighbours.other_members(db, *group);
    if (!members) return fail(std::move(members.error()));
    // The status comes from the recorded receipts set against the present other members; when that
    // gives none, the message keeps the one it has.
    auto status = store::receipts(db).group_status(*id, *members);
    if (!status) return fail(std::move(status.error()));
    if (!*status) continue;
    auto changed = store::messages(db).set_status(*id, **status);
    if (!changed) return fail(std::move(changed.error()));
    if (*changed)
      ctx.events.push_back(events::MessageStatusChanged{*id, *group, store::status_code(**status)});
  }
  return {};
}

// Takes over the read position from another device of the account. Without a chat or a valid
// message id the mark is dropped. The marker moves before the timers start, so that they are
// started from the new position.
ArmResult read_sync(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (ctx.from_peer) return {};
  const auto& s = ctx.content.read_sync();
  auto chat = proto::chat_for_conversation(s.has_conversation() ? &s.conversation() : nullptr);
  auto id = uuid_text(s.up_to_message_id());
  if (!chat || chat->empty() || !id) return {};
  auto moved = store::chats(db).apply_read_marker(*chat, store::ReadMarker{*id, s.up_to_ms()});
  if (!moved) return fail(std::move(moved.error()));
  auto started = store::messages(db).start_read_timers(*chat, env.now_ms);
  if (!started) return fail(std::move(started.error()));
  // The timers are started and announced even when the marker did not move; only the ChatRead
  // event at the end depends on that.
  for (const auto& changed : *started) {
    auto m = store::messages(db).find(changed);
    if (!m) return fail(std::move(m.error()));
    if (!*m) continue;
    auto v = view(db, ctx.own_user, std::move(**m), env.neighbours);
    if (!v) return fail(std::move(v.error()));
    ctx.events.push_back(events::MessageUpdated{event_view(*v)});
    ctx.out.expiry_wake = true;
  }
  if (*moved) ctx.events.push_back(events::ChatRead{*chat});
  return {};
}

// Keeps who is typing in memory and reports changes. A direct chat has one entry with a progress
// value, a group one entry for each member typing. The entries hold an end time on the monotonic
// clock.
ArmResult typing(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (!ctx.from_peer) return {};
  const auto& t = ctx.content.typing();
  const auto life = env.shared.timings().typing_life;
  // A signal with a seq is dropped once it is as old as the typing life: with a life of 10,000 ms,
  // an age of 9,999 passes and 10,000 does not. A signal with seq 0 skips this test.
  if (ctx.seq != 0 && env.now_ms - ctx.message_time >= life.count()) return {};
  const auto now = env.shared.clock().monotonic();
  const auto group = group_of(t.has_conversation() ? &t.conversation() : nullptr);
  if (!group) {
    if (t.has_conversation()) {
      auto named = proto::chat_for_conversation(t.conversation());
      // From the sender's side a direct chat is named by its other person, which must be this
      // account; a signal that names someone else is ignored.
      if (named && *named != ctx.own_user) return {};
    }
    const std::string& chat = ctx.sender_user;
    if (!t.typing()) {
      bool had = false;
      {
        auto map = env.typing.in();
        had = map->erase(ctx.sender_user) > 0;
      }
      if (had) ctx.events.push_back(events::TypingChanged{chat, false, 0});
      return {};
    }
    // Progress is capped at 100, so 250 is stored and reported as 100.
    const std::uint32_t progress = std::min<std::uint32_t>(t.progress(), 100);
    bool report = false;
    {
      auto map = env.typing.in();
      auto it = map->find(ctx.sender_user);
      // Only a first signal or a changed progress is reported. The end time is renewed by each
      // signal, so repeats keep the entry alive without an event.
      report = it == map->end() || it->second.second != progress;
      (*map)[ctx.sender_user] = {now + life, progress};
    }
    if (report) ctx.events.push_back(events::TypingChanged{chat, true, progress});
    return {};
  }
  if (ctx.bot) return {};
  auto member = env.neighbours.is_member(db, *group, ctx.sender_user);
  if (!member) return fail(std::move(member.error()));
  if (!*member) return {};
  // The event concerns the group as a whole, so its state is compared before and after the change:
  // a second member who starts typing, or one of two who stops, gives no event. The map is used in
  // its own block between the two checks, which each ask for it themselves.
  const bool before = any_typing(env.typing, *group);
  {
    auto map = env.typing.group();
    if (t.typing())
      (*map)[{*group, ctx.sender_user}] = now + life;
    else
      map->erase({*group, ctx.sender_user});
  }
  const bool after = any_typing(env.typing, *group);
  if (before != after) ctx.events.push_back(events::TypingChanged{*group, after, 0});
  return {};
}

}  // namespace orlind::messenger::inbound
