#pragma once

// What the message menu offers for one message, and the rules of the quick
// reactions and the pinned bar's preview. Pure functions: the page decides
// what to show from these, QML only draws.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

enum class MessageAction {
  Reply, Copy, Forward, Save, Resend, Edit, Pin, Unpin, Select, Delete, Retry, Report, SaveImage
};

// What the page tells the menu about the chat.
struct MenuOptions {
  bool canSave = true;                 // not the Saved Messages chat
  bool canPin = false;                 // the person may pin here
  std::optional<QString> pinnedId;     // the chat's pinned message
  bool allowSelect = true;             // offer `select`
  bool canSend = true;                 // no bar stands in the composer's place
};

// "reply", "copy", ...: the member name, used in automation keys ("action-reply").
QString messageActionName(MessageAction a);
std::optional<MessageAction> messageActionFromName(const QString& name);
// The catalogue key of the action's label.
QString messageActionLabelKey(MessageAction a);
// The icon file of the action (under qml/chats/icons).
QString messageActionIcon(MessageAction a);

bool isFailedOwn(const ChatMessage& m);
// Copies may be sent elsewhere: a real, settled message with something in it.
bool canForward(const ChatMessage& m);
// The menu's actions for a message, in the order they are shown.
std::vector<MessageAction> actionsFor(const ChatMessage& m, const MenuOptions& o);
// The quick-reaction row is shown above the actions: not on a poll nor on a meeting card,
// whose votes and answers travel as the person's one reaction.
bool offersReactions(const ChatMessage& m);
// The hover button's reaction and the double-tap like: as the row, on a real message.
bool offersQuickReact(const ChatMessage& m);
// Dragging the message starts a reply: not on a view-once message (its reply cannot be
// sent), nor on a poll or a meeting card.
bool swipesToReply(const ChatMessage& m);

// The quick reactions, in order; the first is the like.
const QStringList& quickReactions();
// The person's current reaction: the first entry marked as own.
std::optional<QString> myReaction(const ChatMessage& m);
// A pick from the reaction row or the full picker: picking the current
// reaction again removes it (none).
std::optional<QString> reactionPick(const QString& picked, const std::optional<QString>& current);

// The pinned bar's second line: the text on one line, with the attachment's
// word in front ("Photo: caption", or the word alone without a caption).
QString pinnedPreviewText(const ReplyPreview& p, const QString& kindWord);

}  // namespace orlind::app
