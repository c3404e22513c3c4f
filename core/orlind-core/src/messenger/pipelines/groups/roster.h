// The admin and member rosters of a v2 group: the fold of a graph of signed roster deltas.
// Every device holding the same deltas folds them to the same entries and head, whatever
// order they arrived in. A roster is a plain value of its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "messenger/records/groups/groups_v2.h"

namespace orlind::v1 {
class GroupRosterDelta;
class GroupRosterDeltaBody;
}  // namespace orlind::v1

namespace orlind::messenger::groups_v2 {

enum class RosterLog : std::int32_t { Admin = 0, Member = 1, Unbound = 2 };

enum RosterOp : std::int32_t {
  kRosterAdd = 1,
  kRosterRemove = 2,
  kRosterSetAdmin = 3,
  kRosterSetVisibility = 4,
  kRosterRevoke = 5,
};

enum Visibility : std::int32_t {
  kVisible = 0,
  kHidden = 1,
  kAwaitingConsent = 2,
};

inline constexpr std::size_t kMaxRosterParents = 256;
inline constexpr std::size_t kMaxPendingDeltas = 4096;

struct RosterEntry {
  std::string user_id;
  std::int32_t visibility = kVisible;
  bool admin = false;
  bool revoked = false;
  friend bool operator==(const RosterEntry&, const RosterEntry&) = default;
};

struct RosterItem {
  v1::GroupRosterDeltaBody body;
  v1::GroupRosterDelta delta;
  std::string hash;  // SHA-256 of signed_delta
  std::uint64_t height = 1;
};

struct PendingItem {
  std::vector<std::string> parents;
  v1::GroupRosterDeltaBody body;
  v1::GroupRosterDelta delta;
};

using ByUser = std::unordered_map<std::string, std::size_t>;

struct Roster {
  RosterLog log = RosterLog::Unbound;
  std::vector<RosterItem> items;
  std::map<std::string, std::size_t> by_hash;
  std::set<std::string> tip_set;
  std::optional<std::pair<std::uint64_t, std::string>> top;
  std::string head;
  std::vector<RosterEntry> entries;
  ByUser by_user;
  std::map<std::string, PendingItem> pending;
  std::map<std::string, std::set<std::string>> waiting;

  Roster() = default;
  explicit Roster(RosterLog l) : log(l) {}

  // Adds a delta whose parents are all present; true when it folds after every item already
  // present, so that folding it alone keeps the entries equal to the full fold.
  bool insert(std::string hash, v1::GroupRosterDeltaBody body, v1::GroupRosterDelta delta);
  void refold();
  std::vector<std::string> tips() const { return {tip_set.begin(), tip_set.end()}; }

  // Applies, parks (RosterHeld) or refuses a delta of the admin log; a refusal changes nothing.
  Result<void> apply_checked(const GroupV2State& named, const GroupV2State& current,
                             const v1::GroupRosterDelta& delta);
  // The member log: also refuses to show a user whose admin-log entry is not visible.
  Result<void> apply_members_checked(const GroupV2State& named, const GroupV2State& current,
                                     const v1::GroupRosterDelta& delta,
                                     const std::vector<RosterEntry>& admin_entries);

  // Whether the delta names `named` (its group, version and hash) and one of that state's
  // admin devices signed it: what no later state or delta can change.
  static bool signed_for(const GroupV2State& named, const v1::GroupRosterDelta& delta);
  // The admin (user id, device key) who signed the delta with a device key `held` gives that
  // admin, for the same group, whatever state the delta names; none otherwise.
  static std::optional<std::pair<std::string, std::string>> admin_signer(
      const GroupV2State& held, const v1::GroupRosterDelta& delta);

  // The visible, unrevoked entries sorted by user id as bytes.
  static std::vector<RosterEntry> visible(const std::vector<RosterEntry>& entries);
  static const RosterEntry* entry(const std::vector<RosterEntry>& entries,
                                  std::string_view user_id);

 private:
  void apply_ready(std::string hash, v1::GroupRosterDeltaBody body, v1::GroupRosterDelta delta);
  void recompute_head();
};

void fold(std::vector<RosterEntry>& entries, ByUser& by_user, const v1::GroupRosterDeltaBody& body);
std::string merge_hash(const std::vector<std::string>& hashes);

v1::GroupRosterDelta build_delta(const GroupV2State& current,
                                 const std::vector<std::string>& parents,
                                 std::string_view roster_head, v1::GroupRosterDeltaBody body,
                                 const Proposer& proposer);
Result<void> check_op(const GroupV2State& named, std::int32_t log,
                      const v1::GroupRosterDeltaBody& body);
Result<std::vector<std::string>> parse_parents(
    const google::protobuf::RepeatedPtrField<std::string>& parents);

}  // namespace orlind::messenger::groups_v2
