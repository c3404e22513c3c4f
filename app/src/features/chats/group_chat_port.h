#pragma once

// What a conversation asks of the groups' side: a groups-v2 chat's info and client
// (texts with mentions go as posts, a channel's posts take reactions) and the own
// reaction on a post. The groups' services lend theirs to the scope as they are made;
// where none is lent, no chat is a groups-v2 chat.

#include <QObject>
#include <QString>
#include <optional>

#include "shell/state/provider.h"
#include "data/messaging/groups_v2.h"

namespace orlind::app {

class GroupChatPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The groups-v2 info of the chat; none for a chat of another kind or not yet known.
  virtual const std::optional<GroupV2Info>& v2Info(const QString& chatId) = 0;
  virtual GroupsV2& groupsV2() = 0;
  // The own reaction on a channel's post, while the post feeds are up.
  virtual std::optional<QString> myPostReaction(const QString& chatId, const QString& postId) = 0;
  // The port lent to the scope of `object`'s engine, or null.
  static GroupChatPort* of(const QObject* object);
};

// Made by no factory: only lent.
extern const Provider<GroupChatPort> groupChatPortProvider;

}  // namespace orlind::app
