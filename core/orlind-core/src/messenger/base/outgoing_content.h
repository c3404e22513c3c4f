// The builders of outbox items: the content one item carries and to whom it goes. The
// engine later seals the encoded content per device without knowing what it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content.pb.h"
#include "messenger/base/outbox_items.h"
#include "profile.pb.h"
#include "store/chat_records.h"
#include "store/outbox_item.h"
#include "store/stored_message.h"

namespace orlind::messenger::outbound {

using store::Bytes;
using store::OutboxItem;

// The full wire content of a stored outgoing chat message, for its chat, to be synced to the
// own devices and sent as urgent.
OutboxItem message_outbox_item(const store::StoredMessage& message, std::string_view own_user_id,
                               const std::optional<v1::ProfileUpdate>& sender);

// A stored variant as peers receive it: quality numbered from 1, 64 KiB segments, the local
// source path left out.
v1::AttachmentVariant variant_to_wire(const store::StoredVariant& variant);

// The content alone, as `message_outbox_item` encodes it.
v1::Content message_content(const store::StoredMessage& message, std::string_view own_user_id,
                            const std::optional<v1::ProfileUpdate>& sender);

// Tells the own other devices that `chat` is read up to the message; none when the message
// identifier is not a UUID.
std::optional<OutboxItem> read_sync_outbox_item(std::string_view own_user_id,
                                                std::string_view chat_id,
                                                std::string_view message_id,
                                                std::int64_t sent_at_ms);

// The 16-byte forms of the identifiers, in order, skipping every one that is not a UUID.
std::vector<std::string> uuid_bytes_of(const std::vector<std::string>& message_ids);

// (sender, message identifiers) pairs in order of first appearance of each sender.
using SenderGroups = std::vector<std::pair<std::string, std::vector<std::string>>>;
SenderGroups group_by_sender(const std::vector<std::pair<std::string, std::string>>& read);

}  // namespace orlind::messenger::outbound
