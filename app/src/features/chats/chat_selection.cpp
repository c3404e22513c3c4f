/*
 * Answers questions about a set of selected messages without changing it: their order, their
 * joined text, and whether an action may apply to all of them. The sort works on its own copy, so
 * the caller's order stays.
 */
#include "features/chats/chat_selection.h"

#include <algorithm>

#include "features/message_views/message_menu.h"

namespace orlind::app {

std::vector<ChatMessage> oldestFirst(std::vector<ChatMessage> messages) {
  std::stable_sort(messages.begin(), messages.end(), [](const ChatMessage& a, const ChatMessage& b) {
    if (a.sentAt != b.sentAt) return a.sentAt < b.sentAt;
    // Without the tie by id, messages sent at the same moment would keep the order they were
    // passed in.
    return a.id < b.id;
  });
  return messages;
}

QString joinSelectedTexts(const std::vector<ChatMessage>& messages) {
  QStringList texts;
  for (const ChatMessage& m : oldestFirst(messages)) {
    if (m.deleted || m.viewOnce || m.text.trimmed().isEmpty()) continue;
    texts << m.text;
  }
  return texts.join('\n');
}

bool canForwardAll(const std::vector<ChatMessage>& messages) {
  // A meeting card belongs to the chat it was planned in: it is not forwarded with the rest.
  return !messages.empty() && std::all_of(messages.begin(), messages.end(), [](const ChatMessage& m) {
           return canForward(m) && !m.meeting;
         });
}

bool canDeleteAllForEveryone(const std::vector<ChatMessage>& messages) {
  // all_of is true for an empty range, so emptiness has to be ruled out first.
  return !messages.empty() &&
         std::all_of(messages.begin(), messages.end(), [](const ChatMessage& m) {
           return m.outgoing && !m.deleted && m.status != MessageStatus::Failed;
         });
}

}  // namespace orlind::app
