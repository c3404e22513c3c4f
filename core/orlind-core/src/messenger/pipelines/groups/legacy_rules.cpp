/*
 * Decides what to do with a group state that arrives, without writing anything. judge compares it
 * with the kept state by version and then relies on authorize, for a state with a known
 * predecessor, or authorize_fresh, for one without; both begin with validate, which looks at the
 * state alone. These three return a refusal text or nothing, so a true result means refused, and
 * judge turns it into a Verdict. States of equal version are ordered by tie_key.
 */
#include "messenger/pipelines/groups/legacy_rules.h"

#include <unordered_set>
#include <vector>

#include "crypto/hash.h"
#include "proto/text.h"

namespace orlind::messenger::groups {

namespace {

// User and invite ids and avatars are measured in bytes, name and description in characters. Timer
// limits are in seconds, from 5 seconds to 365 days.
constexpr std::size_t kMaxMembers = 100;
constexpr std::size_t kMaxUserId = 128;
constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMaxDescription = 512;
constexpr std::size_t kMinAvatar = 4;
constexpr std::size_t kMaxAvatar = 49152;
constexpr std::size_t kMaxInviteId = 64;
constexpr std::uint32_t kMinTimer = 5;
constexpr std::uint32_t kMaxTimer = 31536000;

using Members = google::protobuf::RepeatedPtrField<v1::GroupMember>;

// The pointer leads into `members`, so it holds only while that list is unchanged; null means not
// listed.
const v1::GroupMember* first_entry(const Members& members, std::string_view user_id) {
  for (const auto& m : members)
    if (m.user_id() == user_id) return &m;
  return nullptr;
}

// Any role value other than 1 and 2 is treated as a plain member, here and in rank_of.
bool is_admin_role(std::int32_t role) { return role == 1 || role == 2; }

// Owner 2, admin 1, member 0.
int rank_of(std::int32_t role) { return role == 2 ? 2 : role == 1 ? 1 : 0; }

}  // namespace

Refusal validate(const v1::GroupState& s) {
  if (s.group_id().size() != 16 || s.version() == 0) return "group id or version";
  if (static_cast<std::size_t>(s.members_size()) > kMaxMembers) return "too many members";
  std::unordered_set<std::string_view> seen;
  int owners = 0;
  for (const auto& m : s.members()) {
    if (m.user_id().empty() || m.user_id().size() > kMaxUserId ||
        !seen.insert(m.user_id()).second)
      return "member list";
    if (m.role() == 2) ++owners;
  }
  // An empty member list is accepted and must then have no owner; otherwise one owner is required,
  // neither zero nor two.
  if (owners != (s.members().empty() ? 0 : 1)) return "exactly one owner";
  if (proto::text::is_blank(s.name()) || proto::text::count_chars(s.name()) > kMaxName ||
      proto::text::count_chars(s.description()) > kMaxDescription)
    return "name or description";
  const std::string& jpeg = s.avatar_jpeg();
  // No avatar is fine. The size test must stay ahead of the byte tests, which index the first
  // three bytes and look for the JPEG start FF D8 FF.
  if (!jpeg.empty() &&
      (jpeg.size() < kMinAvatar || jpeg.size() > kMaxAvatar ||
       static_cast<std::uint8_t>(jpeg[0]) != 0xFF || static_cast<std::uint8_t>(jpeg[1]) != 0xD8 ||
       static_cast<std::uint8_t>(jpeg[2]) != 0xFF))
    return "avatar";
  // Key and owner are examined only when an invite id is set.
  if (!s.invite_id().empty() &&
      (s.invite_key().size() != 32 || s.invite_id().size() > kMaxInviteId ||
       s.invite_owner_user_id().empty()))
    return "invite";
  if (s.actor_user_id().empty() || s.actor_ed25519().size() != 32) return "actor";
  if (s.expires_in_s() != 0 && (s.expires_in_s() < kMinTimer || s.expires_in_s() > kMaxTimer))
    return "timer";
  return std::nullopt;
}

Refusal authorize(const v1::GroupState& old, const v1::GroupState& s) {
  if (auto bad = validate(s)) return bad;
  if (s.group_id() != old.group_id() || old.version() >= s.version())
    return "not a later version of this group";
  // The actor's rights come from the old state, so a state cannot give its own signer the role it
  // needs.
  const v1::GroupMember* actor = first_entry(old.members(), s.actor_user_id());
  if (!actor) return "the actor is not a member";
  const std::int32_t actor_role = actor->role();
  const bool admin = is_admin_role(actor_role);

  std::unordered_set<std::string_view> old_ids, new_ids;
  for (const auto& m : old.members()) old_ids.insert(m.user_id());
  for (const auto& m : s.members()) new_ids.insert(m.user_id());
  std::vector<const v1::GroupMember*> added;
  for (const auto& m : s.members())
    if (!old_ids.contains(m.user_id())) added.push_back(&m);
  std::vector<const v1::GroupMember*> removed;
  for (const auto& m : old.members())
    if (!new_ids.contains(m.user_id())) removed.push_back(&m);
  // Leaving means that the actor is the one member gone. If the actor disappears together with
  // others, the removal rules below refuse it, even for an admin.
  const bool leave = removed.size() == 1 && removed[0]->user_id() == s.actor_user_id();

  if (!added.empty() && (!admin || leave)) return "only admins add members";
  for (const auto* m : added)
    if (is_admin_role(m->role())) return "new members join as members";
  if (!removed.empty() && !leave) {
    if (!admin) return "only admins remove others";
    for (const auto* m : removed)
      if (m->user_id() == s.actor_user_id()) return "only admins remove others";
    // The lookup cannot return null, since `removed` was collected from this same list.
    for (const auto* m : removed)
      if (first_entry(old.members(), m->user_id())->role() == 2) return "nobody removes the owner";
  }
  for (const auto& m : s.members()) {
    const v1::GroupMember* before = first_entry(old.members(), m.user_id());
    if (!before) continue;
    if (m.role() == 2) {
      // An owner who leaves may hand over to someone already in the group: A leaves and B goes
      // from member to owner. A newcomer cannot receive it, as added admins and owners were
      // refused above.
      if (before->role() == 2 || (actor_role == 2 && leave)) continue;
      return "ownership moves only when the owner leaves";
    }
    // Role 2 was dealt with above, so only ranks 1 and 0 remain.
    const int now_rank = m.role() == 1 ? 1 : 0;
    const int was_rank = rank_of(before->role());
    if (now_rank == was_rank) continue;
    // A leaving actor may change no other role: if owner A leaves and makes B owner, also raising
    // C to admin is refused.
    if (was_rank != 2 && admin && !leave) continue;
    return was_rank == 2 ? "the owner stays owner" : "only admins change roles";
  }
  const bool profile_changed = s.name() != old.name() || s.description() != old.description() ||
                               s.avatar_jpeg() != old.avatar_jpeg();
  // The old setting decides, so a plain member may edit profile and timer only if the group was
  // already open to it. Changing the setting itself takes an admin, as checked next.
  if ((profile_changed || s.expires_in_s() != old.expires_in_s()) && !admin &&
      old.only_admins_can_edit())
    return "only admins edit the group";
  if ((s.only_admins_can_edit() != old.only_admins_can_edit() || s.invite_id() != old.invite_id() ||
       s.invite_key() != old.invite_key() ||
       s.invite_owner_user_id() != old.invite_owner_user_id()) &&
      !admin)
    return "only admins change settings and the link";
  return std::nullopt;
}

Refusal authorize_fresh(const v1::GroupState& s, std::string_view me) {
  if (auto bad = validate(s)) return bad;
  if (!first_entry(s.members(), me)) return "not for me";
  // There is no earlier state to consult, so the actor's role is taken from `s` itself, and plain
  // members are refused.
  const v1::GroupMember* actor = first_entry(s.members(), s.actor_user_id());
  if (!actor || !is_admin_role(actor->role())) return "the actor is not an admin";
  return std::nullopt;
}

TieKey tie_key(const v1::GroupState& s, std::string_view bytes) {
  // The digest settles ties between two states from the same user and device. The key depends on
  // the state's content alone, so devices pick the same winner in whatever order the states
  // arrive.
  const auto digest = crypto::sha256(
      crypto::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return {s.actor_user_id(), s.actor_device_id(), digest};
}

Verdict judge(const Group* current, std::string_view me, const v1::GroupState& s,
              std::string_view bytes) {
  auto fresh = [&] { return authorize_fresh(s, me) ? Verdict::Ignore : Verdict::Advance; };
  if (!current || current->record.joining) return fresh();
  const v1::GroupState& cur = current->state;
  // The kept state no longer lists this user, so its successor is judged as fresh, and one of the
  // same or a lower version cannot bring the user back.
  if (!first_entry(cur.members(), me)) return s.version() > cur.version() ? fresh() : Verdict::Ignore;
  if (s.version() > cur.version()) {
    if (!authorize(cur, s)) return Verdict::Advance;
    // With version 5 kept, a refused 7 is held, because the absent 6 might have given its actor
    // the right; a refused 6 has no gap to explain it and is ignored.
    return s.version() - cur.version() > 1 ? Verdict::Hold : Verdict::Ignore;
  }
  if (s.version() < cur.version()) return Verdict::Ignore;
  const auto& stored = current->record.state;
  const std::string_view stored_bytes(reinterpret_cast<const char*>(stored.data()), stored.size());
  if (bytes == stored_bytes) return Verdict::Ignore;
  // std::string compares as unsigned bytes, a proper prefix first.
  if (!(tie_key(s, bytes) < tie_key(cur, stored_bytes))) return Verdict::Ignore;
  // The rival is checked against the state before the current one. Checking it against `cur` would
  // fail, since authorize demands a higher version. Without a base that parses, the fresh rules
  // decide.
  if (current->record.base) {
    v1::GroupState base;
    const auto& b = *current->record.base;
    if (base.ParseFromArray(b.data(), static_cast<int>(b.size())))
      return authorize(base, s) ? Verdict::Ignore : Verdict::Replace;
  }
  return fresh() == Verdict::Advance ? Verdict::Replace : Verdict::Ignore;
}

}  // namespace orlind::messenger::groups
