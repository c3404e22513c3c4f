/*
 * Keeps the backup record's account of the service's generations and of the platform vaults, and
 * works out from it how well the remembered key is kept. note_remote and set_vault_flags update
 * that record, and state_of reads it together with the own device list. names_a_generation passes
 * the service's answer through note_remote before comparing. Key ids are base64 text in the record
 * but raw bytes in the protobuf messages.
 */
#include "messenger/features/backup/vault.h"

#include <algorithm>
#include <set>

#include "messenger/features/backup/client.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/records/backup/root_key.h"
#include "messenger/records/backup/state.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::backup_e2e {
namespace {

// Text that does not decode reads as empty, so a damaged id in the record shows as no id instead
// of failing state_of.
crypto::Bytes from_b64_or_empty(std::string_view text) {
  auto bytes = util::from_base64(text);
  return bytes ? std::move(*bytes) : crypto::Bytes{};
}

std::string b64(crypto::ByteView bytes) {
  return util::to_base64(bytes);
}

// Scans to the end because set_vault_flags appends the newest fact last. The pointer goes into
// `facts` and is invalid once the vector changes.
const VaultFact* last_fact(const std::vector<VaultFact>& facts, std::string_view key_id) {
  const VaultFact* found = nullptr;
  for (const auto& f : facts)
    if (f.key_id == key_id) found = &f;
  return found;
}

bool listed(const std::vector<std::string>& list, std::string_view k) {
  return std::find(list.begin(), list.end(), k) != list.end();
}

}  // namespace

std::expected<bool, MessengerError> names_a_generation(const backup_client::Client& client,
                                                       std::string_view token, store::Store& store,
                                                       crypto::ByteView key_id,
                                                       std::int64_t now_ms) {
  auto info = client.info(token);
  ORLIND_TRY_MAP(backup_client::api, info);
  ORLIND_TRY(note_remote(store, info->generations(), now_ms));
  // Checked after note_remote, so the answer is recorded even when the asked id has the wrong
  // length.
  if (key_id.size() != backup::kKeyIdSize) return false;
  const std::string_view wanted(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  return std::any_of(info->generations().begin(), info->generations().end(),
                     [&](const v1::BackupGeneration& g) { return g.key_id() == wanted; });
}

std::expected<BackupKeyState, MessengerError> state_of(store::Store& store,
                                                       std::string_view user_id,
                                                       std::int64_t now_ms) {
  auto record = backup::load(store);
  ORLIND_TRY(record);
  BackupKeyState out;
  out.orphan_key_id = from_b64_or_empty(record->remote.orphan_key_id);
  out.current_key_id = from_b64_or_empty(record->remote.current_key_id);
  out.orphan_until_ms = record->remote.orphan_until_ms;
  out.escrow_deleted = record->escrow_deleted;

  auto key = remembered(store, user_id);
  ORLIND_TRY(key);
  // Without a remembered key the caller still gets the remote ids and the escrow flag.
  if (!*key) return out;
  out.key_id.assign((*key)->id.begin(), (*key)->id.end());
  const std::string k = b64(out.key_id);

  auto own = own_devices::load(store);
  ORLIND_TRY_MAP(MessengerError::from, own);
  std::set<crypto::Bytes> devices;
  for (const auto& [ack_key, device] : record->holders.acks) {
    if (ack_key != k) continue;
    auto d = util::from_base64(device);
    if (!d) continue;
    const std::string_view as_text(reinterpret_cast<const char*>(d->data()), d->size());
    // A revoked device does not count as a holder; without an own device list nothing is filtered
    // out.
    if (*own && std::find((*own)->revoked().begin(), (*own)->revoked().end(), as_text) !=
                    (*own)->revoked().end())
      continue;
    devices.insert(std::move(*d));
  }
  out.holders = static_cast<std::uint32_t>(devices.size());
  out.passkey = listed(record->holders.passkey, k);
  out.recovery = listed(record->holders.recovery, k);
  out.uploaded = record->uploaded_key_id == k;
  bool vaulted = false;
  if (const VaultFact* fact = last_fact(record->holders.vaults, k)) {
    out.cloud = fact->cloud;
    out.icloud = fact->icloud;
    // With now at 1,000,000,000, a start of 395,200,000 is exactly 604,800,000 old and counts,
    // while 400,000,000 does not. A start of 0 (in no vault) or one later than now (clock set
    // back) never counts.
    vaulted = fact->cloud_since_ms > 0 && fact->cloud_since_ms <= now_ms &&
              now_ms - fact->cloud_since_ms >= kVaultedAfterMs;
  }
  out.safe = out.passkey || out.recovery || out.holders > 0 || vaulted;
  return out;
}

std::expected<void, MessengerError> set_vault_flags(store::Store& store, std::string_view user_id,
                                                    bool cloud, bool icloud, std::int64_t now_ms) {
  auto key = remembered(store, user_id);
  ORLIND_TRY(key);
  if (!*key) return {};
  const std::string k = b64((*key)->id);
  auto record = backup::load(store);
  ORLIND_TRY(record);
  auto& facts = record->holders.vaults;
  std::int64_t since = 0;
  if (cloud || icloud) {
    const VaultFact* fact = last_fact(facts, k);
    // An earlier start is kept so that repeated reports do not restart the wait. With both flags
    // off `since` stays 0, so a key that later returns to a vault waits anew.
    since = fact && fact->cloud_since_ms > 0 && fact->cloud_since_ms < now_ms ? fact->cloud_since_ms
                                                                              : now_ms;
  }
  // Must follow the reading of `since` from the old fact, which is removed here. Appending then
  // leaves one fact per key, the latest updated last.
  std::erase_if(facts, [&](const VaultFact& f) { return f.key_id == k; });
  facts.push_back(VaultFact{
      .key_id = k, .cloud = cloud, .icloud = icloud, .cloud_since_ms = since, .last_ms = now_ms});
  if (facts.size() > kMaxVaultFacts) facts.erase(facts.begin(), facts.end() - kMaxVaultFacts);
  return backup::save(store, *record);
}

std::expected<void, MessengerError> note_remote(
    store::Store& store,
    const google::protobuf::RepeatedPtrField<v1::BackupGeneration>& generations,
    std::int64_t now_ms) {
  // Starts blank, so an id the service no longer names is cleared.
  Remote seen;
  bool have_current = false, have_orphan = false;
  for (const auto& g : generations) {
    if (g.key_id().empty()) continue;
    const auto id = util::to_base64(
        std::span(reinterpret_cast<const std::uint8_t*>(g.key_id().data()), g.key_id().size()));
    // Kind 3 fills the orphan fields and every other kind counts as current; the first of each
    // with a key id wins.
    if (g.kind() == 3) {
      if (have_orphan) continue;
      have_orphan = true;
      seen.orphan_key_id = id;
      seen.orphan_until_ms = g.orphan_until_ms();
    } else if (!have_current) {
      have_current = true;
      seen.current_key_id = id;
    }
  }
  seen.checked_ms = now_ms;
  auto state = backup::load(store);
  ORLIND_TRY(state);
  if (state->remote == seen) return {};
  state->remote = seen;
  return backup::save(store, *state);
}

}  // namespace orlind::messenger::backup_e2e
