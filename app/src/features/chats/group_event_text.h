#pragma once

// The sentences of group events: the service line of the conversation and the
// last message of a group in the chat list. Names come from other people and
// are used as plain text only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "data/messaging/message_models.h"
#include "features/chat_list/group_event_map.h"

class QQmlEngine;
class QJSEngine;

namespace orlind::app {

class L10n;

// "A", "A and B", "A, B and C"; an empty name, or no name at all, is "Someone".
QString joinGroupNames(const L10n& l10n, const QStringList& names);
// An event without an actor, or by the own user, is told as the person's own; the own user
// among the targets is "you".
QString groupEventText(const L10n& l10n, const GroupEvent& event, const std::optional<QString>& myUserId);
// Where the group info page of a group chat is (the id as one path segment).
QString groupInfoLocation(const QString& chatId);
// The page of the chat a moved group went to; none for another event, or a target that is no
// group chat (the line's target came from the group's state, so from another member).
std::optional<QString> movedToLocation(const GroupEvent& event);

class MyUserIdNotifier;

// The sentences for QML ("Orlind.Chats" singleton GroupTexts), in the
// language of the given catalogue object, told from the signed-in user's side.
class GroupTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  explicit GroupTexts(MyUserIdNotifier* myId, QObject* parent = nullptr);
  // The engine's instance, reading the signed-in user of the engine's scope.
  static GroupTexts* create(QQmlEngine* engine, QJSEngine*);
  Q_INVOKABLE QString eventText(QObject* l10n, const QVariantMap& event) const;
  // Where the line of a group's move leads: the new chat's page; empty for any other line.
  Q_INVOKABLE QString movedToLocation(const QVariantMap& event) const;

 private:
  QPointer<MyUserIdNotifier> _myId;
};

}  // namespace orlind::app
