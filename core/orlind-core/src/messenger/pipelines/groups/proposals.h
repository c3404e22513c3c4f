// Signed artefacts of v2 groups beside the states themselves: proposals of the next state,
// membership certificates and consent answers to a channel's switch back to a group.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "messenger/records/groups/groups_v2.h"

namespace orlind::v1 {
class GroupCert;
class GroupConsent;
class GroupMembership;
class GroupSettings;
class GroupTopic;
class PublicGroupState;
}  // namespace orlind::v1

namespace orlind::messenger::groups_v2 {

// One requested change of a proposal; applied in list order onto the candidate state.
namespace edit {
struct SetName {
  std::string name;
};
struct SetDescription {
  std::string description;
};
struct SetAvatar {
  std::string jpeg;
};
struct SetMode {
  std::int32_t mode = kModeGroup;
};
struct SetSettings {
  v1::GroupSettings settings;
};
struct SetTopics {
  std::vector<v1::GroupTopic> topics;
  bool on = false;
};
struct AdminEntry {
  std::string user_id;
  std::vector<std::string> device_keys;
  bool owner = false;
};
struct SetAdmins {
  std::vector<AdminEntry> admins;
};
struct SetInvite {
  std::string invite_id;
  bool open = false;
};
struct NewEpoch {
  std::uint64_t epoch = 0;
  std::string commitment;                  // 32 bytes
  std::optional<std::string> channel_key;  // 32 bytes; absent keeps the key
};
struct RevokeUsers {
  std::vector<std::string> user_ids;
};
struct SetPalette {
  std::vector<std::string> palette;
};
struct UnrevokeUsers {
  std::vector<std::string> user_ids;
};
}  // namespace edit

using StateEdit =
    std::variant<edit::SetName, edit::SetDescription, edit::SetAvatar, edit::SetMode,
                 edit::SetSettings, edit::SetTopics, edit::SetAdmins, edit::SetInvite,
                 edit::NewEpoch, edit::RevokeUsers, edit::SetPalette, edit::UnrevokeUsers>;

// The signed successor of `current` with the edits applied, checked with the same
// verification every member runs (the proposer may be a member, not an admin).
Result<v1::PublicGroupState> propose_many(const GroupV2State& current,
                                          const std::vector<StateEdit>& edits,
                                          const Proposer& proposer);

// The verified state of a version in the held chain, or nothing.
using StateLookup = std::function<const GroupV2State*(std::uint64_t version)>;

// Admin device keys the chain still gives that act for nobody: their device left its user's
// list after they were given. What such a key signs waits until its user binds it again.
using BarredKeys = std::span<const std::string>;
bool is_barred(BarredKeys barred, std::string_view key);

v1::GroupCert issue_cert(const GroupV2State& state, std::string_view user_id, bool admin,
                         bool visible, std::uint64_t epoch_from, std::uint64_t epoch_to,
                         const Proposer& issuer);
std::string cert_bytes(const v1::GroupCert& cert);
// A certificate by a barred issuer does not count ("the issuer's device left its user's list").
Result<void> verify_cert(const v1::GroupCert& cert, const GroupV2State& effective,
                         std::uint64_t message_epoch, const StateLookup& lookup,
                         BarredKeys barred = {});

// What an adder's device signs in the welcome it wraps for a new member, to vouch for the key
// that made the group: the group, the member, the epoch, that key, and the adder's user and
// device key (the certificate's issuer).
std::string welcome_bytes(const v1::GroupMembership& welcome, std::string_view member_user_id);
// Names the adder's user in the welcome and signs its owner key as the issuer of its
// certificate.
void sign_welcome(v1::GroupMembership& welcome, std::string_view member_user_id,
                  const Proposer& adder);
// The owner key of a welcome whose signature by its certificate's issuer holds; none for a
// welcome without one (an older build's) or with one that does not hold. Whether the issuer
// is a device of the adder's user is the caller's to ask.
std::optional<std::string> signed_owner(const v1::GroupMembership& welcome,
                                        std::string_view member_user_id);
// The adder's user id as the welcome names it.
std::string adder_of(const v1::GroupMembership& welcome);

// The 64 bytes a member signs to answer a switch.
std::string consent_bytes(std::string_view group_id, std::uint64_t switch_version,
                          std::string_view nonce, bool stay);
// The answer's stay flag, once it is known to come from `device_key` for this switch.
Result<bool> verify_consent_for(const v1::GroupConsent& consent, std::string_view group_id,
                                std::string_view device_key, std::uint64_t switch_version);

// The version of the newest state that turned a channel into a group, in a chain oldest first.
std::optional<std::uint64_t> switch_version(const std::vector<GroupV2State>& chain);

}  // namespace orlind::messenger::groups_v2
