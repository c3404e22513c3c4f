// Call signals through an open messenger, as plain records: a received one-to-one or group
// signal read from the bytes an event carries, and outgoing ones built from their fields and
// queued (call_signals.h, group_calls.h). The enumerations list their members in the call
// interface's order, so a cast converts them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "messenger/facade/messenger.h"

namespace orlind::messenger::facade {

enum class CallSignalKind { offer, answer, ringing, ice, hangup, busy, media };
enum class HangupReason { normal, declined, no_answer, network, callback_later, no_microphone };
enum class GroupCallSignalKind { ring, join, leave, decline, offer, answer, ice, media };

struct CallCard {
  std::string headline;
  std::vector<std::string> lines;
  std::string why_important;
  bool urgent = false;
  std::vector<std::uint32_t> callback_choices_min;
  std::string transfer_id;
  std::string lang;
};

struct CallParticipant {
  std::string user_id;
  std::uint32_t device_id = 0;
};

// A received one-to-one signal; its own fields stay empty when its bytes do not decode.
struct ReceivedCallSignal {
  std::string peer;
  std::uint32_t device_id = 0;
  bool from_own_device = false;  // another device of this account took part
  std::vector<std::uint8_t> call_id;
  CallSignalKind kind = CallSignalKind::offer;
  std::string sdp;
  std::vector<std::string> candidates;
  bool ice_restart = false;
  std::optional<HangupReason> reason;
  bool stale = false;
  std::int64_t sent_at_ms = 0;
  bool video = false;
  bool video_capable = false;
  std::optional<CallCard> card;
  std::uint32_t callback_in_minutes = 0;
};

struct ReceivedGroupCallSignal {
  std::string chat_id;
  std::string user_id;
  std::uint32_t device_id = 0;
  bool from_own_device = false;  // left to the caller
  std::string to_user_id;
  std::uint32_t to_device_id = 0;
  std::vector<std::uint8_t> call_id;
  GroupCallSignalKind kind = GroupCallSignalKind::ring;
  std::string sdp;
  std::vector<std::string> candidates;
  bool ice_restart = false;
  bool video = false;
  std::vector<CallParticipant> participants;
  bool stale = false;
  std::int64_t sent_at_ms = 0;
};

struct OutgoingCallSignal {
  CallSignalKind kind = CallSignalKind::offer;
  std::string sdp;
  bool ice_restart = false;
  std::vector<std::string> candidates;
  std::optional<HangupReason> reason;  // none: a normal hang-up
  bool video = false;
  std::uint32_t callback_in_minutes = 0;
};

struct OutgoingGroupCallSignal {
  GroupCallSignalKind kind = GroupCallSignalKind::ring;
  std::string sdp;
  bool ice_restart = false;
  std::vector<std::string> candidates;
  bool video = false;
  std::vector<CallParticipant> participants;
  std::uint32_t to_device_id = 0;
};

ReceivedCallSignal read_call_signal(const CallSignalIn& in);
// `from_own_device` is left false: the caller knows the own account.
ReceivedGroupCallSignal read_group_call_signal(const CallSignalIn& in, std::string chat_id);

// Checks the signal, queues it for the peer and tells the engine; nothing is queued on a
// failure.
std::expected<void, MessengerError> queue_call_signal(Messenger& m, const std::string& peer,
                                                      const std::vector<std::uint8_t>& call_id,
                                                      const OutgoingCallSignal& signal);

// Posts the notice that a call started into the group chat `chat_id`.
std::expected<void, MessengerError> announce_group_call(Messenger& m, const std::string& chat_id,
                                                        const std::string& call_id, bool video,
                                                        const std::string& fallback);
// Queues the signal for `recipients`, or for every other member when there are none and the
// kind allows it.
std::expected<void, MessengerError> send_group_call_signal(
    Messenger& m, const std::string& chat_id, const std::string& call_id,
    const std::vector<std::string>& recipients, const OutgoingGroupCallSignal& signal);

}  // namespace orlind::messenger::facade
