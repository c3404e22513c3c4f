#pragma once

// What the conversation's viewers page through and save under.

#include <QString>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

// The unbroken run of photos around `opened` in `ordered` (oldest first) from
// the same side and sender, not deleted and not view-once; the opened message
// alone when it is not among them.
std::vector<ChatMessage> photoAlbumAround(const std::vector<ChatMessage>& ordered,
                                          const ChatMessage& opened);

// The name to save an attachment under: its own name, else the last part of
// its local path (split at "/" or "\").
QString fileNameOf(const Attachment& a);

// The current position after the item at `removed` left a list that now holds
// `remaining` items: the item that moved into its place, or the new last one.
int indexAfterDrop(int current, int removed, int remaining);

}  // namespace orlind::app
