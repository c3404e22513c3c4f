/*
 * Lets a listener turn events into full messages while it handles them. Registration wraps the
 * listener so that it receives a reader over the shared state with the event; the reader goes to
 * the store when the event does not carry the message itself.
 */
#include "messenger/facade/events.h"

#include "messenger/base/transfer_progress.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/message_view/view.h"
#include "store/tables.h"

namespace orlind::messenger::facade {

std::optional<ChatMessage> EventReader::message(const MessageView& view) const {
  if (view.message) return *view.message;
  auto db = shared_->db();
  auto row = store::messages(*db).find(view.message_id);
  // A failed read and a missing row both end as none, so a listener cannot tell them apart.
  if (!row || !*row) return std::nullopt;
  inbound::StoreNeighbours groups(shared_->config().user_id, shared_->transfer_progress());
  auto built = messenger::view(*db, shared_->config().user_id, std::move(**row), groups);
  if (!built) return std::nullopt;
  return std::move(*built);
}

const std::string& EventReader::own_user_id() const {
  return shared_->config().user_id;
}

// Capturing a shared pointer instead would make the state own itself through its listener list,
// and it would never be freed.
void listen(Messenger& m, ReadingListener listener) {
  Shared* shared = MessengerParts::shared(m).get();
  // Held by raw pointer: the listener lives in the shared state's own list.
  shared->listen([shared, listener = std::move(listener)](Event event) {
    listener(event, EventReader(*shared));
  });
}

}  // namespace orlind::messenger::facade
