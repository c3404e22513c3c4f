#include "messenger/pipelines/group_engine/drain.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crypto/compare.h"
#include "crypto/secret_bytes.h"
#include "group_log.pb.h"
#include "keys.pb.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/admission.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/epoch_keys.h"
#include "messenger/pipelines/group_engine/intake.h"
#include "messenger/pipelines/group_engine/mirror.h"
#include "messenger/pipelines/group_engine/state_intake.h"
#include "messenger/pipelines/groups/group_links.h"
#include "messenger/pipelines/groups/group_seal.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

using groups_v2::V2Record;

std::string group_id_of(const std::string& chat) {
  auto id = proto::parse_group_chat_id(chat);
  return id && id->size() == 16 ? *id : std::string(16, '\0');
}

std::expected<V2Record, EngineError> record_of(Engine& engine, const std::string& chat) {
  auto db = engine.shared().db();
  auto loaded = V2Record::load(*db, chat);
  ORLIND_TRY(loaded);
  return loaded->value_or(V2Record{});
}

// A sealed state entry: opened with the state key, then taken, held or dropped.
std::expected<Intake, EngineError> open_state(Engine& engine, Gv2& gv2, const std::string& chat,
                                              const v1::GroupLogEntry& entry,
                                              const v1::GroupCiphertext& ciphertext) {
  const std::string group_id = group_id_of(chat);
  std::optional<crypto::SecretBytes> plain;
  {
    auto db = engine.shared().db();
    auto keys = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY(keys);
    if (keys->state_key.size() != 32) return Intake{true, entry.epoch()};
    plain =
        group_log::open(keys->state_key.as_text(), "state", group_id, ciphertext.sealed_state());
  }
  if (!plain) return Intake{};
  v1::PublicGroupState pair;
  const bool parsed = pair.ParseFromArray(plain->data(), static_cast<int>(plain->size()));
  plain.reset();
  if (!parsed) return Intake{};
  ORLIND_TRY(take_state(engine, gv2, chat, pair, entry.sender_user_id()));
  return Intake{};
}

// A request to join by link (the service logs it when the joiner showed the link's token):
// an admin device recomputes the joiner's proof from the link secret and the joiner's
// account group key, and lets a joiner the roster does not hold yet in. Every request is
// consumed, whether it is taken or not.
std::expected<Intake, EngineError> take_join(Engine& engine, Gv2& gv2, const std::string& chat,
                                             const v1::GroupLogEntry& entry) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return Intake{};
  const auto& ed = engine.crypto().ed25519_key().bytes;
  const std::string key(ed.begin(), ed.end());
  const std::string& joiner = entry.sender_user_id();
  if (!chain->back().is_admin_device(engine.shared().config().user_id, key) || joiner.empty())
    return Intake{};
  crypto::SecretBytes invite;
  {
    auto db = engine.shared().db();
    auto keys = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY(keys);
    if (keys->invite_key.size() != 32) return Intake{};
    invite = std::move(keys->invite_key);
  }
  if (!gv2.steps.peer_agk) return Intake{};
  auto agk = gv2.steps.peer_agk(engine, joiner);
  ORLIND_TRY(agk);
  if (!*agk) return Intake{};
  std::string expected = group_log::join_proof(invite.as_text(), joiner, (*agk)->x25519());
  invite.clear();
  const bool proven =
      crypto::constant_time_equal(crypto::bytes_of(expected), crypto::bytes_of(entry.ciphertext()));
  crypto::wipe(expected);
  if (!proven) return Intake{};
  auto record = record_of(engine, chat);
  ORLIND_TRY(record);
  const auto admins = rosters(gv2, *record, *chain).first;
  const auto* known = Roster::entry(admins.entries, joiner);
  if (known && known->visibility != groups_v2::kHidden) return Intake{};
  ORLIND_TRY(admit(engine, gv2, chat, {joiner}));
  return Intake{};
}

struct Batch {
  std::vector<std::string> keep;
  bool progressed = false;
  std::optional<std::uint64_t> stalled;
  std::uint64_t newest_epoch = 0;  // of the pending entries
};

// What the key record holds, to tell whether a fetch brought anything.
struct Held {
  bool state_key = false;
  std::set<std::uint64_t> epochs;
  std::set<std::uint64_t> linked;  // epochs whose history key is held too
  friend bool operator==(const Held&, const Held&) = default;
};

std::expected<Held, EngineError> held_keys(Engine& engine, const std::string& chat) {
  auto db = engine.shared().db();
  auto keys = group_log::V2Keys::load(*db, chat);
  ORLIND_TRY(keys);
  Held out;
  out.state_key = keys->state_key.size() == 32;
  for (const auto& [e, k] : keys->epochs)
    if (k.k_e.size() == 32) {
      out.epochs.insert(e);
      if (k.hk.size() == 32) out.linked.insert(e);
    }
  return out;
}

std::expected<Batch, EngineError> one_batch(Engine& engine, Gv2& gv2, const std::string& chat) {
  std::vector<std::string> stored;
  {
    auto db = engine.shared().db();
    auto pending = group_log::pending_entries(*db, chat);
    ORLIND_TRY(pending);
    stored = std::move(*pending);
  }
  std::vector<v1::GroupLogEntry> entries;
  entries.reserve(stored.size());
  for (const auto& e : stored) {
    v1::GroupLogEntry entry;
    if (entry.ParseFromString(e)) entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.gseq() < b.gseq(); });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const auto& a, const auto& b) { return a.gseq() == b.gseq(); }),
                entries.end());
  Batch batch;
  for (const auto& entry : entries) {
    batch.newest_epoch = std::max(batch.newest_epoch, entry.epoch());
    if (batch.stalled) {
      batch.keep.push_back(entry.SerializeAsString());
      continue;
    }
    v1::GroupCiphertext ciphertext;
    const bool decodes = ciphertext.ParseFromString(entry.ciphertext());
    const bool megolm = decodes && ciphertext.sealed_state().empty();
    if (!megolm || entry.kind() == v1::Join) ORLIND_TRY(flush_deltas(engine, gv2, chat));
    Intake outcome;
    if (entry.kind() == v1::Join) {
      auto r = take_join(engine, gv2, chat, entry);
      ORLIND_TRY(r);
      outcome = *r;
    } else if (!decodes) {
      outcome = Intake{};
    } else if (megolm) {
      auto r = ingest_megolm(engine, gv2, chat, entry, ciphertext);
      ORLIND_TRY(r);
      outcome = *r;
    } else {
      auto r = open_state(engine, gv2, chat, entry, ciphertext);
      ORLIND_TRY(r);
      outcome = *r;
    }
    if (outcome.held) {
      batch.keep.push_back(entry.SerializeAsString());
      batch.stalled = outcome.epoch;
    } else {
      batch.progressed = true;
    }
  }
  ORLIND_TRY(flush_deltas(engine, gv2, chat));
  engine.fault("gv2_drain_applied");
  {
    auto db = engine.shared().db();
    ORLIND_TRY(group_log::set_pending_entries(*db, chat, batch.keep));
  }
  return batch;
}

using Carried = std::vector<std::pair<bool, v1::GroupRosterDelta>>;

enum class Filed { filed, parked, dropped };

// Any member may carry deltas in its posts, and they are parked before the state they name
// is held: a delta waits only for a state at most this far past the tip, once, and only when
// an admin device signed it: one the chain holds (genuine), or one a held state vouched for
// by the chain gives (on its way), or a barred one (waiting for its user to bind it again).
// The parked list holds at most this many; the deltas that are not genuine of one signer at
// most a quarter of them, and a genuine delta pushes out the newest of those when the list
// is full, so that a genuine batch stays whole and no flood keeps it out.
constexpr std::uint64_t kMaxDeltaLead = 64;
constexpr std::size_t kMaxParkedDeltas = 1024;
constexpr std::size_t kMaxParkedPerSigner = kMaxParkedDeltas / 4;

std::string signer_of_parked(const std::string& encoded) {
  v1::GroupRosterDelta delta;
  v1::GroupRosterDeltaBody body;
  if (!delta.ParseFromString(encoded) || !body.ParseFromString(delta.signed_delta())) return {};
  return body.actor_user_id();
}

bool is_barred(const V2Record& record, const std::string& key) {
  return std::find(record.barred_keys.begin(), record.barred_keys.end(), key) !=
         record.barred_keys.end();
}

const GroupV2State* state_named(const std::vector<GroupV2State>& chain, std::uint64_t version) {
  for (const auto& s : chain)
    if (s.state.version() == version) return &s;
  return nullptr;
}

// Whether a parked delta is signed by an admin key of the chain that is not barred: one the
// state it names gives when the chain holds it, else one the tip gives.
bool genuine(const V2Record& record, const std::vector<GroupV2State>& chain,
             const std::string& encoded) {
  v1::GroupRosterDelta delta;
  v1::GroupRosterDeltaBody body;
  if (!delta.ParseFromString(encoded) || !body.ParseFromString(delta.signed_delta())) return false;
  const GroupV2State* named = state_named(chain, body.state_ref().state_version());
  const auto signer = Roster::admin_signer(named ? *named : chain.back(), delta);
  return signer && !is_barred(record, signer->second);
}

bool park(V2Record& record, const std::vector<GroupV2State>& chain, bool admin_log,
          std::string encoded, const std::string& signer, bool is_genuine) {
  std::pair<bool, std::string> entry(admin_log, std::move(encoded));
  auto& parked = record.pending_deltas;
  if (std::find(parked.begin(), parked.end(), entry) != parked.end()) return false;
  if (!is_genuine) {
    const auto theirs = std::count_if(parked.begin(), parked.end(), [&](const auto& p) {
      return signer_of_parked(p.second) == signer && !genuine(record, chain, p.second);
    });
    if (parked.size() >= kMaxParkedDeltas ||
        static_cast<std::size_t>(theirs) >= kMaxParkedPerSigner)
      return false;
  } else if (parked.size() >= kMaxParkedDeltas) {
    std::size_t out = parked.size();
    for (std::size_t i = parked.size(); i-- > 0;)
      if (!genuine(record, chain, parked[i].second)) {
        out = i;
        break;
      }
    if (out == parked.size()) return false;
    parked.erase(parked.begin() + static_cast<std::ptrdiff_t>(out));
  }
  parked.push_back(std::move(entry));
  return true;
}

// Files one roster delta into the record: into its log when it applies against the state it
// names, or waits there for the deltas it builds on; into the parked list while that state is
// not held or the roster refuses it for now; nowhere when it is known, can never apply, or
// is not signed for the state it names by one of that state's admin devices (for a state not
// held yet: by an admin device of the tip, or one the held state it names gives).
Filed file_delta(V2Record& record, Roster& admins, Roster& members,
                 const std::vector<GroupV2State>& chain, std::unordered_set<std::string>& known,
                 bool admin_log, const v1::GroupRosterDelta& delta) {
  std::string encoded = delta.SerializeAsString();
  if (known.contains(encoded)) return Filed::dropped;
  v1::GroupRosterDeltaBody body;
  if (!body.ParseFromString(delta.signed_delta()) || !body.has_state_ref()) return Filed::dropped;
  const std::uint64_t version = body.state_ref().state_version();
  const std::uint64_t tip = chain.back().state.version();
  const GroupV2State* named = state_named(chain, version);
  if (!named) {
    if (version <= tip || version - tip > kMaxDeltaLead) return Filed::dropped;
    auto signer = Roster::admin_signer(chain.back(), delta);
    const bool by_chain = signer.has_value();
    if (!signer)
      if (const auto held = vouched_held_state(record, chain, body.state_ref()))
        signer = Roster::admin_signer(*held, delta);
    if (!signer) return Filed::dropped;
    return park(record, chain, admin_log, std::move(encoded), signer->first,
                by_chain && !is_barred(record, signer->second))
               ? Filed::parked
               : Filed::dropped;
  }
  if (!groups_v2::Roster::signed_for(*named, delta)) return Filed::dropped;
  // A key whose device left its user's list acts for nobody, here as in the chain: what it
  // signed waits, as its states do, until its user binds it again.
  const auto signer = Roster::admin_signer(*named, delta);
  if (!signer) return Filed::dropped;
  if (is_barred(record, signer->second))
    return park(record, chain, admin_log, std::move(encoded), signer->first, false)
               ? Filed::parked
               : Filed::dropped;
  auto applied = admin_log
                     ? admins.apply_checked(*named, chain.back(), delta)
                     : members.apply_members_checked(*named, chain.back(), delta, admins.entries);
  using Kind = groups_v2::GroupV2Error::Kind;
  if (applied || applied.error().kind == Kind::RosterHeld) {
    (admin_log ? record.admin_deltas : record.member_deltas).push_back(encoded);
    known.insert(std::move(encoded));
    return Filed::filed;
  }
  if (applied.error().kind == Kind::RosterRefused)
    return park(record, chain, admin_log, std::move(encoded), body.actor_user_id(), true)
               ? Filed::parked
               : Filed::dropped;
  return Filed::dropped;
}

ParkedMark mark_of(const V2Record& record, const std::vector<GroupV2State>& chain) {
  return {chain.back().state.version(), record.admin_deltas.size(), record.member_deltas.size()};
}

// Takes the record's parked deltas up again, in passes while a pass files one (a filed delta
// may be what a later one waited for). Those that still wait are parked again in their order.
// True when one moved.
bool refile_parked(V2Record& record, Roster& admins, Roster& members,
                   const std::vector<GroupV2State>& chain, std::unordered_set<std::string>& known) {
  bool changed = false;
  for (bool moved = true; moved && !record.pending_deltas.empty();) {
    moved = false;
    auto parked = std::exchange(record.pending_deltas, {});
    for (const auto& [admin_log, encoded] : parked) {
      v1::GroupRosterDelta delta;
      const Filed f = delta.ParseFromString(encoded)
                          ? file_delta(record, admins, members, chain, known, admin_log, delta)
                          : Filed::dropped;
      if (f == Filed::filed) moved = true;
      if (f != Filed::parked) changed = true;
    }
  }
  return changed;
}

// Files the deltas the group's posts carried and, with `parked`, first takes up the parked
// ones again when the chain or the rosters changed since they were last tried (a new state,
// or a newly filed delta, is what they wait for). The record is saved when a delta moved.
std::expected<void, EngineError> file_deltas(Engine& engine, Gv2& gv2, const std::string& chat,
                                             bool parked) {
  Carried taken;
  if (auto node = gv2.pending_deltas.extract(chat)) taken = std::move(node.mapped());
  if (taken.empty() && !parked) return {};
  // What is taken goes back when the flush ends early, so that nothing carried is lost.
  auto put_back = [&] {
    if (taken.empty()) return;
    auto& list = gv2.pending_deltas[chat];
    list.insert(list.begin(), std::make_move_iterator(taken.begin()),
                std::make_move_iterator(taken.end()));
  };
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  if (!chain) {
    put_back();
    return util::error_of(chain);
  }
  if (chain->empty()) {
    put_back();
    return {};
  }
  bool changed = false;
  {
    auto db = engine.shared().db();
    auto loaded = V2Record::load(*db, chat);
    if (!loaded) {
      put_back();
      return util::error_of(loaded);
    }
    V2Record record = loaded->value_or(V2Record{});
    const auto seen = gv2.parked_marks.find(chat);
    auto retry = [&] {
      return parked && !record.pending_deltas.empty() &&
             (seen == gv2.parked_marks.end() || seen->second != mark_of(record, *chain));
    };
    if (taken.empty() && !retry()) return {};
    auto [admins, members] = rosters(gv2, record, *chain);
    std::unordered_set<std::string> known(record.admin_deltas.begin(), record.admin_deltas.end());
    known.insert(record.member_deltas.begin(), record.member_deltas.end());
    for (const auto& [admin_log, delta] : taken)
      if (file_delta(record, admins, members, *chain, known, admin_log, delta) != Filed::dropped)
        changed = true;
    if (retry() && refile_parked(record, admins, members, *chain, known)) changed = true;
    if (changed)
      if (auto r = record.save(*db, chat); !r) {
        put_back();
        return util::error_of(r);
      }
    if (parked) gv2.parked_marks[chat] = mark_of(record, *chain);
  }
  if (!changed) return {};
  if (auto r = refresh_mirror(engine, gv2, chat); !r) return r;
  engine.shared().emit(events::GroupChanged{chat});
  return {};
}

std::expected<bool, EngineError> fetch_epoch(Engine& engine, Gv2& gv2, const std::string& chat,
                                             std::uint64_t epoch) {
  if (!gv2.steps.fetch_keys) return false;
  ORLIND_TRY(gv2.steps.fetch_keys(engine, chat, epoch));
  auto key = epoch_key(engine, gv2, chat, epoch);
  ORLIND_TRY(key);
  return key->has_value();
}

}  // namespace

std::expected<void, EngineError> drain_pending(Engine& engine, Gv2& gv2, const std::string& chat) {
  std::set<std::uint64_t> tried;
  while (true) {
    auto batch = one_batch(engine, gv2, chat);
    ORLIND_TRY(batch);
    if (!batch->stalled) return {};
    const std::uint64_t e = *batch->stalled;
    bool again = false;
    if (tried.insert(e).second) {
      auto fetched = fetch_epoch(engine, gv2, chat, e);
      ORLIND_TRY(fetched);
      again = *fetched || batch->progressed;
    }
    // A member admitted right before a rotation may be wrapped for the newer epoch only:
    // its keys bring the state key, and its history link the stalled epoch's key.
    const std::uint64_t newest = batch->newest_epoch;
    if (!again && newest > e && tried.insert(newest).second) {
      auto before = held_keys(engine, chat);
      ORLIND_TRY(before);
      if (!before->state_key || !before->epochs.contains(newest)) {
        auto fetched = fetch_epoch(engine, gv2, chat, newest);
        ORLIND_TRY(fetched);
        auto after = held_keys(engine, chat);
        ORLIND_TRY(after);
        again = *after != *before;
        // With a newer history key the stalled epoch may open through the history links:
        // it is worth asking for again at once. Without one nothing leads back to it, and
        // asking again would only repeat the fetch.
        if (again && after->linked.upper_bound(e) != after->linked.end()) {
          tried.erase(e);
          gv2.keys_asked_at.erase(std::pair(chat, e));
        }
      }
    }
    if (!again) {
      auto skipped = skip_unreadable(engine, chat, e);
      ORLIND_TRY(skipped);
      if (!*skipped) return {};
    }
  }
}

std::expected<void, EngineError> flush_deltas(Engine& engine, Gv2& gv2, const std::string& chat) {
  return file_deltas(engine, gv2, chat, false);
}

std::expected<void, EngineError> take_up_parked_deltas(Engine& engine, Gv2& gv2,
                                                       const std::string& chat) {
  return file_deltas(engine, gv2, chat, true);
}

std::expected<void, EngineError> set_fork(Engine& engine, const std::string& chat) {
  {
    auto db = engine.shared().db();
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY(loaded);
    V2Record record = loaded->value_or(V2Record{});
    if (record.fork) return {};
    record.fork = true;
    ORLIND_TRY(record.save(*db, chat));
  }
  engine.shared().emit(events::GroupChanged{chat});
  return {};
}

std::expected<bool, EngineError> skip_unreadable(Engine& engine, const std::string& chat,
                                                 std::uint64_t epoch) {
  auto db = engine.shared().db();
  auto keys = group_log::V2Keys::load(*db, chat);
  ORLIND_TRY(keys);
  std::optional<std::uint64_t> lowest;
  for (const auto& [e, k] : keys->epochs)
    if (k.k_e.size() == 32) {
      lowest = e;
      break;
    }
  if (!lowest || epoch >= *lowest || keys->state_key.size() != 32) return false;
  auto pending = group_log::pending_entries(*db, chat);
  ORLIND_TRY(pending);
  std::vector<std::string> kept;
  for (auto& p : *pending) {
    v1::GroupLogEntry entry;
    if (!entry.ParseFromString(p)) continue;
    if (entry.epoch() == epoch && is_megolm(entry.ciphertext())) continue;
    kept.push_back(std::move(p));
  }
  if (kept.size() == pending->size()) return false;
  ORLIND_TRY(group_log::set_pending_entries(*db, chat, kept));
  return true;
}

void install_drain(Gv2& gv2) {
  Gv2* g = &gv2;  // the steps live inside the state they work on
  gv2.steps.drain = [g](Engine& engine, const std::string& chat) {
    return drain_pending(engine, *g, chat);
  };
  gv2.steps.flush_deltas = [g](Engine& engine, const std::string& chat) {
    return take_up_parked_deltas(engine, *g, chat);
  };
}

}  // namespace orlind::messenger::group_engine
