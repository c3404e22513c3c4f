/*
 * Decides whether one group state may follow another. `authorize` turns away removed actors and
 * unknown signers, recomputes the change list and compares it with the listed one, then applies
 * the admin or the member rules. The change list also carries duties forward: `owes_rotation` and
 * `owes_csk` read it from the predecessor, so a removal made in one state restricts what the next
 * one may do.
 */
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/records/groups/groups_v2.h"

namespace orlind::messenger::groups_v2 {

namespace {

using Admins = google::protobuf::RepeatedPtrField<v1::GroupAdmin>;

// Gives the first entry of the user, or null. The pointer refers into `admins`, so it holds only
// while that list lives and is not modified.
const v1::GroupAdmin* find_admin(const Admins& admins, std::string_view user_id) {
  for (const auto& a : admins)
    if (a.user_id() == user_id) return &a;
  return nullptr;
}

// Order counts: k1, k2 and k2, k1 are different, so a mere reordering is a device change that only
// the admin itself may make.
bool same_devices(const v1::GroupAdmin& a, const v1::GroupAdmin& b) {
  return std::equal(a.device_ed25519().begin(), a.device_ed25519().end(),
                    b.device_ed25519().begin(), b.device_ed25519().end());
}

bool same_admin(const v1::GroupAdmin& a, const v1::GroupAdmin& b) {
  return a.user_id() == b.user_id() && a.owner() == b.owner() &&
         a.since_version() == b.since_version() && same_devices(a, b);
}

// An absent settings message reads as all false and 0.
bool same_settings(const v1::GroupStateV2& a, const v1::GroupStateV2& b) {
  const auto& x = a.settings();
  const auto& y = b.settings();
  return x.only_admins_can_edit() == y.only_admins_can_edit() && x.sign_posts() == y.sign_posts() &&
         x.comments_on() == y.comments_on() && x.history_for_new() == y.history_for_new() &&
         x.views_on() == y.views_on() && x.slow_mode_s() == y.slow_mode_s() &&
         x.expires_in_s() == y.expires_in_s() && x.retention_days() == y.retention_days();
}

bool same_topic(const v1::GroupTopic& a, const v1::GroupTopic& b) {
  return a.topic_id() == b.topic_id() && a.title() == b.title() &&
         a.icon_emoji() == b.icon_emoji() && a.locked() == b.locked() && a.closed() == b.closed() &&
         a.hidden() == b.hidden();
}

template <class A, class B, class Eq>
bool same_list(const A& a, const B& b, Eq eq) {
  // With both end iterators given, lists of different length compare as unequal and neither is
  // read past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), eq);
}

bool same_strings(const google::protobuf::RepeatedPtrField<std::string>& a,
                  const google::protobuf::RepeatedPtrField<std::string>& b) {
  return same_list(a, b, [](const std::string& x, const std::string& y) { return x == y; });
}

bool same_changes(const std::vector<v1::GroupChangeV2>& derived,
                  const google::protobuf::RepeatedPtrField<v1::GroupChangeV2>& listed) {
  // Compared position by position, so the listed changes and their targets must stand in exactly
  // the order `derive_changes` produces.
  return same_list(derived, listed, [](const v1::GroupChangeV2& a, const v1::GroupChangeV2& b) {
    return a.kind() == b.kind() && same_strings(a.target_user_ids(), b.target_user_ids());
  });
}

v1::GroupChangeV2 change(std::int32_t kind, const std::vector<std::string>& targets = {}) {
  v1::GroupChangeV2 c;
  c.set_kind(kind);
  for (const auto& t : targets) c.add_target_user_ids(t);
  return c;
}

bool has_kind(const v1::GroupStateV2& s, std::int32_t kind) {
  return std::any_of(s.changes().begin(), s.changes().end(),
                     [&](const v1::GroupChangeV2& c) { return c.kind() == kind; });
}

// A change of kind 5 that names a user who is no longer an admin: an admin was removed.
bool removed_an_admin(const v1::GroupStateV2& s) {
  for (const auto& c : s.changes()) {
    if (c.kind() != kAdmins) continue;
    // Targets still in the admin list were added or altered; a target missing from it is the one
    // that was removed.
    for (const auto& t : c.target_user_ids())
      if (!find_admin(s.admins(), t)) return true;
  }
  return false;
}

// A member may change only the name, the description and the photo.
bool only_member_fields_differ(const v1::GroupStateV2& prev, const v1::GroupStateV2& next) {
  // Works on copies: the fields a member may edit and those that describe the step itself are
  // cleared, and what remains must be identical. A field newly added to the state message is
  // therefore closed to members until it is cleared here.
  v1::GroupStateV2 a = prev;
  v1::GroupStateV2 b = next;
  for (auto* s : {&a, &b}) {
    s->clear_name();
    s->clear_description();
    s->clear_avatar_jpeg();
    s->clear_version();
    s->clear_previous_hash();
    s->clear_actor_user_id();
    s->clear_actor_device_id();
    s->clear_actor_ed25519();
    s->clear_changed_at_ms();
    s->clear_changes();
  }
  // Settings compare by value: absent and all-default are the same settings.
  if (!same_settings(a, b)) return false;
  // Needed after the comparison by value, because an absent settings message and a present but
  // empty one serialize to different bytes.
  a.clear_settings();
  b.clear_settings();
  return a.SerializeAsString() == b.SerializeAsString();
}

Result<void> member_rules(const GroupV2State& prev, const GroupV2State& next) {
  const auto& p = prev.state;
  if (p.has_settings() && p.settings().only_admins_can_edit())
    return std::unexpected(not_allowed("only admins edit the group"));
  if (p.mode() == kModeChannel) return std::unexpected(not_allowed("only admins edit a channel"));
  // A member's state cannot change the epoch, so it could never settle the debt; an admin has to
  // rotate before members can edit again.
  if (owes_rotation(p)) return std::unexpected(not_allowed("the epoch must rotate first"));
  if (!only_member_fields_differ(p, next.state))
    return std::unexpected(not_allowed("only admins change that"));
  return {};
}

// Checks ownership, removed admins, kept and new admin entries, and finally epoch and keys.
// `lost_rights` is gathered along the way and used only by the last check. Device keys are tested
// for binding only when `bound` is given.
Result<void> admin_rules(const GroupV2State& prev, const GroupV2State& next,
                         const BoundDeviceTest* bound) {
  const auto& p = prev.state;
  const auto& n = next.state;
  const auto& actor = n.actor_user_id();

  // A handover takes a single state: the old owner signs it, is gone from the admin list in it,
  // and names someone who was an admin before it.
  if (n.owner_user_id() != p.owner_user_id()) {
    if (actor != p.owner_user_id())
      return std::unexpected(not_allowed("only the owner hands ownership on"));
    if (find_admin(n.admins(), p.owner_user_id()))
      return std::unexpected(not_allowed("ownership moves only when the owner leaves"));
    const auto* heir = find_admin(p.admins(), n.owner_user_id());
    // The heir's entry must already be in force: with the predecessor at version 7, a
    // `since_version` of 7 passes and 8 does not.
    if (!heir || heir->since_version() > p.version())
      return std::unexpected(not_allowed("the new owner must already be an admin"));
  }

  bool lost_rights = false;
  for (const auto& a : p.admins()) {
    if (find_admin(n.admins(), a.user_id())) continue;
    lost_rights = true;
    // Any admin may drop its own entry; dropping someone else's takes the owner.
    if (a.user_id() != actor && actor != p.owner_user_id())
      return std::unexpected(not_allowed("only the owner removes another admin"));
  }

  constexpr std::string_view unbound = "an admin device key is not a bound device of that user";
  for (const auto& a : n.admins()) {
    const auto* before = find_admin(p.admins(), a.user_id());
    if (before) {
      if (a.since_version() != before->since_version())
        return std::unexpected(not_allowed("an admin's since_version never changes"));
      if (!same_devices(a, *before) && a.user_id() != actor)
        return std::unexpected(not_allowed("only an admin changes its own devices"));
      if (bound) {
        for (const auto& k : a.device_ed25519()) {
          // Only keys new to this entry are put to the test, so a key accepted earlier stays even
          // if `bound` would no longer confirm it.
          const bool known =
              std::find(before->device_ed25519().begin(), before->device_ed25519().end(), k) !=
              before->device_ed25519().end();
          if (!known && !(*bound)(a.user_id(), k)) return std::unexpected(not_allowed(unbound));
        }
      }
    } else {
      if (a.since_version() != n.version())
        return std::unexpected(not_allowed("a new admin starts at this version"));
      if (bound)
        for (const auto& k : a.device_ed25519())
          if (!(*bound)(a.user_id(), k)) return std::unexpected(not_allowed(unbound));
    }
  }
  // Losing a single device counts like losing an admin, since that device may have held the
  // channel signing key.
  if (!admins_with_removed_devices(p.admins(), n.admins()).empty()) lost_rights = true;

  if (n.epoch() == p.epoch()) {
    // Only the predecessor's debt blocks. If version 5 removes an admin within epoch 3 it can
    // pass, but version 6 must then raise the epoch.
    if (owes_rotation(p)) return std::unexpected(not_allowed("the epoch must rotate first"));
    if (n.epoch_commitment() != p.epoch_commitment())
      return std::unexpected(not_allowed("the commitment changes only with the epoch"));
    // Within an epoch a plain group must carry no signing key, and a channel must repeat the
    // predecessor's key unchanged.
    const bool key_kept =
        n.mode() == kModeGroup ? n.csk_ed25519().empty() : n.csk_ed25519() == p.csk_ed25519();
    if (!key_kept)
      return std::unexpected(not_allowed("the channel signing key changes only with the epoch"));
    if (n.mode() == kModeGroup) return {};
    // A channel may lack a key only while it owes a rotation. A group without a key that becomes a
    // channel in the same epoch passes, as its mode change creates that debt, and the next epoch
    // must bring a 32-byte key.
    if (owes_rotation(n) || n.csk_ed25519().size() == 32) return {};
    return std::unexpected(not_allowed("a channel needs its signing key"));
  }
  // Epochs need not be consecutive: 3 to 5 passes this test, 3 to 2 does not.
  if (n.epoch() < p.epoch()) return std::unexpected(not_allowed("epochs only go up"));
  if (n.epoch_commitment() == p.epoch_commitment())
    return std::unexpected(not_allowed("a new epoch needs a new commitment"));
  if (n.mode() == kModeGroup) return {};
  if (n.csk_ed25519().size() != 32)
    return std::unexpected(not_allowed("a channel needs its signing key"));
  // The key must change if rights are lost in this very state or were lost in the predecessor
  // without a rotation. Other epoch changes may keep it.
  if ((lost_rights || owes_csk(p)) && p.csk_ed25519().size() == 32 &&
      n.csk_ed25519() == p.csk_ed25519())
    return std::unexpected(not_allowed("removing an admin rotates the channel signing key"));
  return {};
}

}  // namespace

// Walks `after`, so an admin removed altogether is not reported here. Going from k1, k2 to k2, k3
// reports the user, because k1 is gone; going to k1, k2, k3 does not.
std::vector<std::string> admins_with_removed_devices(const Admins& before, const Admins& after) {
  std::vector<std::string> out;
  for (const auto& a : after) {
    const auto* b = find_admin(before, a.user_id());
    if (!b || b->device_ed25519().empty()) continue;
    bool lost = a.device_ed25519().empty();
    for (const auto& k : b->device_ed25519())
      lost |= std::find(a.device_ed25519().begin(), a.device_ed25519().end(), k) ==
              a.device_ed25519().end();
    if (lost) out.push_back(a.user_id());
  }
  // Sorted and unique, because these ids become targets in a change list that is compared in
  // order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The order of the steps is part of the rule: a rename with a new epoch must be listed as `kName`,
// then `kEpoch`. Moving a step would make states with the present order fail in `authorize`.
// `kCreated` and `kUpgraded` are not produced here, so a state listing either does not match.
std::vector<v1::GroupChangeV2> derive_changes(const v1::GroupStateV2& prev,
                                              const v1::GroupStateV2& next) {
  std::vector<v1::GroupChangeV2> out;
  if (prev.name() != next.name()) out.push_back(change(kName));
  if (prev.avatar_jpeg() != next.avatar_jpeg()) out.push_back(change(kAvatar));
  if (prev.description() != next.description()) out.push_back(change(kDescription));

  // The set gives the targets in sorted order, each once, whatever the order of the admin lists.
  std::set<std::string> admins_changed;
  for (const auto& a : prev.admins()) {
    const auto* b = find_admin(next.admins(), a.user_id());
    if (!b || !same_admin(a, *b)) admins_changed.insert(a.user_id());
  }
  for (const auto& b : next.admins())
    if (!find_admin(prev.admins(), b.user_id())) admins_changed.insert(b.user_id());
  if (!admins_changed.empty())
    out.push_back(change(kAdmins, {admins_changed.begin(), admins_changed.end()}));

  // The reaction palette has no kind of its own and is reported as a settings change.
  if (!same_settings(prev, next) || !same_strings(prev.reaction_palette(), next.reaction_palette()))
    out.push_back(change(kSettings));
  if (prev.invite_id() != next.invite_id() || prev.invite_open() != next.invite_open())
    out.push_back(change(kInvite));
  if (prev.mode() != next.mode()) out.push_back(change(kMode));
  if (!same_list(prev.topics(), next.topics(), same_topic) || prev.topics_on() != next.topics_on())
    out.push_back(change(kTopics));
  if (prev.epoch() != next.epoch()) out.push_back(change(kEpoch));
  if (auto lost = admins_with_removed_devices(prev.admins(), next.admins()); !lost.empty())
    out.push_back(change(kAdminDevicesRemoved, lost));
  return out;
}

bool owes_rotation(const v1::GroupStateV2& state) {
  // A state that raises the epoch settles its own debt, so removing an admin and rotating in one
  // step leaves nothing owed.
  if (has_kind(state, kEpoch)) return false;
  return has_kind(state, kMode) || removed_an_admin(state) || has_kind(state, kAdminDevicesRemoved);
}

// Narrower than `owes_rotation`: a mode change takes no rights from anyone, so it does not call
// for replacing an existing signing key.
bool owes_csk(const v1::GroupStateV2& state) {
  if (has_kind(state, kEpoch)) return false;
  return removed_an_admin(state) || has_kind(state, kAdminDevicesRemoved);
}

Result<void> authorize(const GroupV2State& prev, const GroupV2State& next, const Proposer* proposer,
                       const BoundDeviceTest* bound) {
  const auto& p = prev.state;
  const auto& n = next.state;
  for (const auto& r : p.revoked_user_ids())
    if (r == n.actor_user_id()) return std::unexpected(not_allowed("the actor was removed"));
  const bool admin = prev.is_admin_device(n.actor_user_id(), n.actor_ed25519());
  if (!admin) {
    // A signer that is not an admin device passes only as the local proposer itself; without a
    // proposer, it is refused. The length test keeps two empty keys from counting as a match.
    const bool is_proposer = proposer && proposer->user_id == n.actor_user_id() &&
                             proposer->ed25519.size() == 32 &&
                             proposer->ed25519 == n.actor_ed25519();
    if (!is_proposer) return std::unexpected(not_allowed("the signer is not an admin device"));
  }
  // Must run before the rules: `admin_rules` asks `owes_rotation` about the new state, which reads
  // the listed changes and not the actual difference.
  if (!same_changes(derive_changes(p, n), n.changes()))
    return std::unexpected(malformed("the change list does not match the change"));
  return admin ? admin_rules(prev, next, bound) : member_rules(prev, next);
}

}  // namespace orlind::messenger::groups_v2
