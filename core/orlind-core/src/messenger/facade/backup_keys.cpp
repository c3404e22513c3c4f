/*
 * Forwards backup key calls on a messenger to the backup_e2e functions, and starts hand-offs and
 * the restore. A call that takes a key usually refuses a closed messenger, turns the raw bytes
 * into a key with key_argument, runs the feature function and hands its error back unchanged.
 * Sharing, rotating and starting a restore also wake the engine so that it picks up the new work.
 * Apart from what the hand-off objects hold, the state is the messenger's Shared, reached through
 * MessengerParts.
 */
#include "messenger/facade/backup_keys.h"

#include "messenger/base/shared.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/backup/custody.h"
#include "messenger/features/backup/handoff.h"
#include "messenger/features/backup/vault.h"
#include "messenger/features/backup/wraps.h"
#include "messenger/pipelines/restore/records.h"
#include "store/store.h"
#include "util/expected.h"

namespace orlind::messenger::facade {
namespace {

using backup_keys::WrapKind;

Shared& shared_of(Messenger& m) {
  return *MessengerParts::shared(m);
}

// T appears only in the return type, so it can't be deduced and each caller names its own value
// type.
template <class T>
std::expected<T, MessengerError> closed_error() {
  return std::unexpected(MessengerError::closed());
}

}  // namespace

// No closed check is made here, unlike in backup_remote_state: the call goes to the feature
// whether or not the messenger is closed.
std::expected<BackupKeyState, MessengerError> backup_key_state(Messenger& m) {
  return backup_e2e::key_state(shared_of(m));
}

std::expected<BackupKeyState, MessengerError> backup_remote_state(Messenger& m) {
  if (m.closed()) return closed_error<BackupKeyState>();
  return backup_e2e::remote_state(shared_of(m));
}

std::expected<std::vector<crypto::SecretBytes>, MessengerError> backup_held_keys(Messenger& m) {
  return backup_e2e::held_list(shared_of(m));
}

std::expected<void, MessengerError> backup_set_vault_flags(Messenger& m, bool cloud, bool icloud) {
  return backup_e2e::vault_flags(shared_of(m), cloud, icloud);
}

std::expected<void, MessengerError> backup_share_key(Messenger& m, crypto::ByteView bytes) {
  if (m.closed()) return closed_error<void>();
  auto key = backup_e2e::key_argument(shared_of(m), bytes);
  ORLIND_TRY(key);
  // A failed share returns before the wake, so the engine is woken only when the share succeeded.
  if (auto r = backup_e2e::share_key(shared_of(m), *key); !r) return r;
  m.wake();
  return {};
}

std::expected<crypto::SecretBytes, MessengerError> backup_rotate(Messenger& m,
                                                                 crypto::ByteView bytes) {
  if (m.closed()) return closed_error<crypto::SecretBytes>();
  auto key = backup_e2e::key_argument(shared_of(m), bytes);
  ORLIND_TRY(key);
  // The result is not tested before the wake, unlike in backup_share_key; value or error, it is
  // returned as it came.
  auto fresh = backup_e2e::rotate(shared_of(m), *key);
  // The new key's share may be queued even when a later step failed.
  m.wake();
  return fresh;
}

std::expected<std::optional<crypto::Bytes>, MessengerError> backup_escrow_key_id(Messenger& m) {
  if (m.closed()) return closed_error<std::optional<crypto::Bytes>>();
  return backup_e2e::escrow_key_id(shared_of(m));
}

std::expected<void, MessengerError> backup_escrow_delete(Messenger& m) {
  if (m.closed()) return closed_error<void>();
  return backup_e2e::escrow_delete(shared_of(m));
}

std::expected<void, MessengerError> backup_wrap_passkey(Messenger& m, crypto::ByteView bytes,
                                                        crypto::ByteView prf_output,
                                                        crypto::ByteView credential_id) {
  if (m.closed()) return closed_error<void>();
  // These bounds are checked before the key, so bad passkey input is reported first. The PRF
  // output has only a lower bound: 31 bytes are refused, 32 or more pass. The credential id is
  // bounded at both ends: 0 and 256 bytes are refused, 1 and 255 pass.
  if (prf_output.size() < backup_keys::kMinPrfOutput || credential_id.empty() ||
      credential_id.size() > backup_keys::kMaxCredentialId)
    return std::unexpected(MessengerError::invalid("bad passkey output"));
  auto key = backup_e2e::key_argument(shared_of(m), bytes);
  ORLIND_TRY(key);
  return backup_e2e::put_wrap(shared_of(m), WrapKind::passkey, prf_output, credential_id, *key);
}

std::expected<std::optional<crypto::SecretBytes>, MessengerError> backup_unwrap_passkey(
    Messenger& m, crypto::ByteView prf_output, crypto::ByteView credential_id) {
  if (m.closed()) return closed_error<std::optional<crypto::SecretBytes>>();
  return backup_e2e::unwrap_with(shared_of(m), WrapKind::passkey, prf_output, credential_id);
}

std::expected<crypto::SecretBytes, MessengerError> backup_recovery_key_create(
    Messenger& m, crypto::ByteView bytes) {
  if (m.closed()) return closed_error<crypto::SecretBytes>();
  auto key = backup_e2e::key_argument(shared_of(m), bytes);
  ORLIND_TRY(key);
  return backup_e2e::create_recovery(shared_of(m), *key);
}

std::expected<std::optional<crypto::SecretBytes>, MessengerError> backup_unwrap_recovery(
    Messenger& m, std::string_view recovery_key) {
  // The text is parsed before the closed check, so malformed text gives "invalid" even on a closed
  // messenger. `secret` must stay alive through the unwrap, which gets only a view of it.
  auto secret = backup_keys::recovery_secret(recovery_key);
  if (!secret) return std::unexpected(MessengerError::invalid("not a recovery key"));
  if (m.closed()) return closed_error<std::optional<crypto::SecretBytes>>();
  // A recovery wrap is looked up with an empty credential id. backup_wrap_passkey refuses an empty
  // id, so the two kinds do not share one.
  return backup_e2e::unwrap_with(shared_of(m), WrapKind::recovery, secret->view(), {});
}

std::expected<void, MessengerError> backup_wrap_delete(Messenger& m,
                                                       crypto::ByteView credential_id) {
  if (m.closed()) return closed_error<void>();
  return backup_e2e::delete_wrap(shared_of(m), credential_id);
}

std::expected<std::shared_ptr<HandoffGive>, MessengerError> backup_handoff_give(
    Messenger& m, crypto::ByteView key) {
  if (m.closed()) return closed_error<std::shared_ptr<HandoffGive>>();
  Shared& shared = shared_of(m);
  // The messenger supplies the server, the device token and its own dial state;
  // backup_handoff_start has no messenger and leaves the dial state out.
  auto give = HandoffGive::start_as(shared.server_url(), key, shared.config().device_token,
                                    &shared.dial_state());
  ORLIND_TRY(give);
  return std::shared_ptr<HandoffGive>(std::move(*give));
}

std::expected<std::shared_ptr<HandoffGive>, MessengerError> backup_handoff_start(
    std::string_view server_url, crypto::ByteView key) {
  auto give = HandoffGive::start_as(server_url, key, {});
  ORLIND_TRY(give);
  return std::shared_ptr<HandoffGive>(std::move(*give));
}

std::expected<std::optional<crypto::SecretBytes>, MessengerError> backup_handoff_take(
    Messenger& m, std::string_view qr_text) {
  if (m.closed()) return closed_error<std::optional<crypto::SecretBytes>>();
  return backup_e2e::handoff_take(shared_of(m), qr_text);
}

std::string handoff_qr_text(const HandoffGive& give) { return give.qr_text(); }

std::expected<bool, MessengerError> handoff_step(HandoffGive& give, std::uint32_t wait_ms) {
  return give.step(wait_ms);
}

std::expected<void, MessengerError> handoff_cancel(HandoffGive& give) { return give.cancel(); }

std::expected<bool, MessengerError> start_restore(Messenger& m) {
  if (m.closed()) return closed_error<bool>();
  Shared& shared = shared_of(m);
  // A bot account gets a plain false, not an error, and the store is not touched.
  if (shared.bot()) return false;
  std::expected<bool, store::StoreError> started;
  {
    // The inner block ends the store handle's life before the error is mapped and the engine
    // woken.
    auto db = shared.db();
    started = db->atomically([&](store::Store& s) {
      return restore::begin(s, shared.config().user_id, shared.clock().wall_ms());
    });
  }
  ORLIND_TRY_MAP(MessengerError::from, started);
  // False means that begin started nothing new, so there is nothing to wake the engine for. The
  // wake follows the transaction, so the engine finds the restore already recorded.
  if (*started) m.wake();
  return *started;
}

}  // namespace orlind::messenger::facade
