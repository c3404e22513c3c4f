/*
 * Serves group commands and self-refreshing group views over a messenger that may still be
 * opening. A typical command waits in whenOpen, sends its core call through ask or change, and on
 * success emits chatChanged before the caller is answered. Core events reach the same signal
 * through onEvent, so a live view reloads no matter where a change came from. GroupsV2Watch starts
 * such a view once its chat is a v2 group, while GroupsV2Support listens to generalChange. After
 * dispose, closed shuts the views down and whenOpen refuses new work. Callbacks hold QPointers
 * because a view or the client may be destroyed while a call is under way.
 */
#include "data/messaging/core_groups_v2.h"

#include <QRegularExpression>

#include "shell/startup_log.h"
#include "data/messaging/core_conversions.h"
#include "data/messaging/core_repository_context.h"

namespace orlind::app {

namespace gen = orlind::app::bridge;

namespace {

// The core's records write "none" as an empty string and the app as an empty optional; this
// translates for emoji, owner and topic ids.
std::optional<QString> nonEmpty(const QString& s) {
  if (s.isEmpty()) return std::nullopt;
  return s;
}

}  // namespace

QString groupsV2LogLine(const gen::CallError<gen::MessengerError>& e) {
  if (const auto* m = std::get_if<gen::MessengerError>(&e)) {
    return "groups v2 " + gen::enumText(m->kind) + ": " + m->message;
  }
  return "groups v2: " + gen::errorText(e);
}

// Copies the switches that the core's record carries; reactionPalette is not set here and keeps
// its default. setSwitches compares a request with joinType and reactionPalette from this result,
// so how these two are filled decides which requests it refuses.
GroupV2Info groupV2InfoFromCore(const gen::GroupV2Info& g) {
  GroupV2Info out;
  out.chatId = g.chatId;
  out.switches.mode = g.isChannel ? GroupMode::Channel : GroupMode::Chat;
  out.switches.topicsOn = g.topicsOn;
  out.switches.joinType = g.inviteOpen ? GroupJoinType::OpenLink : GroupJoinType::Admission;
  out.switches.historyForNew = g.historyForNew;
  out.switches.commentsOn = g.commentsOn;
  out.switches.signPosts = g.signPosts;
  out.switches.viewsOn = g.viewsOn;
  // Capped before the cast, since an unsigned value above 2147483647 would not fit an int.
  out.switches.slowModeS = int(std::min<std::uint32_t>(g.slowModeS, std::uint32_t(INT32_MAX)));
  out.amAdmin = g.amAdmin;
  out.memberCount = int(std::min<std::uint32_t>(g.memberCount, std::uint32_t(INT32_MAX)));
  // The general topic is not in the core's list, so an entry with an empty id is put in front
  // while topics are on: two core topics give three entries. topicsToCore drops it again by that
  // empty id.
  if (g.topicsOn) out.topics.push_back(GroupTopic{});
  for (const auto& t : g.topics) {
    GroupTopic topic;
    topic.id = t.topicId;
    topic.title = t.title;
    topic.emoji = nonEmpty(t.iconEmoji);
    topic.locked = t.locked;
    topic.closed = t.closed;
    out.topics.push_back(std::move(topic));
  }
  out.pendingConsent = g.pendingConsent;
  out.ownerId = nonEmpty(g.ownerUserId);
  out.adminIds = g.adminIds;
  return out;
}

QList<gen::GroupTopicV2> topicsToCore(const std::vector<GroupTopic>& topics) {
  // Static, so the pattern is compiled once and reused by later calls.
  static const QRegularExpression known("^[0-9a-f]{32}$");
  QList<gen::GroupTopicV2> out;
  for (const auto& t : topics) {
    if (t.id.isEmpty()) continue;  // the general topic is not the core's
    gen::GroupTopicV2 c;
    c.topicId = known.match(t.id).hasMatch() ? t.id : QString();
    c.title = t.title;
    c.iconEmoji = t.emoji.value_or(QString());
    c.locked = t.locked;
    c.closed = t.closed;
    out.push_back(std::move(c));
  }
  return out;
}

// ---- live views ---------------------------------------------------------------

template <class T>
class GroupsV2LiveFeed : public QObject, public GroupsV2Feed {
 public:
  GroupsV2LiveFeed(CoreGroupsV2* owner, QString chatId, CoreGroupsV2::Load<T> load, OnValue<T> onValue,
                   OnEnd onEnd)
      : _owner(owner),
        _clock(owner->_clock),
        _chatId(std::move(chatId)),
        _load(std::move(load)),
        _onValue(std::move(onValue)),
        _onEnd(std::move(onEnd)) {}
  // Calls stop and not end: dropping the handle is the holder's own act, so onEnd is not called
  // for it.
  ~GroupsV2LiveFeed() override { stop(); }

  void start() {
    // A disposed client does not emit closed again, so waiting for the signal would leave the view
    // open for good.
    if (_owner->disposed()) return end();
    // Connected before the first run, so a change or a closing that happens during that run is
    // still noticed. With this as context, Qt drops the connections when the feed is destroyed.
    connect(_owner, &CoreGroupsV2::chatChanged, this, [this](const QString& id) {
      if (id == _chatId) run();
    });
    connect(_owner, &CoreGroupsV2::closed, this, [this] { end(); });
    run();
    arm();
  }

 private:
  // Schedules one tick, and each tick schedules the next. The QPointer lets a tick that outlives
  // the feed do nothing.
  void arm() {
    _timer = _clock->schedule(CoreGroupsV2::kRefreshMs, [p = QPointer<GroupsV2LiveFeed>(this)] {
      if (!p) return;
      // This timer has fired, so its id is forgotten; stop must not cancel a spent one.
      p->_timer.reset();
      p->run();
      // run can reach the caller's code, which may destroy or close the feed, so both are tested
      // again before the next tick is set.
      if (p && p->_open) p->arm();
    });
  }

  // Starts a load unless one is under way. If a load begun at 0 s takes 12 s, the ticks at 5 s and
  // 10 s return here and the one at 15 s loads again. The load function must call its callback on
  // every outcome while the client lives: _running is cleared only there, and a load that stays
  // silent would block all later ones.
  void run() {
    if (_running || !_open || !_owner) return;
    // Set before whenOpen, which may fail at once and call landed before it returns.
    _running = true;
    QPointer<GroupsV2LiveFeed> self(this);
    auto landed = [self](CoreGroupsV2::Loaded<T> r) {
      if (!self) return;
      // Cleared before the result is looked at, so that a failed load does not stop later ones.
      self->_running = false;
      if (!r) return startupLog(r.error());
      // The outer test was for an error, this one for an empty optional, which means nothing to
      // show. _open is read again because the feed may have been closed during the load. onValue
      // comes last, since it may destroy the feed.
      if (*r && self->_open) self->_onValue(**r);
    };
    // The load function is copied into the callback, so it stays valid if the feed is destroyed
    // while the messenger is still opening.
    _owner->whenOpen([load = _load, landed](const CoreGroupsV2::Handle& m) { load(m, landed); },
                     [landed](MessagingError e) { landed(std::unexpected("groups v2: " + e.message)); });
  }

  void stop() {
    // Cleared first, so a load still under way delivers no value when it lands. Calling stop twice
    // is harmless: the timer id is already gone the second time.
    _open = false;
    if (_timer) _clock->cancel(*_timer);
    _timer.reset();
    disconnect();
    if (_owner) disconnect(_owner, nullptr, this, nullptr);
  }

  void end() {
    // Makes onEnd run at most once, whichever of start or the closed signal comes here.
    if (!_open) return;
    stop();
    // The callback is moved to a local first, so it may destroy this feed while it is running.
    if (auto f = std::move(_onEnd)) f();
  }

  QPointer<CoreGroupsV2> _owner;
  // Shared with the client, so stop can still cancel the timer when the client is already gone.
  std::shared_ptr<SimulationClock> _clock;
  QString _chatId;
  CoreGroupsV2::Load<T> _load;
  OnValue<T> _onValue;
  OnEnd _onEnd;
  std::optional<SimulationClock::TimerId> _timer;
  bool _running = false;
  bool _open = true;
};

// `watch` of a chat that may become a v2 group later: asks the core after
// each change of the chat until it is one, then follows it live.
class GroupsV2Watch : public QObject, public GroupsV2Feed {
 public:
  GroupsV2Watch(CoreGroupsV2* owner, QString chatId, OnValue<GroupV2Info> onValue, OnEnd onEnd)
      : _owner(owner), _chatId(std::move(chatId)), _onValue(std::move(onValue)), _onEnd(std::move(onEnd)) {}

  void start() {
    if (_owner->disposed()) return end();
    // Until the inner feed exists, the watch must report the end itself. Afterwards the inner feed
    // has its own connection to closed and holds onEnd.
    connect(_owner, &CoreGroupsV2::closed, this, [this] {
      if (!_inner) end();
    });
    connect(_owner, &CoreGroupsV2::chatChanged, this, [this](const QString& id) {
      if (id == _chatId && !_inner) check();
    });
    check();
  }

 private:
  void check() {
    QPointer<GroupsV2Watch> self(this);
    _owner->whenOpen(
        [self](const CoreGroupsV2::Handle& m) {
          // Several checks can be waiting for the same opening. The first that finds a v2 group
          // sets _inner, and the others stop here instead of starting a second feed.
          if (!self || self->_inner || !self->_owner) return;
          const auto v2 = m->isGroupV2(self->_chatId);
          if (!v2 || !*v2) return;  // not yet: the next change of the chat asks again
          self->follow();
        },
        [self](MessagingError) {
          // A messenger that cannot be opened ends the watch, unlike a chat that is merely not a
          // v2 group yet.
          if (self) self->end();
        });
  }

  void follow() {
    const QString chatId = _chatId;
    // Captures the chat id and the client but not the watch, so the load depends on nothing the
    // watch owns.
    CoreGroupsV2::Load<GroupV2Info> load = [chatId, owner = _owner](const CoreGroupsV2::Handle& m,
                                                                   auto done) {
      if (!owner) return;
      m->groupV2Info(chatId).then(owner, [done](const auto& r) {
        if (!r) return done(std::unexpected(groupsV2LogLine(r.error())));
        // No record is not an error: the empty optional makes the feed show nothing new and try
        // again later.
        if (!*r) return done(std::optional<GroupV2Info>());
        done(std::optional<GroupV2Info>(groupV2InfoFromCore(**r)));
      });
    };
    // onValue is copied, but onEnd is moved because from here on the inner feed reports the end.
    _inner = _owner->live<GroupV2Info>(chatId, std::move(load), _onValue, std::move(_onEnd));
  }

  void end() {
    disconnect(_owner, nullptr, this, nullptr);
    if (auto f = std::move(_onEnd)) f();
  }

  QPointer<CoreGroupsV2> _owner;
  QString _chatId;
  OnValue<GroupV2Info> _onValue;
  OnEnd _onEnd;
  // Null until the chat is found to be a v2 group, and also the mark that the search is over.
  // Owned here, so destroying the watch ends the inner feed too.
  FeedHandle _inner;
};

// Whether the server offers groups v2: the first answer, then each change
// found after a general-change notice.
class GroupsV2Support : public QObject, public GroupsV2Feed {
 public:
  GroupsV2Support(CoreGroupsV2* owner, OnValue<bool> onValue) : _owner(owner), _onValue(std::move(onValue)) {}

  void start() {
    if (_owner->disposed()) return;
    connect(_owner, &CoreGroupsV2::generalChange, this, [this] { ask(); });
    // There is no end callback for this view; on closing it just stops listening.
    connect(_owner, &CoreGroupsV2::closed, this, [this] { disconnect(_owner, nullptr, this, nullptr); });
    ask();
  }

 private:
  void ask() {
    QPointer<GroupsV2Support> self(this);
    _owner->whenOpen(
        [self](const CoreGroupsV2::Handle& m) {
          if (!self) return;
          const auto r = m->groupsV2Available();
          if (!r) return startupLog("groups v2: " + gen::errorText(r.error()));
          // _last starts empty, which equals neither true nor false, so the first answer is
          // delivered even when it is false. Answers of false, false, true reach the caller as
          // false, true.
          if (self->_last == *r) return;
          self->_last = *r;
          self->_onValue(*r);
        },
        [](MessagingError) {});
  }

  QPointer<CoreGroupsV2> _owner;
  OnValue<bool> _onValue;
  std::optional<bool> _last;
};

// ---- the client -----------------------------------------------------------------

CoreGroupsV2::CoreGroupsV2(MessengerOpening ready, std::optional<QString> myUserId,
                           std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent), _ready(std::move(ready)), _myId(std::move(myUserId)), _clock(std::move(clock)) {
  _ready.then(this, [this](const MessengerOpening::Result& r) {
    // The client may have been disposed while the messenger was opening. A stream started then
    // would not be cancelled, since dispose acts only once.
    if (!r || _disposed) return;
    _events = (*r)->events();
    _events->listen(
        this, [this](const gen::MessengerEvent& e) { onEvent(e); },
        [](const gen::StreamEnd& end) {
          // A stream that ends without an error is not worth a log line.
          if (!end.error) return;
          std::visit([](const auto& err) { startupLog("groups v2 events: " + err.message); }, *end.error);
        });
  });
}

// Disposing here emits closed while the client is still a whole CoreGroupsV2; the QObject
// destructor, which clears the QPointers, runs later.
CoreGroupsV2::~CoreGroupsV2() { dispose(); }

void CoreGroupsV2::dispose() {
  if (_disposed) return;
  // Set before closed is emitted, so a handler that calls back into the client is refused by
  // whenOpen, and a nested dispose returns at once.
  _disposed = true;
  if (_events) _events->cancel();
  _events.reset();
  emit closed();
}

void CoreGroupsV2::onEvent(const gen::MessengerEvent& e) {
  using K = gen::MessengerEventKind;
  if (_disposed) return;
  // A group change that names no chat, or a change of the connection, may concern any group, so it
  // goes out as the general notice. A group change with an id produces only chatChanged below.
  if ((e.kind == K::groupChanged && e.chatId.value_or(QString()).isEmpty()) || e.kind == K::connectionChanged) {
    emit generalChange();
  }
  QString chatId;
  switch (e.kind) {
    case K::groupChanged:
    case K::chatChanged:
    case K::messageRemoved:
      chatId = e.chatId.value_or(QString());
      break;
    case K::messageAdded:
    case K::messageUpdated:
      // Message events are read by the chat id inside the message, not by the event's own one.
      if (e.message) chatId = e.message->chatId;
      break;
    default:
      break;
  }
  // Only group chats are announced, known by their "g:" prefix. An event that left chatId empty
  // fails this test too, so it needs no check of its own.
  if (chatId.startsWith("g:")) emit chatChanged(chatId);
}

// Runs use with the opened messenger, or fail with the reason. fail can run before this method
// returns, so callers must have their state in order first.
void CoreGroupsV2::whenOpen(std::function<void(const Handle&)> use, std::function<void(MessagingError)> fail) {
  if (_disposed) return fail(MessagingError{MessagingError::Kind::Closed, "groups v2 client disposed", {}});
  _ready.then(this, [this, use = std::move(use),
                     fail = std::move(fail)](const MessengerOpening::Result& r) {
    if (!r) return fail(CoreRepositoryContext::openingError(r.error()));
    // Tested a second time because the client may have been disposed while the opening was
    // awaited.
    if (_disposed)
      return fail(MessagingError{MessagingError::Kind::Closed, "groups v2 client disposed", {}});
    use(*r);
  });
}

// The common path of a single core call: wait for the opening, run call, and turn a value with
// convert or an error with core_forms::error. An empty reply is tolerated, but the call is still
// sent.
template <class T, class Call, class Convert>
void CoreGroupsV2::ask(Reply<T> done, Call call, Convert convert) {
  auto reply = std::make_shared<Reply<T>>(std::move(done));
  whenOpen(
      [this, reply, call = std::move(call), convert = std::move(convert)](const Handle& m) {
        call(*m).then(this, [reply, convert](const auto& r) {
          if (!*reply) return;
          if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), false)));
          (*reply)(MessagingResult<T>(convert(*r)));
        });
      },
      [reply](MessagingError e) {
        if (*reply) (*reply)(std::unexpected(std::move(e)));
      });
}

template <class Call>
void CoreGroupsV2::change(const QString& chatId, DoneReply done, Call call) {
  QPointer<CoreGroupsV2> self(this);
  ask<bool>(
      [self, chatId, done = std::move(done)](MessagingResult<bool> r) {
        // Announced before the caller is answered, so the live views of the chat are already told
        // to reload when done runs. A refused call announces nothing.
        if (r && self && !self->_disposed) emit self->chatChanged(chatId);
        if (!done) return;
        if (!r) return done(std::unexpected(r.error()));
        done(Done());
      },
      std::move(call), [](const auto&) { return true; });
}

template <class T>
FeedHandle CoreGroupsV2::live(const QString& chatId, Load<T> load, OnValue<T> onValue, OnEnd onEnd) {
  auto feed = std::make_unique<GroupsV2LiveFeed<T>>(this, chatId, std::move(load), std::move(onValue),
                                                    std::move(onEnd));
  // Started before the handle is returned: on a disposed client onEnd runs inside this call, when
  // the caller does not yet have the handle.
  feed->start();
  return feed;
}

void CoreGroupsV2::create(const std::optional<QByteArray>& avatar, const QStringList& members, GroupMode,
                          const QString& name, Reply<QString> done) {
  // Chat groups are made through the messaging repository; this makes channels.
  ask<QString>(
      std::move(done),
      [=](const gen::Messenger& m) { return m.createGroupV2(name, true, members, true, avatar); },
      [](const QString& id) { return id; });
}

void CoreGroupsV2::upgrade(const QString& chatId, Reply<QString> done) {
  QPointer<CoreGroupsV2> self(this);
  ask<QString>(
      [self, done = std::move(done)](MessagingResult<QString> r) {
        // Announces the id the core returned, not the one passed in, which is why this does not go
        // through change. A watch on the returned id then checks again.
        if (r && self && !self->_disposed) emit self->chatChanged(*r);
        if (done) done(std::move(r));
      },
      [chatId](const gen::Messenger& m) { return m.upgradeGroupV2(chatId); },
      [](const QString& id) { return id; });
}

FeedHandle CoreGroupsV2::watch(const QString& chatId, OnValue<GroupV2Info> onValue, OnEnd onEnd) {
  auto feed = std::make_unique<GroupsV2Watch>(this, chatId, std::move(onValue), std::move(onEnd));
  feed->start();
  return feed;
}

void CoreGroupsV2::setTopics(const QString& chatId, const std::vector<GroupTopic>& topics, DoneReply done) {
  // Taken from the app's list, before the general topic is dropped. A list with only the general
  // topic therefore means topics on with an empty core list, while an empty list turns topics off.
  const bool on = !topics.empty();
  change(chatId, std::move(done), [chatId, on, list = topicsToCore(topics)](const gen::Messenger& m) {
    return m.groupV2SetTopics(chatId, on, list);
  });
}

void CoreGroupsV2::setSwitches(const QString& chatId, const GroupSwitches& s, DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  auto finish = [reply](Done r) {
    if (*reply) (*reply)(std::move(r));
  };
  QPointer<CoreGroupsV2> self(this);
  whenOpen(
      [this, self, chatId, s, finish](const Handle& m) {
        // Reads the current record, then changes the mode, the switches and the topics, each step
        // waiting for the one before. The lambdas below are written in the opposite order, because
        // each needs the next one to exist. A refusal ends the chain and is the answer;
        // chatChanged is emitted only after the last step.
        m->groupV2Info(chatId).then(this, [self, m, chatId, s, finish](const auto& info) {
          if (!self) return;
          if (!info) return finish(std::unexpected(core_forms::error(info.error(), false)));
          if (!*info) return finish(Done());
          const gen::GroupV2Info current = **info;
          // The core has no call for who may join nor for the reaction palette: a change of
          // either is refused before anything is sent, instead of being answered as done.
          const GroupSwitches held = groupV2InfoFromCore(current).switches;
          if (s.joinType != held.joinType || s.reactionPalette != held.reactionPalette) {
            return finish(std::unexpected(
                MessagingError::badState(QStringLiteral("not available yet: join type and reaction palette"))));
          }
          auto fail = [finish](const auto& r) { finish(std::unexpected(core_forms::error(r.error(), false))); };
          auto done = [self, chatId, finish] {
            if (self && !self->_disposed) emit self->chatChanged(chatId);
            finish(Done());
          };
          auto topics = [self, m, chatId, s, current, fail, done] {
            // The topics call is needed only when the flag changes.
            if (s.topicsOn == current.topicsOn) return done();
            // Sends the list just read from the core back with the new flag, so the switch itself
            // does not alter the topics.
            m->groupV2SetTopics(chatId, s.topicsOn, current.topics).then(self, [fail, done](const auto& r) {
              if (!r) return fail(r);
              done();
            });
          };
          auto switches = [self, m, chatId, s, fail, topics] {
            // A negative slow mode is sent as 0; cast directly, -1 would become 4294967295
            // seconds.
            m->groupV2SetSwitches(chatId, s.commentsOn, s.signPosts, s.viewsOn, s.historyForNew,
                                  std::uint32_t(std::max(s.slowModeS, 0)))
                .then(self, [fail, topics](const auto& r) {
                  if (!r) return fail(r);
                  topics();
                });
          };
          const bool channel = s.mode == GroupMode::Channel;
          // The mode is sent only when it differs, but the switches call follows in either case.
          if (channel == current.isChannel) return switches();
          m->groupV2SetMode(chatId, channel).then(self, [fail, switches](const auto& r) {
            if (!r) return fail(r);
            switches();
          });
        });
      },
      [finish](MessagingError e) { finish(std::unexpected(std::move(e))); });
}

FeedHandle CoreGroupsV2::comments(const QString& chatId, const QString& postId,
                                  OnValue<std::vector<ChatMessage>> onValue) {
  QPointer<CoreGroupsV2> self(this);
  Load<std::vector<ChatMessage>> load = [self, chatId, postId](const Handle& m, auto done) {
    if (!self) return;
    m->groupV2Comments(chatId, postId, std::nullopt, kFeedLimit).then(self, [done](const auto& r) {
      if (!r) return done(std::unexpected(groupsV2LogLine(r.error())));
      done(std::optional(core_repository::each<ChatMessage>(*r, core_forms::message)));
    });
  };
  // No end callback is passed, so this view falls silent when the client closes.
  return live<std::vector<ChatMessage>>(chatId, std::move(load), std::move(onValue));
}

void CoreGroupsV2::comment(const QString& chatId, const QString& postId, const QString& text, DoneReply done) {
  change(chatId, std::move(done), [=](const gen::Messenger& m) {
    // The third argument ties the message to the post; sendToTopic leaves it empty and fills the
    // fourth instead.
    return m.sendGroupV2(chatId, text, postId, std::nullopt, {});
  });
}

// Gathers a post's numbers and its latest commenters in up to two calls and delivers them as one
// value, so a view does not see counts without the names that belong to them.
void CoreGroupsV2::loadCounters(const Handle& m, const QString& chatId, const QString& postId,
                                std::function<void(Loaded<PostCounters>)> done) {
  QPointer<CoreGroupsV2> self(this);
  m->groupV2Counters(chatId, {postId}).then(this, [self, m, chatId, postId, done](const auto& r) {
    if (!self) return;
    if (!r) return done(std::unexpected(groupsV2LogLine(r.error())));
    std::optional<gen::GroupPostCounters> found;
    for (const auto& c : *r) {
      // The answer is a list, so the post is looked up by id. If it is not there, the counts stay
      // zero and the remembered reaction is left as it was.
      if (c.postId == postId) {
        found = c;
        break;
      }
    }
    PostCounters out;
    const QString key = postKey(chatId, postId);
    if (found) {
      out.views = int(std::min<std::uint32_t>(found->views, std::uint32_t(INT32_MAX)));
      out.comments = int(std::min<std::uint32_t>(found->comments, std::uint32_t(INT32_MAX)));
      // The core knows the reader's own reaction; memory alone would be lost
      // with a restart and make the next tap send the reaction again.
      std::optional<QString> mine;
      for (const auto& reaction : found->reactions) {
        out.reactions[reaction.emoji] = int(std::min<std::uint32_t>(reaction.count, std::uint32_t(INT32_MAX)));
        if (reaction.mine) mine = reaction.emoji;
      }
      if (mine) {
        self->_mine[key] = *mine;
      } else {
        // The core reports no reaction of the reader, so the remembered one is dropped; otherwise
        // one withdrawn elsewhere would stay visible.
        self->_mine.remove(key);
      }
    }
    if (self->_mine.contains(key)) out.mine = self->_mine.value(key);
    // Without comments there are no commenters to look for, which saves the second call.
    if (out.comments <= 0) return done(std::optional(out));
    m->groupV2Comments(chatId, postId, std::nullopt, kCommenterScan)
        .then(self, [self, out, done](const auto& c) mutable {
          if (!self) return;
          if (!c) return done(std::unexpected(groupsV2LogLine(c.error())));
          // Walks from the end of the list and keeps each author once, up to kRecentCommenters.
          // Comments by u1, u2, u1, u3 give u3, u1, u2.
          for (auto it = c->crbegin(); it != c->crend(); ++it) {
            QString author = it->senderId.value_or(QString());
            // The reader's own comment may come without a sender id; it is then credited to _myId.
            // If that is unknown as well, the author stays empty and is skipped.
            if (!it->senderId && it->outgoing) author = self->_myId.value_or(QString());
            if (author.isEmpty() || out.recentCommenterIds.contains(author)) continue;
            out.recentCommenterIds << author;
            if (out.recentCommenterIds.size() >= kRecentCommenters) break;
          }
          done(std::optional(out));
        });
  });
}

FeedHandle CoreGroupsV2::counters(const QString& chatId, const QString& postId, OnValue<PostCounters> onValue) {
  QPointer<CoreGroupsV2> self(this);
  Load<PostCounters> load = [self, chatId, postId](const Handle& m, auto done) {
    if (self) self->loadCounters(m, chatId, postId, done);
  };
  return live<PostCounters>(chatId, std::move(load), std::move(onValue));
}

void CoreGroupsV2::react(const QString& chatId, const QString& postId, const QString& emoji, DoneReply done) {
  const QString key = postKey(chatId, postId);
  // Choosing the remembered emoji again withdraws it; another emoji replaces it. contains tells a
  // missing key from a stored value, since value returns a default string for a missing key. The
  // decision is made once here, so the request and the later update of _mine agree.
  const bool withdraw = _mine.value(key) == emoji && _mine.contains(key);
  QPointer<CoreGroupsV2> self(this);
  ask<bool>(
      [self, chatId, key, emoji, withdraw, done = std::move(done)](MessagingResult<bool> r) {
        if (r && self) {
          if (withdraw) {
            self->_mine.remove(key);
          } else {
            // _mine changes only after the core accepted the call, and before chatChanged, so
            // whoever reacts to the notice finds the new state.
            self->_mine[key] = emoji;
          }
          if (!self->_disposed) emit self->chatChanged(chatId);
        }
        if (!done) return;
        if (!r) return done(std::unexpected(r.error()));
        done(Done());
      },
      [postId, emoji, withdraw](const gen::Messenger& m) {
        return m.groupV2React(postId, withdraw ? std::nullopt : std::optional<QString>(emoji));
      },
      [](const auto&) { return true; });
}

void CoreGroupsV2::consent(const QString& chatId, bool stay, DoneReply done) {
  // Going through change makes the watchers of the group reload, and with that the pendingConsent
  // they show.
  change(chatId, std::move(done), [=](const gen::Messenger& m) { return m.groupV2Consent(chatId, stay); });
}

void CoreGroupsV2::members(const QString& chatId, Reply<QStringList> done) {
  ask<QStringList>(
      std::move(done), [chatId](const gen::Messenger& m) { return m.groupV2Info(chatId); },
      [](const std::optional<gen::GroupV2Info>& g) {
        // Channel subscribers do not see each other.
        if (!g || (g->isChannel && !g->amAdmin)) return QStringList();
        // Names QStringList as the other return does, because a lambda's deduced return type must
        // be the same in both.
        return QStringList(g->members);
      });
}

void CoreGroupsV2::markSeen(const QString& chatId, const QString& postId, DoneReply done) {
  // Uses ask and not change: a notice here would reload the chat's live views for each post that
  // is marked as seen.
  ask<bool>(
      [done = std::move(done)](MessagingResult<bool> r) {
        if (!done) return;
        if (!r) return done(std::unexpected(r.error()));
        done(Done());
      },
      [=](const gen::Messenger& m) { return m.groupV2MarkSeen(chatId, postId); },
      [](bool) { return true; });
}

FeedHandle CoreGroupsV2::topicMessages(const QString& chatId, const QString& topicId,
                                       OnValue<std::vector<ChatMessage>> onValue) {
  QPointer<CoreGroupsV2> self(this);
  Load<std::vector<ChatMessage>> load = [self, chatId, topicId](const Handle& m, auto done) {
    if (!self) return;
    // An empty topic id means the general topic, as groupV2InfoFromCore lists it, and is sent as
    // no topic at all.
    m->groupV2TopicMessages(chatId, nonEmpty(topicId), std::nullopt, kFeedLimit).then(self, [done](const auto& r) {
      if (!r) return done(std::unexpected(groupsV2LogLine(r.error())));
      done(std::optional(core_repository::each<ChatMessage>(*r, core_forms::message)));
    });
  };
  return live<std::vector<ChatMessage>>(chatId, std::move(load), std::move(onValue));
}

void CoreGroupsV2::setAdmin(const QString& chatId, const QString& userId, bool admin, DoneReply done) {
  change(chatId, std::move(done),
         [=](const gen::Messenger& m) { return m.groupV2SetAdmin(chatId, userId, admin); });
}

FeedHandle CoreGroupsV2::serverSupport(OnValue<bool> onValue) {
  auto feed = std::make_unique<GroupsV2Support>(this, std::move(onValue));
  feed->start();
  return feed;
}

void CoreGroupsV2::sendText(const QString& chatId, const QString& text, const QStringList& mentionIds,
                            Reply<ChatMessage> done) {
  QPointer<CoreGroupsV2> self(this);
  ask<ChatMessage>(
      [self, chatId, done = std::move(done)](MessagingResult<ChatMessage> r) {
        // Emits the notice itself instead of using change, which could answer only success and not
        // hand back the sent message.
        if (r && self && !self->_disposed) emit self->chatChanged(chatId);
        if (done) done(std::move(r));
      },
      [=](const gen::Messenger& m) { return m.sendGroupV2(chatId, text, std::nullopt, std::nullopt, mentionIds); },
      [](const gen::ChatMessage& m) { return core_forms::message(m); });
}

void CoreGroupsV2::sendToTopic(const QString& chatId, const QString& topicId, const QString& text,
                               DoneReply done) {
  change(chatId, std::move(done), [=](const gen::Messenger& m) {
    // An empty topic id is sent as none, so the general topic is addressed as in topicMessages.
    return m.sendGroupV2(chatId, text, std::nullopt, nonEmpty(topicId), {});
  });
}

}  // namespace orlind::app
