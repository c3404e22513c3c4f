#pragma once
// Facts the backup keeps about where its keys are: the device's own copy of the root key
// (meta "backup_vault"), what the service last said about its generations, and the delete
// proofs that wait for an upload.
#include <expected>
#include <string>
#include <vector>

#include "backup_service.pb.h"
#include "crypto/secret_bytes.h"
#include "messenger/messenger_error.h"

namespace orlind::store {
class Store;
}
namespace orlind::messenger::backup {
struct RootKey;
}

namespace orlind::messenger::backup_e2e {

inline constexpr std::string_view kVaultKey = "backup_vault";

// Writes the key's 57-byte form unless exactly that is stored. The caller holds the store.
std::expected<void, MessengerError> remember_vault(store::Store& store, const backup::RootKey& key);
// Records the first current and the first orphaned generation the service named, and when.
std::expected<void, MessengerError> note_remote(
    store::Store& store,
    const google::protobuf::RepeatedPtrField<v1::BackupGeneration>& generations,
    std::int64_t now_ms);
// The entries that are base64 of exactly 32 bytes, in order.
std::vector<crypto::SecretBytes> proofs(const std::vector<std::string>& entries);

}  // namespace orlind::messenger::backup_e2e
