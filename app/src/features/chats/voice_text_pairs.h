#pragma once

// A voice note that went out first as its voice-as-text message follows as a
// reply to it; the message list shows the two as one item: the text's item
// carries the note (its id, attachment, status and reactions) with the text,
// and the note's own item draws nothing.

#include <QHash>
#include <QStringList>

#include "data/messaging/message_models.h"
#include "features/chats/message_list_model.h"

namespace orlind::app {

// What the list shows for a loaded message, `merged` filled for a text twin.
MessageListModel::Shown voiceTextShown(const ChatMessage& m, const QHash<QString, ChatMessage>& loaded,
                                       ChatMessage& merged);
// The loaded messages whose items show `m` too: the text of a voice note that
// answers it, or the notes that answer a voice-as-text message.
QStringList voiceTextPartners(const ChatMessage& m, const QHash<QString, ChatMessage>& loaded);
// The loaded voice-as-text message that a voice note is shown through, when it is
// the same author's.
QString voiceTextTwinOf(const QString& noteId, const QHash<QString, ChatMessage>& loaded);

}  // namespace orlind::app
