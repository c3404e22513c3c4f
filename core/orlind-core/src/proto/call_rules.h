// Writers' and readers' checks of call signals, and the reading of relay credentials.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "calls.pb.h"
#include "proto/error.h"

namespace orlind::proto {

inline constexpr std::string_view kCallIdLength = "call_id must be 16 bytes";
inline constexpr std::string_view kCallNeedsOtherUser = "calls need another user";
inline constexpr std::string_view kGroupCallsUnsupported = "group calls are not supported";
inline constexpr std::string_view kCallbackRange = "callback_in_minutes must be 1-240";
inline constexpr std::string_view kOnlyBotCallCard = "only a bot sends a call card";
inline constexpr std::string_view kNotGroupChat = "not a group chat";
inline constexpr std::string_view kRecipientNotMember = "recipient is not a member of this group";

inline constexpr std::uint32_t kMaxCallbackMinutes = 240;
inline constexpr std::size_t kMaxGroupCallParticipants = 20;
inline constexpr std::uint32_t kDefaultTurnTtlS = 600;

enum class HangupReason { Normal = 1, Declined, NoAnswer, Network, CallbackLater, NoMicrophone };

HangupReason hangup_reason(std::int32_t wire);

// A one-to-one signal as its writer may send it.
std::expected<void, ProtoError> check_outgoing_call_signal(const v1::CallSignal& signal,
                                                           std::string_view own_user_id,
                                                           bool own_account_is_bot);

// A group-call signal's writer: a group chat, a recipient inside it, a 16-byte call id.
std::expected<void, ProtoError> check_outgoing_group_call(std::string_view chat_id,
                                                          bool recipient_is_member,
                                                          std::string_view call_id);

std::expected<void, ProtoError> check_group_call_notice(const v1::GroupCallNotice& notice);

struct ReadOneToOne {
  bool from_own_account = false;  // another device of this account sent it
  bool sender_is_bot = false;
  std::string_view sender_user_id{};
  std::string_view own_user_id{};
};

// The one-to-one path's reading: the signal as it is to be handled (card dropped when the
// sender is no bot, callback capped), or none when it is dropped. The peer of the call is
// the sender, or the signal's peer when it comes from another own device.
struct OneToOneSignal {
  v1::CallSignal signal;
  std::string peer_user_id;
};
std::optional<OneToOneSignal> read_one_to_one_signal(v1::CallSignal signal,
                                                     const ReadOneToOne& ctx);

struct ReadGroupCall {
  std::uint32_t own_device_id = 0;
  // Whether both this user and the sender are members of the group (16-byte id).
  std::function<bool(std::string_view group_id)> both_members{};
};

// The group-call path's reading of a CallSignal whose body is a GroupCall.
std::optional<v1::GroupCall> read_group_call(const v1::CallSignal& signal,
                                             const ReadGroupCall& ctx);

// The first 20 participants with a user id.
std::vector<v1::GroupCallParticipant> group_call_participants(const v1::GroupCallJoin& join);

struct TurnServers {
  std::vector<v1::IceServer> servers;  // entries with at least one URL
  std::int64_t valid_until_ms = 0;
};

TurnServers read_turn_credentials(const v1::TurnCredentials& creds, std::int64_t received_ms);

}  // namespace orlind::proto
