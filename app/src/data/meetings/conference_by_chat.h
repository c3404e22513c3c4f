#pragma once

// Per chat id the card of the first conference the Calls tab lists for it, for the chat
// list's badges. The Calls tab is a feature above the chat list, so the list sees only this
// port: the app installs the meetings feature's in the scope (installConferenceByChat); in a
// scope where none is installed there are no badges.

#include <QHash>
#include <QObject>
#include <QString>

#include "shell/state/provider.h"
#include "data/messaging/meeting_card.h"

namespace orlind::app {

class ConferenceByChatPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // An active conference wins over an ended one, the soonest active one over later ones.
  // Empty while loading.
  virtual const QHash<QString, MeetingCard>& cards() const = 0;

 signals:
  void changed();
};

// Made by no factory of its own: reading it where no port was installed throws
// std::logic_error("not implemented").
extern const Provider<ConferenceByChatPort> conferenceByChatProvider;

}  // namespace orlind::app
