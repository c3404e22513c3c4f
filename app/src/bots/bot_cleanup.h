#pragma once

// Which of the account's bots a newer bot of the same name replaced, which bot
// chats may go with them, and which bot chat is the account's channel for new
// bots. Only the account's own bots count everywhere: a chat with another
// person's bot is never chosen to receive requests and never deleted, so the
// chats removed are those of bots that were the account's own (deleted by this
// clean-up, or named by an earlier bot list) and are gone now.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

struct OwnBot {
  QString userId, name;
  qint64 createdAtMs = 0;
  std::optional<QString> provisionerId;
  bool operator==(const OwnBot&) const = default;
};

// A bot without a provisioner is replaced when another bot (another user id)
// has the same trimmed, lower-cased name, a provisioner among `provisioners`
// and a later creation time. In list order.
std::vector<OwnBot> replacedBots(const std::vector<OwnBot>& bots, const QStringList& provisioners);

// The chats (no groups) whose id is a former own bot (in `formerOwn`) and not one
// of `currentOwn`, whether or not the chat is still marked as a bot's.
QStringList chatsOfFormerBots(const std::vector<ChatSummary>& chats, const QSet<QString>& formerOwn,
                              const QSet<QString>& currentOwn);

// Among the chats of the account's own bots (no groups), the one whose bot was
// seen last (never seen counts as the epoch); nothing when there is none.
std::optional<ChatSummary> ownBotChannel(const std::vector<ChatSummary>& chats, const QSet<QString>& ownBotIds);

}  // namespace orlind::app
