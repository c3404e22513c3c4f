#include "messenger/facade/backup.h"

#include <algorithm>
#include <mutex>

#include "messenger/backup/client.h"
#include "messenger/backup/detect.h"
#include "messenger/backup/restore.h"
#include "messenger/backup/upload.h"
#include "messenger/backup/vault.h"
#include "messenger/messenger_parts.h"
#include "messenger/records/backup/root_key.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/backup/state.h"
#include "messenger/restore/records.h"
#include "messenger/shared.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::facade {
namespace {

namespace bk = backup;
namespace bc = backup_client;

constexpr std::string_view kRootKeyMeta = "backup_rkey";

void wipe_all(std::string& s) {
  s.resize(s.capacity());
  crypto::wipe(s);
  s.clear();
}

bool same_id(const std::string& raw, const bk::KeyId& id) {
  return raw.size() == id.size() &&
         std::equal(id.begin(), id.end(), raw.begin(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// The delete proofs of a reset: the waiting ones, then the one of the key this device keeps.
std::expected<std::vector<crypto::SecretBytes>, MessengerError> reset_proofs(Shared& shared) {
  auto db = shared.db();
  auto state = bk::load(*db);
  ORLIND_TRY(state);
  std::vector<crypto::SecretBytes> proofs = backup_e2e::proofs(state->pending_proofs);
  auto kept = db->meta(backup_e2e::kVaultKey);
  ORLIND_TRY_MAP(MessengerError::from, kept);
  if (*kept) {
    auto key = bk::RootKey::decode(**kept);
    crypto::wipe(**kept);
    if (key && key->tag == bk::account_tag(shared.config().user_id))
      proofs.push_back(key->delete_proof());
  }
  return proofs;
}

}  // namespace

std::expected<bk::Status, MessengerError> backup_status(Messenger& m) {
  return bk::status(*MessengerParts::shared(m), MessengerParts::backup(m));
}

std::expected<bk::Status, MessengerError> backup_upload(Messenger& m, crypto::ByteView key) {
  return bk::backup_upload(*MessengerParts::shared(m), MessengerParts::backup(m), key);
}

std::shared_ptr<bk::RestoreRun> new_restore_run() {
  return std::make_shared<bk::RestoreRun>();
}

std::expected<bk::RestoreOutcome, MessengerError> backup_restore(Messenger& m, bk::RestoreRun& run,
                                                                 crypto::ByteView key) {
  Shared& shared = *MessengerParts::shared(m);
  auto outcome = bk::backup_restore(shared, MessengerParts::backup(m), run, key);
  if (outcome && outcome->restored && restore::note_restored(shared)) m.wake();
  return outcome;
}

std::expected<bk::RestoreOutcome, MessengerError> backup_late_restore(Messenger& m,
                                                                      bk::RestoreRun& run,
                                                                      crypto::ByteView key) {
  if (m.closed()) return std::unexpected(MessengerError::closed());
  return bk::late_restore(*MessengerParts::shared(m), MessengerParts::backup(m), run, key);
}

double backup_restore_progress(const bk::RestoreRun& run) {
  return static_cast<double>(run.progress.load()) / 1000.0;
}

std::expected<void, MessengerError> backup_reset(Messenger& m) {
  return backup_reset(*MessengerParts::shared(m), MessengerParts::backup(m));
}

std::expected<void, MessengerError> backup_reset(Shared& shared, bk::Runtime& backup) {
  // A pass that finished after the reset would write the old key's generation into the
  // fresh record: the reset waits for no pass, and no pass starts during it.
  std::unique_lock lock(backup.lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(MessengerError::invalid(std::string(bk::kBusy)));
  auto proofs = reset_proofs(shared);
  ORLIND_TRY(proofs);
  v1::BackupResetRequest request;
  for (const auto& p : *proofs)
    request.add_proofs(std::string(reinterpret_cast<const char*>(p.data()), p.size()));
  std::string body = request.SerializeAsString();
  for (auto& p : *request.mutable_proofs()) wipe_all(p);
  const bc::Client client(shared.server_url(), &shared.dial_state());
  auto answer = client.send({.method = "DELETE",
                             .token = shared.config().device_token,
                             .body = std::move(body),
                             .content_type = "application/x-protobuf",
                             .secret_body = true});
  ORLIND_TRY_MAP(bc::api, answer);
  const auto status = static_cast<std::uint16_t>(answer->status());
  if (status != 200 && status != 204 && status != 404)
    return std::unexpected(bc::api(bc::Client::fail(status, *answer)));

  auto db = shared.db();
  auto old = bk::load(*db);
  ORLIND_TRY(old);
  bk::Persisted fresh;
  fresh.jitter_ms = old->jitter_ms;
  fresh.escrow_deleted = old->escrow_deleted;
  ORLIND_TRY(bk::save(*db, fresh));
  for (std::string_view key : {backup_e2e::kVaultKey, kRootKeyMeta}) {
    ORLIND_TRY_MAP(MessengerError::from, db->delete_meta(key));
  }
  return {};
}

std::expected<bool, MessengerError> backup_escrow_key(Messenger& m, crypto::ByteView key) {
  Shared& shared = *MessengerParts::shared(m);
  if (shared.stop.load()) return std::unexpected(MessengerError::closed());
  auto checked = bk::root_key(shared, key);
  ORLIND_TRY(checked);
  return false;
}

std::expected<std::optional<crypto::SecretBytes>, MessengerError> backup_escrowed_key(
    Messenger& m) {
  Shared& shared = *MessengerParts::shared(m);
  if (shared.stop.load()) return std::unexpected(MessengerError::closed());
  const bc::Client client(shared.server_url(), &shared.dial_state());
  const std::string& token = shared.config().device_token;
  auto got = client.get_key(token);
  ORLIND_TRY_MAP(bc::api, got);
  if (!*got) return std::optional<crypto::SecretBytes>();
  v1::BackupKey& answer = **got;
  std::optional<bk::RootKey> key;
  if (answer.k().size() == 32 && answer.key_id().size() == bk::kKeyIdSize) {
    const crypto::ByteView k(reinterpret_cast<const std::uint8_t*>(answer.k().data()), 32);
    if (same_id(answer.key_id(), bk::key_id_of(k))) {
      key.emplace();
      std::copy(k.begin(), k.end(), key->key.begin());
      key->id = bk::key_id_of(k);
      key->tag = bk::account_tag(shared.config().user_id);
    }
  }
  wipe_all(*answer.mutable_k());
  if (!key)
    return std::unexpected(MessengerError::invalid(InvalidReason::backup_bad_key, bk::kBadKey));

  auto info = client.info(token);
  ORLIND_TRY_MAP(bc::api, info);
  const auto& gens = info->generations();
  if (std::none_of(gens.begin(), gens.end(),
                   [&](const auto& g) { return same_id(g.key_id(), key->id); }))
    return std::optional<crypto::SecretBytes>();
  {
    auto db = shared.db();
    auto state = bk::load(*db);
    ORLIND_TRY(state);
    state->escrowed_key_id = util::to_base64(key->id);
    ORLIND_TRY(bk::save(*db, *state));
  }
  return std::optional(key->encode());
}

bool backup_key_matches(crypto::ByteView key, std::string_view user_id) {
  auto decoded = bk::RootKey::decode(key);
  return decoded && decoded->tag == bk::account_tag(user_id);
}

crypto::SecretBytes backup_new_key(std::string_view user_id) {
  return bk::RootKey::generate(user_id).encode();
}

}  // namespace orlind::messenger::facade
