// The stored form of a received chat message, the id it is stored under, and the lookup of
// the stored message a received action refers to.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "attachments.pb.h"
#include "chat.pb.h"
#include "conversation.pb.h"
#include "store/store.h"
#include "store/stored_message.h"

namespace orlind::messenger {

struct ChatMessage;
struct SenderDevice;
namespace inbound {
class Neighbours;
}

// A received variant as stored; none when the reader refuses it.
std::optional<store::StoredVariant> stored_variant(const v1::AttachmentVariant& variant);
// Appends the received variants of qualities the attachment lacks; true when one was added.
bool merge_variants(store::StoredAttachment& attachment,
                    const google::protobuf::RepeatedPtrField<v1::AttachmentVariant>& variants);

// The identifier as UUID text when it has 16 bytes, else the fallback's, else a new v7.
std::string message_id(std::string_view id, std::string_view fallback);

// Cannot fail: malformed fields are dropped, oversized ones cut.
store::StoredMessage stored_from_wire(const v1::ChatMessage& payload, std::string_view chat_id,
                                      bool outgoing, std::int64_t sent_at,
                                      std::string_view fallback_id, std::string_view own_user_id,
                                      std::string fallback_text,
                                      std::vector<store::StoredButton> buttons);

// The stored target of an action, when it lies in the chat the action may touch.
std::expected<std::optional<store::StoredMessage>, store::StoreError> in_chat(
    store::Store& db, std::string_view target, const v1::ConversationRef* conversation,
    std::string_view actor, bool from_peer, inbound::Neighbours& groups);
// `in_chat`, and only a message of the right direction and, in groups, of the actor.
std::expected<std::optional<store::StoredMessage>, store::StoreError> authored(
    store::Store& db, std::string_view target, const v1::ConversationRef* conversation,
    std::string_view actor, bool from_peer, inbound::Neighbours& groups);

ChatMessage with_sender(ChatMessage message, const SenderDevice& device);

}  // namespace orlind::messenger
