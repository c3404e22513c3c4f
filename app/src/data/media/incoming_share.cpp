/*
 * Holds one share until its chat asks for it; a newer share replaces it, and changed() tells
 * listeners to look again.
 */
#include "data/media/incoming_share.h"

namespace orlind::app {

void ChatShareNotifier::set(std::optional<ChatShare> share) {
  _waiting = std::move(share);
  emit changed();
}

std::optional<IncomingShare> ChatShareNotifier::takeFor(const QString& chatId) {
  if (!_waiting || _waiting->chatId != chatId) return std::nullopt;
  IncomingShare content = std::move(_waiting->content);
  // Cleared before the signal, so a slot that reads waiting() or calls takeFor again finds nothing
  // left.
  _waiting.reset();
  emit changed();
  return content;
}

const Provider<ShareSource> shareSourceProvider{
    "shareSourceProvider", [](ProviderScope&) { return std::make_unique<NoShareSource>(); }};
const Provider<ChatShareNotifier> chatShareProvider{
    "chatShareProvider", [](ProviderScope&) { return std::make_unique<ChatShareNotifier>(); }};

}  // namespace orlind::app
