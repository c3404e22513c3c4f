/*
 * Builds the outbox item that announces one finished variant of an already sent message, addressed
 * to that message's chat.
 */
#include "messenger/records/media/updates.h"

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "proto/conversation.h"
#include "util/uuid.h"

namespace orlind::messenger::media {

std::optional<store::OutboxItem> update_item(const store::StoredMessage& message,
                                             const store::StoredVariant& variant) {
  auto id = util::Uuid::parse(message.id);
  if (!id) return std::nullopt;
  v1::Content body;
  auto* update = body.mutable_attachment_update();
  const auto& bytes = id->bytes();
  // The wire carries the UUID as its raw bytes, not as text, which is why the id has to parse
  // first.
  update->set_message_id(std::string(bytes.begin(), bytes.end()));
  *update->mutable_conversation() = proto::conversation_for_chat(message.peer);
  *update->add_variants() = outbound::variant_to_wire(variant);
  return outbound::outbox_item(message.peer, body, true, false);
}

}  // namespace orlind::messenger::media
