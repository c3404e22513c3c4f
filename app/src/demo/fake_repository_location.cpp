// The demo's locations: one-off points and live locations, which the demo keeps as they
// are sent and moves on each update.

#include "demo/fake_concerns.h"

namespace orlind::app {

// Sends a location as a message and later moves it in place. Updating finds the stored message,
// checks that it is the person's own and still live, edits a copy and passes it to replace, which
// ends the sharing too when the update says stopped.
void FakeLocations::sendLocation(const QString& chatId, const ChatLocation& location,
                                 const QString& fallback, Reply<ChatMessage> done) {
  if (location.stopped) {
    return _w.complete(done, MessagingResult<ChatMessage>(std::unexpected(
                                 MessagingError::badArgument("a new location cannot be stopped"))));
  }
  ChatMessage m;
  m.text = fallback;
  m.location = location;
  _w.sendOwn(chatId, std::move(m), std::move(done));
}

void FakeLocations::updateLocation(const QString& messageId, const ChatLocation& location,
                                   const QString& fallback, DoneReply done) {
  Located at = _w.find(messageId);
  if (!at)
    return _w.completeDone(done,
                           std::unexpected(MessagingError::badState("no message " + messageId)));
  const ChatMessage& current = *at.operator->();
  // The order matters: location is tested before liveAt is called on it.
  if (!current.outgoing || current.deleted || !current.location ||
      !current.location->liveAt(_w.now())) {
    return _w.completeDone(
        done, std::unexpected(MessagingError::badState("not a live location any more")));
  }
  ChatMessage m = current;
  m.text = fallback;
  // Only position, accuracy and the stopped mark come from the update. The rest of the location
  // stays as first sent, so an update cannot alter its other terms.
  m.location->lat = location.lat;
  m.location->lon = location.lon;
  m.location->accuracyM = location.accuracyM;
  m.location->stopped = location.stopped;
  m.editedAt = _w.now();
  _w.replace(std::move(m));
  _w.completeDone(done);
}

}  // namespace orlind::app
