// Received pins, chat settings, timers, notice lines, profiles and bot heartbeats. Each arm
// runs inside the envelope's transaction; what it cannot place is ignored, store errors are
// returned so that the envelope rolls back whole.
#include "messenger/inbound/chat_state.h"

#include "messenger/inbound/profiles.h"
#include "messenger/inbound/stored_form.h"
#include "messenger/profile_stub.h"
#include "proto/conversation.h"
#include "proto/operation_rules.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound {
namespace {

using store::StoreError;

// Store errors leave the arms through this conversion, while a plain `{}` return means that the
// input was handled or ignored and the envelope may go on. Helpers that return a bare
// `StoreError`, such as `both_members`, leave the conversion to their caller.
std::unexpected<EngineError> fail(StoreError e) {
  return std::unexpected(EngineError(std::move(e)));
}

// Absent both when the payload names no conversation and when the conversation maps to no chat;
// callers treat the two alike.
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
  // Stops at the first one who is not a member, so the own user is not looked up when the sender
  // already fails.
  for (const auto* who : {&ctx.sender_user, &ctx.own_user}) {
    auto member = env.neighbours.is_member(db, chat, *who);
    if (!member) return std::unexpected(std::move(member.error()));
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
  auto fresh = db.insert_message(m);
  if (!fresh) return fail(std::move(fresh.error()));
  if (!*fresh) return {};
  return added(db, env, ctx, std::move(m), false);
}

// A newer timer version of a one-to-one chat, with its notice line.
ArmResult apply_chat_timer(store::Store& db, DispatchEnv& env, DispatchContext& ctx,
                           const std::string& chat, const v1::ExpiryTimer& timer) {
  auto settings = db.chat_settings(chat);
  if (!settings) return fail(std::move(settings.error()));
  if (proto::expiry_timer_verdict(timer, chat, settings->expires_version) !=
      proto::TimerVerdict::Apply)
    return {};
  // The last argument is true for a timer set by an own device, matching the fixed `true` in
  // `apply_state_sync`, which only own devices reach. The timer is written before its line; should
  // the line fail, the returned error undoes both.
  if (auto r = db.set_chat_timer(chat, timer.expires_in_s(), timer.version(), !ctx.from_peer); !r)
    return fail(std::move(r.error()));
  // The line's id follows the envelope, so a redelivered envelope writes no second line.
  if (auto r = notice_line(db, env, ctx, message_id({}, ctx.envelope.envelope_id()), chat,
                           kTimerNotice, timer.expires_in_s());
      !r)
    return r;
  // Announced even when the line was already stored, since the timer itself was set.
  chat_changed(ctx, chat);
  return {};
}

// The timer and screenshot block of an own device's chat settings.
std::expected<bool, StoreError> apply_state_sync(store::Store& db, const std::string& chat,
                                                 const v1::ChatStateSync& sync) {
  bool changed = false;
  auto settings = db.chat_settings(chat);
  if (!settings) return std::unexpected(std::move(settings.error()));
  if (auto timer = proto::chat_state_sync_timer(sync, chat, settings->expires_version)) {
    if (auto r = db.set_chat_timer(chat, *timer, sync.expires_version(), true); !r)
      return std::unexpected(std::move(r.error()));
    changed = true;
  }
  if (sync.has_block_screenshots()) {
    // The setter answers whether the value differed, so a repeated sync with the same block
    // announces nothing. It runs before the `||`, so an earlier timer change cannot skip the
    // write.
    auto secure = db.set_chat_secure(chat, sync.block_screenshots());
    if (!secure) return std::unexpected(std::move(secure.error()));
    changed = changed || *secure;
  }
  return changed;
}

// Keeps a field that was not sent apart from one sent as false; the plain getter answers false for
// both.
std::optional<bool> optional_flag(bool has, bool value) {
  return has ? std::optional<bool>(value) : std::nullopt;
}

}  // namespace

// Orders pins by time and then by the smaller actor, so arrival order does not decide between two
// actors. Against a held pin at 1000 by "b", one at 1000 by "a" wins, while one at 999, or the
// same pin delivered again, loses.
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
    chat = *named;
  } else if (auto named = named_chat(p); named && proto::is_group_chat_id(*named)) {
    // A group pin needs the own user to be a member and the sender to be allowed to pin; failing
    // either drops it without an error.
    auto own = env.neighbours.is_member(db, *named, ctx.own_user);
    if (!own) return fail(std::move(own.error()));
    if (!*own) return {};
    auto may = env.neighbours.may_pin(db, *named, ctx.sender_user);
    if (!may) return fail(std::move(may.error()));
    if (!*may) return {};
    chat = *named;
  } else {
    // A peer's pin that names no group lands in the chat with that peer, whatever other
    // conversation it names, so it cannot touch a third chat.
    chat = ctx.sender_user;
  }

  store::StoredPin next;
  // Sixteen bytes are a raw UUID, stored in its text form. An empty id passes and leaves
  // `next.message_id` empty, a pin without a message that competes by time like the others; any
  // other length is dropped.
  if (p.message_id().size() == 16) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(p.message_id().data());
    next.message_id = util::Uuid::from_bytes({raw, 16})->to_string();
  } else if (!p.message_id().empty()) {
    return {};
  }
  // A negative time becomes 0, so it loses to every held pin with a positive time.
  next.at_ms = std::max<std::int64_t>(p.changed_at_ms(), 0);
  next.actor = ctx.from_peer ? ctx.sender_user : ctx.own_user;

  auto held = db.chat_pin(chat);
  if (!held) return fail(std::move(held.error()));
  // A losing pin ends here, before the write and the event.
  if (!pin_wins(next, *held)) return {};
  if (auto r = db.set_chat_pin(chat, next); !r) return fail(std::move(r.error()));
  chat_changed(ctx, std::move(chat));
  return {};
}

ArmResult chat_state_sync(store::Store& db, DispatchEnv& /*env*/, DispatchContext& ctx) {
  // Only an own device may sync settings; a peer sending this body is ignored.
  if (ctx.from_peer) return {};
  const auto& s = ctx.content.chat_state_sync();
  auto chat = named_chat(s);
  if (!chat) return {};
  // A deletion stands alone: flags, timer and screenshot block in the same sync are not applied.
  if (s.deleted()) {
    auto gone = db.delete_chat(*chat, s.deleted_up_to_ms());
    if (!gone) return fail(std::move(gone.error()));
    if (*gone) chat_changed(ctx, *chat);
    return {};
  }
  auto flags = db.set_chat_flags(*chat, optional_flag(s.has_muted(), s.muted()),
                                 optional_flag(s.has_pinned(), s.pinned()),
                                 optional_flag(s.has_archived(), s.archived()));
  if (!flags) return fail(std::move(flags.error()));
  // The block list is not kept by this client yet; `blocked` has nothing to change.
  auto timers = apply_state_sync(db, *chat, s);
  if (!timers) return fail(std::move(timers.error()));
  // One event covers flags, timer and screenshot block, and none is sent when nothing changed.
  if (*flags || *timers) chat_changed(ctx, *chat);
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
    // Both accepted names lead to the same chat, since a one-to-one chat is kept here under the
    // peer's user id.
    chat = ctx.sender_user;
  } else {
    // Group chats are turned away because `apply_chat_timer` handles one-to-one chats only.
    if (proto::is_group_chat_id(*named)) return {};
    chat = *named;
  }
  return apply_chat_timer(db, env, ctx, chat, t);
}

ArmResult screen_capture(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (ctx.bot) return {};
  const auto& n = ctx.content.screen_capture_notice();
  auto named = named_chat(n);
  std::string chat;
  if (ctx.from_peer) {
    // The chat with the sender is the default, kept when the notice names no conversation or one
    // that is not a group.
    chat = ctx.sender_user;
    if (named && proto::is_group_chat_id(*named)) {
      auto members = both_members(db, env, ctx, *named);
      if (!members) return fail(std::move(members.error()));
      // A notice for a group that either side is not in is dropped rather than shown in the
      // one-to-one chat instead.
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
  // The line goes into the sender's own chat, so a copy from an own device, where the sender is
  // this account, has no place here.
  if (!ctx.from_peer || ctx.bot) return {};
  return notice_line(db, env, ctx, message_id({}, ctx.envelope.envelope_id()), ctx.sender_user,
                     kAccountClosedNotice);
}

ArmResult profile_update(store::Store& db, DispatchEnv& /*env*/, DispatchContext& ctx) {
  const auto& profile = ctx.content.profile_update();
  if (ctx.from_peer) {
    auto changed = engine::apply_full_profile(db, ctx.sender_user, profile);
    if (!changed) return fail(std::move(changed.error()));
    // Announced only when the stored profile really changed, so a repeated update stays quiet.
    if (*changed) chat_changed(ctx, ctx.sender_user);
    return {};
  }
  // A copy of the own profile from another own device: only a newer one is kept.
  auto stored = my_profile(db);
  if (!stored) return fail(std::move(stored.error()));
  // No stored profile counts as time 0, so a first copy needs a time above 0. Equal times lose as
  // well: with 500 held, 500 is ignored and 501 is kept.
  const std::int64_t held = *stored ? (*stored)->updated_at_ms() : 0;
  if (held >= profile.updated_at_ms()) return {};
  // Only the display name is cleaned; the other fields are kept as sent, and the copy replaces the
  // stored profile whole instead of merging into it.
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
  // The time comes from the dispatch environment, not from the message, so the bot's clock plays
  // no part. Each stored heartbeat is announced, with no comparison to the last one.
  if (auto r = db.set_bot_seen(ctx.sender_user, env.now_ms); !r) return fail(std::move(r.error()));
  chat_changed(ctx, ctx.sender_user);
  return {};
}

}  // namespace orlind::messenger::inbound
