#include "messenger/pipelines/inbound/dispatch.h"

#include "envelopes.pb.h"
#include "messenger/base/shared.h"
#include "messenger/base/unsupported.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/tamper_watch.h"
#include "messenger/pipelines/inbound/arms.h"
#include "messenger/pipelines/inbound/attachment_update.h"
#include "messenger/pipelines/inbound/changes.h"
#include "messenger/pipelines/inbound/chat_state.h"
#include "messenger/pipelines/inbound/legacy_group.h"
#include "messenger/pipelines/inbound/stored_form.h"
#include "messenger/pipelines/restore/replies.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/groups/group_stash.h"
#include "proto/content.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/utf8.h"

namespace orlind::messenger::inbound {
namespace {

using C = v1::Content;

std::unexpected<EngineError> fail(store::StoreError e) {
  return std::unexpected(EngineError(std::move(e)));
}

// Keeps the content of an own device that is not bound yet, under "own:" and its device id.
ArmResult stash_own(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  group_stash::Stashed entry;
  entry.chat = "own:" + std::to_string(ctx.sender_device);
  entry.user = ctx.sender_user;
  entry.device = ctx.sender_device;
  entry.identity_key = ctx.envelope.sender_identity_key();
  entry.envelope_id = ctx.envelope.envelope_id();
  entry.seq = ctx.seq;
  entry.server_time_ms = ctx.server_time_ms;
  entry.stashed_ms = env.now_ms;
  if (!ctx.content.SerializeToString(&entry.content)) return {};
  if (auto r = group_stash::push(db, std::move(entry), env.now_ms); !r) return fail(std::move(r.error()));
  return {};
}

// Content that no arm takes: a placeholder with the fallback text for a body this client
// does not know, kept with its raw bytes and listed for a later version. A body of a known
// kind that has no arm here is no message: it stores nothing and is never counted unread.
ArmResult unknown_content(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  const auto& content = ctx.content;
  if (content.quiet_if_unknown()) return {};
  const auto body = content.body_case();
  std::optional<std::string_view> raw;
  if (ctx.raw) raw = *ctx.raw;
  if (!unsupported_engine::unknown_body(body, raw)) return {};

  std::string chat = ctx.sender_user;
  if (content.has_conversation()) {
    auto named = proto::chat_for_conversation(content.conversation());
    if (named && proto::is_group_chat_id(*named)) {
      for (const auto* who : {&ctx.sender_user, &ctx.own_user}) {
        auto member = env.neighbours.is_member(db, *named, *who);
        if (!member) return fail(std::move(member.error()));
        if (!*member) return {};
      }
      chat = *named;
    } else if (named && *named != ctx.own_user && *named != ctx.sender_user) {
      return {};
    }
  }
  store::StoredMessage m;
  m.id = message_id({}, ctx.envelope.envelope_id());
  m.peer = chat;
  m.status = store::MessageStatus::delivered;
  m.sent_at = ctx.message_time;
  m.text = std::string(util::cut_chars(content.fallback_text(), proto::kPlaceholderTextChars));
  const std::string bytes = ctx.raw.value_or(std::string());
  m.unsupported = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  if (proto::is_group_chat_id(chat)) m.sender = ctx.sender_user;
  auto fresh = store::messages(db).insert(m);
  if (!fresh) return fail(std::move(fresh.error()));
  if (!*fresh) return {};
  if (auto r = mark_unsupported(db, m.id); !r) return fail(std::move(r.error()));
  return added(db, env, ctx, std::move(m), true);
}

bool bound(const DispatchContext& ctx) { return !ctx.from_peer && ctx.bound_own_key.has_value(); }

// The backup's own functions speak the messenger's error; only store failures reach here.
std::unexpected<EngineError> fail(MessengerError e) {
  return std::unexpected(EngineError(store_error_of(e)));
}

// A root key share from one of the account's own devices is kept and confirmed to all own
// devices; anything that is no key of this account is dropped without a word.
ArmResult backup_key_share(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (ctx.from_peer || ctx.bot) return {};
  const std::string& vault = ctx.content.backup_key_share().vault();
  auto taken = backup_e2e::take_share(db, ctx.own_user, crypto::bytes_of(vault), ctx.sender_ed25519,
                                      env.now_ms);
  if (!taken) return fail(std::move(taken.error()));
  if (!*taken) return {};
  if (auto q = backup_e2e::queue_held(db, ctx.own_user, **taken); !q)
    return fail(std::move(q.error()));
  ctx.out.outbox_due = true;
  return {};
}

// Asks and replies of the peer-assisted restore come only from other users.
ArmResult restore_request(store::Store& db, DispatchEnv&, DispatchContext& ctx) {
  if (!ctx.from_peer || ctx.bot) return {};
  auto queued = restore::on_request(db, ctx.sender_user, ctx.sender_device,
                                    ctx.content.restore_request().since_ms());
  if (!queued) return fail(std::move(queued.error()));
  if (*queued) ctx.out.restore_due = true;
  return {};
}

ArmResult restore_reply(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (!ctx.from_peer || ctx.bot) return {};
  auto applied = restore::on_reply(db, ctx.sender_user, ctx.content.restore_reply(), env.now_ms);
  if (!applied) return fail(std::move(applied.error()));
  if (applied->profile_changed) ctx.events.push_back(events::ChatChanged{ctx.sender_user});
  if (applied->restored_line)
    if (auto r = added(db, env, ctx, std::move(*applied->restored_line), false); !r) return r;
  if (applied->carried_group) ctx.out.restore_due = true;
  return {};
}

ArmResult backup_key_held(store::Store& db, DispatchEnv&, DispatchContext& ctx) {
  if (ctx.from_peer || ctx.bot) return {};
  auto noted = backup_e2e::note_held(db, crypto::bytes_of(ctx.content.backup_key_held().key_id()),
                                     ctx.sender_ed25519);
  if (!noted) return fail(std::move(noted.error()));
  return {};
}

// Group control bodies are set aside for the group engine, after the commit. A bot account
// runs no group step, so nothing would ever take what it set aside: it keeps none.
bool defer_group_body(DispatchContext& ctx) {
  const auto& c = ctx.content;
  bool take = false;
  switch (c.body_case()) {
    case C::kGroupMembership:
    case C::kGroupRotationRequest:
      take = ctx.from_peer || bound(ctx);
      break;
    case C::kGroupConsent: take = ctx.from_peer; break;
    case C::kOwnKeyShare: take = bound(ctx); break;
    case C::kGroupKeyRequest:
      take = c.group_key_request().group_id().empty() ? bound(ctx) : ctx.from_peer || bound(ctx);
      break;
    default: return false;
  }
  if (take && !ctx.bot) ctx.out.deferred_group.push_back(c);
  return true;
}

}  // namespace

std::expected<void, EngineError> dispatch(store::Store& db, DispatchEnv& env,
                                          DispatchContext& ctx) {
  const auto& content = ctx.content;
  const auto body = content.body_case();

  bool blocked = false;
  if (ctx.from_peer) {
    auto b = env.neighbours.is_blocked(db, ctx.sender_user);
    if (!b) return fail(std::move(b.error()));
    blocked = *b;
  }
  if (blocked && body != C::kGroupInfoUpdate) return {};
  // While a restore runs, every other user who writes is someone to ask.
  if (ctx.from_peer && !blocked && !ctx.bot && ctx.sender_user != ctx.own_user) {
    if (auto noted = restore::note(db, ctx.own_user, {ctx.sender_user}, false, env.now_ms); !noted)
      return fail(std::move(noted.error()));
  }

  // An own device the signed list does not bind: nothing it says is applied now, but its
  // list of the account's devices is read, or a newly linked device could never be bound.
  // What it said waits in the stash until the device is bound; typing and call signals
  // are stale by then.
  if (!ctx.sender_trusted && body != C::kOwnDevices) {
    if (body == C::kTyping || body == C::kCallSignal) return {};
    return stash_own(db, env, ctx);
  }

  if (body == C::kOwnDevices) {
    if (ctx.from_peer || ctx.bot) return {};
    // A list that fails its own signature or shape is a forgery by, or through, the device
    // that sent it: the tamper watch flags that device, so it is shown as suspected and a
    // decision cannot bind it.
    const std::string from = "own-device list from device " + std::to_string(ctx.sender_device);
    if (!own_devices::well_formed(ctx.own_user, content.own_devices())) {
      env.shared.diag().write(util::LogArea::messenger, util::LogLevel::warn,
                              from + " refused: its shape or signature does not hold");
      if (ctx.sender_ed25519.size() != 32) return {};
      auto flagged = own_devices::load_tampered(db);
      if (!flagged) return fail(std::move(flagged.error()));
      const own_devices::DeviceKey pair{ctx.sender_device,
                                        std::string(ctx.sender_ed25519.begin(), ctx.sender_ed25519.end())};
      if (std::find(flagged->begin(), flagged->end(), pair) != flagged->end()) return {};
      flagged->push_back(pair);
      if (auto saved = own_devices::save_tampered(db, *flagged); !saved) return fail(std::move(saved.error()));
      ctx.out.own_devices_touched = true;
      return {};
    }
    // A device that holds no list takes none from another device: which devices are on
    // the account is the service's word, so a list it has one of its own devices sign
    // would bind that device at once. Such a device learns its list from its link, or
    // binds the account's other devices by the person's own decision here.
    auto outcome = own_devices::accept(db, ctx.own_user, ctx.own_ed25519, content.own_devices());
    if (!outcome) return fail(std::move(outcome.error()));
    if (*outcome == own_devices::AcceptOutcome::Rejected)
      env.shared.diag().write(util::LogArea::messenger, util::LogLevel::warn,
                              from + " refused: this device's list does not trust its signer, "
                                     "or its serial jumps too far");
    if (*outcome == own_devices::AcceptOutcome::SelfRevoked)
      env.shared.diag().write(util::LogArea::messenger, util::LogLevel::warn,
                              from + " revokes this device; not taken");
    if (*outcome == own_devices::AcceptOutcome::Adopted) ctx.out.own_devices_touched = true;
    if (*outcome == own_devices::AcceptOutcome::Resign) {
      ctx.out.own_devices_touched = true;
      ctx.out.own_list_resign = true;
    }
    return {};
  }

  if (defer_group_body(ctx)) return {};

  switch (body) {
    case C::kChatMessage:
      return ctx.from_peer ? chat_from_peer(db, env, ctx, content.chat_message())
                           : chat_from_own(db, env, ctx, content.chat_message());
    case C::kSyncSent: return sync_sent(db, env, ctx);
    case C::kReceipt: return receipt(db, env, ctx);
    case C::kReadSync: return read_sync(db, env, ctx);
    case C::kTyping: return typing(db, env, ctx);
    case C::kCallSignal: return call_signal(db, env, ctx);
    case C::kEdit: return edit(db, env, ctx);
    case C::kDelete: return delete_for(db, env, ctx);
    case C::kReaction: return reaction(db, env, ctx);
    case C::kBotButtonPress: return button_press(db, env, ctx);
    case C::kBotButtonsDisabled: return buttons_disabled(db, env, ctx);
    case C::kPinMessage: return pin(db, env, ctx);
    case C::kChatStateSync: return chat_state_sync(db, env, ctx);
    case C::kExpiryTimer: return expiry_timer(db, env, ctx);
    case C::kScreenCaptureNotice: return screen_capture(db, env, ctx);
    case C::kAccountClosed: return account_closed(db, env, ctx);
    case C::kAttachmentUpdate: return attachment_update(db, env, ctx);
    case C::kProfileUpdate: return profile_update(db, env, ctx);
    case C::kGroupInfoUpdate: return legacy_group_update(db, env, ctx);
    case C::kGroupJoinRequest: return legacy_join_request(db, env, ctx);
    case C::kBotHeartbeat: return bot_heartbeat(db, env, ctx);
    case C::kProfileRequest:
      // Answered after the commit, when this account has something newer than the peer.
      ctx.out.own_profile = content.profile_request().have_updated_at_ms();
      return {};
    case C::BODY_NOT_SET:
      if (ctx.from_peer && !content.fallback_text().empty() &&
          !(ctx.raw && unsupported_engine::unknown_body(body, *ctx.raw)))
        return fallback_text(db, env, ctx);
      return unknown_content(db, env, ctx);
    case C::kRestoreRequest:
      return restore_request(db, env, ctx);
    case C::kRestoreReply:
      return restore_reply(db, env, ctx);
    case C::kBackupKeyShare:
      return backup_key_share(db, env, ctx);
    case C::kBackupKeyHeld:
      return backup_key_held(db, env, ctx);
    case C::kPublicGroupState:
    case C::kGroupRosterDelta:
    case C::kGroupSenderKey:
      return {};
    default:
      return unknown_content(db, env, ctx);
  }
}

}  // namespace orlind::messenger::inbound
