#pragma once
// Which disappearing timer a new message of a chat carries: a group chat's is the one its
// group record's current state sets (a v2 chain's newest state, else the first-generation
// row's state; its version counts as 0), a one-to-one chat's the one of its chat settings.
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "store/store.h"

namespace orlind::messenger::expiry {

// (seconds, version); (0, 0) for a group this device holds no record of.
std::expected<std::pair<std::uint32_t, std::uint32_t>, store::StoreError> chat_timer(
    store::Store& st, std::string_view chat_id);

}  // namespace orlind::messenger::expiry
