#pragma once

// A group event as list models hand it to QML, and back: kind (its number), actor,
// actorName, targets, targetNames, name. Its sentences are in
// features/chats/group_event_text.h.

#include <QVariantMap>

#include "data/messaging/message_models.h"

namespace orlind::app {

QVariantMap groupEventMap(const GroupEvent& event);
GroupEvent groupEventFromMap(const QVariantMap& map);

}  // namespace orlind::app
