/*
 * Builds, signs and records a group's next state on this device. propose_and_post drives the work:
 * it reads the chain's tip, adds new epoch keys where needed, has the proposal signed and checked,
 * then saves in a fixed order of epoch keys, state, post job. state_job and keep_state each load
 * what they need from the store under a lock of their own, so neither is called with the lock
 * held. The store record and the chain cache in Gv2 must grow together. The conversions at the end
 * touch neither.
 */
#include "messenger/pipelines/group_engine/state_post.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "crypto/ed25519.h"
#include "crypto/random.h"
#include "crypto/secret_bytes.h"
#include "group_log.pb.h"
#include "messenger/base/event.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/mirror.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/group_seal.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

using groups_v2::StateEdit;
using groups_v2::V2Record;

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

// The result is 16 bytes long in every case; a chat id that does not parse, or whose id has
// another length, gives zero bytes instead of an error.
std::string group_id_of_chat(const std::string& chat) {
  auto id = proto::parse_group_chat_id(chat);
  return id && id->size() == 16 ? *id : std::string(16, '\0');
}

// Answers for the mode the group will have after the edits. A channel tip with no mode edit gives
// true, the same tip with an edit to group mode gives false, and a group tip with an edit to
// channel mode gives true.
bool wants_channel(const GroupV2State& tip, const std::vector<StateEdit>& edits) {
  bool to_channel = false;
  bool to_group = false;
  for (const auto& e : edits)
    if (const auto* m = std::get_if<groups_v2::edit::SetMode>(&e)) {
      if (m->mode == groups_v2::kModeChannel) to_channel = true;
      if (m->mode == groups_v2::kModeGroup) to_group = true;
    }
  return to_channel || (tip.state.mode() == groups_v2::kModeChannel && !to_group);
}

crypto::SecretBytes random_key32() {
  return crypto::random_secret(32);
}

}  // namespace

groups_v2::Proposer local_proposer(Engine& engine) {
  const auto& config = engine.shared().config();
  const auto& ed = engine.crypto().ed25519_key().bytes;
  return {config.user_id, config.device_id, std::string(ed.begin(), ed.end()), engine.sign_fn(),
          engine.shared().now_ms()};
}

std::expected<group_log::Job, EngineError> state_job(Engine& engine, const std::string& chat,
                                                     const v1::PublicGroupState& state) {
  const std::string group_id = group_id_of_chat(chat);
  crypto::SecretBytes state_key;
  {
    auto db = engine.shared().db();
    auto keys = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY_MAP(store_error, keys);
    state_key = keys->state_key;
  }
  // A key of any length other than 32 bytes stops here, before anything is sealed.
  if (state_key.size() != 32) return std::unexpected(EngineError::protocol_error("no state key"));
  v1::GroupCiphertext ciphertext;
  ciphertext.set_sealed_state(
      group_log::seal(state_key.as_text(), "state", group_id, proto::encode(state)));
  state_key.clear();
  v1::GroupStateV2 inner;
  // The epoch is read out of the signed bytes, so the number on the post matches the one under the
  // signature. Bytes that do not decode give 0.
  const std::uint64_t epoch = inner.ParseFromString(state.signed_state()) ? inner.epoch() : 0;
  v1::GroupPost post;
  post.set_group_id(group_id);
  post.set_epoch(epoch);
  post.set_kind(v1::Control);
  post.set_ciphertext(proto::encode(ciphertext));
  post.set_envelope_id(group_log::envelope_id(state.signature()));
  return group_log::Job::post(proto::encode(post));
}

// `verified` must be the checked form of this same `state`, following the chain's last one.
// Nothing here compares them: the record gets the signed bytes and the cache gets `verified`, so a
// mismatch would make the two chains differ.
std::expected<void, EngineError> keep_state(Engine& engine, Gv2& gv2, const std::string& chat,
                                            const v1::PublicGroupState& state,
                                            const GroupV2State& verified) {
  {
    auto db = engine.shared().db();
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    // A chat without a record starts from an empty one, so the first state of a chain can be kept
    // this way too.
    V2Record record = loaded->value_or(V2Record{});
    record.states.emplace_back(state.signed_state(), state.signature());
    record.pin_owner(verified.state.genesis_owner_ed25519());
    ORLIND_TRY_MAP(store_error, record.save(*db, chat));
  }
  // A cache entry made from this state alone would hide the states before it.
  if (auto it = gv2.chains.find(chat); it != gv2.chains.end()) it->second.push_back(verified);
  return {};
}

std::expected<GroupV2State, EngineError> propose_and_post(Engine& engine, Gv2& gv2,
                                                          const std::string& chat,
                                                          std::vector<StateEdit> edits,
                                                          bool force_rotate) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return std::unexpected(EngineError::protocol_error("unknown group"));
  const GroupV2State tip = chain->back();
  // Worked out from the tip and the edits together, so a rotation that comes with a switch to
  // channel mode already carries a channel key.
  const bool channel = wants_channel(tip, edits);

  std::optional<std::pair<std::uint64_t, group_log::EpochKeys>> fresh;
  if (force_rotate || groups_v2::owes_rotation(tip.state)) {
    // With the tip at epoch 7 this is 8, and that one number goes into the edit, the commitment
    // and the key record entry.
    const std::uint64_t epoch = tip.state.epoch() + 1;
    group_log::EpochKeys keys;
    keys.k_e = random_key32();
    keys.tag = random_key32();
    if (tip.state.has_settings() && tip.state.settings().history_for_new())
      keys.hk = random_key32();
    keys.wrap_eph = random_key32();
    crypto::SecretBytes seed = random_key32();
    groups_v2::edit::NewEpoch next;
    next.epoch = epoch;
    const std::string gid =
        tip.state.group_id().size() == 16 ? tip.state.group_id() : std::string(16, '\0');
    // The state carries only this commitment, made over the key, the group id and the epoch; k_e
    // itself goes to the key record.
    next.commitment = group_keys::epoch_commitment(keys.k_e.as_text(), gid, epoch);
    // The public half goes into the signed state and the seed into the local keys. The pair is
    // made before the seed is moved away. Outside channel mode the seed is dropped unused.
    if (channel) {
      auto pair = crypto::Ed25519KeyPair::from_seed(seed.view());
      if (!pair) return std::unexpected(EngineError::protocol_error("channel key"));
      const auto& pub = pair->public_key();
      next.channel_key = std::string(pub.begin(), pub.end());
      keys.csk_seed = std::move(seed);
    }
    edits.emplace_back(std::move(next));
    fresh.emplace(epoch, std::move(keys));
  }

  auto proposal = groups_v2::propose_many(tip, edits, local_proposer(engine));
  if (!proposal) return std::unexpected(EngineError::protocol_error(proposal.error().display()));
  // The device's own proposal must pass the check against the tip before this function saves
  // anything. The check also yields the verified state that the cache and the caller receive.
  auto verified = groups_v2::verify_inner(tip, *proposal);
  if (!verified) return std::unexpected(EngineError::protocol_error(verified.error().display()));

  // Keys are saved before the state that names their epoch. If a later step fails, an unused entry
  // remains, not a chain whose newest epoch has no keys; a new try from the same tip, say 7,
  // writes entry 8 again.
  if (fresh) {
    auto db = engine.shared().db();
    auto keys = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY_MAP(store_error, keys);
    keys->epochs[fresh->first] = std::move(fresh->second);
    ORLIND_TRY_MAP(store_error, keys->save(*db, chat));
  }

  // Built before the state is kept, so a missing state key fails while the chain is still
  // unchanged.
  auto job = state_job(engine, chat, *proposal);
  ORLIND_TRY(job);
  ORLIND_TRY(keep_state(engine, gv2, chat, *proposal, *verified));
  {
    auto db = engine.shared().db();
    // Loaded afresh because keep_state has just saved this record; saving a copy taken earlier
    // would drop the new state.
    auto loaded = V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    V2Record record = loaded->value_or(V2Record{});
    record.new_jobs.push_back(std::move(*job));
    ORLIND_TRY_MAP(store_error, record.save(*db, chat));
  }
  // The state and its job are already stored here, so an error from this step does not mean the
  // change was undone.
  ORLIND_TRY(refresh_mirror(engine, gv2, chat));
  engine.shared().emit(events::GroupChanged{chat});
  return std::move(*verified);
}

// Drops every entry of that user and keeps the order of the rest; an id not in the list leaves it
// whole.
std::vector<v1::GroupAdmin> admins_without(const std::vector<v1::GroupAdmin>& admins,
                                           std::string_view user_id) {
  std::vector<v1::GroupAdmin> out;
  for (const auto& a : admins)
    if (a.user_id() != user_id) out.push_back(a);
  return out;
}

std::vector<std::string> admin_user_ids(const std::vector<v1::GroupAdmin>& admins) {
  std::vector<std::string> out;
  out.reserve(admins.size());
  for (const auto& a : admins) out.push_back(a.user_id());
  return out;
}

std::vector<std::string> device_keys_of(const std::vector<devices::DeviceRecord>& devices) {
  std::vector<std::string> out;
  out.reserve(devices.size());
  for (const auto& d : devices) out.emplace_back(d.ed25519.begin(), d.ed25519.end());
  return out;
}

// The returned test owns the set, so it may outlive the caller's data. It matches whole pairs: a
// key collected for one user does not pass for another.
groups_v2::BoundDeviceTest bound_device_test(std::set<std::pair<std::string, std::string>> bound) {
  return [bound = std::move(bound)](std::string_view user, std::string_view key) {
    return bound.contains({std::string(user), std::string(key)});
  };
}

std::vector<v1::GroupRosterDeltaBody> delta_templates(
    const std::vector<v1::GroupRosterDelta>& deltas) {
  std::vector<v1::GroupRosterDeltaBody> out;
  for (const auto& d : deltas) {
    v1::GroupRosterDeltaBody body;
    // A body that does not decode is skipped, so three deltas with one unreadable give two
    // templates, and positions need not match the input.
    if (!body.ParseFromString(d.signed_delta())) continue;
    body.clear_parent_hashes();
    body.clear_state_ref();
    out.push_back(std::move(body));
  }
  return out;
}

}  // namespace orlind::messenger::group_engine
