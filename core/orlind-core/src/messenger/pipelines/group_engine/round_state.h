// The engine's group state: what the group rounds share on the engine thread (due chats,
// flags, deadlines, the verified-chain and roster caches) and two small helpers used beside
// the rounds. Touched on the engine thread only, so nothing here takes a lock; the store is
// reached through the shared state's lock, held only around store work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crypto/megolm/sender_session.h"
#include "messenger/base/engine_error.h"
#include "messenger/pipelines/groups/roster.h"
#include "messenger/records/groups/groups_v2.h"
#include "util/clock.h"

namespace orlind::v1 {
class AccountGroupKey;
class GroupRosterDelta;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

using groups_v2::GroupV2State;
using groups_v2::Roster;

struct RosterCache {
  Roster admins{groups_v2::RosterLog::Admin};
  Roster members{groups_v2::RosterLog::Member};
  std::uint64_t version = 0;     // the chain tip's version when folded
  std::size_t admin_count = 0;   // admin deltas already folded
  std::size_t member_count = 0;  // member deltas already folded
};

// The work of other group Parts that a round hands over to. Each may be left empty: the
// round then skips that step (pending log entries simply stay pending).
struct RoundSteps {
  using ChatStep = std::function<std::expected<void, EngineError>(Engine&, const std::string&)>;
  using Step = std::function<std::expected<void, EngineError>(Engine&)>;
  Step agk_step;          // settles the account group key
  ChatStep drain;         // applies a group's pending log entries it can
  ChatStep flush_deltas;  // applies roster deltas that became applicable
  Step try_admin_shares;  // applies parked admin shares the chain confirms
  ChatStep admin_step;    // an admin device's work for one group
  ChatStep member_step;   // a member's key and certificate check for one group
  // Asks the service for this account's key wrap of the group's epoch and keeps what comes.
  std::function<std::expected<void, EngineError>(Engine&, const std::string&, std::uint64_t)>
      fetch_keys;
  // Whether the Ed25519 key is a device of the user, asking the service once when unknown
  // (the device layer's); without it no announced device is accepted.
  std::function<std::expected<bool, EngineError>(Engine&, const std::string& user_id,
                                                 std::span<const std::uint8_t> ed25519)>
      device_of;
  // Whether the user bound the Ed25519 key: the signed own-device list for the own account,
  // the service's device list for anyone else (the device layer's). Without it no new admin
  // device key of a state taken from the service is accepted.
  std::function<std::expected<bool, EngineError>(Engine&, const std::string& user_id,
                                                 std::span<const std::uint8_t> ed25519)>
      device_bound;
  // Whether the user bound the key once and it left since (the device layer's; nothing is
  // fetched). A state that gave such a key still stands, and the key acts for nobody.
  std::function<std::expected<bool, EngineError>(Engine&, const std::string& user_id,
                                                 std::span<const std::uint8_t> ed25519)>
      device_was_bound;
  // The user's verified account group key, asked of the service; none when it has no usable
  // one. Without it no join request is taken.
  std::function<std::expected<std::optional<v1::AccountGroupKey>, EngineError>(
      Engine&, const std::string& user_id)>
      peer_agk;
};

// A receiving session advanced during a drain, written back once the batch is done.
struct DirtySession {
  crypto::megolm::InboundSenderSession session;
  std::string announcement_hash;
};

// What a group's parked roster deltas were last tried against: the chain's tip and the
// sizes of the record's delta logs. They are tried again once it differs; a delta parked
// meanwhile was tried as it came.
struct ParkedMark {
  std::uint64_t tip = 0;
  std::size_t admin_deltas = 0;
  std::size_t member_deltas = 0;
  friend bool operator==(const ParkedMark&, const ParkedMark&) = default;
};

// What a group's held states were last tried against: the chain's tip, and how many times
// the own-device list and the service's device lists had changed.
struct HeldMark {
  std::uint64_t tip = 0;
  std::uint64_t own_lists = 0;
  std::uint64_t device_lists = 0;
  friend bool operator==(const HeldMark&, const HeldMark&) = default;
};

struct Gv2 {
  // Round state.
  std::set<std::string> due;
  std::set<std::string> later;
  std::optional<util::MonoTime> later_at;
  std::optional<util::MonoTime> backoff_until;
  bool round_due = false;
  bool heads_fetched = false;
  bool agk_settled = false;
  bool draining = false;
  // The connection count last seen by the group step: a new connection resets the flags.
  std::uint64_t seen_connections = 0;

  // Caches of Engine-side verification, emptied when the engine reloads its account.
  std::unordered_map<std::string, std::vector<GroupV2State>> chains;
  std::unordered_map<std::string, RosterCache> rosters;

  RoundSteps steps;

  // Receiving sessions a drain advanced, under their "in:" names; written by the round.
  std::map<std::string, DirtySession> dirty_sessions;
  // Roster deltas carried by posts, per group (admins' log flag, delta), taken by the
  // delta flush.
  std::map<std::string, std::vector<std::pair<bool, v1::GroupRosterDelta>>> pending_deltas;
  // Per group, when the record's parked deltas were last taken up, while this engine lives.
  std::map<std::string, ParkedMark> parked_marks;
  // Per group, when its held states were last tried; the service's device-list changes seen
  // and the own-device list changes the round last saw, while this engine lives.
  std::map<std::string, HeldMark> held_marks;
  std::set<std::string> holding;  // the groups known to hold states
  // Whether a post waits for a barred key's user to bind it again, while this engine lives:
  // a change of the lists is then worth a round.
  bool posts_barred = false;
  std::uint64_t device_lists_changed = 0;
  std::uint64_t seen_own_lists = 0;
  // Whether the chains stored before every admin key was tested have been tested.
  bool chains_tested = false;
  // When the service was last asked for a group's epoch keys, and whether the own devices
  // were asked for the account group key, while this engine lives.
  std::map<std::pair<std::string, std::uint64_t>, util::MonoTime> keys_asked_at;
  bool own_key_asked = false;
  // When a seen mark was last queued for a chat, while this engine lives: the marks are
  // throttled per chat.
  std::map<std::string, util::MonoTime> seen_marked_at;

  // Marks a group for the next round's sync pass.
  void mark_due(std::string chat_id) {
    due.insert(std::move(chat_id));
    round_due = true;
  }
  // Puts a group off until a second from now (the first deadline set holds).
  void mark_later(std::string chat_id, util::MonoTime now);
  // What adopting a new connection resets: the first round settles the key, asks for the
  // heads and marks every v2 group due, with no back-off.
  void on_new_connection();
  void clear_caches() {
    chains.clear();
    rosters.clear();
    parked_marks.clear();
    held_marks.clear();
    holding.clear();
    chains_tested = false;
  }
};

// Whether the user is an admin of the state in force: listed with a `since_version` not
// above the state's version and not revoked.
bool is_current_admin(const GroupV2State& state, std::string_view user_id);

// The 16 bytes of a UUID written hyphenated, as 32 hex digits, in braces or as a URN;
// empty when the text is none of these.
std::string uuid_bytes(std::string_view text);

}  // namespace orlind::messenger::group_engine
