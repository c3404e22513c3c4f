/*
 * Drives the thread screens from shared notifiers and feeds. A screen gets its services from its
 * constructor or from QML, and start() then runs once: it connects the signals, lets the subclass
 * begin its loads in started(), and announces the first values. From then on a notifier's signal
 * or a setter ends in signalChanges(), which rebuilds the lists and reports the properties that
 * changed. Getters read the notifiers afresh, so little is cached here beyond ids, the draft text
 * and the list models. Threads with messages also hold a feed watch, and sending goes through
 * send() to the subclass's post().
 */
#include "features/groups/thread_pages.h"

#include <QUrl>

#include "shell/settings.h"
#include "data/groups/group_providers.h"
#include "data/messaging/chat_state.h"
#include "data/router.h"
#include "shell/simulation_clock.h"
#include "features/chat_list/new_chat_controller.h"
#include "features/groups/channel_posts.h"
#include "features/groups/group_pages.h"
#include "features/groups/group_screens.h"
#include "features/groups/groups_v2_providers.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

const std::optional<GroupV2Info>& v2Of(ThreadServices* s, const QString& chatId) {
  // The result is a reference, so the case without services or chat id needs an empty value that
  // outlives the call.
  static const std::optional<GroupV2Info> none;
  return s && !chatId.isEmpty() ? s->page.v2.info(chatId) : none;
}

// The group record as loaded, without starting a load.
const GroupInfo* groupOf(ThreadServices* s, const QString& chatId) {
  // Asked before state(), because state() is the call that follow() uses to begin a load. The
  // returned pointer leads into the notifier's own state, so use it at once and don't keep it.
  if (!s || !s->page.groups.infos.watched(chatId)) return nullptr;
  const auto& state = s->page.groups.infos.state(chatId);
  return state.value ? &*state.value : nullptr;
}

// The group's name as its record has it, else as the chat list has it.
QString groupNameOf(ThreadServices* s, const QString& chatId) {
  // A loaded record wins even if its name is empty. After it come the reader's custom name, the
  // chat's own name and last an empty string.
  if (const GroupInfo* g = groupOf(s, chatId)) return g->name;
  if (!s) return {};
  if (const ChatSummary* c = s->page.groups.chat.chats.find(chatId)) {
    return c->customName.value_or(c->name.value_or(QString()));
  }
  return {};
}

}  // namespace

QString topicLocation(const QString& chatId, const QString& topicId) {
  // Both ids are percent-encoded, so a slash or an ampersand in one can't split the route: chat
  // "a/b" with the general topic gives "/chats/a%2Fb/topic?t=".
  return "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chatId)) +
         "/topic?t=" + QString::fromUtf8(QUrl::toPercentEncoding(topicId));
}

TopicBottom topicBottom(const GroupTopic& topic, bool admin) {
  // Closed is tested first and holds for admins too, while a lock stops only those who are not
  // admins. A topic both locked and closed reads as Closed.
  if (topic.closed) return TopicBottom::Closed;
  if (!topic.locked || admin) return TopicBottom::Composer;
  return TopicBottom::Locked;
}

// ---- shared -------------------------------------------------------------------------

ThreadScreen::ThreadScreen(QObject* parent) : QObject(parent) {
  _props.look();
}

// Does not call start(): from a base constructor the subclass's started() would not be reached. A
// subclass calls start() in its own constructor once its ids are set, or leaves it to
// componentComplete().
ThreadScreen::ThreadScreen(ThreadServices& services, QObject* parent)
    : QObject(parent), _s(&services) {
  _props.look();
}

void ThreadScreen::signalChanges() {
  // The lists are refreshed first, so a handler of a property signal that reads them finds the new
  // rows.
  refresh();
  _props.signalChanges();
}

void ThreadScreen::componentComplete() {
  // QML has set the initial properties by now. Their setters only stored the values, since
  // _started was still false, and start() picks them up. Services given to the constructor are
  // kept.
  if (!_s) _s = ThreadServices::of(this);
  start();
}

void ThreadScreen::start() {
  // A second call does nothing, so the signals are never connected twice. Without services the
  // screen stays unstarted and its getters answer with their empty values.
  if (_started || !_s) return;
  _started = true;
  connect(&_s->page.groups.chat.settings, &SettingsNotifier::simpleModeChanged, this,
          [this] { signalChanges(); });
  connect(&_s->page.myId, &MyUserIdNotifier::changed, this, [this] { signalChanges(); });
  started();
  signalChanges();
}

bool ThreadScreen::simple() const {
  return _s && _s->page.groups.chat.settings.simpleMode();
}

const L10n& ThreadScreen::l10n() const {
  // The scope is looked up on each call and its catalogue must be an L10n. Outside a scope the
  // English catalogue serves; it is static because callers get a reference.
  if (const L10nScope* scope = L10nScope::find(this))
    return static_cast<const L10n&>(*scope->catalogue());
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *english;
}

std::optional<QString> ThreadScreen::me() const {
  return _s ? _s->page.myId.value() : std::nullopt;
}

// ---- topic list ---------------------------------------------------------------------

TopicListController::TopicListController(ThreadServices& services, const QString& chatId,
                                         QObject* parent)
    : ThreadScreen(services, parent), _chatId(chatId) {
  start();
}

void TopicListController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  // Called for the load it begins; the result is read later through v2Of(). Before the start this
  // is left to started().
  if (_started) _s->page.v2.info(_chatId);
  signalChanges();
}

void TopicListController::started() {
  connect(&_s->page.v2, &GroupV2InfoNotifier::changed, this, [this](const QString& id) {
    // Compares with the chat id held when the signal arrives, so this one connection still serves
    // after setChatId().
    if (id == _chatId) signalChanges();
  });
  _s->page.v2.info(_chatId);
}

bool TopicListController::active() const {
  const auto& v2 = v2Of(_s, _chatId);
  // False until the group's info arrives, so the conversation shows its messages meanwhile.
  return v2 && v2->switches.topicsOn;
}

void TopicListController::refresh() {
  // Stays empty when the info is not there, which clears the rows of the chat shown before.
  std::vector<TopicListLine> lines;
  if (const auto& v2 = v2Of(_s, _chatId)) {
    for (const GroupTopic& t : v2->topics) {
      // The general topic has an empty id. Its row needs a name all the same, but `id` stays empty
      // because open() puts it in the route.
      lines.push_back({.key = t.id.isEmpty() ? QStringLiteral("general") : t.id,
                       .id = t.id,
                       .title = topicTitle(l10n(), t),
                       .emoji = t.emoji.value_or(QString()),
                       .locked = t.locked,
                       .closed = t.closed,
                       .lastText = t.lastText.value_or(QString()),
                       .hasLastText = t.lastText.has_value()});
    }
  }
  _topics.setRows(std::move(lines));
}

void TopicListController::open(const QString& topicId) {
  if (_s) _s->page.groups.chat.router.go(topicLocation(_chatId, topicId));
}

// ---- thread composer ----------------------------------------------------------------

ThreadController::ThreadController(bool oldestFirstRows, QObject* parent)
    : ThreadScreen(parent), _model(oldestFirstRows) {}

ThreadController::ThreadController(bool oldestFirstRows, ThreadServices& services, QObject* parent)
    : ThreadScreen(services, parent), _model(oldestFirstRows) {}

void ThreadController::setText(const QString& text) {
  // Stops the echo when a bound text field writes back the value it has just been given.
  if (text == _text) return;
  _text = text;
  signalChanges();
}

void ThreadController::send() {
  const QString text = _text.trimmed();
  // Blank text and a second press during a send are dropped here, whatever the button shows. A
  // draft of "  hi " goes out as "hi".
  if (!_s || text.isEmpty() || _sending) return;
  // Set and announced before post(), so a reply that comes back at once still finds the flag up
  // and can lower it.
  _sending = true;
  signalChanges();
  // The guard ties the reply to this screen, so the lambda doesn't touch a destroyed one. The
  // draft is cleared only on success, which leaves it in place for another try.
  post(text, guardedDone(this, [this](Done r) {
         _sending = false;
         if (r) {
           _text.clear();
         } else {
           emit failed("gv2ChangeFailed");
         }
         signalChanges();
       }));
}

void ThreadController::showMessages(const std::optional<std::vector<ChatMessage>>& messages) {
  // A feed without a value yet empties the list, so messages of an earlier thread don't linger.
  // The signal after it is what reports the new count.
  _model.setMessages(messages.value_or(std::vector<ChatMessage>{}), me());
  signalChanges();
}

// ---- topic page ---------------------------------------------------------------------

TopicPageController::TopicPageController(QObject* parent) : ThreadController(false, parent) {}

TopicPageController::TopicPageController(ThreadServices& services, const QString& chatId,
                                         const QString& topicId, QObject* parent)
    : ThreadController(false, services, parent) {
  // Both ids must be in _args before start(), since follow() reads them from there to choose the
  // feed.
  _args.insert("chatId", chatId);
  _args.insert("topic", topicId);
  start();
}

void TopicPageController::setArgs(const QVariantMap& args) {
  if (args == _args) return;
  _args = args;
  // The new arguments may name another chat or topic, so the loads and the watch move with them.
  if (_started) follow();
  signalChanges();
}

void TopicPageController::started() {
  auto mine = [this](const QString& id) {
    // Signals for other chats are ignored; the id is read at the time of the signal, so a later
    // setArgs() needs no new connection.
    if (id == chatId()) signalChanges();
  };
  connect(&_s->page.v2, &GroupV2InfoNotifier::changed, this, mine);
  connect(&_s->page.groups.infos, &GroupInfoNotifier::changed, this, mine);
  // Carries no chat id here, so any change counts: the group's name may come from the chat list.
  connect(&_s->page.groups.chat.chats, &ChatListNotifier::changed, this,
          [this] { signalChanges(); });
  connect(&_s->topics, &ThreadFeedSignals::changed, this, [this](const QString& key) {
    // The feed signals for whichever thread changed, and the key picks out this chat and topic.
    if (key == postKey(chatId(), topicId())) showMessages(_s->topics.value(chatId(), topicId()));
  });
  // Comes after the connections, so a change signalled while the loads begin is not missed.
  follow();
}

void TopicPageController::follow() {
  _s->page.v2.info(chatId());
  _s->page.groups.infos.state(chatId());
  // The one watch held moves to the current topic. Its messages are then shown from what the feed
  // already has, without waiting for a signal.
  _watch = _s->topics.watch(chatId(), topicId());
  showMessages(_s->topics.value(chatId(), topicId()));
}

GroupTopic TopicPageController::topic() const {
  if (const auto& v2 = v2Of(_s, chatId())) {
    for (const GroupTopic& t : v2->topics) {
      // The general topic matches by its empty id like the others.
      if (t.id == topicId()) return t;
    }
  }
  return GroupTopic{.id = topicId()};
}

QString TopicPageController::title() const {
  return topicTitle(l10n(), topic());
}

QString TopicPageController::groupName() const {
  return groupNameOf(_s, chatId());
}

QString TopicPageController::bottom() const {
  const auto& v2 = v2Of(_s, chatId());
  // Until the info arrives the reader counts as no admin.
  switch (topicBottom(topic(), v2 && v2->amAdmin)) {
    case TopicBottom::Closed:
      return "closed";
    case TopicBottom::Locked:
      return "locked";
    case TopicBottom::Composer:
      break;
  }
  return "composer";
}

void TopicPageController::back() {
  if (_s) _s->page.groups.chat.router.go(chatRoute(chatId()));
}

void TopicPageController::post(const QString& text, DoneReply done) {
  _s->page.groups.groupsV2.client().sendToTopic(chatId(), topicId(), text, std::move(done));
}

// ---- channel posts ------------------------------------------------------------------

void ChannelPostsController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  // QML may set the id after the start or clear it again; an empty id begins no load.
  if (_started && !_chatId.isEmpty()) {
    _s->page.v2.info(_chatId);
    _s->page.groups.infos.state(_chatId);
  }
  signalChanges();
}

void ChannelPostsController::started() {
  auto mine = [this](const QString& id) {
    if (id == _chatId) signalChanges();
  };
  connect(&_s->page.v2, &GroupV2InfoNotifier::changed, this, mine);
  connect(&_s->page.groups.infos, &GroupInfoNotifier::changed, this, mine);
  connect(&_s->page.groups.chat.chats, &ChatListNotifier::changed, this,
          [this] { signalChanges(); });
  if (!_chatId.isEmpty()) {
    _s->page.v2.info(_chatId);
    _s->page.groups.infos.state(_chatId);
  }
}

bool ChannelPostsController::channel() const {
  const auto& v2 = v2Of(_s, _chatId);
  // Missing info counts as no channel, so messages don't read as posts before the mode is known.
  return v2 && v2->switches.mode == GroupMode::Channel;
}

QString ChannelPostsController::title() const {
  return groupNameOf(_s, _chatId);
}

bool ChannelPostsController::signPosts() const {
  const auto& v2 = v2Of(_s, _chatId);
  return v2 && v2->switches.signPosts;
}

// ---- post footer --------------------------------------------------------------------

PostFooterController::PostFooterController(ThreadServices& services, const QString& chatId,
                                           const QString& postId, bool own, QObject* parent)
    : ThreadScreen(services, parent), _chatId(chatId), _postId(postId), _own(own) {
  start();
}

void PostFooterController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  if (_started) follow();
  signalChanges();
}

void PostFooterController::setPostId(const QString& postId) {
  if (postId == _postId) return;
  _postId = postId;
  // A footer shown for another post is a new showing of that post.
  _marked = false;
  if (_started) follow();
  signalChanges();
}

void PostFooterController::setOwn(bool own) {
  if (own == _own) return;
  // Only markSeen() reads this, at the time it is called. Setting it later takes back nothing
  // already sent.
  _own = own;
  signalChanges();
}

void PostFooterController::started() {
  auto mine = [this](const QString& id) {
    if (id == _chatId) signalChanges();
  };
  connect(&_s->page.v2, &GroupV2InfoNotifier::changed, this, mine);
  connect(&_s->page.groups.infos, &GroupInfoNotifier::changed, this, mine);
  connect(&_s->counters, &ThreadFeedSignals::changed, this, [this](const QString& key) {
    if (key == postKey(_chatId, _postId)) signalChanges();
  });
  follow();
}

void PostFooterController::follow() {
  // The two ids are set one at a time, so a footer can be half filled. It then watches nothing,
  // and the setter of the other id comes back here.
  if (_chatId.isEmpty() || _postId.isEmpty()) {
    _watch.reset();
    return;
  }
  _s->page.v2.info(_chatId);
  // The group record is what commenters() takes the members' names from.
  _s->page.groups.infos.state(_chatId);
  _watch = _s->counters.watch(_chatId, _postId);
}

GroupSwitches PostFooterController::switches() const {
  const auto& v2 = v2Of(_s, _chatId);
  // Default switches stand in until the info arrives, and the palette, views and comments flags
  // follow them.
  return v2 ? v2->switches : GroupSwitches{};
}

PostCounters PostFooterController::counters() const {
  if (!_s) return {};
  return _s->counters.value(_chatId, _postId).value_or(PostCounters{});
}

QStringList PostFooterController::palette() const {
  return channelPalette(switches());
}

void PostFooterController::refresh() {
  // Runs on each signalChanges(), so the chips follow both new counters and a palette changed in
  // the group's switches.
  _chips.setRows(reactionChips(counters(), palette()));
}

QString PostFooterController::views() const {
  return compactCount(counters().views);
}

QStringList PostFooterController::commenters() const {
  const MemberNamer name = memberNamer(l10n(), groupOf(_s, _chatId), me());
  QStringList out;
  for (const QString& id : counters().recentCommenterIds) {
    // Takes ids from the front of the list: of five commenters, the first three are named.
    if (out.size() == 3) break;
    out << name(id);
  }
  return out;
}

void PostFooterController::markSeen() {
  // A call made too early returns without setting _marked, so a later one still counts.
  if (!_s || _own || _marked || _chatId.isEmpty() || _postId.isEmpty()) return;
  // Set before the request and kept whatever the reply, so repeated draws send one request per
  // post.
  _marked = true;
  _s->page.groups.groupsV2.client().markSeen(_chatId, _postId, [](Done) {});
}

void PostFooterController::react(const QString& emoji) {
  if (!_s || emoji.isEmpty() || _postId.isEmpty()) return;
  // Nothing is changed locally. The chips move when the counters feed signals, and a failure only
  // raises the message.
  _s->page.groups.groupsV2.client().react(_chatId, _postId, emoji,
                                          guardedDone(this, [this](Done r) {
                                            if (!r) emit failed("gv2ChangeFailed");
                                          }));
}

// ---- comments -----------------------------------------------------------------------

CommentsController::CommentsController(QObject* parent) : ThreadController(true, parent) {}

CommentsController::CommentsController(ThreadServices& services, const QString& chatId,
                                       const ChatMessage& post, QObject* parent)
    : ThreadController(true, services, parent), _chatId(chatId), _post(post) {
  start();
}

void CommentsController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  if (_started) follow();
  signalChanges();
}

void CommentsController::setPostId(const QString& postId) {
  if (postId == _post.id) return;
  // Only the id changes; the text and file name of the post have setters of their own.
  _post.id = postId;
  if (_started) follow();
  signalChanges();
}

void CommentsController::setPostText(const QString& text) {
  if (text == _post.text) return;
  // The text serves the preview and is no part of the feed's key, so nothing is reloaded.
  _post.text = text;
  signalChanges();
}

QString CommentsController::postFileName() const {
  return _post.attachment ? _post.attachment->fileName.value_or(QString()) : QString();
}

void CommentsController::setPostFileName(const QString& name) {
  // An attachment without a name also reads as empty, so setting an empty name leaves it in place.
  if (name == postFileName()) return;
  if (name.isEmpty()) {
    // Clearing a name drops the whole attachment. Setting one keeps the other fields of an
    // attachment that is already there.
    _post.attachment.reset();
  } else {
    if (!_post.attachment) _post.attachment = Attachment{};
    _post.attachment->fileName = name;
  }
  signalChanges();
}

QString CommentsController::preview() const {
  return postPreview(_post);
}

bool CommentsController::commentsOn() const {
  const auto& v2 = v2Of(_s, _chatId);
  // Missing info counts as yes here, unlike in channel() and signPosts(), so the sheet doesn't
  // open as switched off while loading.
  return !v2 || v2->switches.commentsOn;
}

void CommentsController::started() {
  connect(&_s->page.v2, &GroupV2InfoNotifier::changed, this, [this](const QString& id) {
    if (id == _chatId) signalChanges();
  });
  connect(&_s->comments, &ThreadFeedSignals::changed, this, [this](const QString& key) {
    if (key == postKey(_chatId, _post.id)) showMessages(_s->comments.value(_chatId, _post.id));
  });
  follow();
}

void CommentsController::follow() {
  if (_chatId.isEmpty() || _post.id.isEmpty()) {
    _watch.reset();
    // Letting go of the watch leaves the model as it was, so the old post's comments are cleared
    // here.
    showMessages(std::nullopt);
    return;
  }
  _s->page.v2.info(_chatId);
  _watch = _s->comments.watch(_chatId, _post.id);
  showMessages(_s->comments.value(_chatId, _post.id));
}

void CommentsController::post(const QString& text, DoneReply done) {
  // Reached from send(), which has trimmed the text and allows one call at a time; `done` must be
  // answered for sending to end.
  _s->page.groups.groupsV2.client().comment(_chatId, _post.id, text, std::move(done));
}

}  // namespace orlind::app
