/*
 * Runs the admin work of one group: passes the admin keys to admin devices that lack them, rotates
 * the epoch when members asked for it, and wraps the epoch's keys for members. `admin_step` checks
 * that this device is an admin device at the tip, then runs the three parts in that order and
 * stops at the first error. The parts share their progress through the stored record, which notes
 * served devices and members per epoch. Shares and wraps are queued, as outbox items and upload
 * jobs, in the same transaction that notes whom they serve.
 */
#include <algorithm>
#include <chrono>

#include "content.pb.h"
#include "crypto/ed25519.h"
#include "errors.pb.h"
#include "frames.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/group_engine/admin_keys.h"
#include "messenger/pipelines/group_engine/agk_pins.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/epoch_bundle.h"
#include "messenger/pipelines/group_engine/epoch_keys.h"
#include "messenger/pipelines/groups/account_keys.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/device_keys.h"
#include "proto/error_reply.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

using groups_v2::V2Record;

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string own_device_key(Engine& engine) {
  const auto& ed = engine.crypto().ed25519_key().bytes;
  return std::string(ed.begin(), ed.end());
}

std::string group_id_or_zero(const GroupV2State& s) {
  return s.state.group_id().size() == 16 ? s.state.group_id() : std::string(16, '\0');
}

bool revoked(const GroupV2State& s, std::string_view user) {
  const auto& r = s.state.revoked_user_ids();
  return std::find(r.begin(), r.end(), user) != r.end();
}

// A chat without a record reads as an empty one, so the steps need not tell the two apart. The
// lock is released on return, so a caller that later writes must load the record again.
std::expected<V2Record, EngineError> load_record(Engine& engine, const std::string& chat) {
  auto db = engine.shared().db();
  auto loaded = V2Record::load(*db, chat);
  ORLIND_TRY_MAP(store_error, loaded);
  return loaded->value_or(V2Record{});
}

std::expected<group_log::V2Keys, EngineError> load_keys(Engine& engine, const std::string& chat) {
  auto db = engine.shared().db();
  auto keys = group_log::V2Keys::load(*db, chat);
  ORLIND_TRY_MAP(store_error, keys);
  return std::move(*keys);
}

// Reads the clock at the call; `wrap_step` takes one signer for its whole pass, so each
// certificate and welcome in it is issued with the same time.
groups_v2::Proposer signer_of(Engine& engine) {
  return {engine.shared().config().user_id, engine.shared().config().device_id,
          own_device_key(engine), engine.sign_fn(), engine.shared().now_ms()};
}

// The admin share of epoch `e`, carrying one chunk of the admin roster deltas.
v1::GroupMembership share_message(const GroupV2State& tip, const group_log::V2Keys& keys,
                                  const group_log::EpochKeys& e,
                                  const std::vector<v1::GroupRosterDelta>& chunk) {
  // The epoch number comes from the tip, so `e` must hold the keys of the tip's epoch; the caller
  // looks it up by that number. No certificate is set, because `keep_admin_share` ignores a
  // membership that has one.
  v1::GroupMembership m;
  m.set_epoch(tip.state.epoch());
  m.set_epoch_key(std::string(e.k_e.as_text()));
  m.set_history_key(std::string(e.hk.as_text()));
  m.set_tag_key(std::string(e.tag.as_text()));
  m.set_state_key(std::string(keys.state_key.as_text()));
  m.set_roster_key(std::string(keys.roster_key.as_text()));
  m.set_admin_key(std::string(keys.admin_key.as_text()));
  m.set_invite_key(std::string(keys.invite_key.as_text()));
  m.set_csk_seed(std::string(e.csk_seed.as_text()));
  m.set_wrap_eph(std::string(e.wrap_eph.as_text()));
  m.set_group_id(tip.state.group_id());
  for (const auto& d : chunk) *m.add_admin_deltas() = d;
  return m;
}

// A member still to be served with the epoch's keys, with the standing that goes into its
// certificate.
struct Candidate {
  std::string user_id;
  bool admin = false;
  bool visible = false;
};

}  // namespace

// For example, user "u1" with the key bytes 0a ff gives "u1:0aff". The record's list of served
// admin devices holds these labels, so a changed format would make each device look unserved.
std::string device_label(std::string_view user_id, std::string_view device_key) {
  return std::string(user_id) + ":" + util::to_hex(bytes_of(device_key));
}

// The reply must be about this user, the signer a listed device with verifying keys, the signature
// valid and the point usable, and the stored pin must allow the key. None lets `wrap_step` pass
// over the account and makes `rotation_step` wait, while an error stops either step.
std::expected<std::optional<v1::AccountGroupKey>, EngineError> peer_agk(
    Engine& engine, const std::string& user_id) {
  using None = std::optional<v1::AccountGroupKey>;
  v1::ClientFrame f;
  f.mutable_keys_query()->set_user_id(user_id);
  auto answer = engine.request_inner(std::move(f));
  ORLIND_TRY(answer);
  if (answer->has_error()) {
    // These four codes count as no usable key, so one such account does not hold up the others in
    // `wrap_step`. Other codes become a retry after three seconds, which stops the step.
    switch (proto::error_code(answer->error())) {
      case v1::Error::BadRequest:
      case v1::Error::NotFound:
      case v1::Error::TooLarge:
      case v1::Error::Blocked:
        return None{};
      default:
        return std::unexpected(EngineError::retry(std::chrono::seconds(3)));
    }
  }
  if (!answer->has_keys_queried())
    return std::unexpected(EngineError::protocol_error("unexpected keys query reply"));
  const v1::KeysQueried& q = answer->keys_queried();
  if (!q.user_id().empty() && q.user_id() != user_id) return None{};
  if (!q.has_account_group_key()) return None{};
  const v1::AccountGroupKey& agk = q.account_group_key();
  if (agk.x25519().size() != 32 || (!agk.user_id().empty() && agk.user_id() != user_id))
    return None{};
  // The signer must be one of the user's own devices, and that device's keys must verify.
  const bool signer_known =
      std::any_of(q.devices().begin(), q.devices().end(), [&](const v1::DeviceKeys& d) {
        return (d.user_id().empty() || d.user_id() == user_id) &&
               d.device_id() == agk.signer_device_id() && d.ed25519() == agk.signer_ed25519() &&
               d.ed25519().size() == 32 && proto::verify_device_keys(d).has_value();
      });
  if (!signer_known) return None{};
  // The signed bytes are built with the requested `user_id`, not the reply's, so a key signed for
  // another account fails the check even when the reply leaves its user id empty.
  const std::string signed_bytes =
      group_keys::agk_signing_bytes(user_id, agk.serial(), agk.x25519());
  if (!crypto::ed25519_verify(bytes_of(agk.signer_ed25519()), bytes_of(signed_bytes),
                              bytes_of(agk.signature())))
    return None{};
  // A low-order point would give every member's wrap a shared secret anyone can compute.
  auto probe = group_keys::dh(std::string(32, '\x55'), agk.x25519());
  if (!probe || group_keys::ct_eq(group_keys::text_of(*probe), std::string(32, '\0')))
    return None{};
  const std::string own = own_device_key(engine);
  const bool own_user = user_id == engine.shared().config().user_id;
  // Held from the pin read to its write, so two checks never interleave their updates.
  auto db = engine.shared().db();
  // The own account's keys speak through this device or a bound one; a peer's through one
  // of the devices its keys query listed with verifying keys.
  auto trusted = [&](std::string_view key) {
    // A failed lookup of the binding counts as not bound.
    if (own_user)
      return key == own || own_devices::is_bound(*db, bytes_of(own), bytes_of(key)).value_or(false);
    return std::any_of(q.devices().begin(), q.devices().end(), [&](const v1::DeviceKeys& d) {
      return (d.user_id().empty() || d.user_id() == user_id) && d.ed25519() == key &&
             proto::verify_device_keys(d).has_value();
    });
  };
  // For a peer this repeats the device check made above. For the own account it is stricter: being
  // listed in the reply is not enough, the signer must be this device or one bound to it.
  if (!trusted(agk.signer_ed25519())) return None{};
  auto pin = load_pin(*db, user_id);
  ORLIND_TRY_MAP(store_error, pin);
  if (!pin_allows(*pin, agk.serial(), agk.x25519(), trusted)) return None{};
  // The pin is written for each accepted key, and the key is handed out only when that write
  // succeeded.
  ORLIND_TRY_MAP(store_error,
                 save_pin(*db, user_id, AgkPin{agk.serial(), agk.x25519(), agk.signer_ed25519()}));
  return None(agk);
}

std::expected<void, EngineError> admin_step(Engine& engine, Gv2& gv2, const AdminHooks& hooks,
                                            const std::string& chat) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return {};
  const GroupV2State tip = chain->back();
  if (!tip.is_admin_device(engine.shared().config().user_id, own_device_key(engine))) return {};
  auto record = load_record(engine, chat);
  ORLIND_TRY(record);
  if (record->left) return {};
  // The share step can use this `tip` because nothing has rotated yet. The two later steps load
  // what they need again, since a rotation can move the chain on.
  if (auto r = admin_share_step(engine, gv2, chat, tip); !r) return r;
  if (auto r = rotation_step(engine, gv2, hooks, chat); !r) return r;
  return wrap_step(engine, gv2, hooks, chat);
}

std::expected<void, EngineError> admin_share_step(Engine& engine, Gv2&, const std::string& chat,
                                                  const GroupV2State& tip) {
  const std::string& me = engine.shared().config().user_id;
  const std::string own_label = device_label(me, own_device_key(engine));
  const std::uint64_t epoch = tip.state.epoch();
  // The store lock stays held to the end of the step, from reading who was served to noting the
  // new targets.
  auto db = engine.shared().db();
  auto loaded = V2Record::load(*db, chat);
  ORLIND_TRY_MAP(store_error, loaded);
  const V2Record record = loaded->value_or(V2Record{});
  auto keys = group_log::V2Keys::load(*db, chat);
  ORLIND_TRY_MAP(store_error, keys);
  auto e = keys->epochs.find(epoch);
  // Without complete keys for the tip's epoch there is nothing to hand on. The step ends without
  // an error, so `admin_step` still runs the other two.
  if (e == keys->epochs.end() || e->second.k_e.size() != 32 || e->second.wrap_eph.size() != 32 ||
      keys->admin_key.size() != 32)
    return {};
  // The list counts only for the epoch it was made in. After a rotation it reads as empty, and
  // each admin device is due a share again.
  const std::set<std::string> shared =
      record.admin_shared_epoch == epoch ? record.admin_shared : std::set<std::string>{};

  // Pairs each admin with the labels of their devices not served yet. Revoked admins and this
  // device are left out; other devices of the own account are included.
  std::vector<std::pair<std::string, std::vector<std::string>>> targets;
  for (const auto& a : tip.state.admins()) {
    if (revoked(tip, a.user_id())) continue;
    std::vector<std::string> fresh;
    for (const auto& k : a.device_ed25519()) {
      std::string l = device_label(a.user_id(), k);
      if (l != own_label && !shared.contains(l)) fresh.push_back(std::move(l));
    }
    if (!fresh.empty()) targets.emplace_back(a.user_id(), std::move(fresh));
  }
  if (targets.empty()) return {};

  // Only the newest 2,000 deltas travel, at most 150 to a message. With 2,300 stored, `from` is
  // 300 and the remaining 2,000 make 14 chunks, the last holding 50. A delta that does not parse
  // is passed over.
  const std::size_t from = record.admin_deltas.size() > kShareDeltaWindow
                               ? record.admin_deltas.size() - kShareDeltaWindow
                               : 0;
  std::vector<v1::GroupRosterDelta> deltas;
  for (std::size_t i = from; i < record.admin_deltas.size(); ++i) {
    v1::GroupRosterDelta d;
    if (d.ParseFromString(record.admin_deltas[i])) deltas.push_back(std::move(d));
  }
  std::vector<std::vector<v1::GroupRosterDelta>> chunks;
  for (std::size_t i = 0; i < deltas.size(); i += kShareDeltaChunk)
    chunks.emplace_back(deltas.begin() + static_cast<std::ptrdiff_t>(i),
                        deltas.begin() + static_cast<std::ptrdiff_t>(
                                             std::min(deltas.size(), i + kShareDeltaChunk)));
  // With no deltas to send, one empty chunk remains so that the keys still go out.
  if (chunks.empty()) chunks.emplace_back();

  // The items and the served labels are written together: when an insert fails, the labels are not
  // saved either, and a later round tries the same targets again.
  auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
    for (const auto& [user, fresh] : targets) {
      // One unserved device is enough for the item to name all device keys of that admin, not just
      // the fresh ones. Each chunk becomes an item of its own.
      std::vector<store::Bytes> recipients;
      for (const auto& a : tip.state.admins())
        if (a.user_id() == user)
          for (const auto& k : a.device_ed25519()) recipients.emplace_back(k.begin(), k.end());
      for (const auto& chunk : chunks) {
        v1::Content content;
        *content.mutable_group_membership() = share_message(tip, *keys, e->second, chunk);
        store::OutboxItem item = outbound::outbox_item(user, content, false, false);
        content.Clear();
        item.own_keys = recipients;
        if (auto r = store::outbox(s).insert(std::nullopt, item, false); !r) return r;
        engine.fault("gv2_admin_share_queued");
      }
    }
    // Loaded inside the transaction, so the labels are added to the record as stored now and not
    // to the copy read above.
    auto again = V2Record::load(s, chat);
    ORLIND_TRY(again);
    V2Record r = again->value_or(V2Record{});
    if (r.admin_shared_epoch != epoch) {
      r.admin_shared_epoch = epoch;
      r.admin_shared.clear();
    }
    for (const auto& [user, fresh] : targets) r.admin_shared.insert(fresh.begin(), fresh.end());
    return r.save(s, chat);
  });
  ORLIND_TRY_MAP(store_error, done);
  engine.mark_outbox_due();
  return {};
}

std::expected<void, EngineError> rotation_step(Engine& engine, Gv2&, const AdminHooks& hooks,
                                               const std::string& chat) {
  auto record = load_record(engine, chat);
  ORLIND_TRY(record);
  // Without a proposer there is nothing to rotate with: the requests wait, unasked.
  if (record->rotation_wait.empty() || !hooks.rotate) return {};
  const std::int64_t now = engine.shared().now_ms();
  // A rotation holds back the next for ten minutes, and a `rotated_ms` of 0 means none is noted.
  // After one at 1,000,000, a run at 1,500,000 returns here and one at 1,600,000 goes on.
  if (record->rotated_ms > 0 && now - record->rotated_ms < kRotationCooldownMs) return {};
  const std::string& me = engine.shared().config().user_id;
  // Each request holds a serial and the time it began waiting. A user whose account key is still
  // below that serial holds the rotation back, so the new epoch is not wrapped for the older key.
  // That wait ends after 24 hours, and the own account is not waited for.
  for (const auto& [user, wait] : record->rotation_wait) {
    const auto [serial, since] = wait;
    if (user == me || now - since > kRotationWaitMs) continue;
    if (!hooks.peer_agk) return {};
    auto agk = hooks.peer_agk(engine, user);
    ORLIND_TRY(agk);
    // Returns without clearing anything, so the requests stay for a later round.
    if (!*agk || (*agk)->serial() < serial) return {};
  }
  // An error returns before the requests are cleared, so they survive a failed rotation.
  if (auto r = hooks.rotate(engine, chat); !r) return r;
  engine.fault("gv2_rotated");
  auto db = engine.shared().db();
  // The hook may have changed the record, so it is loaded again before the requests are cleared.
  // The cooldown counts from `now`, taken before the key queries.
  auto again = V2Record::load(*db, chat);
  ORLIND_TRY_MAP(store_error, again);
  V2Record r = again->value_or(V2Record{});
  r.rotation_wait.clear();
  r.rotated_ms = now;
  ORLIND_TRY_MAP(store_error, r.save(*db, chat));
  return {};
}

// Serves the roster members not yet noted for the tip's epoch with one upload: it fetches each
// one's account key, builds a signed welcome, wraps all welcomes together and queues the result as
// a job. A member without a usable key is not noted as served and is tried again on a later run.
std::expected<void, EngineError> wrap_step(Engine& engine, Gv2& gv2, const AdminHooks& hooks,
                                           const std::string& chat) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return {};
  const GroupV2State tip = chain->back();
  const std::uint64_t epoch = tip.state.epoch();
  auto record = load_record(engine, chat);
  ORLIND_TRY(record);
  auto keys = load_keys(engine, chat);
  ORLIND_TRY(keys);
  auto ek = keys->epochs.find(epoch);
  if (ek == keys->epochs.end() || ek->second.wrap_eph.size() != 32 || ek->second.k_e.size() != 32)
    return {};
  const group_log::EpochKeys& mine = ek->second;

  const std::string& me = engine.shared().config().user_id;
  std::vector<Candidate> candidates;
  const auto admins = rosters(gv2, *record, *chain).first;
  for (const auto& entry : admins.entries) {
    if (entry.revoked || revoked(tip, entry.user_id)) continue;
    candidates.push_back({entry.user_id, entry.admin, entry.visibility == groups_v2::kVisible});
  }
  // The own account is served even when the roster lacks it, as a visible admin, since
  // `admin_step` lets only admin devices get this far.
  if (std::none_of(candidates.begin(), candidates.end(),
                   [&](const Candidate& c) { return c.user_id == me; }))
    candidates.push_back({me, true, true});
  // The served list filters only when it belongs to this epoch; after a change of epoch everyone
  // is a candidate again.
  if (record->wrapped_epoch == epoch)
    std::erase_if(candidates,
                  [&](const Candidate& c) { return record->wrapped.contains(c.user_id); });

  // The own admin devices come last: only when each member is noted as served and the chat has no
  // job left. The inner block releases the store lock before the hook runs.
  if (candidates.empty()) {
    bool jobs = false;
    {
      auto db = engine.shared().db();
      auto has = group_log::has_jobs(*db, chat);
      ORLIND_TRY_MAP(store_error, has);
      jobs = *has;
    }
    if (jobs || !hooks.own_admin_devices) return {};
    return hooks.own_admin_devices(engine, chat, tip);
  }

  const std::string gid = group_id_or_zero(tip);
  const std::string commitment = tip.state.epoch_commitment().size() == 32
                                     ? tip.state.epoch_commitment()
                                     : std::string(32, '\0');
  // Tests this device's epoch key against the tip's commitment, so a mismatch stops the step
  // before a member is sent a key the chain does not commit to.
  auto key = group_keys::EpochKey::from_bytes(gid, epoch, mine.k_e.as_text(), commitment);
  if (!key) return std::unexpected(EngineError::protocol_error("own epoch key does not match"));

  std::vector<std::pair<group_keys::WrapRecipient, crypto::SecretBytes>> payloads;
  std::vector<std::string> served;
  const groups_v2::Proposer issuer = signer_of(engine);
  for (const auto& c : candidates) {
    if (!hooks.peer_agk) break;
    auto agk = hooks.peer_agk(engine, c.user_id);
    ORLIND_TRY(agk);
    if (!*agk) continue;
    // The certificate starts at the epoch the member was admitted in, at 1 when none is noted, and
    // never later than the current one. At epoch 5, an entry of 3 gives 3, an entry of 7 gives 5
    // and no entry gives 1.
    const auto admitted = record->admitted.find(c.user_id);
    const std::uint64_t from =
        std::min(admitted == record->admitted.end() ? std::uint64_t{1} : admitted->second, epoch);
    // In a channel, ordinary members are certified as not visible whatever the roster says; admins
    // are visible in every mode.
    const bool visible = (c.visible && tip.state.mode() != groups_v2::kModeChannel) || c.admin;
    v1::GroupMembership welcome;
    *welcome.mutable_cert() =
        groups_v2::issue_cert(tip, c.user_id, c.admin, visible, from, epoch, issuer);
    welcome.set_epoch(epoch);
    welcome.set_epoch_key(std::string(mine.k_e.as_text()));
    welcome.set_history_key(std::string(mine.hk.as_text()));
    welcome.set_tag_key(std::string(mine.tag.as_text()));
    welcome.set_state_key(std::string(keys->state_key.as_text()));
    welcome.set_roster_key(std::string(keys->roster_key.as_text()));
    // Who made the group, which a joiner judges its first state by, signed by this device
    // so that the service cannot name another: left out only where very long user ids
    // leave no room, and the joiner then judges as an older build's does.
    welcome.set_genesis_owner_ed25519(chain->front().state.genesis_owner_ed25519());
    groups_v2::sign_welcome(welcome, c.user_id, issuer);
    // Measured after signing, because the signature and the adder's id count towards the size. The
    // three fields are cleared together, so no signature stays without the owner key it came with.
    if (welcome.ByteSizeLong() > group_keys::kMaxMemberPayload) {
      welcome.clear_genesis_owner_ed25519();
      welcome.clear_owner_signature();
      welcome.clear_adder_user_id();
    }
    std::string encoded = welcome.SerializeAsString();
    welcome.Clear();
    payloads.emplace_back(group_keys::WrapRecipient{c.user_id, (*agk)->x25519()},
                          crypto::SecretBytes::from_text(encoded));
    crypto::wipe(encoded);
    served.push_back(c.user_id);
  }
  // No candidate had a usable key, so no empty upload is queued.
  if (payloads.empty()) return {};
  // Wraps with the epoch's stored `wrap_eph`, which admin shares hand on too, so a later pass or
  // another admin device that took the share uses the same one for this epoch.
  auto wrapped = key->wrap_payloads_with(mine.wrap_eph.as_text(), payloads);
  if (!wrapped) return std::unexpected(EngineError::protocol_error("wrap"));

  std::optional<group_keys::EpochKey> previous;
  // Epoch 1 has no predecessor, so `previous` stays empty there. From epoch 2 on, the key of the
  // epoch before is looked up for the bundle.
  if (epoch >= 2) {
    auto found = epoch_key(engine, gv2, chat, epoch - 1);
    ORLIND_TRY(found);
    previous = std::move(*found);
  }
  const v1::GroupEpochBundle bundle = epoch_bundle(*keys, tip, wrapped->second, previous);
  v1::GroupKeysUpload upload;
  upload.set_group_id(gid);
  upload.set_epoch(epoch);
  for (auto& w : wrapped->first) *upload.add_wraps() = std::move(w);
  upload.set_epoch_bundle(bundle.SerializeAsString());

  // The lock is taken only now, after the key queries, so the record may have changed since it was
  // read and is loaded again inside the transaction.
  auto db = engine.shared().db();
  auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
    auto again = V2Record::load(s, chat);
    ORLIND_TRY(again);
    V2Record r = again->value_or(V2Record{});
    if (r.wrapped_epoch != epoch) {
      r.wrapped_epoch = epoch;
      r.wrapped.clear();
    }
    // Noting the members and queuing the upload go into one save. Were they noted without the job,
    // the candidate filter would pass them over for the rest of the epoch and they would get no
    // keys from this device.
    r.wrapped.insert(served.begin(), served.end());
    r.new_jobs.push_back(group_log::Job::keys_upload(upload.SerializeAsString()));
    return r.save(s, chat);
  });
  ORLIND_TRY_MAP(store_error, done);
  engine.fault("gv2_wraps_queued");
  return {};
}

}  // namespace orlind::messenger::group_engine
