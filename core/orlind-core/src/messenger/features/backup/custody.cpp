/*
 * The account's backup root key is checked, kept, shared, rotated and removed from escrow here,
 * with the local record and the service's list of generations as the two sources of truth. Handles
 * from shared.db() live in short scopes that end before a network call, queue_share or put_wrap.
 * What the service reports is noted in the store first, and the key state is then computed from
 * the store.
 */
#include "messenger/features/backup/custody.h"

#include <algorithm>

#include "messenger/base/shared.h"
#include "messenger/features/backup/client.h"
#include "messenger/features/backup/detect.h"
#include "messenger/features/backup/wraps.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/backup/state.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::backup_e2e {
namespace {

using backup_client::Client;

Client client_of(Shared& shared) {
  return Client(shared.server_url(), &shared.dial_state());
}

// The database handle is taken only once the service has answered, so it is not held during the
// wait. The answer is returned only if its generations could be noted.
std::expected<v1::BackupInfo, MessengerError> info_noted(Shared& shared, const Client& client) {
  auto info = client.info(shared.config().device_token);
  ORLIND_TRY_MAP(backup_client::api, info);
  auto db = shared.db();
  ORLIND_TRY(note_remote(*db, info->generations(), backup::wall_now(shared)));
  return std::move(*info);
}

// Protobuf carries key ids as raw bytes, so this form is compared with generations, while the
// stored uploaded_key_id is compared as base64.
std::string id_text(const backup::KeyId& id) {
  return std::string(reinterpret_cast<const char*>(id.data()), id.size());
}

}  // namespace

std::expected<backup::RootKey, MessengerError> key_argument(const Shared& shared,
                                                            crypto::ByteView bytes) {
  auto key = backup::RootKey::decode(bytes);
  if (!key) return std::unexpected(MessengerError::invalid(InvalidReason::backup_bad_key, kBadKey));
  // The tag can be read only from a decoded key, so form is tested before ownership. A well-formed
  // key of another account gets its own reason.
  if (key->tag != backup::account_tag(shared.config().user_id))
    return std::unexpected(MessengerError::invalid(InvalidReason::backup_foreign_key, kForeignKey));
  return std::move(*key);
}

std::expected<BackupKeyState, MessengerError> key_state(Shared& shared) {
  auto db = shared.db();
  return state_of(*db, shared.config().user_id, backup::wall_now(shared));
}

std::expected<BackupKeyState, MessengerError> remote_state(Shared& shared) {
  const Client client = client_of(shared);
  // The answer itself is not needed: its generations are in the store now, and key_state reads
  // them there.
  ORLIND_TRY(info_noted(shared, client));
  return key_state(shared);
}

std::expected<std::vector<crypto::SecretBytes>, MessengerError> held_list(Shared& shared) {
  auto db = shared.db();
  auto list = load_held(*db);
  ORLIND_TRY(list);
  std::vector<crypto::SecretBytes> out;
  for (const auto& key : held_keys(*list, shared.config().user_id)) out.push_back(key.encode());
  return out;
}

std::expected<void, MessengerError> vault_flags(Shared& shared, bool cloud, bool icloud) {
  auto db = shared.db();
  return set_vault_flags(*db, shared.config().user_id, cloud, icloud, backup::wall_now(shared));
}

std::expected<void, MessengerError> share_key(Shared& shared, const backup::RootKey& key) {
  {
    auto db = shared.db();
    // The key is kept locally before the share is queued, so a key this device failed to keep is
    // not passed on.
    if (auto kept = remember_vault(*db, key); !kept) return kept;
  }
  return queue_share(shared, key);
}

// The order is check, store, queue, wrap: no new key is made until both checks on the old one have
// passed.
std::expected<crypto::SecretBytes, MessengerError> rotate(Shared& shared,
                                                          const backup::RootKey& old_key) {
  const Client client = client_of(shared);
  auto info = info_noted(shared, client);
  ORLIND_TRY(info);
  {
    auto db = shared.db();
    auto state = backup::load(*db);
    ORLIND_TRY(state);
    if (state->uploaded_key_id != util::to_base64(old_key.id))
      return std::unexpected(MessengerError::invalid(std::string(kNotUploaded)));
  }
  const std::string old_id = id_text(old_key.id);
  // One kind 3 generation under another key id stops the rotation. With such generations under A
  // and B, rotating A is refused; with A alone it goes on.
  if (std::any_of(
          info->generations().begin(), info->generations().end(),
          [&](const v1::BackupGeneration& g) { return g.kind() == 3 && g.key_id() != old_id; }))
    return std::unexpected(MessengerError::invalid(std::string(kOrphanTaken)));

  const backup::RootKey fresh = backup::RootKey::generate(shared.config().user_id);
  std::optional<crypto::SecretBytes> recovery;
  {
    auto db = shared.db();
    // The record is loaded again because the handle was released after the check and the record
    // may have changed since.
    auto state = backup::load(*db);
    ORLIND_TRY(state);
    add_proof(*state, old_key);
    // A time already set is kept, so the mark still tells when the oldest pending change arose.
    if (state->dirty_since_ms == 0) state->dirty_since_ms = backup::wall_now(shared);
    state->last_attempt_ms = 0;
    ORLIND_TRY(backup::save(*db, *state));
    ORLIND_TRY(remember_vault(*db, fresh));
    auto rkey = db->meta(kRecoveryKey);
    ORLIND_TRY_MAP(MessengerError::from, rkey);
    // A stored recovery key of another size is passed over and the rotation goes on without a
    // wrap; the loaded buffer is wiped in both cases.
    if (*rkey) {
      if ((*rkey)->size() == backup_keys::kRecoverySecretSize)
        recovery = crypto::SecretBytes(crypto::ByteView(**rkey));
      crypto::wipe(**rkey);
    }
  }
  // A failure here comes after the record and the new vault key were written, and those writes
  // stay.
  ORLIND_TRY(queue_share(shared, fresh));
  // The rotation stands even when the recovery wrap of the new key cannot be put now.
  if (recovery)
    (void)put_wrap(shared, backup_keys::WrapKind::recovery, recovery->view(), {}, fresh);
  return fresh.encode();
}

std::expected<std::optional<crypto::Bytes>, MessengerError> escrow_key_id(Shared& shared) {
  auto key = client_of(shared).get_key(shared.config().device_token);
  ORLIND_TRY_MAP(backup_client::api, key);
  if (!*key) return std::optional<crypto::Bytes>{};
  // Only the id is wanted, so the key material is wiped before anything else is done with the
  // answer.
  crypto::wipe(*(*key)->mutable_k());
  const std::string& id = (*key)->key_id();
  return std::optional<crypto::Bytes>(crypto::Bytes(id.begin(), id.end()));
}

std::expected<void, MessengerError> escrow_delete(Shared& shared) {
  auto state = key_state(shared);
  ORLIND_TRY(state);
  // This check uses local state alone, so a refusal here costs no request.
  if (!state->safe || !state->uploaded)
    return std::unexpected(MessengerError::invalid(std::string(kNotSafe)));
  auto escrowed = escrow_key_id(shared);
  ORLIND_TRY(escrowed);
  // With A in escrow and A current, deletion is refused; once B is current the ids differ and it
  // may proceed. An empty escrow passes too.
  if (*escrowed && **escrowed == state->key_id)
    return std::unexpected(MessengerError::invalid(std::string(kRotateFirst)));
  const Client client = client_of(shared);
  auto answer =
      client.send({.method = "DELETE", .suffix = "/key", .token = shared.config().device_token});
  ORLIND_TRY_MAP(backup_client::api, answer);
  const auto status = static_cast<std::uint16_t>(answer->status());
  // 404 and 410 mean there is nothing left to delete, so a repeated call still reaches the record
  // below.
  if (status != 200 && status != 204 && status != 404 && status != 410)
    return std::unexpected(backup_client::api(Client::fail(status, *answer)));
  auto db = shared.db();
  // Loaded only after the service has answered, so changes stored during the call are not
  // overwritten. If saving fails, a second call can set the flag.
  auto record = backup::load(*db);
  ORLIND_TRY(record);
  record->escrow_deleted = true;
  return backup::save(*db, *record);
}

}  // namespace orlind::messenger::backup_e2e
