// The backup of an open messenger: its status, a backup run, the restore of a generation,
// the reset of the account's backup, the escrowed key, and the root key's own checks. The
// records are plain ones of the base (base/values/); the call interface converts them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "messenger/base/values/backup_status.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::backup {
struct RestoreRun;  // held by the caller, read here only
}  // namespace orlind::messenger::backup

namespace orlind::messenger::facade {

// Answers on a closed messenger too.
std::expected<backup::Status, MessengerError> backup_status(Messenger& m);
std::expected<backup::Status, MessengerError> backup_upload(Messenger& m, crypto::ByteView key);
// One per open messenger, shared by its restores and the progress call.
std::shared_ptr<backup::RestoreRun> new_restore_run();
std::expected<backup::RestoreOutcome, MessengerError> backup_restore(Messenger& m,
                                                                     backup::RestoreRun& run,
                                                                     crypto::ByteView key);
// A generation of another key of the account; the key this device keeps stays.
std::expected<backup::RestoreOutcome, MessengerError> backup_late_restore(Messenger& m,
                                                                          backup::RestoreRun& run,
                                                                          crypto::ByteView key);
// 0.0 to 1.0; the last restore's value between restores.
double backup_restore_progress(const backup::RestoreRun& run);
// Deletes the account's backup on the service, then forgets it here; "backup busy" at once
// while a backup run or a restore holds the backup lock, which the reset holds to its end.
std::expected<void, MessengerError> backup_reset(Messenger& m);
// Checks the key only: nothing is escrowed from this device, so the answer is false.
std::expected<bool, MessengerError> backup_escrow_key(Messenger& m, crypto::ByteView key);
// The key the service holds for this account, when a generation it lists was made with it.
std::expected<std::optional<crypto::SecretBytes>, MessengerError> backup_escrowed_key(Messenger& m);

// Whether `key` is a well-formed root key of the account `user_id`.
bool backup_key_matches(crypto::ByteView key, std::string_view user_id);
// A new root key of `user_id` in its 57-byte form.
crypto::SecretBytes backup_new_key(std::string_view user_id);

}  // namespace orlind::messenger::facade
