/*
 * Keeps a roster as a log of signed deltas that name their parents by hash, and folds them into a
 * list of entries. A delta is checked against the state it names and the current one, then either
 * waits in pending for missing parents or is inserted at once, releasing those that waited for it.
 * The fold order is height, then hash, so the same set of deltas gives the same roster whatever
 * order they arrive in. The head is computed last, from the deltas that no held delta names as a
 * parent.
 */
#include "messenger/pipelines/groups/roster.h"

#include <algorithm>
#include <numeric>

#include "crypto/hash.h"
#include "labels/labels.h"
#include "proto/codec.h"
#include "util/expected.h"

namespace orlind::messenger::groups_v2 {

namespace {

constexpr std::size_t kMaxUserIdBytes = 128;

GroupV2Error refused(std::string_view rule) {
  return {GroupV2Error::Kind::RosterRefused, rule};
}
// Unlike a refusal, this says the delta has been kept and waits for its parents.
GroupV2Error held() {
  return {GroupV2Error::Kind::RosterHeld, {}};
}

std::string sha256_of(std::string_view bytes) {
  const auto d = crypto::sha256(crypto::bytes_of(bytes));
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// Being revoked outweighs the admin list: a user found in both does not count as an admin.
bool is_admin_in(const v1::GroupStateV2& s, std::string_view user_id) {
  return !is_revoked(s.revoked_user_ids(), user_id) && admin_entry(s, user_id) != nullptr;
}

// Gives the user's index, or entries.size() when there is none. The map is only a cache of
// positions and is rebuilt when its size differs from the list or the slot it points to belongs to
// someone else.
std::size_t find_user(std::vector<RosterEntry>& entries, ByUser& by_user, const std::string& user) {
  auto position = [&]() -> std::size_t {
    auto it = by_user.find(user);
    return it == by_user.end() ? entries.size() : it->second;
  };
  std::size_t at = position();
  // The range test stands before the access to entries[at], since an outdated map may point past
  // the end.
  const bool stale = by_user.size() != entries.size() ||
                     (at != entries.size() && (at > entries.size() || entries[at].user_id != user));
  if (stale) {
    by_user.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) by_user[entries[i].user_id] = i;
    at = position();
  }
  return at;
}

// The named state's admin device key that signed the delta, when one did.
const std::string* signer_in(const v1::GroupStateV2& n, const v1::GroupRosterDeltaBody& body,
                             const v1::GroupRosterDelta& delta) {
  const auto* a = admin_entry(n, body.actor_user_id());
  if (!a || is_revoked(n.revoked_user_ids(), body.actor_user_id())) return nullptr;
  // The pointer handed back is to a key inside n, so it can be used only while that state lives.
  for (const auto& k : a->device_ed25519())
    if (signed_by(k, labels::group_roster_label, delta.signed_delta(), delta.signature()))
      return &k;
  return nullptr;
}

// Version and hash must both match, as two different states can carry the same version number. The
// size test keeps two empty hashes from passing as equal.
bool names(const GroupV2State& named, const v1::GroupRosterDeltaBody& body) {
  return body.has_state_ref() && body.state_ref().state_version() == named.state.version() &&
         body.state_ref().state_hash().size() == 32 && body.state_ref().state_hash() == named.hash;
}

}  // namespace

// Tells whether an admin of the named state signed this delta for that very state. The rules for
// the operation itself are left to apply_checked.
bool Roster::signed_for(const GroupV2State& named, const v1::GroupRosterDelta& delta) {
  auto body = proto::decode<v1::GroupRosterDeltaBody>(delta.signed_delta());
  return body && body->group_id() == named.state.group_id() && names(named, *body) &&
         signer_in(named.state, *body, delta) != nullptr;
}

// Asks only whether an admin device of the held state signed the delta, without requiring its
// state reference to name that state. The user and key are returned as copies.
std::optional<std::pair<std::string, std::string>> Roster::admin_signer(
    const GroupV2State& held, const v1::GroupRosterDelta& delta) {
  auto body = proto::decode<v1::GroupRosterDeltaBody>(delta.signed_delta());
  if (!body || body->group_id() != held.state.group_id()) return std::nullopt;
  const std::string* key = signer_in(held.state, *body, delta);
  if (!key) return std::nullopt;
  return std::pair(body->actor_user_id(), *key);
}

// Applies one delta to the list and keeps by_user in step with it. It checks no rules, and an
// operation on an absent user does nothing, except that add and revoke create an entry.
void fold(std::vector<RosterEntry>& entries, ByUser& by_user, const v1::GroupRosterDeltaBody& b) {
  const std::size_t at = find_user(entries, by_user, b.user_id());
  const bool present = at < entries.size();
  switch (b.op()) {
    case kRosterAdd: {
      // An add replaces the whole entry, so it also clears a revoked flag left by an earlier
      // delta.
      RosterEntry e{b.user_id(), b.visibility(), b.admin(), false};
      if (present) {
        entries[at] = std::move(e);
      } else {
        by_user[b.user_id()] = entries.size();
        entries.push_back(std::move(e));
      }
      break;
    }
    case kRosterRemove:
      if (present) {
        by_user.erase(b.user_id());
        // Fills the gap with the last entry instead of shifting the rest: removing A from A, B, C
        // leaves C, B and sets C's index to 0. The list therefore has no lasting order.
        if (at + 1 != entries.size()) {
          entries[at] = std::move(entries.back());
          by_user[entries[at].user_id] = at;
        }
        entries.pop_back();
      }
      break;
    case kRosterSetAdmin:
      if (present) entries[at].admin = b.admin();
      break;
    case kRosterSetVisibility:
      if (present) entries[at].visibility = b.visibility();
      break;
    case kRosterRevoke:
      if (present) {
        // The entry stays in the list with its visibility, but loses the admin flag and is marked
        // revoked.
        entries[at] = {b.user_id(), entries[at].visibility, false, true};
      } else {
        by_user[b.user_id()] = entries.size();
        entries.push_back({b.user_id(), kHidden, false, true});
      }
      break;
    default:
      break;
  }
}

// The digest depends on the order of the hashes, so the same set has to be passed in the same
// order to give the same head.
std::string merge_hash(const std::vector<std::string>& hashes) {
  crypto::Sha256 h;
  h.update(crypto::bytes_of(labels::group_roster_merge_label));
  for (const auto& x : hashes) h.update(crypto::bytes_of(x));
  const auto d = h.finish();
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// Records a delta and returns true when it sorts after those already held, which lets the caller
// fold it on top without starting over. Parents must be inserted before their children, or the
// height and the tips come out wrong.
bool Roster::insert(std::string hash, v1::GroupRosterDeltaBody body, v1::GroupRosterDelta delta) {
  std::vector<std::string> parents;
  if (auto p = parse_parents(body.parent_hashes())) parents = std::move(*p);
  std::uint64_t height = 1;
  // A delta stands one above its highest parent: parents at heights 3 and 5 give 6, and a delta
  // without parents gets 1.
  for (const auto& p : parents)
    if (auto it = by_hash.find(p); it != by_hash.end())
      height = std::max(height, items[it->second].height + 1);
  // This comparison must agree with the sort in refold, or folding on top would give another
  // roster than a full fold.
  std::pair<std::uint64_t, std::string> key{height, hash};
  const bool after_all = !top || key > *top;
  // A parent stops being a tip once a child names it, and the new delta becomes one.
  for (const auto& p : parents) tip_set.erase(p);
  tip_set.insert(hash);
  if (after_all) top = key;
  by_hash[hash] = items.size();
  items.push_back({std::move(body), std::move(delta), std::move(hash), height});
  return after_all;
}

// Rebuilds the entries from nothing in height and hash order. Indexes are sorted rather than
// items, because by_hash refers to items by position.
void Roster::refold() {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (items[a].height != items[b].height) return items[a].height < items[b].height;
    return items[a].hash < items[b].hash;
  });
  entries.clear();
  by_user.clear();
  for (std::size_t i : order) fold(entries, by_user, items[i].body);
}

// One tip is the head itself; several are combined into one hash, so two replicas with the same
// tips can agree on a head before a later delta joins the branches.
void Roster::recompute_head() {
  if (tip_set.empty()) {
    head.clear();
  } else if (tip_set.size() == 1) {
    head = *tip_set.begin();
  } else {
    head = merge_hash(tips());
  }
}

std::vector<RosterEntry> Roster::visible(const std::vector<RosterEntry>& entries) {
  std::vector<RosterEntry> out;
  for (const auto& e : entries)
    if (e.visibility == kVisible && !e.revoked) out.push_back(e);
  // Sorted by user id because removals in fold shuffle the entries.
  std::stable_sort(out.begin(), out.end(), [](const RosterEntry& a, const RosterEntry& b) {
    return a.user_id < b.user_id;
  });
  return out;
}

// The pointer is into the given list and does not survive a change to it.
const RosterEntry* Roster::entry(const std::vector<RosterEntry>& entries,
                                 std::string_view user_id) {
  for (const auto& e : entries)
    if (e.user_id == user_id) return &e;
  return nullptr;
}

Result<std::vector<std::string>> parse_parents(
    const google::protobuf::RepeatedPtrField<std::string>& parents) {
  if (static_cast<std::size_t>(parents.size()) > kMaxRosterParents)
    return std::unexpected(malformed("roster parents"));
  std::vector<std::string> out;
  out.reserve(parents.size());
  for (const auto& p : parents) {
    // Requires strictly rising order, which rules out duplicates and leaves one spelling for a set
    // of parents: a, b passes while b, a and a, a are refused. An empty list is valid.
    if (p.size() != 32 || (!out.empty() && !(out.back() < p)))
      return std::unexpected(malformed("roster parents"));
    out.push_back(p);
  }
  return out;
}

Result<void> check_op(const GroupV2State& named, std::int32_t log,
                      const v1::GroupRosterDeltaBody& b) {
  const auto& s = named.state;
  if (b.user_id().empty() || b.user_id().size() > kMaxUserIdBytes)
    return std::unexpected(malformed("roster user"));
  if (b.op() < 0 || b.op() >= 6) return std::unexpected(malformed("roster op"));
  if (b.visibility() < 0 || b.visibility() >= 3)
    return std::unexpected(malformed("roster visibility"));
  // Admin status comes from the state the delta names, not from the roster, so the public state
  // has to change before the roster can follow.
  const bool admin = is_admin_in(s, b.user_id());

  // Admins are visible in either log. Other users must be visible in the member log, and must not
  // be visible in the admin log while the named state is a channel; in a group the admin log takes
  // them with either setting.
  auto visibility_rules = [&]() -> Result<void> {
    if (admin && b.visibility() != kVisible) return std::unexpected(refused("admins are visible"));
    if (!admin && log == static_cast<std::int32_t>(RosterLog::Member) && b.visibility() != kVisible)
      return std::unexpected(refused("the member log holds visible entries only"));
    if (!admin && log == static_cast<std::int32_t>(RosterLog::Admin) &&
        b.visibility() == kVisible && s.mode() == kModeChannel)
      return std::unexpected(refused("channel members are hidden"));
    return {};
  };

  switch (b.op()) {
    case kRosterRemove:
    case kRosterRevoke:
      // Tested before the admin rule so that the owner, who may be an admin too, gets the more
      // exact reason.
      if (b.user_id() == s.owner_user_id())
        return std::unexpected(refused("nobody removes the owner"));
      if (admin) return std::unexpected(refused("an admin leaves the admin list first"));
      return {};
    case kRosterSetAdmin:
      if (b.admin() != admin)
        return std::unexpected(refused("the admin flag follows the public state"));
      return {};
    case kRosterAdd:
      if (b.admin() != admin)
        return std::unexpected(refused("the admin flag follows the public state"));
      // Since an add clears the revoked flag in fold, the public state must take the user off its
      // revoked list first.
      if (is_revoked(s.revoked_user_ids(), b.user_id()))
        return std::unexpected(refused("a revoked user is taken off the list first"));
      return visibility_rules();
    case kRosterSetVisibility:
      return visibility_rules();
    default:
      return std::unexpected(malformed("roster op"));
  }
}

// Fills in the group, parents, state reference and actor, replacing what the body held there; the
// log, operation and user are the caller's to set. The parents are copied in the order given, so
// they must already be sorted as parse_parents demands.
v1::GroupRosterDelta build_delta(const GroupV2State& current,
                                 const std::vector<std::string>& parents,
                                 std::string_view roster_head, v1::GroupRosterDeltaBody body,
                                 const Proposer& proposer) {
  body.set_group_id(current.state.group_id());
  body.clear_parent_hashes();
  for (const auto& p : parents) body.add_parent_hashes(p);
  *body.mutable_state_ref() = current.state_ref(roster_head);
  body.set_actor_user_id(proposer.user_id);
  body.set_actor_device_id(proposer.device_id);
  body.set_at_ms(proposer.now_ms);
  v1::GroupRosterDelta out;
  out.set_signed_delta(proto::encode(body));
  out.set_signature(sign_with(proposer.sign, labels::group_roster_label, out.signed_delta()));
  return out;
}

Result<void> Roster::apply_members_checked(const GroupV2State& named, const GroupV2State& current,
                                           const v1::GroupRosterDelta& delta,
                                           const std::vector<RosterEntry>& admin_entries) {
  auto body = proto::decode<v1::GroupRosterDeltaBody>(delta.signed_delta());
  if (!body) return std::unexpected(malformed("roster delta"));
  if (body->log() == static_cast<std::int32_t>(RosterLog::Member) &&
      (body->op() == kRosterAdd || body->op() == kRosterSetVisibility)) {
    // A user with no entry in the given admin entries passes; only an entry with another
    // visibility blocks the change.
    if (const auto* e = entry(admin_entries, body->user_id()); e && e->visibility != kVisible)
      return std::unexpected(refused("the member has not agreed to be shown"));
  }
  return apply_checked(named, current, delta);
}

// Success means the delta is in the log, whether new or already known. A held error means it is
// stored and waiting, and the other errors mean it was not taken.
Result<void> Roster::apply_checked(const GroupV2State& named, const GroupV2State& current,
                                   const v1::GroupRosterDelta& delta) {
  auto decoded = proto::decode<v1::GroupRosterDeltaBody>(delta.signed_delta());
  if (!decoded) return std::unexpected(malformed("roster delta"));
  auto& body = *decoded;
  // The hash of the signed bytes identifies a delta, so the same body under another signature
  // counts as the same one and ends here, before the checks.
  std::string hash = sha256_of(delta.signed_delta());
  if (by_hash.contains(hash)) return {};
  if (pending.contains(hash)) return std::unexpected(held());

  const auto& n = named.state;
  if (body.group_id() != n.group_id() || current.state.group_id() != n.group_id())
    return std::unexpected(refused("another group"));
  if (current.state.version() < n.version())
    return std::unexpected(refused("the named state is newer than the current one"));
  if (body.log() != 0 && body.log() != 1) return std::unexpected(malformed("roster log"));
  if (log != RosterLog::Unbound && static_cast<std::int32_t>(log) != body.log())
    return std::unexpected(refused("a delta of the other log"));
  if (!body.has_state_ref()) return std::unexpected(refused("no state reference"));
  if (!names(named, body)) return std::unexpected(refused("the named state is not the given one"));
  // Both states are tested: a delta made while the group was still a group is also refused if it
  // arrives after the switch to a channel.
  if (body.log() == static_cast<std::int32_t>(RosterLog::Member)) {
    if (n.mode() == kModeChannel)
      return std::unexpected(refused("the member log never names a channel-mode state"));
    if (current.state.mode() == kModeChannel)
      return std::unexpected(refused("the member log is closed while the group is a channel"));
  }

  const std::string* signer_key = signer_in(n, body, delta);
  if (!signer_key) return std::unexpected(refused("not signed by an admin device"));
  // Signing under the named state is not enough; the same key must also belong to that admin in
  // the current state, so one removed in between can no longer add deltas that name older states.
  if (!current.is_admin_device(body.actor_user_id(), *signer_key))
    return std::unexpected(refused("the signer is no longer an admin"));
  if (auto ok = check_op(named, body.log(), body); !ok) return ok;
  auto parents = parse_parents(body.parent_hashes());
  ORLIND_TRY(parents);

  // The first delta to get this far binds an unbound roster to its log, after which the check
  // above turns away the other one.
  log = static_cast<RosterLog>(body.log());
  std::vector<std::string> missing;
  for (const auto& p : *parents)
    if (!by_hash.contains(p)) missing.push_back(p);
  if (missing.empty()) {
    apply_ready(std::move(hash), std::move(body), delta);
    return {};
  }
  // The limit applies only to deltas with missing parents; a complete one is taken however many
  // are waiting.
  if (pending.size() >= kMaxPendingDeltas)
    return std::unexpected(refused("too many deltas waiting for earlier ones"));
  // Filed under the missing parents alone, since a parent already held will not be inserted again
  // to wake it.
  for (const auto& p : missing) waiting[p].insert(hash);
  // apply_ready does not repeat the checks when it releases a delta, so nothing may enter pending
  // without having passed them.
  pending.emplace(hash, PendingItem{std::move(*parents), std::move(body), delta});
  return std::unexpected(held());
}

void Roster::apply_ready(std::string hash, v1::GroupRosterDeltaBody body,
                         v1::GroupRosterDelta delta) {
  struct Work {
    std::string hash;
    v1::GroupRosterDeltaBody body;
    v1::GroupRosterDelta delta;
  };
  // A stack in place of recursion keeps a long chain of waiting deltas from using up the call
  // stack.
  std::vector<Work> stack;
  stack.push_back({std::move(hash), std::move(body), std::move(delta)});
  bool must_refold = false;
  while (!stack.empty()) {
    Work w = std::move(stack.back());
    stack.pop_back();
    const std::string h = w.hash;
    // insert stands first so that it runs even once a refold is due. After one delta lands before
    // the top, folding the rest one by one would be wasted, as refold starts over.
    if (insert(h, w.body, std::move(w.delta)) && !must_refold) {
      fold(entries, by_user, w.body);
    } else {
      must_refold = true;
    }
    // Taking the set out of the map clears the record for this parent and leaves the loop with a
    // set of its own.
    auto children = waiting.extract(h);
    if (children.empty()) continue;
    for (const auto& child : children.mapped()) {
      auto it = pending.find(child);
      if (it == pending.end()) continue;
      // A child of A and B stays pending when A arrives and is released when B does.
      const bool ready = std::all_of(it->second.parents.begin(), it->second.parents.end(),
                                     [&](const std::string& p) { return by_hash.contains(p); });
      if (!ready) continue;
      stack.push_back({child, std::move(it->second.body), std::move(it->second.delta)});
      pending.erase(it);
    }
  }
  // A single refold after the loop covers the whole batch, and the head waits until the tips are
  // final.
  if (must_refold) refold();
  recompute_head();
}

}  // namespace orlind::messenger::groups_v2
