// Blocking and unblocking users at the service, and the block list fetched from it: the list
// the service answers is adopted whole (block_list.h), the account's other devices hear of a
// change through a chat-state sync, and the result is the list as blocked contacts.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "messenger/features/safety/safety_call.h"
#include "messenger/records/safety/block_list.h"

namespace orlind::messenger::safety {

inline constexpr std::string_view kNotBlockable = "not an account that can be blocked";

std::expected<std::vector<BlockedContact>, MessengerError> set_blocked(const SafetyPort& port,
                                                                       const std::string& user_id,
                                                                       bool blocked);

// Fetches the service's list, adopts it and answers it as blocked contacts.
std::expected<std::vector<BlockedContact>, MessengerError> refresh(const SafetyPort& port);

// The stored list as blocked contacts; no service call.
std::expected<std::vector<BlockedContact>, MessengerError> stored_contacts(Shared& shared);

// One fetch of the service's list, adopted unless a newer change was stored meanwhile; every
// failure is dropped. The body of the "orlind-blocks" worker.
void refresh_once(Shared& shared);

}  // namespace orlind::messenger::safety
