// The account's block list as this device mirrors it: one encoded BlockList under the meta key
// "safety_blocks" (no record is an empty list). The service holds the real list; a list it
// answers replaces the copy whole, and another own device's block or unblock changes it one
// entry at a time. Nothing here writes over a stored list that does not decode.
//
// `load`, `save`, `is_blocked`, `apply_sync` and `contacts_of` run under the store access the
// caller holds; `store_server_list` takes the store lock itself and emits after releasing it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/blocked_contact.h"
#include "safety.pb.h"
#include "store/store.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::safety {

inline constexpr std::string_view kBlocksKey = "safety_blocks";

std::expected<v1::BlockList, store::StoreError> load(store::Store& db);
std::expected<void, store::StoreError> save(store::Store& db, const v1::BlockList& list);
std::expected<bool, store::StoreError> is_blocked(store::Store& db, std::string_view user_id);

// A block or unblock made on another own device: true when the stored list changed. Group
// chats are never listed.
std::expected<bool, store::StoreError> apply_sync(store::Store& db, std::string_view user_id,
                                                  bool blocked, std::int64_t at_ms);

// Replaces the stored list by the service's and emits chatChanged for every user whose state
// changed (unblocked ones first). With `only_if` set, the list is stored only while the stored
// one is still that list: a refresh whose answer was overtaken by a newer change drops it.
// Answers whether the list was stored.
std::expected<bool, MessengerError> store_server_list(
    Shared& shared, const v1::BlockList& list,
    const std::optional<v1::BlockList>& only_if = std::nullopt);

// The listed users as blocked contacts, in the list's order, with the name and phone the
// store knows.
std::expected<std::vector<BlockedContact>, store::StoreError> contacts_of(
    store::Store& db, std::string_view own_user_id, const v1::BlockList& list);

// Whether `user_id` may be put on or taken off the list: not empty, not the account itself,
// not a group chat id.
bool blockable(std::string_view user_id, std::string_view own_user_id);

}  // namespace orlind::messenger::safety
