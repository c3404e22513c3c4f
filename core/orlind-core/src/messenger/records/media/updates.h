#pragma once
// The attachment update that brings peers a variant which became ready after its message
// went out (an HD variant sent later, a forwarded copy's upload).
#include <optional>

#include "store/outbox_item.h"
#include "store/records/attachment.h"
#include "store/stored_message.h"

namespace orlind::messenger::media {

// The outbox item for the message's chat, synced to the own devices and not urgent; none
// when the message id is not a UUID. Stored without a message id.
std::optional<store::OutboxItem> update_item(const store::StoredMessage& message,
                                             const store::StoredVariant& variant);

}  // namespace orlind::messenger::media
