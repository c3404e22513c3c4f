#pragma once

// Rules over the messages selected in a conversation.

#include <QString>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

// By sent time, ties by id, so that copies and deletions keep one order.
std::vector<ChatMessage> oldestFirst(std::vector<ChatMessage> messages);
// The texts oldest first, one a line, leaving out deleted, view-once and blank ones.
QString joinSelectedTexts(const std::vector<ChatMessage>& messages);
bool canForwardAll(const std::vector<ChatMessage>& messages);
bool canDeleteAllForEveryone(const std::vector<ChatMessage>& messages);

}  // namespace orlind::app
