/*
 * Checks signed group states and the chain they form, and answers who is an admin in one. decode
 * tests form and limits and hashes the signed bytes, but proves nothing about who wrote them.
 * verify_genesis ties version 1 to an owner key the caller has pinned; verify_inner ties each
 * later state to its predecessor through group id, version and hash, then checks the signature and
 * asks authorize. Signature and hash are both taken over the bytes as received. The lookups return
 * pointers into the state they were given, so that state has to outlive them.
 */
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>

#include "crypto/hash.h"
#include "labels/labels.h"
#include "messenger/records/groups/groups_v2.h"
#include "proto/codec.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::groups_v2 {

namespace {

// Limits in Chars are measured with util::count_chars and those in Bytes on the encoded string, so
// a name of 64 characters may take more than 64 bytes. Lowering a limit makes check_fields refuse
// states it accepted before.
constexpr std::size_t kMaxNameChars = 64;
constexpr std::size_t kMaxDescriptionChars = 512;
constexpr std::size_t kMaxAvatarBytes = 49152;
constexpr int kMaxAdmins = 50;
constexpr int kMaxAdminDevices = 16;
constexpr std::size_t kMaxUserIdBytes = 128;
constexpr std::uint32_t kMinTimerS = 5;
constexpr std::uint32_t kMaxTimerS = 31536000;
constexpr int kMaxTopics = 256;
constexpr std::size_t kMaxTopicTitleChars = 128;
constexpr std::size_t kMaxEmojiBytes = 32;
constexpr std::size_t kMaxInviteIdBytes = 64;
constexpr int kMaxPalette = 16;
constexpr std::size_t kMaxPaletteBytes = 32;

crypto::ByteView view(std::string_view s) {
  return crypto::bytes_of(s);
}

bool name_ok(std::string_view text, std::size_t max_chars) {
  return !util::is_blank(text) && util::count_chars(text) <= max_chars;
}

// An absent avatar is fine. Otherwise only the size and the opening bytes FF D8 FF of a JPEG are
// tested; the image is not decoded.
bool avatar_ok(std::string_view a) {
  if (a.empty()) return true;
  return a.size() >= 4 && a.size() <= kMaxAvatarBytes && static_cast<std::uint8_t>(a[0]) == 0xFF &&
         static_cast<std::uint8_t>(a[1]) == 0xD8 && static_cast<std::uint8_t>(a[2]) == 0xFF;
}

// The field limits, in the order that decides which error a state with several faults gets.
Result<void> check_fields(const v1::GroupStateV2& s) {
  if (s.group_id().size() != 16 || s.version() == 0)
    return std::unexpected(malformed("group id or version"));
  if (s.genesis_owner_ed25519().size() != 32)
    return std::unexpected(malformed("genesis owner key"));
  const bool genesis = s.version() == 1;
  // Version 1 must have no previous hash and each later version must have one of 32 bytes. Version
  // 2 with an empty hash compares false with true and is refused, as is version 1 with a hash.
  if (genesis != s.previous_hash().empty() ||
      (!s.previous_hash().empty() && s.previous_hash().size() != 32))
    return std::unexpected(malformed("previous hash"));
  if (!name_ok(s.name(), kMaxNameChars)) return std::unexpected(malformed("name"));
  if (util::count_chars(s.description()) > kMaxDescriptionChars)
    return std::unexpected(malformed("description"));
  if (!avatar_ok(s.avatar_jpeg())) return std::unexpected(malformed("avatar"));
  if (s.mode() != kModeGroup && s.mode() != kModeChannel) return std::unexpected(malformed("mode"));
  if (s.admins_size() < 1 || s.admins_size() > kMaxAdmins)
    return std::unexpected(malformed("admin count"));

  std::set<std::string_view> users;
  // One set serves all admins, so a device key can stand under a single admin and admin_of_key has
  // one possible answer. The views point into the state, which stays unchanged during the check.
  std::set<std::string_view> keys;
  for (const auto& a : s.admins()) {
    if (a.user_id().empty() || a.user_id().size() > kMaxUserIdBytes ||
        !users.insert(a.user_id()).second)
      return std::unexpected(malformed("admin list"));
    if (a.device_ed25519_size() < 1 || a.device_ed25519_size() > kMaxAdminDevices)
      return std::unexpected(malformed("admin devices"));
    for (const auto& k : a.device_ed25519())
      if (k.size() != 32 || !keys.insert(k).second)
        return std::unexpected(malformed("admin device key"));
    // An entry cannot begin in a later version than the state that carries it. At version 5, a
    // since_version of 1 to 5 passes and 6 is refused.
    if (a.since_version() < 1 || a.since_version() > s.version())
      return std::unexpected(malformed("admin since_version"));
  }
  int owners = 0;
  bool owner_matches = false;
  for (const auto& a : s.admins())
    if (a.owner()) {
      ++owners;
      // With several owners the last one decides this flag, but the count then refuses the state
      // anyway.
      owner_matches = a.user_id() == s.owner_user_id();
    }
  if (owners != 1 || !owner_matches) return std::unexpected(malformed("exactly one owner"));

  if (s.has_settings()) {
    const auto t = s.settings().expires_in_s();
    // Zero passes beside the range, so 0 and 5 are accepted and 1 to 4 are not.
    if (t != 0 && (t < kMinTimerS || t > kMaxTimerS)) return std::unexpected(malformed("timer"));
  }
  if (s.topics_size() > kMaxTopics) return std::unexpected(malformed("too many topics"));
  std::set<std::string_view> topic_ids;
  for (const auto& t : s.topics()) {
    if (t.topic_id().size() != 16 || !topic_ids.insert(t.topic_id()).second)
      return std::unexpected(malformed("topic id"));
    if (!name_ok(t.title(), kMaxTopicTitleChars) || t.icon_emoji().size() > kMaxEmojiBytes)
      return std::unexpected(malformed("topic"));
  }
  if (s.invite_id().size() > kMaxInviteIdBytes) return std::unexpected(malformed("invite"));
  if (s.epoch_commitment().size() != 32) return std::unexpected(malformed("epoch commitment"));
  // An empty key passes in either mode here; verify_genesis is stricter and wants one in the first
  // state of a channel.
  if (!(s.csk_ed25519().empty() || (s.csk_ed25519().size() == 32 && s.mode() == kModeChannel)))
    return std::unexpected(malformed("channel signing key"));
  std::set<std::string_view> revoked;
  // No user may be both admin and revoked. The users set has to be complete by now, which is why
  // this follows the admin loop.
  for (const auto& r : s.revoked_user_ids())
    if (r.empty() || r.size() > kMaxUserIdBytes || !revoked.insert(r).second || users.contains(r))
      return std::unexpected(malformed("revoked list"));
  // Form only: nothing here compares the actor with the admin list. verify_genesis ties it to the
  // owner, and verify_inner leaves its rights to authorize.
  if (s.actor_user_id().empty() || s.actor_ed25519().size() != 32)
    return std::unexpected(malformed("actor"));
  if (s.reaction_palette_size() > kMaxPalette) return std::unexpected(malformed("palette size"));
  std::set<std::string_view> palette;
  for (const auto& p : s.reaction_palette())
    if (p.empty() || p.size() > kMaxPaletteBytes || !palette.insert(p).second)
      return std::unexpected(malformed("palette"));
  for (const auto& c : s.changes())
    if (c.kind() < kCreated || c.kind() > kAdminDevicesRemoved)
      return std::unexpected(malformed("change kind"));
  return {};
}

}  // namespace

std::string GroupV2Error::display() const {
  switch (kind) {
    case Kind::BadSignature:
      return "state signature does not verify";
    case Kind::ChainBroken:
      return "state chain broken (previous hash or version)";
    case Kind::GenesisOwnerMismatch:
      return "genesis owner key does not match the pinned one";
    case Kind::NotAllowed:
      return "not allowed: " + std::string(detail);
    case Kind::RosterRefused:
      return "roster delta refused: " + std::string(detail);
    case Kind::CertRefused:
      return "certificate refused: " + std::string(detail);
    case Kind::ConsentRefused:
      return "consent refused: " + std::string(detail);
    case Kind::V1Refused:
      return "this group is v2: v1 content for it is refused";
    case Kind::Fork:
      return "fork: the writer saw another state";
    case Kind::RosterHeld:
      return "roster delta held until the deltas it builds on arrive";
    case Kind::Malformed:
      return "malformed: " + std::string(detail);
  }
  // Reached when kind holds a value outside the enumeration. The switch has no default, so
  // compilers that warn on unhandled enumerators can point out a new kind without a text.
  return "group error";
}

// Null when the user has no entry in force at this version. The revoked list is not consulted
// here; is_admin_device does that itself.
const v1::GroupAdmin* admin_entry(const v1::GroupStateV2& s, std::string_view user_id) {
  for (const auto& a : s.admins())
    if (a.user_id() == user_id && a.since_version() <= s.version()) return &a;
  return nullptr;
}

bool is_revoked(const google::protobuf::RepeatedPtrField<std::string>& revoked,
                std::string_view user_id) {
  for (const auto& r : revoked)
    if (r == user_id) return true;
  return false;
}

GroupV2Error not_allowed(std::string_view rule) {
  return {GroupV2Error::Kind::NotAllowed, rule};
}
GroupV2Error malformed(std::string_view what) {
  return {GroupV2Error::Kind::Malformed, what};
}

// The label is put straight before the message, which binds a signature to its purpose: one made
// under another label does not verify here. A key or signature of the wrong length is a plain
// false, and the verifier is not called.
bool signed_by(std::string_view key, std::string_view label, std::string_view message,
               std::string_view signature) {
  if (key.size() != crypto::kEd25519PublicKeySize ||
      signature.size() != crypto::kEd25519SignatureSize)
    return false;
  std::string whole;
  whole.reserve(label.size() + message.size());
  whole.append(label).append(message);
  return crypto::ed25519_verify(view(key), view(whole), view(signature)).has_value();
}

std::string sign_with(const Signer& signer, std::string_view label, std::string_view message) {
  // Must join label and message exactly as signed_by does, or the signatures made here stop
  // verifying.
  const auto whole = crypto::concat({view(label), view(message)});
  const auto sig = signer(whole);
  return std::string(reinterpret_cast<const char*>(sig.data()), sig.size());
}

Result<GroupV2State> decode(const v1::PublicGroupState& public_state) {
  if (public_state.signature().size() != crypto::kEd25519SignatureSize)
    return std::unexpected(malformed("signature"));
  auto state = proto::decode<v1::GroupStateV2>(public_state.signed_state());
  if (!state) return std::unexpected(malformed("state"));
  ORLIND_TRY(check_fields(*state));
  GroupV2State out;
  out.state = std::move(*state);
  // Keeps the received bytes because encoding a parsed protobuf message again need not give the
  // same ones, and both the signature and the next state's previous hash depend on them.
  out.bytes = public_state.signed_state();
  const auto digest = crypto::sha256(view(out.bytes));
  out.hash.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
  return out;
}

Result<GroupV2State> verify_genesis(const v1::PublicGroupState& public_state,
                                    std::string_view pinned_owner_key) {
  auto decoded = decode(public_state);
  if (!decoded) return decoded;
  const auto& s = decoded->state;
  if (s.version() != 1 || !s.previous_hash().empty())
    return std::unexpected(GroupV2Error{GroupV2Error::Kind::ChainBroken, {}});
  // The pinned key must be the genesis owner key and the actor's key, and the actor must be the
  // owner. This comes before the signature test, so a well-signed genesis from another owner is
  // reported as a mismatch and not as a bad signature.
  if (pinned_owner_key.size() != 32 || pinned_owner_key != s.genesis_owner_ed25519() ||
      s.actor_ed25519() != pinned_owner_key || s.actor_user_id() != s.owner_user_id())
    return std::unexpected(GroupV2Error{GroupV2Error::Kind::GenesisOwnerMismatch, {}});
  if (!signed_by(pinned_owner_key, labels::group_state_label, decoded->bytes,
                 public_state.signature()))
    return std::unexpected(GroupV2Error{GroupV2Error::Kind::BadSignature, {}});
  const auto* owner = admin_entry(s, s.owner_user_id());
  if (!owner) return std::unexpected(malformed("owner"));
  // The owner's entry must list the pinned key among its devices; otherwise the key that signed
  // the genesis would not be an admin device in the very state it signed.
  bool owner_device = false;
  for (const auto& k : owner->device_ed25519()) owner_device |= k == pinned_owner_key;
  if (!owner_device)
    return std::unexpected(not_allowed("the owner's device is not an admin device"));
  // A first state carries exactly one change, created or upgraded, with no target users.
  if (s.changes_size() != 1 || s.changes(0).target_user_ids_size() != 0 ||
      (s.changes(0).kind() != kCreated && s.changes(0).kind() != kUpgraded))
    return std::unexpected(malformed("genesis changes"));
  if (s.revoked_user_ids_size() != 0) return std::unexpected(malformed("genesis revocations"));
  if (s.mode() == kModeChannel && s.csk_ed25519().size() != 32)
    return std::unexpected(not_allowed("a channel needs its signing key"));
  return decoded;
}

// The previous state is taken as given, so it should itself come from verify_genesis or an earlier
// call of this function. The proposer and the device test are handed to authorize untouched.
Result<GroupV2State> verify_inner(const GroupV2State& prev,
                                  const v1::PublicGroupState& public_state,
                                  const Proposer* proposer, const BoundDeviceTest* bound) {
  auto next = decode(public_state);
  if (!next) return next;
  const auto& p = prev.state;
  const auto& n = next->state;
  // A previous version of 7 accepts 8 and nothing else, so states must be applied one by one. The
  // test for the largest version comes before the addition, which would wrap to 0. The genesis
  // owner key must stay the same along the whole chain.
  if (n.group_id() != p.group_id() || n.genesis_owner_ed25519() != p.genesis_owner_ed25519() ||
      p.version() == std::numeric_limits<std::uint64_t>::max() || n.version() != p.version() + 1 ||
      n.previous_hash().size() != 32 || n.previous_hash() != prev.hash)
    return std::unexpected(GroupV2Error{GroupV2Error::Kind::ChainBroken, {}});
  // The key comes from the new state itself, so a good signature shows who signed and not that
  // they were entitled to. That is why authorize has to follow before the state is returned.
  if (!signed_by(n.actor_ed25519(), labels::group_state_label, next->bytes,
                 public_state.signature()))
    return std::unexpected(GroupV2Error{GroupV2Error::Kind::BadSignature, {}});
  ORLIND_TRY(authorize(prev, *next, proposer, bound));
  return next;
}

bool GroupV2State::is_admin_device(std::string_view user_id, std::string_view key) const {
  // Tested first, so a revoked user is refused even if an admin entry still names them.
  if (is_revoked(state.revoked_user_ids(), user_id)) return false;
  const auto* a = admin_entry(state, user_id);
  if (!a) return false;
  for (const auto& k : a->device_ed25519())
    if (k == key) return true;
  return false;
}

const v1::GroupAdmin* GroupV2State::admin_of_key(std::string_view key) const {
  if (key.size() != 32) return nullptr;
  for (const auto& a : state.admins()) {
    // Applies the same rule as admin_entry, so both lookups agree on which entries are in force.
    if (a.since_version() > state.version()) continue;
    for (const auto& k : a.device_ed25519())
      if (k == key) return &a;
  }
  return nullptr;
}

// Version, hash and epoch are taken from this one state and so belong together. The roster head
// comes from the caller, who must pass the one that goes with this state.
v1::GroupStateRef GroupV2State::state_ref(std::string_view roster_head) const {
  v1::GroupStateRef ref;
  ref.set_state_version(state.version());
  ref.set_state_hash(hash);
  ref.set_epoch(state.epoch());
  ref.set_roster_head(std::string(roster_head));
  return ref;
}

}  // namespace orlind::messenger::groups_v2
