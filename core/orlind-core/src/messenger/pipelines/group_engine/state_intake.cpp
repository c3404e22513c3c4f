#include "messenger/pipelines/group_engine/state_intake.h"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "labels/labels.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/drain.h"
#include "messenger/pipelines/group_engine/mirror.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/records/groups/group_log.h"
#include "proto/conversation.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

using groups_v2::V2Record;
using Keys = std::set<std::pair<std::string, std::string>>;  // user id, device key
using Pair = std::pair<std::string, std::string>;            // encoded state, signature

// The store meta key an older test of stored chains set once it had cut them, and the one set
// once every chain was tested as now.
constexpr std::string_view kChainsCut = "gv2_chains_bound";
constexpr std::string_view kKeysTested = "gv2_admin_keys_tested";
constexpr std::size_t kMaxUnvouchedPerSender = 2;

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

// How a state fared: it stands, it waits only for a binding, or it never will. A state that
// stands may have given keys that left their user's list since: they stand too, but act for
// nobody (`left`).
enum class Verdict { stands, unbound, refused };
struct Checked {
  Verdict verdict = Verdict::refused;
  std::optional<GroupV2State> state;
  std::vector<std::string> left;
};

std::expected<bool, EngineError> is_bound(Engine& engine, Gv2& gv2, const std::string& user,
                                          const std::string& key) {
  if (!gv2.steps.device_bound) return false;
  return gv2.steps.device_bound(engine, user, bytes(key));
}

std::expected<bool, EngineError> was_bound(Engine& engine, Gv2& gv2, const std::string& user,
                                           const std::string& key) {
  if (!gv2.steps.device_was_bound) return false;
  return gv2.steps.device_was_bound(engine, user, bytes(key));
}

// A key bound when it was given may have left its user's list since (an unlinked, deleted or
// re-registered device): that is no reason to refuse what it was given by, only to let it act
// no more. A key nobody can tell was ever bound waits for its binding.
// A chain the older upgrade test cut (`restoring`) was taken whole once: every key it gave
// that is not bound now is taken as given then; it acts no more only when the device layer
// saw it leave, since one list that leaves a device out proves nothing.
std::expected<Checked, EngineError> judged(Engine& engine, Gv2& gv2, GroupV2State state,
                                           const Keys& asked, bool restoring = false) {
  Checked out{Verdict::stands, std::nullopt, {}};
  for (const auto& [user, key] : asked) {
    auto bound = is_bound(engine, gv2, user, key);
    ORLIND_TRY(bound);
    if (*bound) continue;
    auto was = was_bound(engine, gv2, user, key);
    ORLIND_TRY(was);
    if (*was)
      out.left.push_back(key);
    else if (!restoring)
      return Checked{Verdict::unbound, std::nullopt, {}};
  }
  out.state = std::move(state);
  return out;
}

bool barred(const V2Record& record, const std::string& key) {
  return std::find(record.barred_keys.begin(), record.barred_keys.end(), key) !=
         record.barred_keys.end();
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

// A state signed by a key barred from acting waits until that key is bound again.
std::expected<Checked, EngineError> check_next(Engine& engine, Gv2& gv2, const V2Record& record,
                                               const GroupV2State& tip,
                                               const v1::PublicGroupState& pair,
                                               bool restoring = false) {
  Keys asked;
  auto verified = verify_noting(tip, pair, asked);
  if (!verified) return Checked{};
  const std::string& actor = verified->state.actor_ed25519();
  if (!restoring && barred(record, actor)) {
    const auto* admin = tip.admin_of_key(actor);
    if (!admin) return Checked{};
    auto bound = is_bound(engine, gv2, admin->user_id(), actor);
    ORLIND_TRY(bound);
    if (!*bound) return Checked{Verdict::unbound, std::nullopt, {}};
  }
  return judged(engine, gv2, std::move(*verified), asked, restoring);
}

// A genesis is signed by the owner key the record pins (the key this device made the group
// with, the one the link named or the one the adder's welcome gave), whatever the owner's
// device list says today; a genesis of any other key is never taken. Only a record without
// a pin (its welcome came from an older build) takes a genesis by a device the service lists
// for the owner it names, and the first it takes pins it; one of a device not listed waits
// for the lists to change. An admin the genesis names besides must have bound its keys.
std::expected<Checked, EngineError> check_genesis(Engine& engine, Gv2& gv2, const V2Record& record,
                                                  const v1::PublicGroupState& pair,
                                                  bool restoring = false) {
  v1::GroupStateV2 next;
  if (!next.ParseFromString(pair.signed_state())) return Checked{};
  std::string owner = record.pinned_owner;
  if (owner.empty()) {
    const std::string& key = next.genesis_owner_ed25519();
    if (key.size() != 32 || !gv2.steps.device_of ||
        !groups_v2::verify_genesis(pair, key).has_value())
      return Checked{};
    auto known = gv2.steps.device_of(engine, next.owner_user_id(), bytes(key));
    ORLIND_TRY(known);
    if (!*known) return Checked{Verdict::unbound, std::nullopt, {}};
    owner = key;
  }
  auto verified = groups_v2::verify_genesis(pair, owner);
  if (!verified) return Checked{};
  const Keys asked = genesis_keys(*verified);
  return judged(engine, gv2, std::move(*verified), asked, restoring);
}

// Keeps a verified state: the record, the chain cache, the epoch key's check against the
// new commitment.
std::expected<void, EngineError> apply_state(Engine& engine, Gv2& gv2, const std::string& chat,
                                             const v1::PublicGroupState& pair,
                                             groups_v2::GroupV2State state,
                                             const groups_v2::GroupV2State* prev,
                                             const std::vector<std::string>& left) {
  const std::string& own = engine.shared().config().user_id;
  {
    auto db = engine.shared().db();
    auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto loaded = V2Record::load(s, chat);
      ORLIND_TRY(loaded);
      V2Record record = loaded->value_or(V2Record{});
      record.states.emplace_back(pair.signed_state(), pair.signature());
      record.pin_owner(state.state.genesis_owner_ed25519());
      for (const auto& key : left)
        if (!barred(record, key)) record.barred_keys.push_back(key);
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

// Who may have made a held state: a key the chain's tip gives an admin, or one a held state
// such a key signed gives (an admin on its way), signed it; or it is signed by a key nobody
// of the chain vouches for (one a state still on its way may give, or made up by anyone);
// or it can never follow this chain.
enum class Vouch { admin, anyone, never };

// The state when it could follow the tip within the held lead, signed by the key it names.
std::optional<GroupV2State> could_follow(const GroupV2State& tip, const Pair& entry) {
  auto decoded = groups_v2::decode(public_of(entry));
  if (!decoded) return std::nullopt;
  const auto& n = decoded->state;
  if (n.group_id() != tip.state.group_id() ||
      n.genesis_owner_ed25519() != tip.state.genesis_owner_ed25519() ||
      n.version() <= tip.state.version() || n.version() - tip.state.version() > kMaxHeldLead ||
      !groups_v2::signed_by(n.actor_ed25519(), labels::group_state_label, decoded->bytes,
                            entry.second))
    return std::nullopt;
  return std::move(*decoded);
}

// The admin device keys a state gives, but barred ones.
void admin_keys_of(const V2Record& record, const GroupV2State& state, std::set<std::string>& out,
                   bool& grew) {
  for (const auto& a : state.state.admins())
    for (const auto& k : a.device_ed25519())
      if (state.is_admin_device(a.user_id(), k) && !barred(record, k) && out.insert(k).second)
        grew = true;
}

// The keys that vouch for a held state: the tip's admin keys, then in turn the admin keys
// of each held state one of them signed.
std::set<std::string> vouching_keys(const V2Record& record,
                                    const std::vector<GroupV2State>& chain) {
  std::set<std::string> keys;
  if (chain.empty()) return keys;
  bool grew = false;
  admin_keys_of(record, chain.back(), keys, grew);
  std::vector<GroupV2State> held;
  for (const auto& entry : record.pending_states)
    if (auto state = could_follow(chain.back(), entry)) held.push_back(std::move(*state));
  for (grew = true; grew;) {
    grew = false;
    for (const auto& state : held)
      if (keys.contains(state.state.actor_ed25519())) admin_keys_of(record, state, keys, grew);
  }
  return keys;
}

Vouch vouch_for(const std::vector<GroupV2State>& chain, const std::set<std::string>& keys,
                const Pair& entry) {
  if (chain.empty()) return Vouch::admin;  // only a genesis its owner signed is held then
  auto state = could_follow(chain.back(), entry);
  if (!state) return Vouch::never;
  return keys.contains(state->state.actor_ed25519()) ? Vouch::admin : Vouch::anyone;
}

// Holds the state once, within the cap; it was just tried as things stand. What nobody of
// the chain vouches for is held at most twice per sender, and a state an admin key vouches
// for pushes out the newest of those when the cap is reached, so that nobody's junk keeps
// the group's own states out.
std::expected<void, EngineError> hold(Engine& engine, Gv2& gv2, const std::string& chat,
                                      const v1::PublicGroupState& pair,
                                      const std::vector<GroupV2State>& chain,
                                      const std::string& from) {
  {
    auto db = engine.shared().db();
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY(loaded);
    V2Record record = loaded->value_or(V2Record{});
    const Pair entry(pair.signed_state(), pair.signature());
    auto& held = record.pending_states;
    auto& senders = record.pending_from;
    senders.resize(held.size());
    if (std::find(held.begin(), held.end(), entry) != held.end()) return {};
    const auto keys = vouching_keys(record, chain);
    const Vouch vouch = vouch_for(chain, keys, entry);
    if (vouch == Vouch::never) return {};
    if (vouch == Vouch::anyone) {
      std::size_t theirs = 0;
      for (std::size_t i = 0; i < held.size(); ++i)
        if (senders[i] == from && vouch_for(chain, keys, held[i]) != Vouch::admin) ++theirs;
      if (theirs >= kMaxUnvouchedPerSender || held.size() >= kMaxHeldStates) return {};
    } else if (held.size() >= kMaxHeldStates) {
      std::size_t out = held.size();
      for (std::size_t i = held.size(); i-- > 0;)
        if (vouch_for(chain, keys, held[i]) != Vouch::admin) {
          out = i;
          break;
        }
      if (out == held.size()) return {};
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(out));
      senders.erase(senders.begin() + static_cast<std::ptrdiff_t>(out));
    }
    held.push_back(entry);
    senders.push_back(from);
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

// The held states in the order of their versions, each with its sender.
std::vector<std::pair<Pair, std::string>> held_in_order(const V2Record& record) {
  std::vector<std::pair<Pair, std::string>> out;
  for (std::size_t i = 0; i < record.pending_states.size(); ++i)
    out.emplace_back(record.pending_states[i],
                     i < record.pending_from.size() ? record.pending_from[i] : std::string());
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return version_of(a.first) < version_of(b.first);
  });
  return out;
}

// The admin keys the tip gives that are bound to nobody now and that the device layer saw
// leave: they act no more. A key one answer leaves out is not barred for it.
std::expected<std::vector<std::string>, EngineError> keys_gone(Engine& engine, Gv2& gv2,
                                                               const GroupV2State& tip) {
  const auto& own = engine.crypto().ed25519_key().bytes;
  const std::string own_key(own.begin(), own.end());
  std::vector<std::string> out;
  for (const auto& a : tip.state.admins())
    for (const auto& k : a.device_ed25519()) {
      if (k == own_key || !tip.is_admin_device(a.user_id(), k)) continue;
      auto bound = is_bound(engine, gv2, a.user_id(), k);
      ORLIND_TRY(bound);
      if (*bound) continue;
      auto was = was_bound(engine, gv2, a.user_id(), k);
      ORLIND_TRY(was);
      if (*was) out.push_back(k);
    }
  return out;
}

// Lifts the bar of each barred key the tip gives an admin that its user bound again; true
// when one was lifted. Deltas and states it signed, which waited, may pass then.
std::expected<bool, EngineError> lift_bars(Engine& engine, Gv2& gv2, V2Record& record,
                                           const GroupV2State& tip) {
  bool lifted = false;
  for (auto it = record.barred_keys.begin(); it != record.barred_keys.end();) {
    const auto* admin = tip.admin_of_key(*it);
    if (admin) {
      auto bound = is_bound(engine, gv2, admin->user_id(), *it);
      ORLIND_TRY(bound);
      if (*bound) {
        it = record.barred_keys.erase(it);
        lifted = true;
        continue;
      }
    }
    ++it;
  }
  return lifted;
}

// Whether the state, at or below the tip, is another state where the chain holds one and
// would have followed it: signed by the pinned owner for a genesis, or by a key the state
// before it lets sign, not barred. Anything else shows no fork: any member holds the state
// key and could seal other bytes under a known version.
bool is_rival(const V2Record& record, const std::vector<GroupV2State>& chain,
              const v1::PublicGroupState& pair, std::uint64_t version) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (chain[i].state.version() != version) continue;
    if (chain[i].bytes == pair.signed_state()) return false;
    if (i == 0) {
      const std::string& owner = record.pinned_owner.empty()
                                     ? chain[0].state.genesis_owner_ed25519()
                                     : record.pinned_owner;
      return groups_v2::verify_genesis(pair, owner).has_value();
    }
    Keys asked;
    const auto verified = verify_noting(chain[i - 1], pair, asked);
    return verified && !barred(record, verified->state.actor_ed25519());
  }
  return false;
}

}  // namespace

std::optional<GroupV2State> vouched_held_state(const V2Record& record,
                                               const std::vector<GroupV2State>& chain,
                                               const v1::GroupStateRef& ref) {
  if (chain.empty()) return std::nullopt;
  const auto keys = vouching_keys(record, chain);
  for (const auto& entry : record.pending_states) {
    auto state = could_follow(chain.back(), entry);
    if (state && state->state.version() == ref.state_version() && state->hash == ref.state_hash() &&
        keys.contains(state->state.actor_ed25519()))
      return state;
  }
  return std::nullopt;
}

std::expected<void, EngineError> take_state(Engine& engine, Gv2& gv2, const std::string& chat,
                                            const v1::PublicGroupState& pair,
                                            const std::string& from) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  v1::GroupStateV2 next;
  if (!next.ParseFromString(pair.signed_state())) return {};
  std::expected<Checked, EngineError> checked;
  const GroupV2State* prev = nullptr;
  auto record = record_of(engine, chat);
  ORLIND_TRY(record);
  if (chain->empty()) {
    checked = check_genesis(engine, gv2, *record, pair);
  } else if (const auto tip = chain->back().state.version(); next.version() > tip) {
    if (next.version() - tip > 1) {
      // It may follow a state held for its binding, or one still on its way.
      if (next.version() - tip > kMaxHeldLead) return {};
      return hold(engine, gv2, chat, pair, *chain, from);
    }
    prev = &chain->back();
    checked = check_next(engine, gv2, *record, *prev, pair);
  } else {
    if (is_rival(*record, *chain, pair, next.version())) return set_fork(engine, chat);
    return {};
  }
  ORLIND_TRY(checked);
  switch (checked->verdict) {
    case Verdict::refused:
      return {};
    case Verdict::unbound:
      return hold(engine, gv2, chat, pair, *chain, from);
    case Verdict::stands:
      break;
  }
  if (auto r =
          apply_state(engine, gv2, chat, pair, std::move(*checked->state), prev, checked->left);
      !r)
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
  if (!chain->empty() && !record->barred_keys.empty()) {
    auto lifted = lift_bars(engine, gv2, *record, chain->back());
    ORLIND_TRY(lifted);
    if (*lifted) {
      // The posts set aside for a bar go back to the log's pending entries, to be taken in
      // their order; one that still leans on a barred key is set aside again.
      auto db = engine.shared().db();
      auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
        auto loaded = V2Record::load(s, chat);
        ORLIND_TRY(loaded);
        V2Record now = loaded->value_or(V2Record{});
        now.barred_keys = record->barred_keys;
        if (!now.barred_posts.empty()) {
          auto pending = group_log::pending_entries(s, chat);
          ORLIND_TRY(pending);
          for (auto& post : now.barred_posts) pending->push_back(std::move(post));
          now.barred_posts.clear();
          if (auto r = group_log::set_pending_entries(s, chat, *pending); !r) return r;
        }
        return now.save(s, chat);
      });
      ORLIND_TRY(done);
      gv2.parked_marks.erase(chat);
      gv2.mark_due(chat);
    }
  }
  const auto held = held_in_order(*record);
  std::vector<Pair> kept;
  std::vector<std::string> kept_from;
  for (const auto& [entry, from] : held) {
    const std::uint64_t version = version_of(entry);
    const std::uint64_t tip = chain->empty() ? 0 : chain->back().state.version();
    const auto pair = public_of(entry);
    if (version <= tip) continue;
    if (version > tip + 1) {
      kept.push_back(entry);
      kept_from.push_back(from);
      continue;
    }
    const GroupV2State* prev = chain->empty() ? nullptr : &chain->back();
    auto checked = prev ? check_next(engine, gv2, *record, *prev, pair)
                        : check_genesis(engine, gv2, *record, pair);
    ORLIND_TRY(checked);
    if (checked->verdict == Verdict::unbound) {
      kept.push_back(entry);
      kept_from.push_back(from);
    }
    if (checked->verdict != Verdict::stands) continue;
    if (auto r =
            apply_state(engine, gv2, chat, pair, std::move(*checked->state), prev, checked->left);
        !r)
      return r;
    chain = group_engine::chain(engine.shared(), gv2, chat);
    ORLIND_TRY(chain);
    record = record_of(engine, chat);
    ORLIND_TRY(record);
  }
  const bool holds = !kept.empty();
  if (kept != record->pending_states || kept_from != record->pending_from) {
    auto db = engine.shared().db();
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY(loaded);
    V2Record now = loaded->value_or(V2Record{});
    now.pending_states = std::move(kept);
    now.pending_from = std::move(kept_from);
    ORLIND_TRY(now.save(*db, chat));
  }
  if (holds)
    gv2.holding.insert(chat);
  else
    gv2.holding.erase(chat);
  gv2.held_marks[chat] = mark_now(engine, gv2, *chain);
  return {};
}

// The test of stored chains, once per store. An older one cut each chain before a key that
// was not on its user's list that day, though a key bound when given leaves the list when its
// device is unlinked: what it cut is taken back here, in order, as it was taken once. Then
// every admin key of the tip that nobody's list holds now is barred from acting; the chain
// stays as it is, since nothing tells that such a key was never its user's.
std::expected<void, EngineError> test_stored_chains(Engine& engine, Gv2& gv2) {
  if (gv2.chains_tested) return {};
  // Without the device layer there is nothing to test against (a test's engine).
  if (!gv2.steps.device_bound) {
    gv2.chains_tested = true;
    return {};
  }
  std::vector<std::string> chats;
  bool was_cut = false;
  {
    auto db = engine.shared().db();
    auto done = db->meta(kKeysTested);
    ORLIND_TRY(done);
    if (*done) {
      gv2.chains_tested = true;
      return {};
    }
    auto cut = db->meta(kChainsCut);
    ORLIND_TRY(cut);
    was_cut = cut->has_value();
    auto listed = group_log::v2_chats(*db);
    ORLIND_TRY(listed);
    chats = std::move(*listed);
  }
  for (const auto& chat : chats) {
    auto chain = group_engine::chain(engine.shared(), gv2, chat);
    ORLIND_TRY(chain);
    auto record = record_of(engine, chat);
    ORLIND_TRY(record);
    bool restored = false;
    if (was_cut) {
      std::vector<Pair> kept;
      std::vector<std::string> kept_from;
      for (const auto& [entry, from] : held_in_order(*record)) {
        const std::uint64_t tip = chain->empty() ? 0 : chain->back().state.version();
        const bool next = chain->empty() || version_of(entry) == tip + 1;
        std::optional<Checked> checked;
        if (next) {
          const GroupV2State* prev = chain->empty() ? nullptr : &chain->back();
          auto c = prev ? check_next(engine, gv2, *record, *prev, public_of(entry), true)
                        : check_genesis(engine, gv2, *record, public_of(entry), true);
          ORLIND_TRY(c);
          checked = std::move(*c);
        }
        if (!checked || checked->verdict != Verdict::stands) {
          if (version_of(entry) > tip) {
            kept.push_back(entry);
            kept_from.push_back(from);
          }
          continue;
        }
        const GroupV2State* prev = chain->empty() ? nullptr : &chain->back();
        if (auto r = apply_state(engine, gv2, chat, public_of(entry), std::move(*checked->state),
                                 prev, checked->left);
            !r)
          return r;
        restored = true;
        chain = group_engine::chain(engine.shared(), gv2, chat);
        ORLIND_TRY(chain);
        record = record_of(engine, chat);
        ORLIND_TRY(record);
      }
      if (restored) {
        record->pending_states = std::move(kept);
        record->pending_from = std::move(kept_from);
      }
    }
    if (chain->empty()) continue;
    auto gone = keys_gone(engine, gv2, chain->back());
    ORLIND_TRY(gone);
    bool barred_more = false;
    for (auto& key : *gone)
      if (!barred(*record, key)) {
        record->barred_keys.push_back(std::move(key));
        barred_more = true;
      }
    if (!restored && !barred_more) continue;
    {
      auto db = engine.shared().db();
      ORLIND_TRY(record->save(*db, chat));
    }
    gv2.held_marks.erase(chat);
  }
  {
    auto db = engine.shared().db();
    const std::string done = "1";
    ORLIND_TRY(db->set_meta(kKeysTested, bytes(done)));
  }
  gv2.chains_tested = true;
  return {};
}

}  // namespace orlind::messenger::group_engine
