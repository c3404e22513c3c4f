// The demo repository's locations: one-off points and live locations, which
// the demo keeps as they are sent and moves on each update.

#include "data/messaging/fake_messaging_repository.h"

namespace orlind::app {

void FakeMessagingRepository::sendLocation(const QString& chatId, const ChatLocation& location,
                                           const QString& fallback, Reply<ChatMessage> done) {
  // A share can only be stopped through updateLocation, so a card that arrives already stopped is
  // refused before any message is built.
  if (location.stopped) {
    return complete(done, MessagingResult<ChatMessage>(
                              std::unexpected(MessagingError::badArgument("a new location cannot be stopped"))));
  }
  ChatMessage m;
  m.text = fallback;
  m.location = location;
  sendOwn(chatId, std::move(m), std::move(done));
}

void FakeMessagingRepository::updateLocation(const QString& messageId, const ChatLocation& location,
                                             const QString& fallback, DoneReply done) {
  Located at = find(messageId);
  if (!at) return completeDone(done, std::unexpected(MessagingError::badState("no message " + messageId)));
  const ChatMessage& current = *at.operator->();
  // The message must be the reader's own, not deleted, and hold a location that is still live at
  // the clock's current time. A one-off point or an expired share is refused, even if the update
  // only wants to stop it.
  if (!current.outgoing || current.deleted || !current.location ||
      !current.location->liveAt(_clock->now())) {
    return completeDone(done, std::unexpected(MessagingError::badState("not a live location any more")));
  }
  ChatMessage m = current;
  m.text = fallback;
  // Only position, accuracy and the stopped flag are taken over. Any other field of the passed
  // location is ignored, so an update cannot alter the rest of what was first sent.
  m.location->lat = location.lat;
  m.location->lon = location.lon;
  m.location->accuracyM = location.accuracyM;
  m.location->stopped = location.stopped;
  m.editedAt = _clock->now();
  replace(std::move(m));
  completeDone(done);
}

}  // namespace orlind::app
