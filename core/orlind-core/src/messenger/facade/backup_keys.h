// Custody of the backup root key through an open messenger: the key state, shares, the vault
// flags, rotation, escrow, wraps and the hand-off. The work is the backup feature's
// (messenger/backup/); this adds the open check and wakes the engine after a share was
// queued. Every key argument is a 57-byte root key of this account.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "messenger/base/values/backup_key_state.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::backup_e2e {
class HandoffGive;
}  // namespace orlind::messenger::backup_e2e

namespace orlind::messenger::facade {

using backup_e2e::BackupKeyState;
using backup_e2e::HandoffGive;

std::expected<BackupKeyState, MessengerError> backup_key_state(Messenger& m);
std::expected<BackupKeyState, MessengerError> backup_remote_state(Messenger& m);
std::expected<std::vector<crypto::SecretBytes>, MessengerError> backup_held_keys(Messenger& m);
std::expected<void, MessengerError> backup_set_vault_flags(Messenger& m, bool cloud, bool icloud);
std::expected<void, MessengerError> backup_share_key(Messenger& m, crypto::ByteView key);
std::expected<crypto::SecretBytes, MessengerError> backup_rotate(Messenger& m,
                                                                 crypto::ByteView key);
std::expected<std::optional<crypto::Bytes>, MessengerError> backup_escrow_key_id(Messenger& m);
std::expected<void, MessengerError> backup_escrow_delete(Messenger& m);

// Wraps: a passkey's PRF output (at least 32 bytes) with its credential id (1 to 255 bytes),
// or a recovery key text.
std::expected<void, MessengerError> backup_wrap_passkey(Messenger& m, crypto::ByteView key,
                                                        crypto::ByteView prf_output,
                                                        crypto::ByteView credential_id);
std::expected<std::optional<crypto::SecretBytes>, MessengerError> backup_unwrap_passkey(
    Messenger& m, crypto::ByteView prf_output, crypto::ByteView credential_id);
std::expected<crypto::SecretBytes, MessengerError> backup_recovery_key_create(Messenger& m,
                                                                              crypto::ByteView key);
std::expected<std::optional<crypto::SecretBytes>, MessengerError> backup_unwrap_recovery(
    Messenger& m, std::string_view recovery_key);
std::expected<void, MessengerError> backup_wrap_delete(Messenger& m,
                                                       crypto::ByteView credential_id);

// The giving side of a hand-off through this messenger (its server and token), or through a
// server alone (`backup_handoff_start`, no token).
std::expected<std::shared_ptr<HandoffGive>, MessengerError> backup_handoff_give(
    Messenger& m, crypto::ByteView key);
std::expected<std::shared_ptr<HandoffGive>, MessengerError> backup_handoff_start(
    std::string_view server_url, crypto::ByteView key);
std::expected<std::optional<crypto::SecretBytes>, MessengerError> backup_handoff_take(
    Messenger& m, std::string_view qr_text);
// A giving side's QR text; one wait for the taker's offer (true once the key was sealed for a
// genuine one); its cancel.
std::string handoff_qr_text(const HandoffGive& give);
std::expected<bool, MessengerError> handoff_step(HandoffGive& give, std::uint32_t wait_ms);
std::expected<void, MessengerError> handoff_cancel(HandoffGive& give);

// Starts the peer-assisted restore (false on a bot account or when one runs already) and
// wakes the engine, whose restore step asks the noted users.
std::expected<bool, MessengerError> start_restore(Messenger& m);

}  // namespace orlind::messenger::facade
