// Where a system line about a peer's devices or identity goes: the account's own chat for the
// account itself; else the direct chat once it holds any message; else the legacy groups the
// two share (the first ten), so that a peer met only in groups still hears of the change.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace orlind::messenger::restore_engine {

inline constexpr std::size_t kNoticeGroups = 10;

// The caller holds the store lock.
std::expected<std::vector<std::string>, store::StoreError> notice_chats(store::Store& db,
                                                                        std::string_view own_user,
                                                                        std::string_view peer);

}  // namespace orlind::messenger::restore_engine
