#include "data/meetings/conference_by_chat.h"

#include <stdexcept>

namespace orlind::app {

namespace {
// Set by a static initialiser of the feature that makes it; a plain pointer, so it is null
// before any initialiser runs.
ConferenceByChatMaker conferenceByChatMaker = nullptr;
}  // namespace

void setConferenceByChatMaker(ConferenceByChatMaker make) { conferenceByChatMaker = make; }

const Provider<ConferenceByChatNotifier> conferenceByChatProvider{
    "conferenceByChatProvider", [](ProviderScope& scope) {
      if (!conferenceByChatMaker) throw std::logic_error("no conference list in this program");
      return conferenceByChatMaker(scope);
    }};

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
