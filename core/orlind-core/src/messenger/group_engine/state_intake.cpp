#include "messenger/group_engine/state_intake.h"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "messenger/engine/engine.h"
#include "messenger/group_engine/chain.h"
#include "messenger/group_engine/drain.h"
#include "messenger/group_engine/mirror.h"
#include "messenger/groups/epoch_keys.h"
#include "messenger/groups/group_log.h"
#include "messenger/groups/key_record.h"
#include "proto/conversation.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

using groups_v2::V2Record;
using Keys = std::set<std::pair<std::string, std::string>>;  // user id, device key
using Pair = std::pair<std::string, std::string>;            // encoded state, signature

// The store meta key set once every chain kept before the binding test was tested.
constexpr std::string_view kChainsTested = "gv2_chains_bound";

std::string group_id_of(const std::string& chat) {
  auto id = proto::parse_group_chat_id(chat);
  return id && id->size() == 16 ? *id : std::string(16, '\0');
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

v1::PublicGroupState public_of(const Pair& p) {
  v1::PublicGroupState out;
  out.set_signed_state(p.first);
  out.set_signature(p.second);
  return out;
}

std::expected<V2Record, EngineError> record_of(Engine& engine, const std::string& chat) {
  auto db = engine.shared().db();
  auto loaded = V2Record::load(*db, chat);
  ORLIND_TRY(loaded);
  return loaded->value_or(V2Record{});
}

// How a state fared: it stands, it waits only for a binding, or it never will.
enum class Verdict { stands, unbound, refused };
struct Checked {
  Verdict verdict = Verdict::refused;
  std::optional<GroupV2State> state;
};

std::expected<bool, EngineError> all_bound(Engine& engine, Gv2& gv2, const Keys& keys) {
  for (const auto& [user, key] : keys) {
    if (!gv2.steps.device_bound) return false;
    auto bound = gv2.steps.device_bound(engine, user, bytes(key));
    ORLIND_TRY(bound);
    if (!*bound) return false;
  }
  return true;
}

std::expected<Checked, EngineError> judged(Engine& engine, Gv2& gv2, GroupV2State state,
                                           const Keys& asked) {
  auto bound = all_bound(engine, gv2, asked);
  ORLIND_TRY(bound);
  if (!*bound) return Checked{Verdict::unbound, std::nullopt};
  return Checked{Verdict::stands, std::move(state)};
}

// Every admin device key of a genesis but its owner's.
Keys genesis_keys(const GroupV2State& genesis) {
  Keys out;
  const std::string& owner = genesis.state.genesis_owner_ed25519();
  for (const auto& a : genesis.state.admins())
    for (const auto& k : a.device_ed25519())
      if (k != owner) out.emplace(a.user_id(), k);
  return out;
}

// The next state against the tip, noting each admin key the rules ask about (keys an entry
// already had are not asked about). The rules ask from inside the check, where the device
// layer (which may have to ask the service) cannot be reached: so the check runs with each
// key taken as bound, and the noted keys are put to the device layer afterwards.
std::optional<GroupV2State> verify_noting(const GroupV2State& tip, const v1::PublicGroupState& pair,
                                          Keys& asked) {
  const groups_v2::BoundDeviceTest note = [&asked](std::string_view user, std::string_view key) {
    asked.emplace(std::string(user), std::string(key));
    return true;
  };
  auto verified = groups_v2::verify_inner(tip, pair, nullptr, &note);
  if (!verified) return std::nullopt;
  return std::move(*verified);
}

std::expected<Checked, EngineError> check_next(Engine& engine, Gv2& gv2, const GroupV2State& tip,
                                               const v1::PublicGroupState& pair) {
  Keys asked;
  auto verified = verify_noting(tip, pair, asked);
  if (!verified) return Checked{};
  return judged(engine, gv2, std::move(*verified), asked);
}

// A genesis is signed by the owner key the record pins, or else by a device the service
// lists for its owner; an admin it names besides must have bound the keys it lists.
std::expected<Checked, EngineError> check_genesis(Engine& engine, Gv2& gv2,
                                                  const V2Record& record,
                                                  const v1::PublicGroupState& pair) {
  v1::GroupStateV2 next;
  if (!next.ParseFromString(pair.signed_state())) return Checked{};
  std::string owner = record.pinned_owner;
  if (owner.empty()) {
    const std::string& key = next.genesis_owner_ed25519();
    if (key.size() != 32 || !gv2.steps.device_of) return Checked{};
    auto known = gv2.steps.device_of(engine, next.owner_user_id(), bytes(key));
    ORLIND_TRY(known);
    if (!*known) return Checked{};
    owner = key;
  }
  auto verified = groups_v2::verify_genesis(pair, owner);
  if (!verified) return Checked{};
  const Keys asked = genesis_keys(*verified);
  return judged(engine, gv2, std::move(*verified), asked);
}

// Keeps a verified state: the record, the chain cache, the epoch key's check against the
// new commitment.
std::expected<void, EngineError> apply_state(Engine& engine, Gv2& gv2, const std::string& chat,
                                             const v1::PublicGroupState& pair,
                                             groups_v2::GroupV2State state,
                                             const groups_v2::GroupV2State* prev) {
  const std::string& own = engine.shared().config().user_id;
  {
    auto db = engine.shared().db();
    auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto loaded = V2Record::load(s, chat);
      ORLIND_TRY(loaded);
      V2Record record = loaded->value_or(V2Record{});
      record.states.emplace_back(pair.signed_state(), pair.signature());
      if (groups_v2::is_revoked(state.state.revoked_user_ids(), own)) record.left = true;
      if (prev && prev->state.mode() == groups_v2::kModeChannel &&
          state.state.mode() != groups_v2::kModeChannel && !is_current_admin(state, own))
        record.consent_version = state.state.version();
      if (auto r = record.save(s, chat); !r) return r;
      auto keys = group_log::V2Keys::load(s, chat);
      ORLIND_TRY(keys);
      auto it = keys->epochs.find(state.state.epoch());
      if (it != keys->epochs.end() && state.state.epoch_commitment().size() == 32 &&
          !group_keys::EpochKey::from_bytes(group_id_of(chat), state.state.epoch(),
                                            it->second.k_e.as_text(),
                                            state.state.epoch_commitment())) {
        keys->epochs.erase(it);
        return keys->save(s, chat);
      }
      return {};
    });
    ORLIND_TRY(done);
  }
  gv2.chains[chat].push_back(std::move(state));
  if (auto r = refresh_mirror(engine, gv2, chat); !r) return r;
  engine.shared().emit(events::GroupChanged{chat});
  return {};
}

HeldMark mark_now(Engine& engine, const Gv2& gv2, const std::vector<GroupV2State>& chain) {
  return {chain.empty() ? 0 : chain.back().state.version(), engine.own_list_changes(),
          gv2.device_lists_changed};
}

// Holds the state once, within the cap; it was just tried as things stand.
std::expected<void, EngineError> hold(Engine& engine, Gv2& gv2, const std::string& chat,
                                      const v1::PublicGroupState& pair,
                                      const std::vector<GroupV2State>& chain) {
  {
    auto db = engine.shared().db();
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY(loaded);
    V2Record record = loaded->value_or(V2Record{});
    const Pair entry(pair.signed_state(), pair.signature());
    auto& held = record.pending_states;
    if (held.size() >= kMaxHeldStates || std::find(held.begin(), held.end(), entry) != held.end())
      return {};
    held.push_back(entry);
    ORLIND_TRY(record.save(*db, chat));
  }
  gv2.holding.insert(chat);
  gv2.held_marks[chat] = mark_now(engine, gv2, chain);
  return {};
}

std::uint64_t version_of(const Pair& p) {
  v1::GroupStateV2 s;
  return s.ParseFromString(p.first) ? s.version() : 0;
}

}  // namespace

std::expected<void, EngineError> take_state(Engine& engine, Gv2& gv2, const std::string& chat,
                                            const v1::PublicGroupState& pair) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  v1::GroupStateV2 next;
  if (!next.ParseFromString(pair.signed_state())) return {};
  std::expected<Checked, EngineError> checked;
  const GroupV2State* prev = nullptr;
  if (chain->empty()) {
    auto record = record_of(engine, chat);
    ORLIND_TRY(record);
    checked = check_genesis(engine, gv2, *record, pair);
  } else if (const auto tip = chain->back().state.version(); next.version() > tip) {
    if (next.version() - tip > 1) {
      // It may follow a state held for its binding, or one still on its way.
      if (next.version() - tip > kMaxHeldLead) return {};
      return hold(engine, gv2, chat, pair, *chain);
    }
    prev = &chain->back();
    checked = check_next(engine, gv2, *prev, pair);
  } else {
    for (const auto& s : *chain)
      if (s.state.version() == next.version()) {
        if (s.bytes != pair.signed_state()) return set_fork(engine, chat);
        break;
      }
    return {};
  }
  ORLIND_TRY(checked);
  switch (checked->verdict) {
    case Verdict::refused:
      return {};
    case Verdict::unbound:
      return hold(engine, gv2, chat, pair, *chain);
    case Verdict::stands:
      break;
  }
  if (auto r = apply_state(engine, gv2, chat, pair, std::move(*checked->state), prev); !r)
    return r;
  // A state held for this one, or for a binding that came meanwhile, may follow it now.
  return take_up_held_states(engine, gv2, chat);
}

std::expected<void, EngineError> take_up_held_states(Engine& engine, Gv2& gv2,
                                                     const std::string& chat) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (auto seen = gv2.held_marks.find(chat);
      seen != gv2.held_marks.end() && seen->second == mark_now(engine, gv2, *chain))
    return {};
  auto record = record_of(engine, chat);
  ORLIND_TRY(record);
  std::vector<Pair> held = record->pending_states;
  std::stable_sort(held.begin(), held.end(),
                   [](const Pair& a, const Pair& b) { return version_of(a) < version_of(b); });
  std::vector<Pair> kept;
  for (const auto& entry : held) {
    const std::uint64_t version = version_of(entry);
    const std::uint64_t tip = chain->empty() ? 0 : chain->back().state.version();
    const auto pair = public_of(entry);
    if (version <= tip) continue;
    if (version > tip + 1) {
      kept.push_back(entry);
      continue;
    }
    const GroupV2State* prev = chain->empty() ? nullptr : &chain->back();
    auto checked =
        prev ? check_next(engine, gv2, *prev, pair) : check_genesis(engine, gv2, *record, pair);
    ORLIND_TRY(checked);
    if (checked->verdict == Verdict::unbound) kept.push_back(entry);
    if (checked->verdict != Verdict::stands) continue;
    if (auto r = apply_state(engine, gv2, chat, pair, std::move(*checked->state), prev); !r)
      return r;
    chain = group_engine::chain(engine.shared(), gv2, chat);
    ORLIND_TRY(chain);
  }
  const bool holds = !kept.empty();
  if (kept != record->pending_states) {
    auto db = engine.shared().db();
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY(loaded);
    V2Record now = loaded->value_or(V2Record{});
    now.pending_states = std::move(kept);
    ORLIND_TRY(now.save(*db, chat));
  }
  if (holds)
    gv2.holding.insert(chat);
  else
    gv2.holding.erase(chat);
  gv2.held_marks[chat] = mark_now(engine, gv2, *chain);
  return {};
}

std::expected<void, EngineError> test_stored_chains(Engine& engine, Gv2& gv2) {
  if (gv2.chains_tested) return {};
  // Without the device layer there is nothing to test against (a test's engine).
  if (!gv2.steps.device_bound) {
    gv2.chains_tested = true;
    return {};
  }
  std::vector<std::string> chats;
  {
    auto db = engine.shared().db();
    auto done = db->meta(kChainsTested);
    ORLIND_TRY(done);
    if (*done) {
      gv2.chains_tested = true;
      return {};
    }
    auto listed = group_log::v2_chats(*db);
    ORLIND_TRY(listed);
    chats = std::move(*listed);
  }
  for (const auto& chat : chats) {
    auto chain = group_engine::chain(engine.shared(), gv2, chat);
    ORLIND_TRY(chain);
    if (chain->empty()) continue;
    auto record = record_of(engine, chat);
    ORLIND_TRY(record);
    // Only keys the tip still gives an admin can act for that admin now.
    const GroupV2State& tip = chain->back();
    auto in_force = [&](Keys keys) {
      std::erase_if(keys, [&](const auto& k) { return !tip.is_admin_device(k.first, k.second); });
      return keys;
    };
    std::size_t cut = chain->size();
    for (std::size_t i = 0; i < chain->size() && cut == chain->size(); ++i) {
      Keys asked;
      if (i == 0)
        asked = genesis_keys((*chain)[0]);
      else
        (void)verify_noting((*chain)[i - 1], public_of(record->states[i]), asked);
      auto bound = all_bound(engine, gv2, in_force(std::move(asked)));
      ORLIND_TRY(bound);
      if (!*bound) cut = i;
    }
    if (cut == chain->size()) continue;
    {
      auto db = engine.shared().db();
      auto loaded = V2Record::load(*db, chat);
      ORLIND_TRY(loaded);
      V2Record now = loaded->value_or(V2Record{});
      if (cut >= now.states.size()) continue;
      const auto from = now.states.begin() + static_cast<std::ptrdiff_t>(cut);
      // Every state from the cut on is held, beyond the cap: they were the group's chain.
      std::vector<Pair> moved(from, now.states.end());
      now.states.erase(from, now.states.end());
      moved.insert(moved.end(), now.pending_states.begin(), now.pending_states.end());
      now.pending_states = std::move(moved);
      ORLIND_TRY(now.save(*db, chat));
    }
    gv2.chains.erase(chat);
    gv2.held_marks.erase(chat);
    gv2.holding.insert(chat);
    if (auto r = refresh_mirror(engine, gv2, chat); !r) return r;
    engine.shared().emit(events::GroupChanged{chat});
  }
  {
    auto db = engine.shared().db();
    const std::string done = "1";
    ORLIND_TRY(db->set_meta(kChainsTested, bytes(done)));
  }
  gv2.chains_tested = true;
  return {};
}

}  // namespace orlind::messenger::group_engine
