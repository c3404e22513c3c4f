// The group engine's one-time work at engine start: the state of every first-generation
// group this account is in goes to the account's other devices once, as a group info update
// that only they receive, so that they know the groups too. Runs in one store transaction
// and is marked done by the meta key "groups_to_own_v1"; a failure leaves nothing and the
// next start tries again.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "messenger/records/groups/groups_v2.h"
#include "store/store.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

inline constexpr std::string_view kGroupsToOwnKey = "groups_to_own_v1";

std::expected<void, store::StoreError> groups_to_own(store::Store& store,
                                                     const std::string& own_user_id,
                                                     std::uint32_t own_device_id,
                                                     const groups_v2::Signer& sign,
                                                     const std::string& own_ed25519);

// `groups_to_own` as the engine's `on_create` part, for the engine's own account.
std::expected<void, store::StoreError> groups_to_own_at_create(Engine& engine);

}  // namespace orlind::messenger::group_engine
