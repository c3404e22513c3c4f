// Received pins, chat settings, timers, notice lines, profiles and bot heartbeats. Each arm
// runs inside the envelope's transaction; what it cannot place is ignored, store errors are
// returned so that the envelope rolls back whole.
#include "messenger/pipelines/inbound/chat_state.h"

#include <array>

#include "crypto/hash.h"
#include "envelopes.pb.h"
#include "labels/labels.h"
#include "messenger/pipelines/inbound/stored_form.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/backup/state.h"
#include "messenger/records/forward/followers.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/profiles/profiles.h"
#include "messenger/records/safety/block_list.h"
#include "proto/conversation.h"
#include "proto/operation_rules.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound {
namespace {

using store::StoreError;

std::unexpected<EngineError> fail(StoreError e) {
  return std::unexpected(EngineError(std::move(e)));
}

// Empty both when the content carries no conversation and when the conversation maps to no chat,
// so callers cannot tell the two apart. Arms for own devices then drop the content, while pin and
// screen_capture fall back to the sender's chat for a peer.
template <class Payload>
std::optional<std::string> named_chat(const Payload& p) {
  if (!p.has_conversation()) return std::nullopt;
  return proto::chat_for_conversation(p.conversation());
}

void chat_changed(DispatchContext& ctx, std::string chat) {
  ctx.events.push_back(events::ChatChanged{std::move(chat)});
}

// Whether the sender and then the own user are members of the group chat.
std::expected<bool, StoreError> both_members(store::Store& db, DispatchEnv& env,
                                             const DispatchContext& ctx, std::string_view chat) {
  // The first one who is no member ends the loop with false. A failed lookup is returned as an
  // error and not as "no member", so a store failure is never mistaken for a refusal.
  for (const auto* who : {&ctx.sender_user, &ctx.own_user}) {
    auto member = env.neighbours.is_member(db, chat, *who);
    ORLIND_TRY(std::move(member));
    if (!*member) return false;
  }
  return true;
}

// A notice line under `id` in `chat`; a line already stored is neither written nor announced.
ArmResult notice_line(store::Store& db, DispatchEnv& env, DispatchContext& ctx, std::string id,
                      std::string chat, std::uint8_t kind, std::uint32_t expires_in_s = 0) {
  store::StoredMessage m;
  m.id = std::move(id);
  m.peer = std::move(chat);
  m.status = store::MessageStatus::delivered;
  m.sent_at = ctx.message_time;
  m.notice = store::StoredNotice{kind, ctx.sender_user, expires_in_s, 0, {}};
  auto fresh = store::messages(db).insert(m);
  if (!fresh) return fail(std::move(fresh.error()));
  // The insert reports false when the id is already stored. Returning here skips added(), so a
  // repeated notice counts as handled and gives no second event.
  if (!*fresh) return {};
  return added(db, env, ctx, std::move(m), false);
}

// The timer and screenshot block of an own device's chat settings.
std::expected<bool, StoreError> apply_state_sync(store::Store& db, const std::string& chat,
                                                 const v1::ChatStateSync& sync) {
  bool changed = false;
  auto settings = store::chats(db).settings(chat);
  ORLIND_TRY(std::move(settings));
  // The held version goes into the helper, which gives a timer only when the sync's one is to be
  // applied. Unlike apply_chat_timer, this path leaves no notice line in the chat.
  if (auto timer = proto::chat_state_sync_timer(sync, chat, settings->expires_version)) {
    // The sync does not say who set the timer: it counts as the peer's.
    ORLIND_TRY(store::chats(db).set_timer(chat, *timer, sync.expires_version(), false));
    changed = true;
  }
  if (sync.has_block_screenshots()) {
    auto secure = store::chats(db).set_secure(chat, sync.block_screenshots());
    ORLIND_TRY(std::move(secure));
    // The earlier value is kept in the "or": a screenshot setting that did not change must not
    // hide a timer that did.
    changed = changed || *secure;
  }
  return changed;
}

// Keeps "not sent" apart from "sent as false": a sync with only muted=false gives false for muted
// and nullopt for pinned and archived.
std::optional<bool> optional_flag(bool has, bool value) {
  return has ? std::optional<bool>(value) : std::nullopt;
}

}  // namespace

// Hashes label, chat length, chat, version and actor, then shapes the first 16 digest bytes into a
// UUID. The length before the chat and the fixed eight bytes of the version keep the fields from
// running into each other. Order, widths and byte order are all part of the id: a device that
// differs in one of them would show a second line for the same change.
std::string timer_notice_id(std::string_view chat, std::uint32_t version, std::string_view actor) {
  const auto bytes = [](std::string_view v) {
    return crypto::ByteView(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
  };
  std::array<std::uint8_t, 4> len{};
  const auto n = static_cast<std::uint32_t>(chat.size());
  // Big-endian, written byte by byte so that the host's own order does not matter: a chat id of 36
  // characters gives 00 00 00 24.
  for (int i = 0; i < 4; ++i) len[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  std::array<std::uint8_t, 8> ver{};
  const std::uint64_t v = version;
  // The version is widened to 64 bits first, because a shift by 56 on a 32-bit value is undefined.
  // Version 5 gives seven zero bytes and then 05.
  for (int i = 0; i < 8; ++i) ver[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
  auto digest =
      crypto::sha256({bytes(labels::timer_notice_label), len, bytes(chat), ver, bytes(actor)});
  // Sets the UUID version to 8 in the high half of byte 6 and the variant bits 10 at the top of
  // byte 8. A byte 6 of 3A becomes 8A, a byte 8 of FF becomes BF.
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x80);
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
  return util::Uuid::from_bytes(std::span<const std::uint8_t>(digest.data(), 16))->to_string();
}

// With 3600 held from "bob", 60 from "alice" wins, as "alice" sorts first. Where 60 from "alice"
// is already held, 3600 from "bob" loses, so both orders of arrival end at 60. The same value
// never wins, which makes a repeated change a no-op.
bool timer_tie_wins(std::uint32_t secs, std::string_view actor, std::uint32_t held_secs,
                    std::string_view held_setter) {
  // std::string_view compares as unsigned bytes here; a proper prefix sorts first.
  return secs != held_secs && actor.compare(held_setter) < 0;
}

std::expected<void, StoreError> apply_chat_timer(store::Store& db, Neighbours& groups,
                                                 const std::string& own, const std::string& chat,
                                                 std::uint32_t secs, std::uint32_t version,
                                                 const std::string& actor, std::int64_t notice_time,
                                                 std::vector<Event>& events) {
  // Refused input returns success, not an error: an error would make the caller roll back the
  // whole envelope.
  if (version == 0 || proto::is_group_chat_id(chat) || !proto::chat_timer_value_ok(secs)) return {};
  auto settings = store::chats(db).settings(chat);
  ORLIND_TRY(std::move(settings));
  // The settings hold only whether the timer is the own user's. In a one-to-one chat the other
  // setter can only be the peer, whose user id is also the chat id.
  const std::string& setter = settings->expires_mine ? own : chat;
  if (version < settings->expires_version) return {};
  if (version == settings->expires_version &&
      !timer_tie_wins(secs, actor, settings->expires_in, setter))
    return {};
  // The fourth argument is what a later tie reads back as expires_mine, so it must say whether the
  // own user set this timer.
  if (auto r = store::chats(db).set_timer(chat, secs, version, actor == own); !r) return r;
  // settings was read before the write and still holds the old value. A newer version with the
  // same seconds is stored, so that older changes stay out, but leaves no notice line.
  if (secs != settings->expires_in) {
    store::StoredMessage m;
    m.id = timer_notice_id(chat, version, actor);
    m.peer = chat;
    m.status = store::MessageStatus::delivered;
    m.sent_at = notice_time;
    m.notice = store::StoredNotice{kTimerNotice, actor, secs, 0, {}};
    auto fresh = store::messages(db).insert(m);
    ORLIND_TRY(std::move(fresh));
    // A notice that is already stored is not announced again; the ChatChanged event below is still
    // sent, because the timer itself was written.
    if (*fresh) {
      auto v = view(db, own, std::move(m), groups);
      ORLIND_TRY(std::move(v));
      events.push_back(events::MessageAdded{event_view(*v)});
    }
  }
  events.push_back(events::ChatChanged{chat});
  return {};
}

// Times decide first: 2000 beats 1000 whoever pinned. The same time from the same actor does not
// win, so a pin that arrives twice is neither written nor announced again.
bool pin_wins(const store::StoredPin& next, const std::optional<store::StoredPin>& held) {
  if (!held) return true;
  if (next.at_ms != held->at_ms) return next.at_ms > held->at_ms;
  // std::string compares as unsigned bytes here; a proper prefix sorts first.
  return std::string_view(next.actor).compare(held->actor) < 0;
}

ArmResult pin(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  const auto& p = ctx.content.pin_message();
  std::string chat;
  if (!ctx.from_peer) {
    auto named = named_chat(p);
    if (!named) return {};
    // An own device speaks for the account, so its named chat is taken without the membership and
    // permission checks that a peer's group pin has to pass.
    chat = *named;
  } else if (auto named = named_chat(p); named && proto::is_group_chat_id(*named)) {
    auto own = env.neighbours.is_member(db, *named, ctx.own_user);
    if (!own) return fail(std::move(own.error()));
    if (!*own) return {};
    auto may = env.neighbours.may_pin(db, *named, ctx.sender_user);
    if (!may) return fail(std::move(may.error()));
    if (!*may) return {};
    chat = *named;
  } else {
    // A peer's pin that names no group lands in the chat with that peer, whatever one-to-one chat
    // it names, so it cannot reach the user's chat with someone else.
    chat = ctx.sender_user;
  }

  store::StoredPin next;
  // Sixteen bytes are a UUID and any other non-empty length is ignored. An empty id leaves
  // message_id at its default and goes on: a pin without a message is stored with its time and
  // actor too, so an older pin that arrives late loses against it.
  if (p.message_id().size() == 16) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(p.message_id().data());
    next.message_id = util::Uuid::from_bytes({raw, 16})->to_string();
  } else if (!p.message_id().empty()) {
    return {};
  }
  next.at_ms = std::max<std::int64_t>(p.changed_at_ms(), 0);
  // Pins from own devices carry the account's id, not the device's, so the tie rule in pin_wins
  // compares users.
  next.actor = ctx.from_peer ? ctx.sender_user : ctx.own_user;

  auto held = store::chats(db).pin(chat);
  if (!held) return fail(std::move(held.error()));
  if (!pin_wins(next, *held)) return {};
  if (auto r = store::chats(db).set_pin(chat, next); !r) return fail(std::move(r.error()));
  chat_changed(ctx, std::move(chat));
  return {};
}

ArmResult chat_state_sync(store::Store& db, DispatchEnv& /*env*/, DispatchContext& ctx) {
  if (ctx.from_peer) return {};
  const auto& s = ctx.content.chat_state_sync();
  auto chat = named_chat(s);
  if (!chat) return {};
  // A deletion ends the arm: flags, block and timer in the same sync are not read, so they cannot
  // write settings for a chat just removed.
  if (s.deleted()) {
    // Forwards that wait for an upload of this chat upload their own copies.
    if (auto r =
            forward::hand_over_chat(db, *chat, static_cast<std::int64_t>(s.deleted_up_to_ms()));
        !r)
      return fail(std::move(r.error()));
    auto gone = store::chats(db).remove(*chat, s.deleted_up_to_ms());
    if (!gone) return fail(std::move(gone.error()));
    // Only a removal that took something away lets the backup shrink and announces a change.
    if (*gone) {
      // Deleted on another device of the person: the backup may shrink as after a deletion here.
      (void)backup::allow_shrink(db);
      chat_changed(ctx, *chat);
    }
    return {};
  }
  auto flags = store::chats(db).set_flags(*chat, optional_flag(s.has_muted(), s.muted()),
                                          optional_flag(s.has_pinned(), s.pinned()),
                                          optional_flag(s.has_archived(), s.archived()));
  if (!flags) return fail(std::move(flags.error()));
  bool block_changed = false;
  if (s.has_blocked()) {
    auto changed = safety::apply_sync(db, *chat, s.blocked(), ctx.message_time);
    if (!changed) return fail(std::move(changed.error()));
    block_changed = *changed;
  }
  auto timers = apply_state_sync(db, *chat, s);
  if (!timers) return fail(std::move(timers.error()));
  // One event covers flags, block and timers together, and a sync that repeats the held state
  // sends none.
  if (*flags || block_changed || *timers) chat_changed(ctx, *chat);
  return {};
}

ArmResult expiry_timer(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  const auto& t = ctx.content.expiry_timer();
  auto named = named_chat(t);
  if (!named) return {};
  std::string chat;
  if (ctx.from_peer) {
    // A peer names the chat as it sees it: this account, or itself.
    if (*named != ctx.own_user && *named != ctx.sender_user) return {};
    // The chat is the sender in both cases. When bob writes to alice he may name "alice", but on
    // alice's device that chat is stored under "bob".
    chat = ctx.sender_user;
  } else {
    if (proto::is_group_chat_id(*named)) return {};
    chat = *named;
  }
  // An own device's change is the account's; the notice sorts at the content's time.
  const std::string& actor = ctx.from_peer ? ctx.sender_user : ctx.own_user;
  if (auto r = apply_chat_timer(db, env.neighbours, ctx.own_user, chat, t.expires_in_s(),
                                t.version(), actor, ctx.message_time, ctx.events);
      !r)
    return fail(std::move(r.error()));
  return {};
}

ArmResult screen_capture(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (ctx.bot) return {};
  const auto& n = ctx.content.screen_capture_notice();
  auto named = named_chat(n);
  std::string chat;
  if (ctx.from_peer) {
    chat = ctx.sender_user;
    // A group line needs both sender and own user as members, and is dropped otherwise. Any other
    // name from a peer is passed over and the line goes to the chat with the sender.
    if (named && proto::is_group_chat_id(*named)) {
      auto members = both_members(db, env, ctx, *named);
      if (!members) return fail(std::move(members.error()));
      if (!*members) return {};
      chat = *named;
    }
  } else {
    if (!named) return {};
    chat = *named;
  }
  return notice_line(db, env, ctx, message_id(n.message_id(), ctx.envelope.envelope_id()),
                     std::move(chat), kScreenshotNotice);
}

ArmResult account_closed(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (!ctx.from_peer || ctx.bot) return {};
  // This content brings no message id of its own, so an empty one is passed and the envelope's id
  // is what identifies the line.
  return notice_line(db, env, ctx, message_id({}, ctx.envelope.envelope_id()), ctx.sender_user,
                     kAccountClosedNotice);
}

ArmResult profile_update(store::Store& db, DispatchEnv& /*env*/, DispatchContext& ctx) {
  const auto& profile = ctx.content.profile_update();
  if (ctx.from_peer) {
    // For a peer the helper decides whether anything changes; the check of the update time below
    // applies only to the own profile.
    auto changed = engine::apply_full_profile(db, ctx.sender_user, profile);
    if (!changed) return fail(std::move(changed.error()));
    if (*changed) chat_changed(ctx, ctx.sender_user);
    return {};
  }
  // A copy of the own profile from another own device: only a newer one is kept.
  auto stored = my_profile(db);
  if (!stored) return fail(std::move(stored.error()));
  const std::int64_t held = *stored ? (*stored)->updated_at_ms() : 0;
  // With no stored profile the held time is 0, so a copy with time 0 or less is never kept. An
  // equal time is refused too: with 1000 held, 1000 is ignored and 1001 is stored.
  if (held >= profile.updated_at_ms()) return {};
  // The content is const, so a copy is changed. Only the display name is cleaned; the other fields
  // are stored as they came.
  v1::ProfileUpdate clean = profile;
  clean.set_display_name(engine::clean_name(profile.display_name()));
  const std::string bytes = clean.SerializeAsString();
  if (auto r = db.set_meta("my_profile",
                           {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
      !r)
    return fail(std::move(r.error()));
  chat_changed(ctx, ctx.own_user);
  return {};
}

ArmResult bot_heartbeat(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (!ctx.from_peer) return {};
  // The time is this device's env.now_ms and not the message time, so a heartbeat that was
  // delivered late counts from when it is handled here.
  if (auto r = store::contacts(db).set_bot_seen(ctx.sender_user, env.now_ms); !r)
    return fail(std::move(r.error()));
  chat_changed(ctx, ctx.sender_user);
  return {};
}

}  // namespace orlind::messenger::inbound
