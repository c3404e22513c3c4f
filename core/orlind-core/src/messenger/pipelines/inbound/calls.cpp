// Incoming call signals become callSignal and groupCallSignal events; the call layer above
// decides what they mean. Unusable signals are dropped.
#include "messenger/pipelines/inbound/arms.h"
#include "messenger/pipelines/inbound/signals_ahead.h"
#include "proto/call_rules.h"
#include "proto/card_rules.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::inbound {
namespace {

// Without a positive service time the local clock stands in, so the event still carries a usable
// time.
std::int64_t signal_time(const DispatchEnv& env, const DispatchContext& ctx) {
  return ctx.server_time_ms > 0 ? ctx.server_time_ms : env.now_ms;
}

// Only a signal that came with a sequence number and a service time can be old.
bool stale(const DispatchEnv& env, const DispatchContext& ctx) {
  // The comparison is strict: a signal exactly kStaleSignalMs old is still fresh. A service time
  // ahead of the local clock gives a negative age and is fresh too.
  return ctx.seq != 0 && ctx.server_time_ms > 0 && env.now_ms - ctx.server_time_ms > kStaleSignalMs;
}

std::vector<std::uint8_t> bytes_of(const google::protobuf::MessageLite& m) {
  const std::string bytes = m.SerializeAsString();
  return {bytes.begin(), bytes.end()};
}

ArmResult group_call_signal(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  // The signal is copied in serialized form along with its sender and times, so it can be queued
  // in signals_ahead without depending on the dispatch context.
  GroupSignal in{ctx.content.call_signal().SerializeAsString(),
                 ctx.sender_user,
                 ctx.sender_device,
                 ctx.from_peer,
                 ctx.own_user,
                 ctx.own_device,
                 signal_time(env, ctx),
                 ctx.seq != 0 && ctx.server_time_ms > 0};
  auto verdict = check_group_signal(db, env.neighbours, in, env.now_ms);
  ORLIND_TRY_MAP(EngineError, std::move(verdict));
  // A verdict that is ahead carries no event, so at most one of these two lines acts; an empty
  // verdict drops the signal silently.
  if (verdict->ahead) ctx.out.signals_ahead.push_back(std::move(in));
  if (verdict->event) ctx.events.push_back(std::move(*verdict->event));
  return {};
}

}  // namespace

// There are three outcomes: an empty verdict drops the signal, ahead asks the caller to keep it,
// and an event reports it. An unusable signal is not an error; only a failed store lookup is.
std::expected<GroupSignalVerdict, store::StoreError> check_group_signal(store::Store& db,
                                                                        Neighbours& neighbours,
                                                                        const GroupSignal& in,
                                                                        std::int64_t now_ms) {
  v1::CallSignal s;
  if (!s.ParseFromString(in.signal) || !s.has_group_call()) return GroupSignalVerdict{};
  const auto& g = s.group_call();
  if (s.call_id().size() != 16 || g.group_id().size() != 16) return GroupSignalVerdict{};
  // Offers, answers, ICE and media are meant for one party, so they are dropped when no peer user
  // is named.
  const bool directed = g.has_offer() || g.has_answer() || g.has_ice() || g.has_media();
  if (g.body_case() == v1::GroupCall::BODY_NOT_SET) return GroupSignalVerdict{};
  if (directed && s.peer_user_id().empty()) return GroupSignalVerdict{};
  if (in.from_peer) {
    // A peer's signal addressed to another user or device is dropped: with to_device_id 3, device
    // 2 ignores it, while 0 addresses no particular device. Signals from the account's own devices
    // skip this test.
    if (!s.peer_user_id().empty() && s.peer_user_id() != in.own_user) return GroupSignalVerdict{};
    if (g.to_device_id() != 0 && g.to_device_id() != in.own_device) return GroupSignalVerdict{};
  }
  const std::string chat = proto::group_chat_id(g.group_id());
  auto own = neighbours.is_member(db, chat, in.own_user);
  ORLIND_TRY(std::move(own));
  // Own membership is tested before the sender's. In the reverse order, a signal whose sender is
  // also missing from the local member list would be dropped instead of held.
  if (!*own) return GroupSignalVerdict{std::nullopt, true};
  auto sender = neighbours.is_member(db, chat, in.sender_user);
  ORLIND_TRY(std::move(sender));
  if (!*sender) return GroupSignalVerdict{};

  auto& body = *s.mutable_group_call();
  if (body.has_offer()) body.mutable_offer()->clear_card();
  if (body.has_join()) {
    // The checked list is taken from the join before the field is cleared, then put back in its
    // place.
    auto participants = proto::group_call_participants(body.join());
    body.mutable_join()->clear_participants();
    for (auto& p : participants) *body.mutable_join()->add_participants() = std::move(p);
  }
  // Only a ring can be marked stale; other group signals are reported as not stale however old
  // they are.
  const bool stale = body.has_ring() && in.may_be_stale && now_ms - in.sent_at_ms > kStaleSignalMs;
  return GroupSignalVerdict{
      events::GroupCallSignal{
          CallSignalIn{in.sender_user, in.sender_device, bytes_of(s), in.sent_at_ms, stale}, chat},
      false};
}

ArmResult call_signal(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  if (ctx.content.call_signal().has_group_call()) return group_call_signal(db, env, ctx);
  proto::ReadOneToOne read;
  read.from_own_account = !ctx.from_peer;
  read.sender_user_id = ctx.sender_user;
  read.own_user_id = ctx.own_user;
  // Only a bot's card is shown: it is what a person reads before taking the call.
  if (ctx.from_peer && ctx.content.call_signal().offer().has_card()) {
    // The store is asked only when a peer's offer has a card, which spares other signals the
    // lookup.
    auto bot = is_bot_peer(db, ctx.sender_user);
    ORLIND_TRY_MAP(EngineError, std::move(bot));
    read.sender_is_bot = *bot;
  }
  auto signal = proto::read_one_to_one_signal(ctx.content.call_signal(), read);
  if (!signal) return {};
  if (signal->signal.has_offer() && signal->signal.offer().has_card()) {
    auto& card = *signal->signal.mutable_offer()->mutable_card();
    proto::normalize_call_card(card);
    // A card left without a headline after normalizing is removed, but the offer itself still goes
    // out.
    if (card.headline().empty()) signal->signal.mutable_offer()->clear_card();
  }
  // The event carries the call's peer in the signal: the sender, or the peer that another
  // own device called.
  signal->signal.set_peer_user_id(signal->peer_user_id);
  // An old offer is still delivered, with the stale flag set; answers and other signals never
  // carry the flag.
  ctx.events.push_back(events::CallSignal{
      CallSignalIn{ctx.sender_user, ctx.sender_device, bytes_of(signal->signal),
                   signal_time(env, ctx), signal->signal.has_offer() && stale(env, ctx)}});
  return {};
}

}  // namespace orlind::messenger::inbound
