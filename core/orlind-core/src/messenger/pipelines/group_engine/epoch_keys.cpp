/*
 * Looks up a group's epoch keys, extends them backwards and files other members' requests for
 * them. epoch_key pairs a stored key with the commitment in the newest state of its epoch,
 * walk_history opens a link to store the keys of the epoch before, and record_key_request saves a
 * request and marks a round as due. All three read the state chain through Gv2 and treat missing
 * keys or unfit input as a quiet no-result, not an error.
 */
#include "messenger/pipelines/group_engine/epoch_keys.h"

#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

std::string group_id_of(const std::string& chat_id) {
  auto id = proto::parse_group_chat_id(chat_id);
  return id && id->size() == 16 ? *id : std::string(16, '\0');
}

// The newest state of the epoch whose commitment has the right length.
const GroupV2State* newest_of_epoch(const std::vector<GroupV2State>& chain, std::uint64_t epoch) {
  // Only the newest state of the epoch counts: when its commitment has the wrong length the result
  // is nullptr, with no fallback to an older state of that epoch.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (it->state.epoch() == epoch)
      return it->state.epoch_commitment().size() == 32 ? &*it : nullptr;
  return nullptr;
}

}  // namespace

std::expected<std::optional<group_keys::EpochKey>, EngineError> epoch_key(
    Engine& engine, Gv2& gv2, const std::string& chat_id, std::uint64_t epoch) {
  const std::string group_id = group_id_of(chat_id);
  crypto::SecretBytes k_e;
  {
    auto db = engine.shared().db();
    auto keys = group_log::V2Keys::load(*db, chat_id);
    ORLIND_TRY_MAP(store_error, keys);
    auto it = keys->epochs.find(epoch);
    if (it == keys->epochs.end() || it->second.k_e.size() != 32)
      return std::optional<group_keys::EpochKey>{};
    k_e = std::move(it->second.k_e);
  }
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  ORLIND_TRY(chain);
  const GroupV2State* s = newest_of_epoch(*chain, epoch);
  if (!s) return std::optional<group_keys::EpochKey>{};
  auto key =
      group_keys::EpochKey::from_bytes(group_id, epoch, k_e.as_text(), s->state.epoch_commitment());
  if (!key) return std::optional<group_keys::EpochKey>{};
  return std::optional<group_keys::EpochKey>(std::move(*key));
}

// Takes one step down. A link of epoch 5, opened with the hk of epoch 5, yields the k_e and hk of
// epoch 4; with that hk stored, a further call can open the link of epoch 4.
std::expected<void, EngineError> walk_history(Engine& engine, Gv2& gv2, const std::string& chat_id,
                                              std::uint64_t epoch, std::string_view link) {
  auto id = proto::parse_group_chat_id(chat_id);
  // Epoch 0 is turned away because epoch - 1 would wrap around.
  if (!id || id->size() != 16 || epoch == 0) return {};
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  ORLIND_TRY(chain);
  auto db = engine.shared().db();
  auto keys = group_log::V2Keys::load(*db, chat_id);
  ORLIND_TRY_MAP(store_error, keys);
  auto it = keys->epochs.find(epoch);
  if (it == keys->epochs.end() || it->second.hk.size() != 32) return {};
  const auto history = group_keys::HistoryKey::of(*id, epoch, it->second.hk.as_text());
  const GroupV2State* previous = newest_of_epoch(*chain, epoch - 1);
  crypto::SecretBytes k_e, hk;
  if (previous) {
    auto opened = history.open_link(link, previous->state.epoch_commitment());
    if (!opened) return {};
    k_e = crypto::SecretBytes::from_text(opened->first.key());
    hk = crypto::SecretBytes::from_text(opened->second.key());
  } else {
    // A member that caught up through a later epoch's wrap holds no state of the older
    // epochs yet, and the walk down to the oldest epoch it reads has to go through them.
    // The key is kept unmatched: every use matches it against the epoch's commitment, and
    // the epoch's state drops it when it does not match.
    if (chain->empty() || chain->back().state.epoch() >= epoch - 1) return {};
    // Reached only when the chain's tip is older than the previous epoch. With epoch 5, a tip at
    // epoch 3 gets here, while a tip at epoch 4 or later that has no usable state for epoch 4 has
    // already returned.
    auto opened = history.open_link_unchecked(link);
    if (!opened) return {};
    k_e = std::move(opened->first);
    hk = std::move(opened->second);
  }
  auto& before = keys->epochs[epoch - 1];
  // A k_e already held is not overwritten, and the hk just opened is dropped with the new one.
  if (before.k_e.size() == 32) return {};
  before.k_e = std::move(k_e);
  before.hk = std::move(hk);
  ORLIND_TRY_MAP(store_error, keys->save(*db, chat_id));
  return {};
}

std::expected<void, EngineError> record_key_request(Engine& engine, Gv2& gv2,
                                                    const KeyRequest& request,
                                                    const DeviceKnown& known) {
  if (request.group_id.size() != 16) return {};
  const std::string chat = proto::group_chat_id(request.group_id);
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return {};
  const GroupV2State& tip = chain->back();
  const auto& ed = engine.crypto().ed25519_key().bytes;
  // Only an admin device acts, and only on the tip's epoch: with the tip at epoch 5, a request for
  // epoch 4 is dropped.
  if (!tip.is_admin_device(engine.shared().config().user_id, std::string(ed.begin(), ed.end())) ||
      request.epoch != tip.state.epoch())
    return {};
  if (groups_v2::is_revoked(tip.state.revoked_user_ids(), request.sender_user_id) ||
      request.sender_device_key.empty())
    return {};
  // Without a lookup function the device counts as unknown and the request is dropped.
  auto is_known = known ? known(request.sender_user_id, request.sender_device_key)
                        : std::expected<bool, EngineError>(false);
  ORLIND_TRY(is_known);
  if (!*is_known) return {};
  std::optional<groups_v2::V2Record> record;
  {
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    record = std::move(*loaded);
  }
  if (!record) return {};
  const auto admins = rosters(gv2, *record, *chain).first;
  const auto* entry = Roster::entry(admins.entries, request.sender_user_id);
  if (!entry || entry->revoked) return {};
  const auto before = record->key_requests;
  record->add_key_request(request.epoch, request.sender_user_id);
  // Comparing the list before and after shows whether the request added anything; a repeat that
  // leaves it unchanged causes no write and no round.
  if (record->key_requests == before) return {};
  {
    auto db = engine.shared().db();
    ORLIND_TRY_MAP(store_error, record->save(*db, chat));
  }
  // Set only after the save succeeded, so a round is not called for over a request that was not
  // stored.
  gv2.round_due = true;
  return {};
}

}  // namespace orlind::messenger::group_engine
