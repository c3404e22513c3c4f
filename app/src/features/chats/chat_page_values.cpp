/*
 * Turns a message into its quote, replacing newlines in a copy of the text because
 * QString::replace edits in place.
 */
#include "features/chats/chat_page_values.h"

namespace orlind::app {

MessagePreview MessagePreview::of(const ChatMessage& m) {
  return {.id = m.id,
          .outgoing = m.outgoing,
          .text = QString(m.text).replace('\n', ' '),
          .kind = m.attachment && !m.deleted ? static_cast<int>(m.attachment->kind) : -1};
}

}  // namespace orlind::app
