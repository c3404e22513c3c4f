// The outbox item around a content, and the one the engine queues itself: the own-device
// sync of a chat's settings when the account's device list changes. The builders of every
// other item are in outbound/outgoing_content.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "content.pb.h"
#include "store/chat_records.h"
#include "store/outbox_item.h"

namespace orlind::messenger::outbound {

using store::Bytes;
using store::OutboxItem;

inline constexpr std::size_t kSaltBytes = 16;

// 16 fresh random bytes: the input of an item's envelope identifiers.
Bytes new_salt();

// A `Content` of version 1 around `body` (which must have one body field set): no preview,
// no conversation reference. The addressee, flags and a fresh salt go with it.
OutboxItem outbox_item(std::string peer_user_id, const v1::Content& body, bool sync_own_devices,
                       bool urgent);

// Tells the own other devices a chat's disappearing timer (one-to-one chats whose timer has
// a version) and its screenshot block, as the chat's settings hold them.
OutboxItem chat_settings_outbox_item(std::string_view own_user_id,
                                     const store::ChatSettings& settings);

}  // namespace orlind::messenger::outbound
