#include "proto/call_rules.h"

#include <algorithm>

#include "proto/card_rules.h"
#include "proto/conversation.h"

namespace orlind::proto {
namespace {

std::unexpected<ProtoError> refuse(std::string_view text) {
  return std::unexpected(refused(std::string(text)));
}

}  // namespace

HangupReason hangup_reason(std::int32_t wire) {
  if (wire >= 2 && wire <= 6) return static_cast<HangupReason>(wire);
  return HangupReason::Normal;
}

std::expected<void, ProtoError> check_outgoing_call_signal(const v1::CallSignal& s,
                                                           std::string_view own_user_id,
                                                           bool own_account_is_bot) {
  if (s.call_id().size() != 16) return refuse(kCallIdLength);
  if (is_group_chat_id(s.peer_user_id())) return refuse(kGroupCallsUnsupported);
  if (s.peer_user_id().empty() || s.peer_user_id() == own_user_id) {
    return refuse(kCallNeedsOtherUser);
  }
  if (s.has_hangup() && s.hangup().reason() == 5) {
    const auto m = s.hangup().callback_in_minutes();
    if (m < 1 || m > kMaxCallbackMinutes) return refuse(kCallbackRange);
  }
  if (s.has_offer() && s.offer().has_card()) {
    if (!own_account_is_bot) return refuse(kOnlyBotCallCard);
    if (auto ok = check_call_card(s.offer().card()); !ok) return ok;
  }
  return {};
}

std::expected<void, ProtoError> check_outgoing_group_call(std::string_view chat_id,
                                                          bool recipient_is_member,
                                                          std::string_view call_id) {
  if (!parse_group_chat_id(chat_id)) return refuse(kNotGroupChat);
  if (!recipient_is_member) return refuse(kRecipientNotMember);
  if (call_id.size() != 16) return refuse(kCallIdLength);
  return {};
}

std::expected<void, ProtoError> check_group_call_notice(const v1::GroupCallNotice& notice) {
  if (notice.call_id().size() != 16) return refuse(kCallIdLength);
  return {};
}

std::optional<OneToOneSignal> read_one_to_one_signal(v1::CallSignal s, const ReadOneToOne& ctx) {
  if (s.call_id().size() != 16) return std::nullopt;
  if (s.body_case() == v1::CallSignal::BODY_NOT_SET || s.has_group_call()) return std::nullopt;
  std::string peer = ctx.from_own_account ? s.peer_user_id() : std::string(ctx.sender_user_id);
  if (peer.empty() || peer == ctx.own_user_id || is_group_chat_id(peer)) return std::nullopt;
  if (s.has_offer() && s.offer().has_card() && !ctx.sender_is_bot) {
    s.mutable_offer()->clear_card();
  }
  if (s.has_hangup() && s.hangup().callback_in_minutes() > kMaxCallbackMinutes) {
    s.mutable_hangup()->set_callback_in_minutes(kMaxCallbackMinutes);
  }
  return OneToOneSignal{std::move(s), std::move(peer)};
}

std::optional<v1::GroupCall> read_group_call(const v1::CallSignal& s, const ReadGroupCall& ctx) {
  if (s.call_id().size() != 16 || !s.has_group_call()) return std::nullopt;
  const auto& g = s.group_call();
  if (g.group_id().size() != 16) return std::nullopt;
  if (g.body_case() == v1::GroupCall::BODY_NOT_SET) return std::nullopt;
  if (g.to_device_id() != 0 && g.to_device_id() != ctx.own_device_id) return std::nullopt;
  if (!ctx.both_members || !ctx.both_members(g.group_id())) return std::nullopt;
  v1::GroupCall out = g;
  if (out.has_offer()) out.mutable_offer()->clear_card();
  return out;
}

std::vector<v1::GroupCallParticipant> group_call_participants(const v1::GroupCallJoin& join) {
  std::vector<v1::GroupCallParticipant> out;
  for (const auto& p : join.participants()) {
    if (out.size() == kMaxGroupCallParticipants) break;
    if (!p.user_id().empty()) out.push_back(p);
  }
  return out;
}

TurnServers read_turn_credentials(const v1::TurnCredentials& creds, std::int64_t received_ms) {
  TurnServers out;
  for (const auto& s : creds.ice_servers()) {
    if (s.urls_size() > 0) out.servers.push_back(s);
  }
  const std::uint32_t ttl = creds.ttl_s() == 0 ? kDefaultTurnTtlS : creds.ttl_s();
  out.valid_until_ms = received_ms + static_cast<std::int64_t>(ttl) * 1000;
  return out;
}

}  // namespace orlind::proto
