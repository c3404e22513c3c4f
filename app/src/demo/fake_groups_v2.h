#pragma once

// The in-memory demo of groups v2, over the demo messaging repository: it
// keeps groups, comments, counters and topic feeds in maps by chat id or post
// key, and every live view first gets the current value and then each change
// of its key. It keeps the service's refusals with their texts. Replies and
// feed values come on a later turn of the event loop, never inside the call.

#include <QHash>
#include <QObject>
#include <QSet>
#include <optional>
#include <utility>
#include <vector>

#include "demo/fake_messaging_repository.h"
#include "data/messaging/groups_v2.h"

namespace orlind::app {

class FakeGroupsV2 : public QObject, public GroupsV2 {
  Q_OBJECT
 public:
  static constexpr int kMaxAdmins = 50;
  static constexpr int kRecentCommenters = 3;

  FakeGroupsV2(FakeMessagingRepository& demo, QString myUserId, QObject* parent = nullptr);

  ORLIND_GROUPS_V2_OPERATIONS(override)

  // Demo seams: whether the "server" offers groups v2, and a group whose
  // record a test or the demo menu puts in place as it is.
  void setServerSupport(bool on);
  void seed(const GroupV2Info& info, const QStringList& memberIds);
  // The mentioned ids of each post sent, oldest first; the demo shows no mentions.
  const QList<QStringList>& sentMentions() const { return _sentMentions; }
  // Threads as other members left them: a topic's messages, a post's
  // comments and counters, each replacing what the key held.
  void seedTopicMessages(const QString& chatId, const QString& topicId, std::vector<ChatMessage> messages);
  void seedComments(const QString& chatId, const QString& postId, std::vector<ChatMessage> comments);
  void seedCounters(const QString& chatId, const QString& postId, const PostCounters& counters);
  // Test seams: the switch sets and topic lists asked for, as given, and a
  // refusal with this text for the next switch, topic or upgrade change.
  std::vector<GroupSwitches> switchesAsked;
  std::vector<std::vector<GroupTopic>> topicsAsked;
  void refuseNextChange(const QString& text) { _refuseNext = text; }

 signals:
  // A key's value changed: "info|", "comments|", "counters|", "topic|" or "support".
  void keyChanged(const QString& key);

 private:
  QList<QStringList> _sentMentions;
  struct Group {
    GroupV2Info info;
    QStringList members;  // everyone, the reader included while in the group
  };
  template <class T>
  void reply(const Reply<T>& done, MessagingResult<T> r);
  void replyDone(const DoneReply& done, Done r = {});
  template <class T>
  FeedHandle follow(const QString& key, std::function<std::optional<T>()> current, OnValue<T> onValue);
  Group* group(const QString& chatId);
  bool isOwner(const Group& g) const;
  // Takes the repository's member list for a group held here whose members changed there.
  void followMembers(const QString& chatId);
  void touch(const QString& key) { emit keyChanged(key); }
  ChatMessage ownMessage(const QString& chatId, const QString& text);
  GroupTopic* topicOf(Group& g, const QString& topicId);

  FakeMessagingRepository& _demo;
  QString _me;
  QHash<QString, Group> _groups;
  QHash<QString, std::vector<ChatMessage>> _comments;  // post key
  QHash<QString, PostCounters> _counters;              // post key
  QHash<QString, std::vector<ChatMessage>> _topics;    // chat id "|" topic id
  QSet<QString> _seen;                                 // post keys viewed
  quint64 _next = 0;
  bool _support = true;
  std::optional<QString> _refuseNext;
  std::optional<QString> takeRefusal() { return std::exchange(_refuseNext, std::nullopt); }
};

}  // namespace orlind::app
