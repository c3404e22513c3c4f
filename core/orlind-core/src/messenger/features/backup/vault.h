#pragma once
// Facts the backup keeps about where its keys are: the device's own copy of the root key
// (records/backup/own_key.h), what the service last said about its generations, where the
// platform's vaults keep the key, and the key state the application is given: how many other
// places keep the remembered key, and whether that is safe enough. Every function here is
// called with the shared state's store handle held; `names_a_generation` makes its request
// under it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "backup_service.pb.h"
#include "crypto/secret_bytes.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/values/backup_key_state.h"
#include "messenger/records/backup/own_key.h"

namespace orlind::store {
class Store;
}
namespace orlind::messenger::backup {
struct RootKey;
}
namespace orlind::messenger::backup_client {
class Client;
}

namespace orlind::messenger::backup_e2e {

// How long a platform vault must have kept the key before it counts as kept safely.
inline constexpr std::int64_t kVaultedAfterMs = 604'800'000;
inline constexpr std::size_t kMaxVaultFacts = 3;

// Records the first current and the first orphaned generation the service named, and when.
std::expected<void, MessengerError> note_remote(
    store::Store& store,
    const google::protobuf::RepeatedPtrField<v1::BackupGeneration>& generations,
    std::int64_t now_ms);
// Asks the service for its generations, records them, and answers whether one is sealed
// under `key_id`.
std::expected<bool, MessengerError> names_a_generation(const backup_client::Client& client,
                                                       std::string_view token, store::Store& store,
                                                       crypto::ByteView key_id,
                                                       std::int64_t now_ms);
// The key state of the remembered key at `now_ms` (wall clock).
std::expected<BackupKeyState, MessengerError> state_of(store::Store& store,
                                                       std::string_view user_id,
                                                       std::int64_t now_ms);
// Records where the platform's vaults keep the remembered key; nothing without one. A key
// that stays in a vault keeps the time it first went there.
std::expected<void, MessengerError> set_vault_flags(store::Store& store, std::string_view user_id,
                                                    bool cloud, bool icloud, std::int64_t now_ms);

}  // namespace orlind::messenger::backup_e2e
