#pragma once
// The stored records of the peer-assisted restore: the requester state (meta "restore": whom
// this device noted, whom it still has to ask, what replies brought) and the asks of restoring
// peers that wait for the engine (meta "restore_asks"). Both are compact JSON with every key
// required but an ask's count of failed handlings; an unreadable record is the store's decode
// error "restore state" and stays as it is. Every function runs with the caller holding the
// store lock, as a rule inside the caller's transaction.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/pairs.h"
#include "json/record.h"
#include "store/store_error.h"

namespace orlind::store {
class Store;
}
namespace orlind::messenger {
class Shared;
}

namespace orlind::v1 {
class GroupInfoUpdate;
}

namespace orlind::messenger::restore {

inline constexpr std::string_view kStateKey = "restore";
inline constexpr std::string_view kAsksKey = "restore_asks";
inline constexpr std::string_view kHintKey = "restore_hint";
inline constexpr std::string_view kDecodeText = "restore state";

inline constexpr std::int64_t kNoteWindowMs = 1'209'600'000;   // 14 days
inline constexpr std::int64_t kReplyWindowMs = 2'419'200'000;  // 28 days
inline constexpr std::size_t kMaxAsked = 300;
inline constexpr std::uint32_t kMaxGroupAsks = 150;
inline constexpr std::uint32_t kMaxParts = 32;
inline constexpr std::size_t kMaxGroups = 64;
inline constexpr std::size_t kMaxAsks = 50;

// A group a reply brought: the replying user and the encoded `GroupInfoUpdate`.
using ReturnedGroup = std::pair<std::string, std::vector<std::uint8_t>>;

using PartCounts = std::map<std::string, std::uint32_t>;

using GroupList = json::PairList<std::string, std::vector<std::uint8_t>>;
// An object of user id to count, keys ascending.
struct PartMap {
  static void write(json::Writer& w, const PartCounts& parts);
  static std::expected<void, json::Error> read(json::Reader& r, PartCounts& parts);
};

struct Requester {
  std::int64_t started_ms = 0;
  std::vector<std::string> asked;  // ever noted, ascending, no repeats; never shrinks
  std::vector<std::string> queue;  // noted, not yet asked; front first
  std::uint32_t group_asks = 0;
  PartCounts parts;                   // reply parts taken per user
  std::vector<ReturnedGroup> groups;  // oldest first
  std::int64_t last_release_ms = 0;

  bool operator==(const Requester&) const = default;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("started_ms", &Requester::started_ms),
                        field("asked", &Requester::asked), field("queue", &Requester::queue),
                        field("group_asks", &Requester::group_asks),
                        field("parts", &Requester::parts).coded<PartMap>(),
                        field("groups", &Requester::groups).coded<GroupList>(),
                        field("last_release_ms", &Requester::last_release_ms));
  }
};

struct Ask {
  std::string user;
  std::uint32_t device = 0;
  std::int64_t since_ms = 0;
  // Handlings of this ask that failed and wrote it back; absent while there were none, so
  // a list that never failed reads and writes as before.
  std::uint32_t failures = 0;

  bool operator==(const Ask&) const = default;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("user", &Ask::user), field("device", &Ask::device),
                        field("since_ms", &Ask::since_ms),
                        field("failures", &Ask::failures).omit_default());
  }
};

std::expected<std::optional<Requester>, store::StoreError> load(store::Store& db);
std::expected<void, store::StoreError> save(store::Store& db, const Requester& state);
std::expected<std::optional<std::vector<Ask>>, store::StoreError> load_json(store::Store& db);
std::expected<void, store::StoreError> save_json(store::Store& db, const std::vector<Ask>& asks);

// Notes users to be asked while a restore runs (14 days); true when one was noted. Empty ids,
// the own id, group chat ids and ids noted before are skipped; noting stops at 300 users, and
// with `from_group` at 150 users that came in as group members.
std::expected<bool, store::StoreError> note(store::Store& db, std::string_view own_user,
                                            const std::vector<std::string>& users, bool from_group,
                                            std::int64_t now_ms);

// Notes the users an address-book lookup matched, in a transaction of its own under the store
// lock; true when one was noted and committed (the caller then wakes the engine). Nothing
// happens for an empty list or on a bot account, and every failure is dropped: it notes
// nothing and tells the caller nothing.
bool note_found(Shared& shared, std::vector<std::string> users);

// The users a restore asks: the store's known peers, then the other members of every group
// chat.
std::expected<std::vector<std::string>, store::StoreError> peers_to_ask(store::Store& db,
                                                                       std::string_view own_user);

// Notes the users that a backup brought back into a restore that already runs: one started
// when the device opened, before its chats came back, found nobody to ask. True when one was
// noted (the caller then wakes the engine); failures are dropped as with `note_found`.
bool note_restored(Shared& shared);

// Starts a restore unless one runs: a new state from `now_ms` with up to 300 users noted
// (`peers_to_ask`). False when one ran.
std::expected<bool, store::StoreError> begin(store::Store& db, std::string_view own_user,
                                             std::int64_t now_ms);

// The users already asked: noted and no longer queued, in ascending order.
std::vector<std::string> profile_targets(const Requester& state);

// Puts asks that were taken out for handling back in front of those stored since, one per
// user, at most 50.
std::expected<void, store::StoreError> return_asks(store::Store& db, const std::vector<Ask>& asks);

// A group taken from "groups" for applying: the replying user and the decoded update.
using TakenGroup = std::pair<std::string, v1::GroupInfoUpdate>;

// Empties "groups" and gives its entries decoded, oldest first; entries that are no
// `GroupInfoUpdate` are dropped. No restore or no entries: nothing written.
std::expected<std::vector<TakenGroup>, store::StoreError> take_groups(store::Store& db);

// Puts taken groups back in front of those that replies brought since, at most 64 (the
// oldest fall off first). No restore: they are dropped.
std::expected<void, store::StoreError> return_groups(store::Store& db,
                                                     const std::vector<TakenGroup>& groups);

}  // namespace orlind::messenger::restore
