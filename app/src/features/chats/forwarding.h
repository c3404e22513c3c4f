#pragma once

// Sending copies of messages into other chats, and the chat picker's order
// and search.

#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

class MessagingRepository;

// Not archived first, then the most recent activity first (none counts as the epoch).
std::vector<ChatSummary> forwardTargets(std::vector<ChatSummary> chats);
// `name` is the chat's shown name. A query of three digits or more also
// matches the phone number's digits.
bool forwardMatches(const ChatSummary& chat, const QString& name, const QString& query);

struct ForwardResult {
  // Chat id to the copies that reached it, in the order of the messages.
  QHash<QString, std::vector<ChatMessage>> sent;
  // Chats that got fewer copies than there are messages.
  QStringList failed;
};

// Sends every message to every target, one after another: a text as a new
// text, an attachment by reusing the stored file. A failure for one chat
// leaves that chat out and goes on.
void sendCopies(MessagingRepository& repo, QObject* context, std::vector<ChatMessage> messages,
                QStringList targets, std::function<void(ForwardResult)> done);

}  // namespace orlind::app
