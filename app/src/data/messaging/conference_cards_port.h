#pragma once

// The conference cards of many group chats in one read, for a repository that can find them
// without reading every chat's pages (the core-backed one). A messages port that is not one of
// these leaves the caller to read the pages itself.

#include <QStringList>
#include <vector>

#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

class ConferenceCardsPort {
 public:
  virtual ~ConferenceCardsPort() = default;
  // Per group chat among `chatIds` the messages with a conference card among its newest
  // `recent` and those of `knownIds` in it however old; chat after chat, each newest first.
  virtual void conferenceCards(const QStringList& chatIds, int recent, const QStringList& knownIds,
                               Reply<std::vector<ChatMessage>> done) = 0;
};

}  // namespace orlind::app
