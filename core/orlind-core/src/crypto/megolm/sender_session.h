// Sender sessions of a group as this device keeps them: a Megolm session bound to its
// group, epoch and (for received ones) the sender it is attributed to and the indices
// already accepted. Both are stored as sealed JSON pickles under a key derived from the
// store key; reading one back fails with one of the texts "sealed box", "pickle does not
// open", "pickle" or "pickle version" (kind Malformed).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "crypto/megolm/error.h"
#include "crypto/megolm/inbound_group_session.h"
#include "crypto/megolm/outbound_group_session.h"
#include "crypto/megolm/replay_window.h"
#include "crypto/olm/detail/primitives.h"

namespace orlind::crypto::megolm {

using GroupId = std::array<std::uint8_t, 16>;

struct OutboundSenderSession {
  OutboundGroupSession session;
  GroupId group_id{};
  std::uint64_t epoch = 0;
  std::int64_t created_ms = 0;
};

// To whom the posts of a received session are attributed.
struct DeviceSender {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::array<std::uint8_t, 32> ed25519{};
  std::optional<std::vector<std::uint8_t>> cert;  // the encoded membership certificate
  bool operator==(const DeviceSender&) const = default;
};
struct ChannelSender {
  std::array<std::uint8_t, 32> csk{};
  bool operator==(const ChannelSender&) const = default;
};
using AnnouncedSender = std::variant<DeviceSender, ChannelSender>;

struct SenderDecrypted {
  olm_detail::SecretBytes plaintext;
  std::uint32_t message_index = 0;
  bool beyond_next = false;  // the index lies past the next expected one
};

struct InboundSenderSession {
  std::vector<std::uint8_t> session_id;
  AnnouncedSender sender;
  InboundGroupSession session;
  GroupId group_id{};
  std::uint64_t epoch = 0;
  ReplayWindow window;

  // Refuses a malformed message (Malformed "megolm message") and a replay (Replay) before
  // any cryptography; then decrypts and records the index. A failure changes nothing.
  std::expected<SenderDecrypted, MegolmError> decrypt(std::span<const std::uint8_t> message);
};

std::vector<std::uint8_t> pickle(const OutboundSenderSession& s, olm_detail::ByteView store_key);
std::vector<std::uint8_t> pickle(const InboundSenderSession& s, olm_detail::ByteView store_key);
std::expected<OutboundSenderSession, MegolmError> unpickle_outbound(olm_detail::ByteView sealed,
                                                                    olm_detail::ByteView store_key);
std::expected<InboundSenderSession, MegolmError> unpickle_inbound(olm_detail::ByteView sealed,
                                                                  olm_detail::ByteView store_key);

// The JSON documents inside the seal, for tests and tools.
olm_detail::SecretBytes pickle_json(const OutboundSenderSession& s);
olm_detail::SecretBytes pickle_json(const InboundSenderSession& s);
std::expected<OutboundSenderSession, MegolmError> outbound_from_json(std::string_view text);
std::expected<InboundSenderSession, MegolmError> inbound_from_json(std::string_view text);

}  // namespace orlind::crypto::megolm
