// Who belongs to a group chat, as the rest of the core sees it: the members listed in the
// chat's stored group row (for a v2 group, the row the group engine mirrors from its chain
// and rosters). A missing, damaged or still-joining row lists nobody.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace orlind::messenger::groups {

// The member user ids of the row, each once, in the row's order.
std::expected<std::vector<std::string>, store::StoreError> members(store::Store& store,
                                                                   std::string_view chat_id);

std::expected<bool, store::StoreError> is_member(store::Store& store, std::string_view chat_id,
                                                 std::string_view user_id);

// The members other than `own_user_id`.
std::expected<std::vector<std::string>, store::StoreError> other_members(
    store::Store& store, std::string_view chat_id, std::string_view own_user_id);

}  // namespace orlind::messenger::groups
