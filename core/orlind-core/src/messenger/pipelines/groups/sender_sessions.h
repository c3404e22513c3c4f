// The group side of Megolm sender sessions: the signed announcement that binds a session to
// a member's device or to the group's channel, its hash, and the inbound session a member
// builds from a verified announcement. The sessions themselves, their replay window and
// their pickles live in crypto/megolm.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "crypto/megolm/sender_session.h"
#include "messenger/pipelines/groups/account_keys.h"
#include "messenger/pipelines/groups/group_keys.h"

namespace orlind::v1 {
class GroupCert;
class GroupSenderKey;
}  // namespace orlind::v1

namespace orlind::messenger::group_keys {

struct DeviceAnnouncer {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string ed25519;  // the device's identity key, 32 bytes
  DeviceSigner sign;
};

// A channel post: signed with the channel signing key; the authoring admin device is named
// only inside a seal under the group's admin key.
struct ChannelAnnouncer {
  DeviceSigner csk_sign;
  DeviceAnnouncer admin;
  std::string admin_key;  // 32 bytes
};

using AnnouncingSender = std::variant<DeviceAnnouncer, ChannelAnnouncer>;

// The announcement at the session's current index; the session does not advance.
v1::GroupSenderKey announce(const crypto::megolm::OutboundSenderSession& session,
                            const AnnouncingSender& sender, const v1::GroupCert* cert,
                            std::uint64_t state_version);
std::string announcement_hash(const v1::GroupSenderKey& announcement);
// The plaintext of the admin seal: who authored a channel session.
std::string admin_author_record(const DeviceAnnouncer& admin, std::string_view signature);

// A receiving session from an announcement whose keys agree and whose signature verifies
// under the device it names, or under the channel signing key when it is a channel's.
Result<crypto::megolm::InboundSenderSession> inbound_from_announcement(
    const v1::GroupSenderKey& announcement, std::optional<std::string_view> channel_key);

// Decrypts one post, refusing replays; a failure leaves the session as it was.
Result<crypto::megolm::SenderDecrypted> decrypt(crypto::megolm::InboundSenderSession& session,
                                                std::string_view message);

}  // namespace orlind::messenger::group_keys
