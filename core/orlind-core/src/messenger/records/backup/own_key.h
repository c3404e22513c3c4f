#pragma once
// The device's own copy of the backup root key, meta "backup_vault": the key this device works
// with, which its uploads are sealed under and which it shares with the account's other
// devices. The caller holds the shared state's store handle.
#include <expected>
#include <optional>
#include <string_view>

#include "messenger/base/messenger_error.h"
#include "messenger/records/backup/root_key.h"

namespace orlind::store {
class Store;
}

namespace orlind::messenger::backup_e2e {

inline constexpr std::string_view kVaultKey = "backup_vault";

// The remembered key of this account; none when there is none, or the stored value is no
// root key of this account (it is left as it is).
std::expected<std::optional<backup::RootKey>, MessengerError> remembered(store::Store& store,
                                                                         std::string_view user_id);

// Writes the key's 57-byte form unless exactly that is stored.
std::expected<void, MessengerError> remember_vault(store::Store& store, const backup::RootKey& key);

}  // namespace orlind::messenger::backup_e2e
