/*
 * Turns the signed states and roster deltas stored in a group's record into verified values and
 * keeps the results in the engine's group state. The chain comes first: each state is checked
 * against the one before it, and the rosters are then folded from deltas that name a state in that
 * chain. Both caches are filled on demand, the chain by chat id and the rosters by group id in
 * hex.
 */
#include "messenger/pipelines/group_engine/chain.h"

#include <span>

#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

v1::PublicGroupState stored_pair(const std::pair<std::string, std::string>& entry) {
  v1::PublicGroupState p;
  p.set_signed_state(entry.first);
  p.set_signature(entry.second);
  return p;
}

// The pointer leads into the given chain and holds only while that vector lives unchanged; null
// when no state has the version.
const GroupV2State* state_of_version(const std::vector<GroupV2State>& chain, std::uint64_t v) {
  for (const auto& s : chain)
    if (s.state.version() == v) return &s;
  return nullptr;
}

// The delta and the state it names, when both decode and the state is in the chain.
std::optional<std::pair<v1::GroupRosterDelta, const GroupV2State*>> usable(
    const std::string& encoded, const std::vector<GroupV2State>& chain) {
  v1::GroupRosterDelta delta;
  if (!delta.ParseFromString(encoded)) return std::nullopt;
  v1::GroupRosterDeltaBody body;
  if (!body.ParseFromString(delta.signed_delta()) || !body.has_state_ref()) return std::nullopt;
  const GroupV2State* named = state_of_version(chain, body.state_ref().state_version());
  if (!named) return std::nullopt;
  return std::pair{std::move(delta), named};
}

}  // namespace

std::expected<std::vector<GroupV2State>, EngineError> chain(Shared& shared, Gv2& gv2,
                                                            const std::string& chat_id) {
  // A hit is returned without a look at the record, so newly stored states show only once the
  // entry is gone from this cache.
  if (auto it = gv2.chains.find(chat_id); it != gv2.chains.end()) return it->second;
  std::optional<groups_v2::V2Record> record;
  {
    auto db = shared.db();
    auto loaded = groups_v2::V2Record::load(*db, chat_id);
    ORLIND_TRY_MAP(EngineError, loaded);
    record = std::move(*loaded);
  }
  if (!record) return std::vector<GroupV2State>{};
  std::vector<GroupV2State> out;
  if (!record->states.empty()) {
    v1::GroupStateV2 genesis;
    if (!genesis.ParseFromString(record->states.front().first))
      return std::unexpected(EngineError(store::StoreError::corrupt("gv2 state")));
    // A record kept without a pin (by an older build) took its first state as it came: the
    // chain stands on that state's own key.
    const std::string& owner =
        record->pinned_owner.empty() ? genesis.genesis_owner_ed25519() : record->pinned_owner;
    auto first = groups_v2::verify_genesis(stored_pair(record->states.front()), owner);
    if (first) {
      out.push_back(std::move(*first));
      for (std::size_t i = 1; i < record->states.size(); ++i) {
        auto next = groups_v2::verify_inner(out.back(), stored_pair(record->states[i]));
        // Later entries rest on this one, so they are not tried: with four states of which the
        // third fails, the chain holds the first two.
        if (!next) break;
        out.push_back(std::move(*next));
      }
    }
  }
  // An empty result is kept too, for instance when the first state decodes but does not verify.
  gv2.chains[chat_id] = out;
  return out;
}

std::pair<Roster, Roster> rosters(Gv2& gv2, const groups_v2::V2Record& record,
                                  const std::vector<GroupV2State>& chain) {
  if (chain.empty())
    return {Roster(groups_v2::RosterLog::Admin), Roster(groups_v2::RosterLog::Member)};
  const auto& id = record.group_id;
  const std::string key =
      util::to_hex(std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
  const GroupV2State& tip = chain.back();
  RosterCache cache;
  // Takes the entry out of the map, so the emplace at the end finds the key free. With the old
  // entry still there, emplace would keep it and discard the new fold.
  if (auto node = gv2.rosters.extract(key)) {
    RosterCache& old = node.mapped();
    if (old.version == tip.state.version() && record.admin_deltas.size() >= old.admin_count &&
        record.member_deltas.size() >= old.member_count)
      cache = std::move(old);
  }
  // Continues where the last fold stopped: with 3 deltas counted and 5 stored, only the entries at
  // index 3 and 4 are applied. Unusable deltas are skipped.
  for (std::size_t i = cache.admin_count; i < record.admin_deltas.size(); ++i)
    if (auto u = usable(record.admin_deltas[i], chain))
      (void)cache.admins.apply_checked(*u->second, tip, u->first);
  // Runs after the admin fold, because member deltas are checked against the admin entries as they
  // stand now.
  for (std::size_t i = cache.member_count; i < record.member_deltas.size(); ++i)
    if (auto u = usable(record.member_deltas[i], chain))
      (void)cache.members.apply_members_checked(*u->second, tip, u->first, cache.admins.entries);
  // Counts skipped deltas as well, so they are not tried again until a new tip or a shorter list
  // starts the fold over.
  cache.admin_count = record.admin_deltas.size();
  cache.member_count = record.member_deltas.size();
  cache.version = tip.state.version();
  // Copied before the cache is moved into the map, since the move would leave nothing dependable
  // to copy.
  std::pair<Roster, Roster> out{cache.admins, cache.members};
  gv2.rosters.emplace(key, std::move(cache));
  return out;
}

}  // namespace orlind::messenger::group_engine
