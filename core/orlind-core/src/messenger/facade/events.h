// The messenger's events as the call interface streams them: a listener that may read back
// what an event names while it converts the event.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "messenger/facade/messages.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::facade {

// What a listener may read while it handles one event, on the emitting thread.
class EventReader {
 public:
  explicit EventReader(Shared& shared) : shared_(&shared) {}

  // The message of an added or updated event: the view the emitter carried, else the stored
  // message read back now; none when it is gone or cannot be read.
  std::optional<ChatMessage> message(const MessageView& view) const;
  const std::string& own_user_id() const;

 private:
  Shared* shared_;
};

using ReadingListener = std::function<void(const Event&, const EventReader&)>;

// Registers the listener with the messenger's shared state, where it stays for the state's
// life (the state outlives every call on the handle).
void listen(Messenger& m, ReadingListener listener);

}  // namespace orlind::messenger::facade
