// Envelope identifiers, envelope kinds and the checks of a decrypted envelope's plaintext.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "proto/error.h"

namespace orlind::v1 {
class Envelope;
class SealedPlaintext;
}  // namespace orlind::v1

namespace orlind::proto {

using EnvelopeId = std::array<std::uint8_t, 16>;

// The stable identifier of an outbox item's envelope for one recipient device (UUID layout,
// version 8): the same item and device always give the same identifier.
EnvelopeId derive_envelope_id(std::string_view item_salt, std::string_view recipient_user_id,
                              std::uint32_t recipient_device_id);

enum class OlmMessageType { PreKey, Normal };

inline constexpr std::string_view kUnknownEnvelopeKind = "unknown envelope kind";
inline constexpr std::string_view kSenderMismatch =
    "sender in plaintext does not match the envelope or its pinned key";
inline constexpr std::string_view kNotAddressedToUs = "message was not addressed to this device";

std::expected<OlmMessageType, ProtoError> envelope_message_type(const v1::Envelope& envelope);

struct OwnDevice {
  std::string_view user_id{};
  std::uint32_t device_id = 0;
  std::string_view ed25519{};
};

// The plaintext must name the envelope's sender with the key pinned for it, and this device.
std::expected<void, ProtoError> check_sealed_plaintext(const v1::Envelope& envelope,
                                                       const v1::SealedPlaintext& plaintext,
                                                       std::string_view pinned_sender_ed25519,
                                                       const OwnDevice& self);

// Inbox order: an event is new when its seq is above the largest processed one, or is 0.
inline bool is_new_inbox_event(std::uint64_t seq, std::uint64_t largest_processed) {
  return seq == 0 || seq > largest_processed;
}

}  // namespace orlind::proto
