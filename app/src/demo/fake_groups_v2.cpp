/*
 * Keeps groups, topics, comments and post counters in memory on top of the demo messaging
 * repository, which still creates groups and holds their member lists. An operation checks its
 * refusals, changes the maps, then calls touch with the key of what changed. Feeds listen to that
 * one signal, pick out their own key and read the current value from the maps, so a change must be
 * complete before its touch. Answers made here go through reply or replyDone, which queue them on
 * the event loop. Membership changes made in the repository arrive as GroupChanged events and are
 * copied by followMembers.
 */
#include "demo/fake_groups_v2.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

namespace orlind::app {
namespace {

MessagingError refused(const QString& text) { return MessagingError::badState(text); }

// One string serves both as the key in _topics and as the key announced by touch, so the two
// cannot drift apart. The general topic has an empty id, which gives "topic|c1|" for chat c1.
QString topicKey(const QString& chatId, const QString& topicId) { return "topic|" + chatId + "|" + topicId; }

GroupSwitches switches(GroupMode mode, GroupJoinType join, bool historyForNew) {
  GroupSwitches s;
  s.mode = mode;
  s.topicsOn = false;
  s.joinType = join;
  s.historyForNew = historyForNew;
  s.commentsOn = true;
  s.signPosts = false;
  s.viewsOn = true;
  return s;
}

// A feed of the demo: a connection to its key's changes, cut when destroyed.
class FakeFeed : public QObject, public GroupsV2Feed {};

}  // namespace

// The repository is held by reference and must outlive this object. Naming this object as the
// connection's context ends the connection when it is destroyed.
FakeGroupsV2::FakeGroupsV2(FakeMessagingRepository& demo, QString myUserId, QObject* parent)
    : QObject(parent), _demo(demo), _me(std::move(myUserId)) {
  // Members are added, removed and leave through the repository for both
  // generations of groups; the v2 record follows.
  connect(&_demo, &MessagingEvents::event, this, [this](const MessagingEvent& e) {
    if (e.kind == MessagingEvent::Kind::GroupChanged) followMembers(e.chatId);
  });
}

// Queues the answer with this object as context, so an answer still waiting when the object is
// destroyed is dropped. An empty callback is allowed and means that nobody wants the answer.
template <class T>
void FakeGroupsV2::reply(const Reply<T>& done, MessagingResult<T> r) {
  if (!done) return;
  QMetaObject::invokeMethod(
      this, [done, r = std::move(r)]() mutable { done(std::move(r)); }, Qt::QueuedConnection);
}

void FakeGroupsV2::replyDone(const DoneReply& done, Done r) {
  if (!done) return;
  QMetaObject::invokeMethod(this, [done, r]() { done(r); }, Qt::QueuedConnection);
}

// Delivers the current value on a later turn and again whenever the key is touched. With the feed
// as context of both the queued call and the connection, destroying the handle stops delivery.
// When current gives nothing, onValue is not called at all.
template <class T>
FeedHandle FakeGroupsV2::follow(const QString& key, std::function<std::optional<T>()> current,
                                OnValue<T> onValue) {
  auto feed = std::make_unique<FakeFeed>();
  QPointer<QObject> alive(feed.get());
  // The feed may outlive the client (a rebuilt client): then it hears nothing.
  auto push = [alive, self = QPointer<FakeGroupsV2>(this), current, onValue] {
    // The callers' current functions capture the client as a raw pointer, so the client must be
    // checked before current runs.
    if (!alive || !self) return;
    if (auto v = current()) onValue(*v);
  };
  QMetaObject::invokeMethod(feed.get(), push, Qt::QueuedConnection);
  connect(this, &FakeGroupsV2::keyChanged, feed.get(), [key, push](const QString& changed) {
    if (changed == key) push();
  });
  return feed;
}

// The pointer leads into the hash and may dangle once a group is inserted, so don't keep it across
// seed.
FakeGroupsV2::Group* FakeGroupsV2::group(const QString& chatId) {
  auto g = _groups.find(chatId);
  return g == _groups.end() ? nullptr : &*g;
}

// Does nothing for a group without a record here or one whose members the repository doesn't know.
// If the record holds me, a and b and the repository now lists me and b, the count becomes 2 and a
// also loses any admin place.
void FakeGroupsV2::followMembers(const QString& chatId) {
  Group* g = group(chatId);
  const auto ids = _demo.groupMemberIds(chatId);
  if (!g || !ids) return;
  QStringList members;
  for (const QString& id : *ids)
    members << (id == QLatin1String(FakeMessagingRepository::kMyId) ? _me : id);
  // The same people in another order, or a change of anything else, is no change of members.
  if (QSet<QString>(members.begin(), members.end()) ==
      QSet<QString>(g->members.begin(), g->members.end()))
    return;
  g->members = members;
  g->info.memberCount = int(members.size());
  g->info.adminIds.removeIf([&](const QString& id) { return !members.contains(id); });
  if (!members.contains(_me)) g->info.amAdmin = false;
  touch("info|" + chatId);
}

// A group without an owner id is owned by nobody, so this is false for it.
bool FakeGroupsV2::isOwner(const Group& g) const { return g.info.ownerId && *g.info.ownerId == _me; }

// Builds the message without storing it or announcing a change. The caller adds the thread or
// topic, appends it and touches the key. The counter is shared with the topic ids made in
// setTopics, so message numbers can have gaps.
ChatMessage FakeGroupsV2::ownMessage(const QString& chatId, const QString& text) {
  ChatMessage m;
  m.id = "v2-" + QString::number(++_next);
  m.chatId = chatId;
  m.outgoing = true;
  m.text = text;
  m.sentAt = _demo.clock().now();
  m.status = MessageStatus::Sent;
  m.senderName = QStringLiteral("Me");
  return m;
}

GroupTopic* FakeGroupsV2::topicOf(Group& g, const QString& topicId) {
  for (auto& t : g.info.topics) {
    if (t.id == topicId) return &t;
  }
  return nullptr;
}

// Replaces the whole record. The member count is taken from info and not worked out from
// memberIds, so the caller must make the two agree, as create and upgrade do.
void FakeGroupsV2::seed(const GroupV2Info& info, const QStringList& memberIds) {
  _groups[info.chatId] = Group{info, memberIds};
  touch("info|" + info.chatId);
}

void FakeGroupsV2::seedTopicMessages(const QString& chatId, const QString& topicId,
                                     std::vector<ChatMessage> messages) {
  _topics[topicKey(chatId, topicId)] = std::move(messages);
  touch(topicKey(chatId, topicId));
}

// The counters are left alone. After seeding five comments without counters, one call of comment
// brings the counter to 1, so seed both when the number matters.
void FakeGroupsV2::seedComments(const QString& chatId, const QString& postId, std::vector<ChatMessage> comments) {
  const QString key = postKey(chatId, postId);
  _comments[key] = std::move(comments);
  touch("comments|" + key);
}

void FakeGroupsV2::seedCounters(const QString& chatId, const QString& postId, const PostCounters& counters) {
  const QString key = postKey(chatId, postId);
  _counters[key] = counters;
  touch("counters|" + key);
}

void FakeGroupsV2::setServerSupport(bool on) {
  // Setting the same value again tells the feeds nothing.
  if (_support == on) return;
  _support = on;
  touch("support");
}

void FakeGroupsV2::create(const std::optional<QByteArray>& avatar, const QStringList& members, GroupMode,
                          const QString& name, Reply<QString> done) {
  QStringList everyone{_me};
  for (const QString& id : members) {
    // Repeats and the reader's own id are dropped. Members a, me, a give everyone = me, a and a
    // count of 2, and the repository is asked to add just a.
    if (!everyone.contains(id)) everyone << id;
  }
  // The demo repository puts its own reader first by itself.
  QStringList others = everyone;
  others.removeAll(_me);
  QPointer<FakeGroupsV2> self(this);
  _demo.createGroup(name, others, avatar, [self, everyone, done](MessagingResult<QString> r) {
    // The repository keeps this callback and may run it after the client is gone, so self is
    // checked before any use.
    if (!self) return;
    if (r) {
      GroupV2Info info;
      info.chatId = *r;
      info.switches = switches(GroupMode::Channel, GroupJoinType::OpenLink, true);
      info.amAdmin = true;
      info.memberCount = int(everyone.size());
      info.ownerId = self->_me;
      info.adminIds = {self->_me};
      // The record is in place before the answer is queued, so a caller that starts watching from
      // its callback finds the group.
      self->seed(info, everyone);
    }
    self->reply(done, std::move(r));
  });
}

// Makes a new group with the old one's name, avatar and members, and leaves the old chat in place
// with an event line that names the new id. A failure while reading the old group or creating the
// new one is passed on, and no record is made.
void FakeGroupsV2::upgrade(const QString& chatId, Reply<QString> done) {
  // The prepared refusal is used up here, even if the next check would have refused the call
  // anyway.
  if (auto no = takeRefusal()) return reply(done, MessagingResult<QString>(std::unexpected(refused(*no))));
  if (group(chatId)) return reply(done, MessagingResult<QString>(std::unexpected(refused("already a v2 group"))));
  QPointer<FakeGroupsV2> self(this);
  _demo.groupInfo(chatId, [self, chatId, done](MessagingResult<GroupInfo> legacy) {
    if (!self) return;
    if (!legacy) return self->reply(done, MessagingResult<QString>(std::unexpected(legacy.error())));
    QStringList others;
    for (const auto& m : legacy->members) {
      // Both tests find the reader, who may be marked by the flag or by id. createGroup adds the
      // reader by itself.
      if (!m.isMe && m.id != self->_me) others << m.id;
    }
    self->_demo.createGroup(
        legacy->name, others, legacy->avatar, [self, chatId, others, done](MessagingResult<QString> r) {
          if (!self) return;
          if (r) {
            GroupV2Info info;
            info.chatId = *r;
            info.switches = switches(GroupMode::Chat, GroupJoinType::Admission, false);
            info.amAdmin = true;
            // The reader isn't in others, hence the one more: three others make a group of 4.
            info.memberCount = int(others.size()) + 1;
            info.ownerId = self->_me;
            info.adminIds = {self->_me};
            self->seed(info, QStringList{self->_me} + others);
            GroupEvent upgraded;
            upgraded.kind = GroupEventKind::Upgraded;
            upgraded.targets = QStringList{*r};
            self->_demo.addGroupEventLine(chatId, std::move(upgraded));
          }
          self->reply(done, std::move(r));
        });
  });
}

// For a chat without a record the feed stays silent until seed puts one in place, then delivers
// it.
FeedHandle FakeGroupsV2::watch(const QString& chatId, OnValue<GroupV2Info> onValue, OnEnd) {
  return follow<GroupV2Info>(
      "info|" + chatId,
      [this, chatId]() -> std::optional<GroupV2Info> {
        if (auto* g = group(chatId)) return g->info;
        return std::nullopt;
      },
      std::move(onValue));
}

// Replaces the whole list; an empty one turns topics off. Messages of a dropped topic stay in
// _topics and show again if its id comes back.
void FakeGroupsV2::setTopics(const QString& chatId, const std::vector<GroupTopic>& topics, DoneReply done) {
  // Recorded before the checks, so refused requests are kept as well.
  topicsAsked.push_back(topics);
  if (auto no = takeRefusal()) return replyDone(done, std::unexpected(refused(*no)));
  Group* g = group(chatId);
  if (!g) return replyDone(done, std::unexpected(refused("no group " + chatId)));
  if (!g->info.amAdmin) return replyDone(done, std::unexpected(refused("only admins edit topics")));
  static const QRegularExpression known("^[0-9a-f]{32}$");
  std::vector<GroupTopic> next;
  // The general topic, the one with an empty id, is put first here and skipped in the loop, so it
  // appears once whether or not the caller listed it.
  if (!topics.empty()) next.push_back(GroupTopic{});
  for (GroupTopic t : topics) {
    if (t.id.isEmpty()) continue;
    // An id that isn't 32 lower-case hex digits marks a new topic and is replaced. With _next at
    // 9, the id "new" becomes 31 zeros followed by a.
    if (!known.match(t.id).hasMatch()) t.id = QString::asprintf("%032llx", static_cast<unsigned long long>(++_next));
    next.push_back(std::move(t));
  }
  g->info.topics = std::move(next);
  g->info.switches.topicsOn = !topics.empty();
  touch("info|" + chatId);
  replyDone(done);
}

void FakeGroupsV2::setSwitches(const QString& chatId, const GroupSwitches& s, DoneReply done) {
  switchesAsked.push_back(s);
  if (auto no = takeRefusal()) return replyDone(done, std::unexpected(refused(*no)));
  Group* g = group(chatId);
  if (!g) return replyDone(done, std::unexpected(refused("no group " + chatId)));
  if (!g->info.amAdmin) return replyDone(done, std::unexpected(refused("only admins change the switches")));
  // The general topic exists just while topics are on, and its empty id at the front is how it is
  // recognised. The other topics stay in the list when the switch goes off and return when it goes
  // on.
  const bool general = !g->info.topics.empty() && g->info.topics.front().id.isEmpty();
  if (s.topicsOn && !general) g->info.topics.insert(g->info.topics.begin(), GroupTopic{});
  if (!s.topicsOn && general) g->info.topics.erase(g->info.topics.begin());
  g->info.switches = s;
  touch("info|" + chatId);
  replyDone(done);
}

FeedHandle FakeGroupsV2::comments(const QString& chatId, const QString& postId,
                                  OnValue<std::vector<ChatMessage>> onValue) {
  const QString key = postKey(chatId, postId);
  // A post without comments gives an empty list, so the feed always has a first value to deliver.
  return follow<std::vector<ChatMessage>>(
      "comments|" + key, [this, key] { return std::optional(_comments.value(key)); }, std::move(onValue));
}

void FakeGroupsV2::comment(const QString& chatId, const QString& postId, const QString& text, DoneReply done) {
  Group* g = group(chatId);
  if (!g) return replyDone(done, std::unexpected(refused("no group " + chatId)));
  if (!g->info.switches.commentsOn) return replyDone(done, std::unexpected(refused("comments are off")));
  const QString key = postKey(chatId, postId);
  ChatMessage m = ownMessage(chatId, text);
  m.threadRoot = postId;
  _comments[key].push_back(std::move(m));
  PostCounters& c = _counters[key];
  c.comments += 1;
  // Removing the reader before prepending keeps the ids unique and newest first. With a, b, c the
  // list becomes me, a, b, and c falls off the end.
  c.recentCommenterIds.removeAll(_me);
  c.recentCommenterIds.prepend(_me);
  while (c.recentCommenterIds.size() > kRecentCommenters) c.recentCommenterIds.removeLast();
  touch("comments|" + key);
  touch("counters|" + key);
  replyDone(done);
}

FeedHandle FakeGroupsV2::counters(const QString& chatId, const QString& postId, OnValue<PostCounters> onValue) {
  const QString key = postKey(chatId, postId);
  return follow<PostCounters>(
      "counters|" + key, [this, key] { return std::optional(_counters.value(key)); }, std::move(onValue));
}

// A reader has at most one reaction per post: the same emoji again takes it back, another one
// replaces it. With a heart of the reader's own among 3, choosing a star leaves 2 hearts and 1
// star; choosing the star again removes its entry.
void FakeGroupsV2::react(const QString& chatId, const QString& postId, const QString& emoji, DoneReply done) {
  if (auto no = takeRefusal()) return replyDone(done, std::unexpected(refused(*no)));
  if (!group(chatId)) return replyDone(done, std::unexpected(refused("no group " + chatId)));
  const QString key = postKey(chatId, postId);
  PostCounters& c = _counters[key];
  auto drop = [&c](const QString& e) {
    auto it = c.reactions.find(e);
    if (it == c.reactions.end()) return;
    // An emoji that reaches zero is erased, so no entry with a zero count remains.
    if (--it->second <= 0) c.reactions.erase(it);
  };
  if (c.mine == emoji) {
    drop(emoji);
    c.mine = std::nullopt;
  } else {
    if (c.mine) drop(*c.mine);
    c.reactions[emoji] += 1;
    c.mine = emoji;
  }
  touch("counters|" + key);
  replyDone(done);
}

void FakeGroupsV2::consent(const QString& chatId, bool stay, DoneReply done) {
  Group* g = group(chatId);
  if (!g) return replyDone(done, std::unexpected(refused("no group " + chatId)));
  g->info.pendingConsent = false;
  // Staying merely clears the question. Leaving takes the reader out of this record before the
  // repository is told, and the record itself is kept.
  if (!stay) {
    g->members.removeAll(_me);
    g->info.memberCount = int(g->members.size());
    g->info.amAdmin = false;
    g->info.adminIds.removeAll(_me);
    _demo.leaveGroup(chatId);
  }
  touch("info|" + chatId);
  replyDone(done);
}

void FakeGroupsV2::members(const QString& chatId, Reply<QStringList> done) {
  const Group* g = group(chatId);
  // An unknown group and a channel the reader doesn't administer both answer with an empty list,
  // not an error.
  if (!g || (g->info.switches.mode == GroupMode::Channel && !g->info.amAdmin)) {
    return reply(done, MessagingResult<QStringList>(QStringList()));
  }
  reply(done, MessagingResult<QStringList>(g->members));
}

void FakeGroupsV2::markSeen(const QString& chatId, const QString& postId, DoneReply done) {
  const QString key = postKey(chatId, postId);
  // A post counts one view from this reader however often it is shown; later calls succeed without
  // touching the counters.
  if (!_seen.contains(key)) {
    _seen.insert(key);
    _counters[key].views += 1;
    touch("counters|" + key);
  }
  replyDone(done);
}

FeedHandle FakeGroupsV2::topicMessages(const QString& chatId, const QString& topicId,
                                       OnValue<std::vector<ChatMessage>> onValue) {
  const QString key = topicKey(chatId, topicId);
  return follow<std::vector<ChatMessage>>(
      key, [this, key] { return std::optional(_topics.value(key)); }, std::move(onValue));
}

// The owner may change any admin but themselves; another admin may do no more than step down.
void FakeGroupsV2::setAdmin(const QString& chatId, const QString& userId, bool admin, DoneReply done) {
  Group* g = group(chatId);
  if (!g) return replyDone(done, std::unexpected(refused("no group " + chatId)));
  const bool steppingDown = userId == _me && !admin && g->info.amAdmin;
  if (!isOwner(*g) && !steppingDown) return replyDone(done, std::unexpected(refused("only the owner changes admins")));
  if (g->info.ownerId && *g->info.ownerId == userId && !admin) {
    return replyDone(done, std::unexpected(refused("the owner stays an admin")));
  }
  const bool already = g->info.adminIds.contains(userId);
  // With 50 admins a new one is refused, while naming an existing admin again still succeeds. The
  // list counts the owner too when it holds them, as it does after create.
  if (admin && !already && g->info.adminIds.size() >= kMaxAdmins) {
    return replyDone(done, std::unexpected(refused("at most 50 admins")));
  }
  if (admin && !already) g->info.adminIds << userId;
  if (!admin) g->info.adminIds.removeAll(userId);
  // Worked out again because the change may concern the reader; an owner counts as admin even when
  // absent from the list.
  g->info.amAdmin = isOwner(*g) || g->info.adminIds.contains(_me);
  touch("info|" + chatId);
  replyDone(done);
}

FeedHandle FakeGroupsV2::serverSupport(OnValue<bool> onValue) {
  return follow<bool>("support", [this] { return std::optional(_support); }, std::move(onValue));
}

// The mentions are just recorded. The repository sends the post and gets the callback directly, so
// its answer doesn't pass through reply.
void FakeGroupsV2::sendText(const QString& chatId, const QString& text,
                            const QStringList& mentionIds, Reply<ChatMessage> done) {
  _sentMentions.push_back(mentionIds);
  _demo.sendText(chatId, text, std::nullopt, std::move(done));
}

void FakeGroupsV2::sendToTopic(const QString& chatId, const QString& topicId, const QString& text,
                               DoneReply done) {
  Group* g = group(chatId);
  if (!g) return replyDone(done, std::unexpected(refused("no group " + chatId)));
  // A closed topic takes messages from nobody, admins included; a locked one takes them from
  // admins. An unknown id is refused unless it is empty.
  GroupTopic* t = topicOf(*g, topicId);
  // Without topics the general topic takes every member's messages.
  if ((!t && !topicId.isEmpty()) || (t && (t->closed || (t->locked && !g->info.amAdmin)))) {
    return replyDone(done, std::unexpected(refused("this topic does not take messages from this user")));
  }
  ChatMessage m = ownMessage(chatId, text);
  if (!topicId.isEmpty()) m.topicId = topicId;
  _topics[topicKey(chatId, topicId)].push_back(std::move(m));
  // Writing in a topic counts as having read it. There is nothing to update when the general topic
  // has no entry in the list.
  if (t) {
    t->unread = 0;
    t->lastText = text;
  }
  touch(topicKey(chatId, topicId));
  // The topic's preview lives in the group record, so watchers of the group need their own notice
  // besides the message feed.
  touch("info|" + chatId);
  replyDone(done);
}

}  // namespace orlind::app
