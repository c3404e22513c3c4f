#pragma once
// When a backup is due. The fingerprint digests what a backup carries besides the messages
// (settings, contacts, legacy groups, chat flags); a refresh marks the state dirty when it
// moved or when the shared state saw a data change since. The status turns the state into
// the two flags the application's scheduler follows; the overwrite guard keeps a backup that
// would shrink the one on the service too much; the error kinds are the short texts the
// upload stores.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backup_service.pb.h"
#include "messenger/base/holders.h"
#include "messenger/base/messenger_error.h"
#include "messenger/features/backup/backup_types.h"
#include "messenger/features/backup/runtime.h"
#include "messenger/records/backup/root_key.h"
#include "messenger/records/backup/state.h"

namespace orlind::messenger {
class Shared;
}
namespace orlind::store {
class Store;
}

namespace orlind::messenger::backup_guard {

// Chats with a message, contacts other than the own row and group rows, and the messages an
// export carries.
std::expected<Counts, MessengerError> local(store::Store& store, std::string_view own_user_id);

// The overwrite guard: none to go on, else the reason to keep the previous backup ("shrunk",
// "not_restored"). `info` is asked only when the state has no baseline.
using InfoFetch = std::function<std::expected<v1::BackupInfo, MessengerError>()>;
std::expected<std::optional<std::string>, MessengerError> keep_reason(
    const backup::Persisted& state, const Counts& local, const backup::KeyId& key_id,
    std::uint64_t sealed_size, const InfoFetch& info);

}  // namespace orlind::messenger::backup_guard

namespace orlind::messenger::backup {

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kDebounceMs = 120'000;
inline constexpr std::int64_t kRetryPauseMs = 720'000;
inline constexpr std::int64_t kMeteredPauseMs = 3'600'000;
inline constexpr std::uint64_t kMeteredLargeBytes = 1'048'576;
inline constexpr std::int64_t kVaultSettleMs = 604'800'000;

// The wall clock of the messenger in ms, 0 before the epoch.
std::int64_t wall_now(const Shared& shared);
// Wi-Fi and Ethernet are not metered; every other type, and none set, is.
bool metered(NetworkIdentity& network);

// 64 lowercase hex digits. The caller holds the store handle.
std::expected<std::string, MessengerError> fingerprint(store::Store& store,
                                                       std::string_view own_user_id);
// Takes the change stamp and marks the state dirty when something changed; the state after.
// Takes the store handle itself.
std::expected<Persisted, MessengerError> refresh(Shared& shared, Runtime& backup);
Status status_of(const Persisted& state, std::int64_t now_ms, bool metered);
// What the application asks for: a refresh, then the status now on the current network.
// `network` says whether the device is on a metered network now.
std::expected<Status, MessengerError> status(Shared& shared, Runtime& backup,
                                             NetworkIdentity& network);
std::string kind_of(const MessengerError& error);

// Lets the next upload pass the shrink rules (a chat deleted, a group left); errors are
// dropped. Takes the store handle itself.
void user_shrank(Shared& shared);

}  // namespace orlind::messenger::backup
