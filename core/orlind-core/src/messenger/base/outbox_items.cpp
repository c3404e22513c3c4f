#include "messenger/base/outbox_items.h"

#include <string>
#include <utility>

#include "crypto/random.h"
#include "proto/codec.h"
#include "proto/conversation.h"

namespace orlind::messenger::outbound {

Bytes new_salt() { return crypto::random_bytes(kSaltBytes); }

OutboxItem outbox_item(std::string peer_user_id, const v1::Content& body, bool sync_own_devices,
                       bool urgent) {
  v1::Content content = body;
  content.set_version(1);
  content.clear_fallback_text();
  content.set_quiet_if_unknown(false);
  content.clear_conversation();
  OutboxItem item;
  item.peer_user_id = std::move(peer_user_id);
  const std::string wire = proto::encode(content);
  item.content = Bytes(wire.begin(), wire.end());
  item.sync_own_devices = sync_own_devices;
  item.urgent = urgent;
  item.salt = new_salt();
  return item;
}

OutboxItem chat_settings_outbox_item(std::string_view own_user_id,
                                     const store::ChatSettings& settings) {
  v1::Content body;
  auto& sync = *body.mutable_chat_state_sync();
  *sync.mutable_conversation() = proto::conversation_for_chat(settings.peer);
  // Group timers live in the group's state, never in the chat settings.
  if (settings.expires_version != 0 && !proto::is_group_chat_id(settings.peer)) {
    sync.set_expires_in_s(settings.expires_in);
    sync.set_expires_version(settings.expires_version);
  }
  sync.set_block_screenshots(settings.secure);
  return outbox_item(std::string(own_user_id), body, false, false);
}

}  // namespace orlind::messenger::outbound
