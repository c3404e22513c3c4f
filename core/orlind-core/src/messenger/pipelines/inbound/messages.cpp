// Incoming chat messages: from peers, copies from own devices, sent-message reports and
// body-less contents with a fallback text.
#include <algorithm>

#include "chat.pb.h"
#include "envelopes.pb.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/inbound/arms.h"
#include "messenger/pipelines/inbound/chat_state.h"
#include "messenger/pipelines/inbound/stored_form.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/bots/bots.h"
#include "messenger/records/profiles/profiles.h"
#include "proto/chat_rules.h"
#include "proto/conversation.h"
#include "proto/profile_rules.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::inbound {
namespace {

using store::StoreError;

// How far past the message time the lookup of the chat's newest notice reaches: for a message at
// 1,000,000 the bound is 1,120,000.
constexpr std::int64_t kNoticeWindowMs = 120000;
// Longer timers start when the message is sent; shorter ones wait for the read receipt.
constexpr std::uint32_t kTimerStartsOnSendAboveS = 60;

std::unexpected<EngineError> fail(StoreError e) { return std::unexpected(EngineError(std::move(e))); }

// The disappearing timer, timer version and view-once settings of the payload, for a message
// sent at `t` and taken here at `now`. A view-once item lives 7 days unless opened first. A long
// timer runs from the send on every device, read or not, as it does on the sending one; for a
// received message a send time ahead of this device's clock counts as now, so that no claimed
// time keeps its copy longer.
void timers_from_wire(const v1::ChatMessage& p, store::StoredMessage& m, std::int64_t t,
                      std::int64_t now) {
  m.timer_version = p.timer_version();
  // View-once wins over a disappearing timer: expires_in is set to 0 and the early return skips
  // the rest, whatever expires_in_s says.
  if (p.view_once()) {
    m.view_once = 1;
    m.view_window_s = proto::view_window_s(p.view_window_s());
    m.expires_in = 0;
    m.expire_at = t + proto::kViewOnceLifetimeMs;
    return;
  }
  // The threshold tests the value as sent, the sum uses the clamped one. At 60 s expire_at stays
  // unset, at 61 s it is set. A received 3600 s timer, if the clamp keeps it, with t = 5,000,000
  // and now = 4,000,000 ends at 4,000,000 + 3,600,000 = 7,600,000. The widening to 64 bits comes
  // before the multiplication, so the milliseconds do not wrap at 32 bits.
  m.expires_in = proto::clamp_message_expiry_s(p.expires_in_s());
  if (p.expires_in_s() > kTimerStartsOnSendAboveS)
    m.expire_at = (m.outgoing ? t : std::min(t, now)) + std::int64_t{m.expires_in} * 1000;
}

// A one-to-one message that carries a newer timer version changes the chat's timer; its
// notice sorts just before the message.
// `known` is the chat's settings when the caller has read them already.
std::expected<void, StoreError> adopt_timer(store::Store& db, DispatchEnv& env,
                                            DispatchContext& ctx, const v1::ChatMessage& p,
                                            const store::StoredMessage& m, const std::string& actor,
                                            const store::ChatSettings* known = nullptr) {
  // A group message leaves the chat's timer as it is, whatever version it carries.
  if (proto::is_group_chat_id(m.peer)) return {};
  std::uint32_t version = 0;
  if (known) {
    version = known->expires_version;
  } else {
    auto settings = store::chats(db).settings(m.peer);
    ORLIND_TRY(settings);
    version = settings->expires_version;
  }
  // An equal version does nothing, so a repeated message adds no second notice: with 4 stored, 4
  // is ignored and 5 is applied.
  if (p.timer_version() <= version) return {};
  return apply_chat_timer(db, env.neighbours, ctx.own_user, m.peer, p.expires_in_s(),
                          p.timer_version(), actor, m.sent_at - 1, ctx.events);
}

bool was_typing_direct(Typing& typing, const std::string& user) {
  auto map = typing.in();
  return map->erase(user) > 0;
}

// Keys are (chat, user) pairs in order, and the empty user sorts before every other. lower_bound
// therefore lands on the chat's first entry or, when it has none, on a later chat or the end,
// which the last line rejects.
bool group_typing(Typing& typing, const std::string& chat) {
  auto map = typing.group();
  auto it = map->lower_bound({chat, std::string()});
  return it != map->end() && it->first.first == chat;
}

}  // namespace

std::expected<void, StoreError> mark_unsupported(store::Store& db, std::string_view id) {
  return store::messages(db).mark_unsupported(id);
}

// Builds the view of a stored message and queues its MessageAdded event. Callers come here only
// after a fresh insert, so a message delivered twice is announced once. `with_device` adds the
// sending device and its identity key; the arms for the account's own copies pass false.
ArmResult added(store::Store& db, DispatchEnv& env, DispatchContext& ctx, store::StoredMessage m,
                bool with_device) {
  auto v = view(db, ctx.own_user, std::move(m), env.neighbours, true);
  if (!v) return fail(std::move(v.error()));
  if (with_device)
    *v = with_sender(std::move(*v), SenderDevice{ctx.sender_user, ctx.sender_device,
                                                 {ctx.envelope.sender_identity_key().begin(),
                                                  ctx.envelope.sender_identity_key().end()}});
  ctx.events.push_back(events::MessageAdded{event_view(*v)});
  return {};
}

// Takes a message from another user. The group checks come first, then the sender's profile, the
// timer and the row, and last the event, the receipt and the typing state. A plain return drops
// the message as a success, a store error ends the arm at once. The profile and timer steps come
// before the insert, so they also run for a message that turns out to be a duplicate.
ArmResult chat_from_peer(store::Store& db, DispatchEnv& env, DispatchContext& ctx,
                         const v1::ChatMessage& p) {
  std::string chat = ctx.sender_user;
  // Only a group reference changes the chat. A direct message is filed under the person who sent
  // it, whatever other conversation it names.
  const bool in_group = p.has_conversation() && proto::chat_for_conversation(p.conversation()) &&
                        proto::is_group_chat_id(*proto::chat_for_conversation(p.conversation()));
  if (in_group) {
    if (ctx.bot) return {};
    chat = *proto::chat_for_conversation(p.conversation());
    // Both the sender and this account must be members; otherwise the message is dropped before
    // anything is written.
    for (const auto* who : {&ctx.sender_user, &ctx.own_user}) {
      auto member = env.neighbours.is_member(db, chat, *who);
      if (!member) return fail(std::move(member.error()));
      if (!*member) return {};
    }
  }
  if (p.body_case() == v1::ChatMessage::kGroupCall) return {};

  const std::int64_t t = ctx.message_time;
  // Nothing below changes the chat's flags or a timer notice before they are used.
  auto arrival = store::chats(db).on_arrival(chat, t, t + kNoticeWindowMs);
  if (!arrival) return fail(std::move(arrival.error()));
  // Placed one millisecond after the notice found, so that the message sorts behind it: a notice
  // at 5,000 gives 5,001. Without a notice the message keeps its own time.
  const std::int64_t sent_at = arrival->newest_notice ? *arrival->newest_notice + 1 : t;

  if (p.has_sender_profile()) {
    const auto& profile = p.sender_profile();
    auto stub = engine::apply_profile_stub(db, ctx.sender_user, profile);
    if (!stub) return fail(std::move(stub.error()));
    // The stub and the link speed share this flag, so a change in both gives one ChatChanged
    // event.
    bool changed = stub->changed;
    if (auto speed = proto::link_speed_class(profile.link_speed())) {
      auto moved =
          store::contacts(db).set_link_speed(ctx.sender_user, static_cast<std::uint8_t>(*speed));
      if (!moved) return fail(std::move(moved.error()));
      changed = changed || *moved;
    }
    if (changed) ctx.events.push_back(events::ChatChanged{ctx.sender_user});
    // The newer profile is not fetched here; its time is left in ctx.out for a request.
    if (stub->newer) ctx.out.profile_request = profile.updated_at_ms();
    if (profile.bot()) {
      // A bot this device does not know yet may be one of the account's own, just made.
      if (!ctx.bot) {
        auto known = bots::is_known(db, ctx.sender_user);
        if (!known) return fail(std::move(known.error()));
        ctx.out.bot_check = !*known;
      }
      if (auto r = store::contacts(db).set_bot_seen(ctx.sender_user, env.now_ms); !r)
        return fail(std::move(r.error()));
    }
  }

  const std::string& envelope_id = ctx.envelope.envelope_id();
  // The buttons are moved out of the context here, so nothing after this line may read them.
  auto m = stored_from_wire(p, chat, false, sent_at, envelope_id, ctx.own_user,
                            ctx.content.fallback_text(), std::move(ctx.buttons));
  // In a direct chat the peer already names the sender; only a group row needs the field.
  if (in_group) m.sender = ctx.sender_user;
  const bool body_unknown = p.body_case() == v1::ChatMessage::BODY_NOT_SET;
  // The raw content is kept with the row, so that a client that later handles this body can take
  // it from there.
  if (body_unknown) {
    const std::string raw = ctx.raw.value_or(std::string());
    m.unsupported = std::vector<std::uint8_t>(raw.begin(), raw.end());
  }
  // Works from the stored time, which may be later than `t` when a notice pushed the message back.
  timers_from_wire(p, m, m.sent_at, env.now_ms);
  if (!in_group)
    if (auto r = adopt_timer(db, env, ctx, p, m, ctx.sender_user, &arrival->settings); !r)
      return fail(std::move(r.error()));
  // Inserting decides whether the message is new. For a duplicate everything below is skipped: no
  // event, no download, no receipt and no change to typing or the archive.
  auto fresh = store::messages(db).insert(m);
  if (!fresh) return fail(std::move(fresh.error()));
  if (!*fresh) return {};

  if (m.unsupported)
    if (auto r = mark_unsupported(db, m.id); !r) return fail(std::move(r.error()));
  // View-once media is left out of automatic download.
  if (m.attachment && m.view_once == 0) ctx.out.auto_download.push_back(m.id);
  // Starting the chat's read timers may change the row just inserted, so it is read again and the
  // event carries what is stored. If the row is not found, the copy in hand is used.
  if (m.view_once == 0 && m.expires_in != 0) {
    auto started = store::messages(db).start_read_timers(chat, env.now_ms);
    if (!started) return fail(std::move(started.error()));
    auto again = store::messages(db).find(m.id);
    if (!again) return fail(std::move(again.error()));
    if (*again) m = std::move(**again);
    ctx.out.expiry_wake = true;
  } else if (m.view_once != 0) {
    ctx.out.expiry_wake = true;
  }
  if (auto r = added(db, env, ctx, std::move(m), true); !r) return r;

  // The receipt names the message by its 16-byte id. With an id of another size the message is
  // still stored and shown, but no receipt is queued.
  if (p.message_id().size() == 16) {
    if (auto r = env.neighbours.queue_receipt(db, ctx.sender_user, chat, 1, {p.message_id()}); !r)
      return fail(std::move(r.error()));
    ctx.out.outbox_due = true;
  }
  if (!in_group) {
    if (was_typing_direct(env.typing, ctx.sender_user))
      ctx.events.push_back(events::TypingChanged{chat, false, 0});
  } else {
    // The typing event speaks for the whole group, so it goes out only when this sender was typing
    // and nobody else still is. The inner block ends the use of the map before group_typing asks
    // for it again.
    bool removed = false;
    {
      auto map = env.typing.group();
      removed = map->erase({chat, ctx.sender_user}) > 0;
    }
    if (removed && !group_typing(env.typing, chat))
      ctx.events.push_back(events::TypingChanged{chat, false, 0});
  }
  // A new message brings a chat back from the archive unless it is muted. The flags are those read
  // on arrival, before the insert.
  if (arrival->flags.archived && !arrival->flags.muted) {
    auto changed = store::chats(db).set_flags(chat, std::nullopt, std::nullopt, false);
    if (!changed) return fail(std::move(changed.error()));
    if (*changed) ctx.events.push_back(events::ChatChanged{chat});
  }
  return {};
}

// Takes a copy of a message sent from another device of the account. It is stored as outgoing in
// the chat its conversation names, and dropped when that gives no chat. No receipt is queued and
// no typing state changes.
ArmResult chat_from_own(store::Store& db, DispatchEnv& env, DispatchContext& ctx,
                        const v1::ChatMessage& p) {
  auto chat = proto::chat_for_conversation(p.has_conversation() ? &p.conversation() : nullptr);
  if (!chat) return {};
  auto m = stored_from_wire(p, *chat, true, ctx.message_time, ctx.envelope.envelope_id(),
                            ctx.own_user, std::string(), std::move(ctx.buttons));
  // In the chat with oneself nobody else can send a receipt, so the message counts as read from
  // the start.
  if (*chat == ctx.own_user) m.status = store::MessageStatus::read;
  timers_from_wire(p, m, m.sent_at, env.now_ms);
  if (auto r = adopt_timer(db, env, ctx, p, m, ctx.own_user); !r) return fail(std::move(r.error()));
  auto fresh = store::messages(db).insert(m);
  if (!fresh) return fail(std::move(fresh.error()));
  if (!*fresh) return {};
  if (m.expire_at) ctx.out.expiry_wake = true;
  // Only the chat with oneself downloads attachments by itself here; in other chats the copy is
  // stored without a download.
  if (*chat == ctx.own_user && m.attachment) ctx.out.auto_download.push_back(m.id);
  return added(db, env, ctx, std::move(m), false);
}

// Takes a report of a message sent from another device of the account. The chat comes from the
// message's conversation, or from the first recipient when that gives none. With neither, or with
// an empty id, the report is dropped.
ArmResult sync_sent(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (ctx.from_peer) return {};
  const auto& s = ctx.content.sync_sent();
  if (!s.has_message()) return {};
  const auto& p = s.message();
  auto chat = proto::chat_for_conversation(p.has_conversation() ? &p.conversation() : nullptr);
  if (!chat) {
    if (s.recipient_user_ids().empty()) return {};
    chat = s.recipient_user_ids(0);
  }
  if (chat->empty()) return {};
  auto m = stored_from_wire(p, *chat, true, ctx.message_time, ctx.envelope.envelope_id(),
                            ctx.own_user, std::string(), {});
  timers_from_wire(p, m, m.sent_at, env.now_ms);
  if (auto r = adopt_timer(db, env, ctx, p, m, ctx.own_user); !r) return fail(std::move(r.error()));
  // The lookup comes before the stub is made, so a repeated report of a view-once message leaves
  // the existing row's state alone.
  auto existing = store::messages(db).find(m.id);
  if (!existing) return fail(std::move(existing.error()));
  if (!*existing && m.view_once != 0) {
    // The sender's other devices keep only a stub of a view-once message, as the sending
    // device does once the service took it.
    if (auto r = store::messages(db).stub_view_once(m, m.sent_at, env.now_ms); !r)
      return fail(std::move(r.error()));
  }
  auto fresh = store::messages(db).insert(m);
  if (!fresh) return fail(std::move(fresh.error()));
  if (!*fresh) return {};
  if (m.expire_at) ctx.out.expiry_wake = true;
  if (m.attachment && m.view_once == 0) ctx.out.auto_download.push_back(m.id);
  return added(db, env, ctx, std::move(m), false);
}

// Stores a plain text row in the sender's direct chat for content that has only its fallback text.
// There is no message id to use, so the row's id is made from the envelope's; a row already stored
// under it ends the arm without an event.
ArmResult fallback_text(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  store::StoredMessage m;
  m.id = message_id({}, ctx.envelope.envelope_id());
  m.peer = ctx.sender_user;
  m.status = store::MessageStatus::delivered;
  m.sent_at = ctx.message_time;
  m.text = ctx.content.fallback_text();
  auto fresh = store::messages(db).insert(m);
  if (!fresh) return fail(std::move(fresh.error()));
  if (!*fresh) return {};
  return added(db, env, ctx, std::move(m), true);
}

}  // namespace orlind::messenger::inbound
