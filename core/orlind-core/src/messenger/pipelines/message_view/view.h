// The core's one record of a message as the user sees it (base/values/chat_message.h), built
// from a stored row.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/event.h"
#include "messenger/base/values/chat_message.h"
#include "store/store.h"
#include "store/stored_message.h"

namespace orlind::messenger {

namespace inbound {
class Neighbours;

// Notice kinds of the lines the inbound arms and the groups write.
inline constexpr std::uint8_t kTimerNotice = 1;
inline constexpr std::uint8_t kScreenshotNotice = 2;
inline constexpr std::uint8_t kAccountClosedNotice = 3;
}

// Reads the store, and from `groups` the members of a group chat and the transfers a worker
// holds now; any read error fails the whole view. A row the caller has just
// inserted (`fresh`) has no reactions yet: a reaction is kept only for a stored message and
// goes with it, so they are not looked up.
std::expected<ChatMessage, store::StoreError> view(store::Store& db, std::string_view own_user,
                                                   store::StoredMessage row,
                                                   inbound::Neighbours& groups,
                                                   bool fresh = false);

// The form that events carry: the ids and a copy of the whole view.
MessageView event_view(const ChatMessage& message);

}  // namespace orlind::messenger
