#pragma once

// The app's client of second-generation groups: chats and channels with
// topics, comments under posts, post counters and admission consent. One
// interface, two implementations: `CoreGroupsV2` over the core messenger and
// the in-memory demo's (MessagingDemo::groupsV2). Legacy groups stay with the groups
// port.
//
// One-shot operations answer through a `Reply`/`DoneReply` on the event loop,
// never inside the call. Live views (`watch`, `comments`, `counters`,
// `topicMessages`, `serverSupport`) are feeds: values arrive through the
// callback given when the feed was made, for as long as the returned handle
// lives; `onEnd` runs once when the feed ends by itself (the client was
// disposed, or the chat never became a v2 group).

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "data/messaging/messaging_event.h"

namespace orlind::app {

enum class GroupMode { Chat, Channel };
enum class GroupJoinType { Admission, OpenLink };

struct GroupSwitches {
  GroupMode mode = GroupMode::Chat;
  bool topicsOn = false;
  GroupJoinType joinType = GroupJoinType::Admission;
  bool historyForNew = false;  // new members see earlier posts
  bool commentsOn = false;
  bool signPosts = false;  // posts show their author
  bool viewsOn = false;
  int slowModeS = 0;  // seconds between posts of a member, 0 = off
  QStringList reactionPalette;  // empty = any
  bool operator==(const GroupSwitches&) const = default;
};

struct GroupTopic {
  QString id;  // 32 lowercase hex characters; empty for the general topic
  QString title;
  std::optional<QString> emoji;
  bool locked = false;  // only admins post
  bool closed = false;  // nobody posts
  int unread = 0;
  std::optional<QString> lastText;
  bool operator==(const GroupTopic&) const = default;
};

struct GroupV2Info {
  QString chatId;
  GroupSwitches switches;
  bool amAdmin = false;
  int memberCount = 0;
  // With topics on, the general topic (empty id and title) comes first.
  std::vector<GroupTopic> topics;
  bool pendingConsent = false;
  std::optional<QString> ownerId;
  QStringList adminIds;
  bool operator==(const GroupV2Info&) const = default;
};

struct PostCounters {
  int views = 0;
  int comments = 0;
  std::map<QString, int> reactions;  // emoji -> count
  QStringList recentCommenterIds;  // at most 3, newest first
  std::optional<QString> mine;  // the reader's own reaction
  bool operator==(const PostCounters&) const = default;
};

// The key of a post in maps: chat id, "|", post id.
inline QString postKey(const QString& chatId, const QString& postId) { return chatId + "|" + postId; }

// A live view's handle: destroying it stops the view's callbacks.
class GroupsV2Feed {
 public:
  virtual ~GroupsV2Feed() = default;
};
using FeedHandle = std::unique_ptr<GroupsV2Feed>;
template <class T>
using OnValue = std::function<void(const T&)>;
using OnEnd = std::function<void()>;

// The operations, listed once: GroupsV2 declares them with `= 0`, and both clients override
// them with `override`.
#define ORLIND_GROUPS_V2_OPERATIONS(END)                                                           \
  /* Makes a channel; answers its chat id. */                                                      \
  virtual void create(const std::optional<QByteArray>& avatar, const QStringList& members,         \
                      GroupMode mode, const QString& name, Reply<QString> done) END;               \
  /* Replaces a legacy group with a v2 chat group; answers the new chat id. */                     \
  virtual void upgrade(const QString& chatId, Reply<QString> done) END;                            \
  virtual FeedHandle watch(const QString& chatId, OnValue<GroupV2Info> onValue, OnEnd onEnd = {})  \
      END;                                                                                         \
  virtual void setTopics(const QString& chatId, const std::vector<GroupTopic>& topics,             \
                         DoneReply done) END;                                                      \
  virtual void setSwitches(const QString& chatId, const GroupSwitches& switches, DoneReply done)   \
      END;                                                                                         \
  virtual FeedHandle comments(const QString& chatId, const QString& postId,                        \
                              OnValue<std::vector<ChatMessage>> onValue) END;                      \
  virtual void comment(const QString& chatId, const QString& postId, const QString& text,          \
                       DoneReply done) END;                                                        \
  virtual FeedHandle counters(const QString& chatId, const QString& postId,                        \
                              OnValue<PostCounters> onValue) END;                                  \
  /* Toggles the reader's reaction: the same emoji again withdraws it. */                          \
  virtual void react(const QString& chatId, const QString& postId, const QString& emoji,           \
                     DoneReply done) END;                                                          \
  /* true: stay and accept the channel's terms; false: leave. */                                   \
  virtual void consent(const QString& chatId, bool stay, DoneReply done) END;                      \
  virtual void members(const QString& chatId, Reply<QStringList> done) END;                        \
  /* Counts a view of the post. */                                                                 \
  virtual void markSeen(const QString& chatId, const QString& postId, DoneReply done) END;         \
  /* An empty topic id is the general topic. */                                                    \
  virtual FeedHandle topicMessages(const QString& chatId, const QString& topicId,                  \
                                   OnValue<std::vector<ChatMessage>> onValue) END;                 \
  virtual void setAdmin(const QString& chatId, const QString& userId, bool admin, DoneReply done)  \
      END;                                                                                         \
  /* Whether the server offers groups v2: the first answer, then each change. */                   \
  virtual FeedHandle serverSupport(OnValue<bool> onValue) END;                                     \
  virtual void sendText(const QString& chatId, const QString& text, const QStringList& mentionIds, \
                        Reply<ChatMessage> done) END;                                              \
  virtual void sendToTopic(const QString& chatId, const QString& topicId, const QString& text,     \
                           DoneReply done) END;

class GroupsV2 {
 public:
  virtual ~GroupsV2() = default;

  // Ends every feed; the client is unusable afterwards.
  virtual void dispose() {}
  ORLIND_GROUPS_V2_OPERATIONS(= 0)
};

}  // namespace orlind::app
