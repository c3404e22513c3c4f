// The signed state chain of v2 groups: decoding and checking one state, verifying a chain
// link by link from the pinned genesis, and the rules that decide whether a signer may make
// the change a state makes. Pure functions: no store, network, clock or thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/ed25519.h"
#include "group_state.pb.h"
#include "legacy_groups.pb.h"

namespace orlind::messenger::groups_v2 {

namespace v1 = orlind::v1;

// The error of the state, roster, certificate, consent and posting rules. The display texts
// reach peers' users through the engine's protocol errors, so they never change.
struct GroupV2Error {
  enum class Kind : std::uint8_t {
    BadSignature = 0,
    ChainBroken = 1,
    GenesisOwnerMismatch = 2,
    NotAllowed = 3,
    RosterRefused = 4,
    CertRefused = 5,
    ConsentRefused = 6,
    V1Refused = 7,
    Fork = 8,
    RosterHeld = 9,
    Malformed = 10,
  };
  Kind kind;
  // The rule, reason or bad part for the kinds that carry one; empty otherwise.
  std::string_view detail;

  std::string display() const;
  friend bool operator==(const GroupV2Error&, const GroupV2Error&) = default;
};

GroupV2Error not_allowed(std::string_view rule);
GroupV2Error malformed(std::string_view what);

template <class T>
using Result = std::expected<T, GroupV2Error>;

// The change kinds a state lists against its predecessor; the numbers are signed data.
enum ChangeKind : std::int32_t {
  kCreated = 1,
  kName = 2,
  kAvatar = 3,
  kDescription = 4,
  kAdmins = 5,
  kSettings = 6,
  kInvite = 7,
  kMode = 8,
  kTopics = 9,
  kEpoch = 10,
  kUpgraded = 11,
  kAdminDevicesRemoved = 12,
};

inline constexpr std::int32_t kModeGroup = 0;
inline constexpr std::int32_t kModeChannel = 1;

// Signs bytes with this device's Ed25519 identity key; never fails.
using Signer = std::function<crypto::Ed25519Signature(crypto::ByteView)>;

// The local device when it proposes, certifies or writes roster deltas.
struct Proposer {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string ed25519;  // 32 bytes
  Signer sign;
  std::int64_t now_ms = 0;
};

// Is this key a device bound to this user? Asked of every device key an admin entry adds.
using BoundDeviceTest = std::function<bool(std::string_view user_id, std::string_view key)>;

// A state that passed `decode`: the message, its bytes exactly as signed, and their SHA-256.
struct GroupV2State {
  v1::GroupStateV2 state;
  std::string bytes;
  std::string hash;  // 32 bytes

  bool is_admin_device(std::string_view user_id, std::string_view key) const;
  const v1::GroupAdmin* admin_of_key(std::string_view key) const;
  v1::GroupStateRef state_ref(std::string_view roster_head) const;
};

// Ed25519 strict verification of label || message; false for keys or signatures of the
// wrong length, keys off the curve or of small order.
// The state's admin entry of the user in force at its version (the first such entry).
const v1::GroupAdmin* admin_entry(const v1::GroupStateV2& state, std::string_view user_id);
bool is_revoked(const google::protobuf::RepeatedPtrField<std::string>& revoked,
                std::string_view user_id);

bool signed_by(std::string_view key, std::string_view label, std::string_view message,
               std::string_view signature);
std::string sign_with(const Signer& signer, std::string_view label, std::string_view message);

Result<GroupV2State> decode(const v1::PublicGroupState& public_state);
Result<GroupV2State> verify_genesis(const v1::PublicGroupState& public_state,
                                    std::string_view pinned_owner_key);
Result<GroupV2State> verify_inner(const GroupV2State& prev,
                                  const v1::PublicGroupState& public_state,
                                  const Proposer* proposer = nullptr,
                                  const BoundDeviceTest* bound = nullptr);

// --- Rules of state changes ---------------------------------------------------------------

Result<void> authorize(const GroupV2State& prev, const GroupV2State& next,
                       const Proposer* proposer = nullptr, const BoundDeviceTest* bound = nullptr);
std::vector<v1::GroupChangeV2> derive_changes(const v1::GroupStateV2& prev,
                                              const v1::GroupStateV2& next);
bool owes_rotation(const v1::GroupStateV2& state);
bool owes_csk(const v1::GroupStateV2& state);
std::vector<std::string> admins_with_removed_devices(
    const google::protobuf::RepeatedPtrField<v1::GroupAdmin>& before,
    const google::protobuf::RepeatedPtrField<v1::GroupAdmin>& after);

}  // namespace orlind::messenger::groups_v2
