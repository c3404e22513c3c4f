#pragma once
// Wraps of the root key kept by the backup service: the key sealed under a secret only the
// person has (a passkey's PRF output with its credential id, or a 16-byte recovery secret).
// The box is version 1, a random 24-byte nonce and XChaCha20-Poly1305 of the 32-byte key
// under a key derived from the secret, bound to the account and the key id. Requests are made
// without the store handle; the backup state is changed under it afterwards.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "backup_service.pb.h"
#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "messenger/base/messenger_error.h"
#include "messenger/records/backup/root_key.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::backup_keys {

enum class WrapKind : std::uint8_t { passkey = 0, recovery = 1 };

inline constexpr std::size_t kBoxSize = 73;
inline constexpr std::size_t kRecoverySecretSize = 16;
inline constexpr std::size_t kMinPrfOutput = 32;
inline constexpr std::size_t kMaxCredentialId = 255;
inline constexpr std::size_t kWrapsLimit = 16'384;

// HKDF-SHA256 of the secret under the kind's salt, info "wrap".
crypto::Key32 wrap_key(WrapKind kind, crypto::ByteView secret);
// The passkey salt, the user id's length (2 bytes big-endian, at most 65,535) and bytes, the
// key id, then "passkey" or "rkey".
crypto::Bytes wrap_aad(WrapKind kind, std::string_view user_id, crypto::ByteView key_id);
crypto::Bytes seal_box(WrapKind kind, crypto::ByteView secret, std::string_view user_id,
                       const backup::RootKey& key);
// The root key a box opens to; none for a box of another size or version, one that does not
// open, or a key whose id is not `key_id`.
std::optional<backup::RootKey> open_box(WrapKind kind, crypto::ByteView secret,
                                        std::string_view user_id, crypto::ByteView key_id,
                                        crypto::ByteView box);

// The recovery secret as 26 base32 symbols in groups of four joined by "-".
crypto::SecretBytes recovery_text(crypto::ByteView secret);
// The 16 bytes of a recovery text; none when it is not one. Blanks and "-" are skipped, case
// is ignored, "0", "1" and "8" read as "O", "I" and "B".
std::optional<crypto::SecretBytes> recovery_secret(std::string_view text);

}  // namespace orlind::messenger::backup_keys

namespace orlind::messenger::backup_e2e {

// A wrap as the service names it; an empty box names it for deletion.
v1::BackupWrap wrap_record(backup_keys::WrapKind kind, crypto::ByteView credential_id,
                           crypto::ByteView key_id, crypto::ByteView box);

// Seals the key under the secret, puts the wrap to the service and lists the key id as
// wrapped in the backup state.
std::expected<void, MessengerError> put_wrap(Shared& shared, backup_keys::WrapKind kind,
                                             crypto::ByteView secret,
                                             crypto::ByteView credential_id,
                                             const backup::RootKey& key);
// The 57-byte form of the key the first fitting wrap opens to, tried in the order of the
// service's generations; none when none opens.
std::expected<std::optional<crypto::SecretBytes>, MessengerError> unwrap_with(
    Shared& shared, backup_keys::WrapKind kind, crypto::ByteView secret,
    crypto::ByteView credential_id);
// Deletes the remembered key's wrap (a passkey one when `credential_id` is not empty) and
// unlists it; the recovery wrap also takes the stored recovery secret with it.
std::expected<void, MessengerError> delete_wrap(Shared& shared, crypto::ByteView credential_id);
// Wraps the key under a new recovery secret, keeps the secret, and answers its text.
std::expected<crypto::SecretBytes, MessengerError> create_recovery(Shared& shared,
                                                                   const backup::RootKey& key);

inline constexpr std::string_view kRecoveryKey = "backup_rkey";

}  // namespace orlind::messenger::backup_e2e
