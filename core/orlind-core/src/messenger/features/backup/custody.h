#pragma once
// Custody of the root key as the application drives it: keeping and sharing the key the
// person gives, the key state with or without asking the service first, the held shares,
// the vault flags, the rotation off a key the service has seen, and the deletion of the
// escrowed key once the current key is safe elsewhere. Store steps take the shared state's
// store handle one at a time and never across a request to the service; the caller checks
// that the messenger is open and wakes the engine after a share was queued.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "messenger/base/messenger_error.h"
#include "messenger/features/backup/vault.h"
#include "messenger/records/backup/root_key.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::backup_e2e {

inline constexpr std::string_view kBadKey = "bad backup key";
inline constexpr std::string_view kForeignKey = "backup key of another account";
inline constexpr std::string_view kNotUploaded = "not uploaded with this key";
inline constexpr std::string_view kOrphanTaken = "orphan slot taken";
inline constexpr std::string_view kNotSafe = "backup key not safe yet";
inline constexpr std::string_view kRotateFirst = "rotate first";

// A key argument of this account, or the invalid-argument error that names what is wrong.
std::expected<backup::RootKey, MessengerError> key_argument(const Shared& shared,
                                                            crypto::ByteView bytes);

std::expected<BackupKeyState, MessengerError> key_state(Shared& shared);
// The key state after the service's generations were asked for and recorded.
std::expected<BackupKeyState, MessengerError> remote_state(Shared& shared);
// The 57-byte forms of the held shares of this account, in stored order.
std::expected<std::vector<crypto::SecretBytes>, MessengerError> held_list(Shared& shared);
std::expected<void, MessengerError> vault_flags(Shared& shared, bool cloud, bool icloud);
// Keeps the key as this device's and queues its share.
std::expected<void, MessengerError> share_key(Shared& shared, const backup::RootKey& key);
// Replaces `old_key` by a new key: the old key's delete proof waits for the next upload, the
// backup is marked dirty, the new key is kept, shared and wrapped again for a kept recovery
// secret. Answers the new key's 57-byte form.
std::expected<crypto::SecretBytes, MessengerError> rotate(Shared& shared,
                                                          const backup::RootKey& old_key);
// The escrowed key's id, or none; the key's bytes are wiped.
std::expected<std::optional<crypto::Bytes>, MessengerError> escrow_key_id(Shared& shared);
std::expected<void, MessengerError> escrow_delete(Shared& shared);

}  // namespace orlind::messenger::backup_e2e
