#pragma once

// The live feeds of a group's threads, one per (chat id, sub id) pair: a
// topic's messages, a post's counters and a post's comments. A screen holds
// a `FeedWatch` while it shows the pair; the feed follows the groups-v2
// client from the first watch and stops with the last. A new client (sign-in,
// sign-out) follows every watched pair anew. Values arrive as `changed` with
// the pair's key (`postKey` of the two ids).

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/state/provider.h"
#include "data/messaging/groups_v2.h"
#include "features/groups/groups_v2_providers.h"

namespace orlind::app {

class GroupPageServices;

class ThreadFeedSignals : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void changed(const QString& key);
};

using FeedWatch = std::shared_ptr<void>;

template <class T>
class ThreadFeeds : public ThreadFeedSignals {
 public:
  using Open =
      std::function<FeedHandle(GroupsV2&, const QString& chatId, const QString& subId, OnValue<T>)>;

  ThreadFeeds(GroupsV2Holder& holder, Open open, QObject* parent = nullptr)
      : ThreadFeedSignals(parent), _holder(holder), _open(std::move(open)) {
    connect(&holder, &GroupsV2Holder::clientChanged, this, [this] {
      for (auto it = _entries.begin(); it != _entries.end();) {
        auto e = it->lock();
        if (!e) {
          it = _entries.erase(it);
          continue;
        }
        e->value.reset();
        follow(*e);
        emit changed(it.key());
        ++it;
      }
    });
  }

  // Keeps the pair's feed running while the answer lives.
  FeedWatch watch(const QString& chatId, const QString& subId) {
    const QString key = postKey(chatId, subId);
    if (auto e = _entries.value(key).lock()) return e;
    auto e = std::make_shared<Entry>();
    e->chatId = chatId;
    e->subId = subId;
    _entries.insert(key, e);
    follow(*e);
    return e;
  }
  // The pair's latest value; none before the first or while nobody watches.
  const std::optional<T>& value(const QString& chatId, const QString& subId) const {
    static const std::optional<T> none;
    auto e = _entries.value(postKey(chatId, subId)).lock();
    return e ? e->value : none;
  }
  bool watched(const QString& chatId, const QString& subId) const {
    return !_entries.value(postKey(chatId, subId)).expired();
  }

 private:
  struct Entry {
    QString chatId;
    QString subId;
    std::optional<T> value;
    FeedHandle feed;
  };
  void follow(Entry& e) {
    QPointer<ThreadFeedSignals> self(this);
    std::weak_ptr<Entry> weak = _entries.value(postKey(e.chatId, e.subId));
    e.feed.reset();
    e.feed = _open(_holder.client(), e.chatId, e.subId, [self, weak](const T& v) {
      auto entry = weak.lock();
      if (!self || !entry || entry->value == v) return;
      entry->value = v;
      emit self->changed(postKey(entry->chatId, entry->subId));
    });
  }
  GroupsV2Holder& _holder;
  Open _open;
  QHash<QString, std::weak_ptr<Entry>> _entries;
};

using TopicMessagesNotifier = ThreadFeeds<std::vector<ChatMessage>>;
using PostCommentsNotifier = ThreadFeeds<std::vector<ChatMessage>>;
using PostCountersNotifier = ThreadFeeds<PostCounters>;

// What the topic, post and comment screens reach, found by QML through the
// context property of its provider.
class ThreadServices : public QObject {
  Q_OBJECT
 public:
  ThreadServices(GroupPageServices& page, TopicMessagesNotifier& topics,
                 PostCountersNotifier& counters, PostCommentsNotifier& comments,
                 QObject* parent = nullptr)
      : QObject(parent), page(page), topics(topics), counters(counters), comments(comments) {}
  GroupPageServices& page;
  TopicMessagesNotifier& topics;
  PostCountersNotifier& counters;
  PostCommentsNotifier& comments;
  static ThreadServices* of(QObject* object);
};

// A topic's messages (the general topic's for an empty topic id), oldest first.
extern const Provider<TopicMessagesNotifier> topicMessagesProvider;
extern const Provider<PostCountersNotifier> postCountersProvider;
// A post's comments, oldest first.
extern const Provider<PostCommentsNotifier> postCommentsProvider;
extern const Provider<ThreadServices> threadServicesProvider;

}  // namespace orlind::app
