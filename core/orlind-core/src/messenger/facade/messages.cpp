/*
 * Finds a stored message by its id and turns it into a chat view; message_view builds on
 * stored_message and hands on its errors.
 */
#include "messenger/facade/messages.h"

#include "messenger/base/transfer_progress.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/message_view/view.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::facade {

std::expected<store::StoredMessage, MessengerError> stored_message(Messenger& m,
                                                                   std::string_view id) {
  auto db = MessengerParts::shared(m)->db();
  auto found = store::messages(*db).find(id);
  ORLIND_TRY_MAP(MessengerError::from, found);
  // A failed read has already returned above; here the read worked but found no row.
  if (!*found) return std::unexpected(MessengerError::not_found());
  return std::move(**found);
}

std::expected<ChatMessage, MessengerError> message_view(Messenger& m, const std::string& id) {
  auto row = stored_message(m, id);
  ORLIND_TRY(row);
  Shared& shared = *MessengerParts::shared(m);
  auto db = shared.db();
  inbound::StoreNeighbours groups(shared.config().user_id, shared.transfer_progress());
  // The row is moved into the view and cannot be used afterwards. The view and the group lookup
  // both work with the same user id.
  auto view = messenger::view(*db, shared.config().user_id, std::move(*row), groups);
  ORLIND_TRY_MAP(MessengerError::from, view);
  return std::move(*view);
}

}  // namespace orlind::messenger::facade
