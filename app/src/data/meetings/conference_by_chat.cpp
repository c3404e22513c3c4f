#include "data/meetings/conference_by_chat.h"

namespace orlind::app {

void ConferenceByChatNotifier::update() {
  QHash<QString, MeetingCard> next;
  if (const auto& list = _listed().value) {
    for (const ChatMessage& m : *list) {
      if (!next.contains(m.chatId)) next.insert(m.chatId, *m.meeting);
    }
  }
  if (next == _cards) return;
  _cards = std::move(next);
  emit changed();
}

}  // namespace orlind::app
