/*
 * Clears the account's backup on the service first and the record of it here second, so a request
 * that fails leaves the waiting proofs and the kept key in place for another try. The proofs come
 * from the saved state and from the kept key. The database handle used to read them is gone before
 * the request goes out, and a second one writes the fresh state once the answer is accepted.
 */
#include "messenger/features/backup/reset.h"

#include <mutex>

#include "messenger/base/shared.h"
#include "messenger/features/backup/client.h"
#include "messenger/features/backup/upload.h"
#include "messenger/features/backup/vault.h"
#include "messenger/records/backup/root_key.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/backup/state.h"
#include "store/store.h"
#include "util/expected.h"

namespace orlind::messenger::backup {
namespace {

namespace bc = backup_client;

constexpr std::string_view kRootKeyMeta = "backup_rkey";

// The delete proofs of a reset: the waiting ones, then the one of the key this device keeps.
std::expected<std::vector<crypto::SecretBytes>, MessengerError> reset_proofs(Shared& shared) {
  auto db = shared.db();
  auto state = load(*db);
  ORLIND_TRY(state);
  std::vector<crypto::SecretBytes> proofs = backup_e2e::proofs(state->pending_proofs);
  auto kept = db->meta(backup_e2e::kVaultKey);
  ORLIND_TRY_MAP(MessengerError::from, kept);
  if (*kept) {
    auto key = RootKey::decode(**kept);
    crypto::wipe(**kept);
    // A kept key that does not decode, or that carries another account's tag, adds no proof; the
    // reset goes on with the waiting ones.
    if (key && key->tag == account_tag(shared.config().user_id))
      proofs.push_back(key->delete_proof());
  }
  return proofs;
}

}  // namespace

std::expected<void, MessengerError> reset(Shared& shared, Runtime& backup) {
  // A pass that finished after the reset would write the old key's generation into the
  // fresh record: the reset waits for no pass, and no pass starts during it.
  std::unique_lock lock(backup.lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(MessengerError::invalid(std::string(kBusy)));
  auto proofs = reset_proofs(shared);
  ORLIND_TRY(proofs);
  v1::BackupResetRequest request;
  for (const auto& p : *proofs)
    request.add_proofs(std::string(reinterpret_cast<const char*>(p.data()), p.size()));
  std::string body = request.SerializeAsString();
  // The body is already a copy of its own, so the proofs inside the message are overwritten here
  // instead of staying in freed memory.
  for (auto& p : *request.mutable_proofs()) bc::wipe_all(p);
  const bc::Client client(shared.server_url(), &shared.dial_state());
  auto answer = client.send({.method = "DELETE",
                             .token = shared.config().device_token,
                             .body = std::move(body),
                             .content_type = "application/x-protobuf",
                             .secret_body = true});
  ORLIND_TRY_MAP(bc::api, answer);
  const auto status = static_cast<std::uint16_t>(answer->status());
  // A 404 counts as done, so the local record is still cleared when the service has nothing to
  // delete.
  if (status != 200 && status != 204 && status != 404)
    return std::unexpected(bc::api(bc::Client::fail(status, *answer)));

  auto db = shared.db();
  auto old = load(*db);
  ORLIND_TRY(old);
  Persisted fresh;
  fresh.jitter_ms = old->jitter_ms;
  fresh.escrow_deleted = old->escrow_deleted;
  // Saved before the metas are deleted: if deleting the kept key fails, it still yields its proof
  // when the reset is run again.
  ORLIND_TRY(save(*db, fresh));
  for (std::string_view key : {backup_e2e::kVaultKey, kRootKeyMeta}) {
    ORLIND_TRY_MAP(MessengerError::from, db->delete_meta(key));
  }
  return {};
}

}  // namespace orlind::messenger::backup
