#pragma once

// Per chat id the card of the first conference the Calls tab lists for it, for the chat
// list's badges: kept here so the list need not know the Calls tab.

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/state/provider.h"
#include "data/meetings/meeting_card.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

// An active conference wins over an ended one, the soonest active one over later ones.
// Empty while loading.
class ConferenceByChatNotifier : public QObject {
  Q_OBJECT
 public:
  // `upcoming` is the listed conferences: their state() and a changed() signal.
  template <class Upcoming>
  explicit ConferenceByChatNotifier(Upcoming& upcoming, QObject* parent = nullptr)
      : QObject(parent), _listed([&upcoming]() -> const Listed& { return upcoming.state(); }) {
    connect(&upcoming, &Upcoming::changed, this, &ConferenceByChatNotifier::update);
    update();
  }
  const QHash<QString, MeetingCard>& cards() const { return _cards; }

 signals:
  void changed();

 private:
  using Listed = AsyncValue<std::vector<ChatMessage>>;
  void update();
  std::function<const Listed&()> _listed;
  QHash<QString, MeetingCard> _cards;
};

// Made from the Calls tab's list, which it follows. That list is a feature above the chat list
// that reads this one, so the feature gives its maker as the program starts; a program without
// it has none (reading the provider throws std::logic_error).
extern const Provider<ConferenceByChatNotifier> conferenceByChatProvider;
using ConferenceByChatMaker = std::unique_ptr<ConferenceByChatNotifier> (*)(ProviderScope&);
void setConferenceByChatMaker(ConferenceByChatMaker make);

}  // namespace orlind::app
