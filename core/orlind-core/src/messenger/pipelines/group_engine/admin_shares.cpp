/*
 * Keeps admin key shares from other devices until the group's chain proves them, then takes their
 * keys. An incoming share is appended to the stored list and the whole list is tried at once:
 * judging answers keep, drop or apply for each share, and applying stores the keys, files the
 * roster deltas and marks the members as served. Only a pass without an error rewrites the list
 * with the shares still waiting. Memberships carry secret keys, so the in-memory lists have them
 * wiped after use.
 */
#include <algorithm>

#include "crypto/ed25519.h"
#include "group_keys.pb.h"
#include "json/reader.h"
#include "json/writer.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/admin_keys.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/drain.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// `out` is replaced only on success. The temporary vector is wiped because membership bytes hold
// keys.
bool read_bytes(json::Reader& r, std::string& out) {
  std::vector<std::uint8_t> v;
  if (!r.read_byte_array(v)) return false;
  out.assign(v.begin(), v.end());
  crypto::wipe(v);
  return true;
}

// Accepts an array of exactly three elements: a missing one fails at its `next_element`, and a
// fourth makes the last call report more, so the share is refused. `out` may be partly filled on
// failure, which is why the caller then wipes its membership.
bool read_share(json::Reader& r, AdminShare& out) {
  if (!r.begin_array()) return false;
  auto more = r.next_element();
  if (!more || !*more) return false;
  auto user = r.read_string();
  if (!user) return false;
  out.user_id = std::move(*user);
  more = r.next_element();
  if (!more || !*more || !read_bytes(r, out.device_key)) return false;
  more = r.next_element();
  if (!more || !*more || !read_bytes(r, out.membership)) return false;
  more = r.next_element();
  return more && !*more;
}

void wipe_all(std::vector<AdminShare>& shares) {
  for (auto& s : shares) crypto::wipe(s.membership);
}

// The chain's newest state of an epoch, searched from the tip back.
const GroupV2State* newest_of_epoch(const std::vector<GroupV2State>& chain, std::uint64_t epoch) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (it->state.epoch() == epoch) return &*it;
  return nullptr;
}

// `keep` leaves the share for a later try because the chain may still come to prove it, `drop`
// discards it for good, and `apply` takes its keys.
enum class Verdict { keep, drop, apply };

// Whether the chain proves the share: its sender an admin device, this account an admin
// and the keys those of an epoch the chain commits to.
std::expected<Verdict, EngineError> judge(Engine& engine, Gv2& gv2, const AdminShare& share,
                                          v1::GroupMembership& m, std::string& chat) {
  // A share that does not parse or has no 16-byte group id cannot be matched to a chain, so it is
  // dropped rather than kept. Parsing also fills `m` and `chat`, which the caller passes on to
  // `apply`.
  if (!m.ParseFromString(share.membership) || m.group_id().size() != 16) return Verdict::drop;
  chat = proto::group_chat_id(m.group_id());
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return Verdict::keep;
  const GroupV2State& tip = chain->back();
  const std::string& me = engine.shared().config().user_id;
  const auto& revoked = tip.state.revoked_user_ids();
  // Standing that a later state can change, such as this account being revoked or not yet an
  // admin, keeps the share waiting instead of dropping it.
  if (std::find(revoked.begin(), revoked.end(), me) != revoked.end()) return Verdict::keep;
  const bool listed = std::any_of(
      tip.state.admins().begin(), tip.state.admins().end(), [&](const v1::GroupAdmin& a) {
        return a.user_id() == me && a.since_version() <= tip.state.version();
      });
  if (!listed) return Verdict::keep;
  if (!tip.is_admin_device(share.user_id, share.device_key)) return Verdict::keep;
  // A key whose device left acts for nobody: its share waits until it is bound again.
  {
    auto db = engine.shared().db();
    auto record = groups_v2::V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, record);
    if (*record && std::find((*record)->barred_keys.begin(), (*record)->barred_keys.end(),
                             share.device_key) != (*record)->barred_keys.end())
      return Verdict::keep;
  }
  // An epoch behind the tip is stale. With the tip at epoch 5, a share for 4 is dropped, one for 5
  // is tested against the commitment, and one for 6 is kept while no state of the chain has that
  // epoch.
  if (m.epoch() < tip.state.epoch()) return Verdict::drop;
  const GroupV2State* of_epoch = newest_of_epoch(*chain, m.epoch());
  if (!of_epoch) return Verdict::keep;
  const std::string& commitment = of_epoch->state.epoch_commitment();
  if (commitment.size() != 32) return Verdict::drop;
  const std::string gid =
      tip.state.group_id().size() == 16 ? tip.state.group_id() : std::string(16, '\0');
  // The key is built against the commitment in the chain's state, so a key the chain does not
  // commit to is dropped here.
  if (!group_keys::EpochKey::from_bytes(gid, m.epoch(), m.epoch_key(), commitment))
    return Verdict::drop;
  if (m.admin_key().size() != 32 || m.wrap_eph().size() != 32) return Verdict::drop;
  // A 32-byte seed must derive exactly the public key that the epoch's state names.
  if (m.csk_seed().size() == 32) {
    const std::string& csk = of_epoch->state.csk_ed25519();
    if (csk.size() != 32) return Verdict::drop;
    auto pair = crypto::Ed25519KeyPair::from_seed(bytes_of(m.csk_seed()));
    if (!pair) return Verdict::drop;
    const auto& pub = pair->public_key();
    if (std::string(pub.begin(), pub.end()) != csk) return Verdict::drop;
  }
  return Verdict::apply;
}

// Takes the share's keys and admin deltas and notes every member of the admin roster as
// served for the epoch: the sending admin wrapped for them already. Writing the same share
// twice leaves every stored value as it was.
std::expected<void, EngineError> apply(Engine& engine, Gv2& gv2, const v1::GroupMembership& m,
                                       const std::string& chat) {
  std::optional<groups_v2::V2Record> record;
  {
    auto db = engine.shared().db();
    // Loading, merging and saving the keys share one transaction, and the record is read under the
    // same lock.
    auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto keys = group_log::V2Keys::load(s, chat);
      ORLIND_TRY(keys);
      keys->take_membership(m, false);
      if (auto r = keys->save(s, chat); !r) return r;
      auto loaded = groups_v2::V2Record::load(s, chat);
      ORLIND_TRY(loaded);
      record = loaded->value_or(groups_v2::V2Record{});
      return {};
    });
    ORLIND_TRY_MAP(store_error, done);
  }
  // The share's admin deltas are filed as any other: signed for the state they name by an
  // admin key that acts.
  for (const auto& d : m.admin_deltas()) gv2.pending_deltas[chat].emplace_back(true, d);
  ORLIND_TRY(flush_deltas(engine, gv2, chat));
  {
    // Read again because filing the deltas may have changed the record; the rosters below are
    // built from this fresh copy.
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    record = loaded->value_or(groups_v2::V2Record{});
  }
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  const auto admins = rosters(gv2, *record, *chain).first;
  {
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    groups_v2::V2Record r = loaded->value_or(groups_v2::V2Record{});
    // `wrapped` counts for one epoch only. If it still lists members served for epoch 4 and the
    // share is for 5, it is emptied before the roster is added; another share for 5 adds to it.
    if (r.wrapped_epoch != m.epoch()) {
      r.wrapped_epoch = m.epoch();
      r.wrapped.clear();
    }
    for (const auto& e : admins.entries) r.wrapped.insert(e.user_id);
    // This account is marked even if the roster lacks it, as the share has just given it the
    // epoch's keys.
    r.wrapped.insert(engine.shared().config().user_id);
    ORLIND_TRY_MAP(store_error, r.save(*db, chat));
  }
  // Makes a round due, so that the admin step can go on with the new keys.
  gv2.round_due = true;
  engine.shared().emit(events::GroupChanged{chat});
  return {};
}

}  // namespace

crypto::SecretBytes admin_shares_to_json(const std::vector<AdminShare>& shares) {
  json::Writer w;
  w.begin_array();
  for (const auto& s : shares) {
    w.begin_array();
    w.string(s.user_id);
    w.byte_array(bytes_of(s.device_key));
    w.byte_array(bytes_of(s.membership));
    w.end_array();
  }
  w.end_array();
  std::string text = std::move(w).finish().value_or(std::string{});
  crypto::SecretBytes out(bytes_of(text));
  // The wipe covers the whole capacity, as the buffer may be larger than the text.
  crypto::wipe(text.data(), text.capacity());
  return out;
}

std::optional<std::vector<AdminShare>> admin_shares_from_json(std::string_view text) {
  json::Reader r(text);
  std::vector<AdminShare> out;
  // Each failure goes through here, so shares already read do not leave their memberships in
  // memory.
  auto fail = [&]() -> std::optional<std::vector<AdminShare>> {
    wipe_all(out);
    return std::nullopt;
  };
  if (!r.begin_array()) return fail();
  while (true) {
    auto more = r.next_element();
    if (!more) return fail();
    if (!*more) break;
    AdminShare s;
    if (!read_share(r, s)) {
      crypto::wipe(s.membership);
      return fail();
    }
    out.push_back(std::move(s));
  }
  if (!r.finish()) return fail();
  return out;
}

std::expected<std::optional<std::vector<AdminShare>>, store::StoreError> load_admin_shares(
    store::Store& store) {
  auto v = store::groups(store).get(kAdminSharesKey);
  ORLIND_TRY(v);
  if (!*v) return std::optional<std::vector<AdminShare>>{};
  std::string text((*v)->begin(), (*v)->end());
  crypto::wipe(**v);
  auto shares = admin_shares_from_json(text);
  crypto::wipe(text.data(), text.capacity());
  return shares;
}

std::expected<void, store::StoreError> save_admin_shares(store::Store& store,
                                                         const std::vector<AdminShare>& shares) {
  if (shares.empty()) return store::groups(store).remove(kAdminSharesKey);
  return store::groups(store).put(kAdminSharesKey, admin_shares_to_json(shares).view());
}

std::expected<void, EngineError> keep_admin_share(Engine& engine, Gv2& gv2,
                                                  const std::string& sender,
                                                  const std::string& device_key,
                                                  const v1::GroupMembership& membership) {
  // `share_message` sets no certificate while the welcomes of `wrap_step` carry one, which tells
  // the two apart here.
  if (membership.has_cert() || membership.group_id().size() != 16 || device_key.empty()) return {};
  {
    auto db = engine.shared().db();
    auto loaded = load_admin_shares(*db);
    ORLIND_TRY_MAP(store_error, loaded);
    std::vector<AdminShare> shares = std::move(loaded->value_or(std::vector<AdminShare>{}));
    shares.push_back({sender, device_key, membership.SerializeAsString()});
    if (shares.size() > kMaxAdminShares) {
      // New shares go to the end, so the oldest fall out first: with 64 stored, the next one makes
      // 65, `extra` is 1 and the first is wiped and removed.
      const auto extra = static_cast<std::ptrdiff_t>(shares.size() - kMaxAdminShares);
      for (auto it = shares.begin(); it != shares.begin() + extra; ++it)
        crypto::wipe(it->membership);
      shares.erase(shares.begin(), shares.begin() + extra);
    }
    auto saved = save_admin_shares(*db, shares);
    // Comes before the test of the save, so a failed save does not leave the list unwiped.
    wipe_all(shares);
    ORLIND_TRY_MAP(store_error, saved);
  }
  // The block above has released the store lock by now; `try_admin_shares` takes it again itself.
  return try_admin_shares(engine, gv2);
}

std::expected<void, EngineError> try_admin_shares(Engine& engine, Gv2& gv2) {
  std::vector<AdminShare> shares;
  {
    // The list is moved out and the lock released, because judging and applying take the lock
    // themselves.
    auto db = engine.shared().db();
    auto loaded = load_admin_shares(*db);
    ORLIND_TRY_MAP(store_error, loaded);
    if (!*loaded || (*loaded)->empty()) return {};
    shares = std::move(**loaded);
  }
  std::vector<AdminShare> waiting;
  std::expected<void, EngineError> result;
  for (auto& share : shares) {
    v1::GroupMembership m;
    std::string chat;
    auto verdict = judge(engine, gv2, share, m, chat);
    if (verdict && *verdict == Verdict::apply) {
      if (auto r = apply(engine, gv2, m, chat); !r) verdict = std::unexpected(r.error());
    }
    m.Clear();
    // An error ends the pass before the list is saved. The stored list then keeps even the shares
    // applied in this pass, and the next try applies them again with the same stored result.
    if (!verdict) {
      result = std::unexpected(verdict.error());
      break;
    }
    if (*verdict == Verdict::keep) waiting.push_back(share);
  }
  if (result) {
    auto db = engine.shared().db();
    if (auto r = save_admin_shares(*db, waiting); !r)
      result = std::unexpected(store_error(r.error()));
  }
  // `waiting` holds copies of the kept shares, so both lists need the wipe.
  wipe_all(waiting);
  wipe_all(shares);
  return result;
}

}  // namespace orlind::messenger::group_engine
