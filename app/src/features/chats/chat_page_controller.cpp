/*
 * Runs one open chat page by building its parts (header, message area, composer, selection and
 * others) and passing their signals on to the view. The parts exist from construction on, but work
 * begins in start(), which needs both the services from attach() and a chat id and runs once. From
 * then on, messaging events enter through onEvent(), and message changes pass through upsert(),
 * which updates the area first and then the parts that depend on it. Actions from the view go out
 * to the repositories; most results return as events, and failures appear as snacks.
 */
#include "features/chats/chat_page_controller.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <utility>

#include "calls/call_services.h"
#include "data/account/account_state.h"
#include "data/router.h"
#include "data/safety/safety_providers.h"
#include "data/team_log.h"
#include "features/chat_list/close_people.h"
#include "features/chats/channel_post_form.h"
#include "features/chats/chat_selection.h"
#include "features/chats/forwarding.h"
#include "features/chats/group_chat_port.h"
#include "features/chats/peer_trust_gate.h"
#include "features/chats/saved_messages.h"
#include "features/chats/voice_record.h"
#include "features/chats/voice_text_pairs.h"
#include "features/message_views/attachment_views.h"
#include "features/message_views/media_viewers.h"
#include "features/message_views/message_menu.h"
#include "features/profile/profile_photo_view.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "shell/state/scope_of.h"

namespace orlind::app {

namespace {
using Kind = MessagingEvent::Kind;

// Asks for the relay credentials once the opening is done, so that a call placed from the
// chat need not wait for them; where the app runs no calls there is nothing to warm. The
// answer is not awaited and a failure changes nothing on the page.
void warmCallsLater(QObject* page, calls::CallServices* made) {
  if (!made) return;
  // The services, not the scope, are held: a page torn down late may outlive its scope.
  QPointer<calls::CallServices> services = made;
  // The queued call runs on a later pass of the event loop, after start() has returned. With the
  // page as its context object, Qt drops the call if the page is destroyed before then.
  QMetaObject::invokeMethod(
      page,
      [services] {
        // The pointer turns null by itself if the services were destroyed between queueing and
        // running.
        if (services) calls::warmCallServers(services->transport());
      },
      Qt::QueuedConnection);
}
}  // namespace

// Made without wiring, the page still gets its parts, so the view and the setters can reach them.
// _s stays null until attach(), which is why many methods test it first.
ChatPageController::ChatPageController(QObject* parent) : QObject(parent) {
  compose(nullptr);
}

// Builds the ten parts and connects them. It can run twice on one page: first from the default
// constructor without services, then from classBegin() with them. The old parts are deleted first,
// and Qt drops a deleted object's connections with it, so no signal arrives twice.
void ChatPageController::compose(const ChatPageWiring* w) {
  for (QObject* part :
       std::initializer_list<QObject*>{_header, _area, _composer, _selection, _search, _viewers,
                                       _rich, _location, _botCommands, _botViews})
    delete part;
  // Without wiring the parts are built from default values, so the code below needs no branch for
  // that case. The reference e may point at this local, which lives only until compose() returns.
  const ChatPageWiring none;
  const ChatPageWiring& e = w ? *w : none;
  ChatPageSite& site = *this;
  _header = new ChatHeader(site,
                           {.groups = e.groups,
                            .chatList = e.chatList,
                            .profile = e.profile,
                            .chats = e.chats,
                            .account = e.account,
                            .router = e.router,
                            .clock = e.clock,
                            .groupCalls = e.groupCalls,
                            .photos = e.photos},
                           this);
  _area = new MessageArea(site, e.messages, this);
  _composer = new ChatComposer(site,
                               {.messages = e.messages,
                                .chatList = e.chatList,
                                .chats = e.chats,
                                .drafts = e.drafts,
                                .settings = e.settings,
                                .clock = e.clock,
                                .mediaSenders = e.mediaSenders,
                                .voice = {.voice = e.voice,
                                          .voiceRequest = e.voiceRequest,
                                          .link = e.link,
                                          .media = e.media,
                                          .clock = e.clock},
                                .videoNote = e.videoNote,
                                .groupChat = e.groupChat},
                               this);
  _selection = new MessageSelection(site, e.messages, this);
  _search = new ChatSearch(site, e.messages, this);
  _viewers = new MessageViewers(site,
                                {.media = e.media,
                                 .link = e.link,
                                 .session = e.session,
                                 .clock = e.clock,
                                 .downloadsFolder = e.downloadsFolder},
                                this);
  _rich = new RichContent(site, e.content, e.router, this);
  _location = new LocationFlow(site, e.locations, this);
  _botCommands = new BotCommandOffer(
      site,
      {.settings = e.settings, .preferences = e.preferences, .developerMode = e.developerMode},
      this);
  _botViews = new BotViews(site, e.messages, e.clock, this);
  // What the parts ask the page to show, the page's view shows.
  connect(_header, &ChatHeader::snack, this, &ChatPageController::snack);
  connect(_area, &MessageArea::snack, this, &ChatPageController::snack);
  connect(_composer, &ChatComposer::snack, this, &ChatPageController::snack);
  connect(_selection, &MessageSelection::snack, this, &ChatPageController::snack);
  connect(_viewers, &MessageViewers::snack, this, &ChatPageController::snack);
  connect(_rich, &RichContent::snack, this, &ChatPageController::snack);
  connect(_location, &LocationFlow::snack, this, &ChatPageController::snack);
  connect(_header, &ChatHeader::richSheetAsked, this, &ChatPageController::richSheetAsked);
  connect(_header, &ChatHeader::callConfirmed, this, &ChatPageController::callConfirmed);
  connect(_area, &MessageArea::vanishAsked, this, &ChatPageController::vanishAsked);
  connect(_area, &MessageArea::scrollRequested, this, &ChatPageController::scrollRequested);
  connect(_area, &MessageArea::scrollToNewestRequested, this,
          &ChatPageController::scrollToNewestRequested);
  connect(_composer, &ChatComposer::scrollToNewestRequested, this,
          &ChatPageController::scrollToNewestRequested);
  connect(_composer, &ChatComposer::attachPickerAsked, this,
          &ChatPageController::attachPickerAsked);
  connect(_composer, &ChatComposer::richSheetAsked, this, &ChatPageController::richSheetAsked);
  connect(_composer, &ChatComposer::locationSheetAsked, this,
          &ChatPageController::locationSheetAsked);
  connect(_composer, &ChatComposer::pasteConfirmAsked, this,
          &ChatPageController::pasteConfirmAsked);
  connect(_selection, &MessageSelection::forwardAsked, this, &ChatPageController::forwardAsked);
  connect(_viewers, &MessageViewers::videoPlayerAsked, this, &ChatPageController::videoPlayerAsked);
  connect(_viewers, &MessageViewers::savedToDownloads, this, &ChatPageController::savedToDownloads);
  // Decides how each loaded message appears as a row. The pairing of voice notes with their text
  // comes first; a row it hides stays hidden. In a channel the post form is then laid over the
  // result: over the merged message if the pairing produced one, otherwise over the message
  // itself. Outside a channel the pairing's answer stands alone.
  list().setDisplay([this](const ChatMessage& m, ChatMessage& merged) {
    const auto shown = voiceTextShown(m, messages(), merged);
    if (!_postForm || shown == MessageListModel::Shown::Hidden) return shown;
    merged = asChannelPost(shown == MessageListModel::Shown::Merged ? merged : m, _postForm->title,
                           _postForm->signPosts);
    return MessageListModel::Shown::Merged;
  });
  // Both gates are asked at the time of use, so they follow the header's present state. The rows
  // must still be redisplayed when that state changes, which the next two connections do.
  list().setGates([this] { return !_header->sendingClosed(); },
                  [this](const ChatMessage& m) { return mayReact(m); });
  // A bar that comes or goes takes the rows' votes, ticks, replies and reactions with it.
  connect(_header, &ChatHeader::sendingClosedChanged, this, [this] { list().redisplay(); });
  // Needed beside the signal above because reactions to channel posts depend on groupLeft, not on
  // sendingClosed; see mayReact().
  connect(_header, &ChatHeader::groupLeftChanged, this, [this] { list().redisplay(); });
  // A message that is gone must not stay selected, or a later action on the selection would still
  // count it.
  connect(_area, &MessageArea::removed, _selection, &MessageSelection::drop);
  connect(_area, &MessageArea::removed, _botViews, &BotViews::check);
  // These steps need loaded messages: commands are learned from them, and the waiting ids are
  // gathered from them. Marking as read also waits until there is something on screen to have
  // read.
  connect(_area, &MessageArea::firstPageShown, this, [this] {
    _botCommands->learn(ordered());
    _botViews->check();
    markRead();
    // Messages left waiting for a peer whose code changed: ask what becomes of them.
    trustGate().askAboutWaiting(waitingIds());
  });
}

ChatPageController::ChatPageController(ChatPageWiring wiring, const QString& chatId,
                                       const QVariantMap& args, QObject* parent)
    : QObject(parent), _wiring(std::move(wiring)) {
  // compose() gets the address of the stored wiring, as the parameter has been moved from by now.
  // The chat id and args are set before attach(), because attach() starts the page only when it
  // finds a chat id.
  compose(&*_wiring);
  _chatId = chatId;
  _args = args;
  attach();
}

// The parts are children of this object and are deleted by the QObject base destructor, which runs
// after this body. The composer can therefore still be used here.
ChatPageController::~ChatPageController() {
  if (_backRouter && _backHandler) _backRouter->removeBackHandler(*_backHandler);
  // While the loaded messages are still here: a note of this chat stops with the page.
  if (VoiceComposer* voice = _composer->voiceIfMade()) voice->pageClosing();
  // A typing notice still on is withdrawn when the page goes; failures do not matter.
  if (_s) _composer->stopTyping();
}

void ChatPageController::classBegin() {
  // Before any property is set and before the view reads the parts.
  if (auto wiring = wiredChatPage(this)) {
    // Stored before composing, since the parts are built from the stored copy. This replaces the
    // parts that the default constructor made without services.
    _wiring = std::move(wiring);
    compose(&*_wiring);
  }
}

// The QML engine calls this once the initial properties are set, so attach() can already see a
// chat id given in the markup. If none was given, the start waits for setArgs().
void ChatPageController::componentComplete() {
  if (_wiring) attach();
  if (auto* safety = _wiring && _wiring->safety ? _wiring->safety() : nullptr)
    _header->watchBlocked(*safety);
}

// A started page keeps its chat: its loaded messages, event filter and open count belong to that
// id, so a later change is ignored. Setting the id does not start the page by itself; attach() or
// setArgs() does.
void ChatPageController::setChatId(const QString& id) {
  if (id == _chatId || _started) return;
  _chatId = id;
  _header->follow();
  emit chatIdChanged();
}

// The id inside the args only fills an empty one. With chat id "a" already set, args holding "b"
// leave it at "a". If the services were attached before an id was known, this is where the page
// starts.
void ChatPageController::setArgs(const QVariantMap& args) {
  const QString before = _chatId;
  _args = args;
  if (_chatId.isEmpty()) _chatId = args.value("chatId").toString();
  if (_chatId != before) emit chatIdChanged();
  emit argsChanged();
  _header->follow();
  if (_s && !_started) start();
}

QString ChatPageController::viewerId() const {
  return _s ? _s->session->myUserId() : QString();
}

// From here on _s is non-null, which the other methods read as "services are there". It points
// into _wiring, so _wiring must not be replaced afterwards. The viewer is set before start() loads
// the first rows.
void ChatPageController::attach() {
  _s = &*_wiring;
  list().setViewer([this] { return viewerId(); });
  _composer->servicesAttached();
  if (!_chatId.isEmpty()) start();
}

// Called from attach() and from setArgs(), because either the services or the chat id may come
// last. The flag keeps the connections, the back handler and the open count from being made twice.
void ChatPageController::start() {
  if (_started || _chatId.isEmpty() || !_s) return;
  _started = true;
  _events = connect(&_s->session->events(), &MessagingEvents::event, this,
                    [this](const MessagingEvent& e) { onEvent(e); });
  // After a session change the events are taken from the session anew. The old connection is cut
  // first so that no event is handled twice, and the first page is loaded again because the shown
  // messages came from before the change.
  _sessionChange = connect(_s->session, &MessagingSession::changed, this, [this] {
    disconnect(_events);
    _events = connect(&_s->session->events(), &MessagingEvents::event, this,
                      [this](const MessagingEvent& e) { onEvent(e); });
    _area->loadFirst();
  });
  _backRouter = _s->router;
  // The handler answers true only when it ended a selection, so in other cases going back is left
  // to the router. The guarded pointer covers a call that comes after the page is gone.
  _backHandler = _s->router->addBackHandler([p = QPointer<ChatPageController>(this)] {
    if (!p || !p->_selection->selecting()) return false;
    p->_selection->clear();
    return true;
  });
  connect(_s->chats, &ChatListNotifier::changed, _header, &ChatHeader::refresh);
  connect(_s->chats, &ChatListNotifier::changed, _botViews, &BotViews::check);
  // The peer may have begun typing before the page opened. The chat's summary gives that starting
  // state; later changes come through onEvent().
  if (const ChatSummary* s = summary()) _area->setPeerTyping(s->typing, _area->typingProgress());
  _composer->attached();
  _botCommands->attached();
  _botViews->check();
  _header->loadGroup();
  _header->refresh();
  // Opening a one-to-one chat counts towards the close people; without a
  // preference store (not started) it is not counted.
  if (!isGroupChatId(_chatId) && !_header->saved() && _s->preferences) {
    if (auto prefs = _s->preferences()) countChatOpen(*prefs, _chatId);
  }
  if (!isGroupChatId(_chatId) && !_header->saved() && _s->callServices)
    warmCallsLater(this, _s->callServices());
  _area->loadFirst();
  // The peer's main photo is fetched ahead, for the profile page and calls; a bot's is not.
  if (!_header->saved() && !_header->bot()) prefetchProfilePhoto(this, _chatId);
  // A voice request of the call screen for this chat starts a recording once the page is up.
  if (auto* voice = qobject_cast<VoiceComposer*>(_composer->voice())) voice->takeVoiceRequest();
  _viewers->viewOnce();
}

// Null before the services are attached or when the chat is not found, so callers test it. They
// use the pointer at once and do not keep it, as the chat list behind it can change.
const ChatSummary* ChatPageController::summary() const {
  return _s ? _s->chats->find(_chatId) : nullptr;
}

// Picks the person's own messages still in the Sending state. The list is made afresh for each
// question, so a message sent in the meantime is no longer in it.
QStringList ChatPageController::waitingIds() const {
  QStringList ids;
  for (const ChatMessage& m : ordered()) {
    if (m.outgoing && m.status == MessageStatus::Sending) ids << m.id;
  }
  return ids;
}

void ChatPageController::upsert(const ChatMessage& m) {
  // Asked before the area takes the message in, because afterwards the id would be found and no
  // message would count as new.
  const bool fresh = !messages().contains(m.id);
  // When the area does not take the message, the other parts are not told about it either.
  if (!_area->upsert(m)) return;
  _botCommands->learn({m});
  _composer->messageUpdated(m);
  _selection->refresh();
  // Whatever the person sent to the team chat (a text, a file, a voice note), the
  // technical log they asked to attach follows it.
  if (fresh && _s->scope) {
    // Runs for the first appearance only. A sent message usually comes again with a new status or
    // transfer progress, and by then fresh is false, so the log does not follow it a second time.
    afterTeamMessage(*_s->scope, **_s->messages, _chatId, m,
                     _s->clock ? _s->clock->now() : QDateTime::currentDateTime());
  }
}

// Undoes one thing per call and answers whether there was one. With messages selected while the
// search is open, the first call clears the selection and a later one closes the search.
bool ChatPageController::cancelSomething() {
  if (_selection->selecting()) {
    _selection->clear();
    return true;
  }
  if (_composer->cancelEditOrReply()) return true;
  if (_search->searching()) {
    _search->close();
    return true;
  }
  return false;
}

// ---- read marks -----------------------------------------------------------------

void ChatPageController::markRead() {
  // Messages that arrive while the window is in the background are not reported as read. The mark
  // is remembered as owed, and setWindowFocused() makes up for it when the person returns.
  if (!_windowFocused) {
    _readOwed = true;
    return;
  }
  _readOwed = false;
  _readHere = true;
  (*_s->chatList)->markRead(_chatId, guardedDone(this, [this](Done r) {
                              // The chat's summary is refreshed only after the mark was accepted,
                              // so a failed mark leaves it as it was.
                              if (r) _s->chats->refreshChat(_chatId);
                            }));
}

void ChatPageController::setWindowFocused(bool focused) {
  if (focused == _windowFocused) return;
  _windowFocused = focused;
  emit windowFocusedChanged();
  // One call settles the debt however many messages came in meanwhile, since the mark is for the
  // whole chat. Before start() nothing is sent, because the first page marks the chat itself.
  if (focused && _readOwed && _started) markRead();
  // What was new when the chat opened has been seen once the person looks away.
  if (!focused && _readHere && !_readOwed) _area->dropUnreadAnchor();
}

// ---- events ---------------------------------------------------------------------

void ChatPageController::onEvent(const MessagingEvent& e) {
  // An earlier "Send anyway" no longer holds once the code changed again.
  if (e.kind == Kind::PeerVerificationBroken && _trust &&
      (e.peer == _chatId || e.chatOf() == _chatId)) {
    // This comes before the chat filter below because the event may name the peer instead of the
    // chat. A trust gate not made yet holds no earlier answer to withdraw.
    _trust->verificationBroke();
    // Queued so that the waiting messages are gathered after this event has been handled, not in
    // the middle of it.
    QMetaObject::invokeMethod(
        this, [this] { trustGate().askAboutWaiting(waitingIds()); }, Qt::QueuedConnection);
  }
  if (e.chatOf() != _chatId) return;
  if (e.kind == Kind::GroupChanged) _header->loadGroup();
  switch (e.kind) {
    case Kind::MessageAdded: {
      const ChatMessage& m = *e.message;
      // Messages of a topic or a thread are not shown on this page. Returning instead of breaking
      // also skips the bot check at the end.
      if (m.topicId || m.threadRoot) return;
      upsert(m);
      if (!m.outgoing) {
        _area->received();
        markRead();
      } else if (!m.isSystem()) {
        // Sent from here by any road, or from another of the person's devices: read.
        _area->dropUnreadAnchor();
      }
      break;
    }
    case Kind::MessageStatusChanged:
      // A status for a message that is not loaded is ignored; the event carries only an id, from
      // which no row could be built.
      if (auto it = messages().constFind(e.messageId); it != messages().constEnd()) {
        upsert(it->withStatus(e.status));
      }
      break;
    case Kind::MessageUpdated:
      // An update must not bring in a message that is not loaded, or a lone old message would
      // appear outside the loaded range. Only MessageAdded brings new ones.
      if (messages().contains(e.message->id)) upsert(*e.message);
      break;
    case Kind::TransferProgress:
      if (auto it = messages().constFind(e.messageId); it != messages().constEnd()) {
        upsert(applyTransfer(*it, e));
      }
      break;
    case Kind::TypingChanged:
      _area->setPeerTyping(e.typing, e.typing ? e.progress : 0);
      break;
    case Kind::ChatChanged:
      _area->reconcile();
      break;
    case Kind::MessageRemoved:
      _composer->messageRemoved(e.messageId);
      // Walks a copy of the hash because upsert() may change the original, which would invalidate
      // the iterators. The copy is cheap: Qt shares the data until one side is written.
      for (const ChatMessage& m : QHash<QString, ChatMessage>(messages())) {
        // Quotes already marked as expired are passed over, so their rows are not updated again
        // for nothing.
        if (m.replyTo && m.replyTo->messageId == e.messageId && !m.quoteExpired) {
          ChatMessage c = m;
          c.quoteExpired = true;
          upsert(c);
        }
      }
      _area->vanish(e.messageId);
      break;
    default:
      break;
  }
  // An answer, a status or a removal may settle or start the wait for a bot.
  if (e.kind == Kind::MessageAdded || e.kind == Kind::MessageStatusChanged ||
      e.kind == Kind::MessageUpdated || e.kind == Kind::MessageRemoved)
    _botViews->check();
}

void ChatPageController::retry(const QString& messageId) {
  // The view may still show a retry button for a moment after the chat has closed, so the state is
  // checked again here. On success nothing is done locally; the new status arrives as an event.
  if (_header->sendingClosed()) return;
  (*_s->messages)->retry(messageId, guardedDone(this, [this](Done r) {
                           if (!r) emit snack("errServer");
                         }));
}

// ---- attachment transfers ------------------------------------------------------

void ChatPageController::download(const QString& messageId) {
  if (!messages().contains(messageId)) return;
  (*_s->media)->downloadAttachment(messageId, std::nullopt, guardedDone(this, [this](Done r) {
                                     if (!r) emit snack("errServer");
                                   }));
}

void ChatPageController::cancelTransfer(const QString& messageId) {
  if (!messages().contains(messageId)) return;
  (*_s->media)->cancelTransfer(messageId, guardedDone(this, [this](Done r) {
                                 if (!r) emit snack("errServer");
                               }));
}

// One button serves four purposes, and the message's state at the moment of the tap decides which
// applies. While a transfer is being prepared, or once it is done, a tap does nothing.
void ChatPageController::transferTapped(const QString& messageId) {
  auto it = messages().constFind(messageId);
  if (it == messages().constEnd()) return;
  switch (transferButtonState(*it)) {
    case TransferButtonState::Failed:
      retry(messageId);
      break;
    case TransferButtonState::Transferring:
      cancelTransfer(messageId);
      break;
    case TransferButtonState::Download:
      download(messageId);
      break;
    case TransferButtonState::Preparing:
    case TransferButtonState::Done:
      break;
  }
}

QString ChatPageController::formatDuration(qint64 ms) const {
  // The qualified name is needed: inside the class the plain name finds this method, which would
  // then call itself.
  return orlind::app::formatDuration(ms);
}

void ChatPageController::openChat(const QString& chatId) {
  if (!_s || chatId.isEmpty()) return;
  // The id becomes one path segment, so characters with a meaning in a path are encoded: "a/b"
  // gives "/chats/a%2Fb" and not a route with one more segment.
  _s->router->go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chatId)));
}

void ChatPageController::back() {
  if (!_s) return;
  // While messages are selected, going back ends the selection and keeps the page.
  if (_selection->selecting()) return _selection->clear();
  // Opened over another section's page (the calls), back returns there.
  if (_s->router->topPushed()) {
    _s->router->pop();
    return;
  }
  // Back to the list the chat is in.
  const ChatSummary* s = summary();
  // A chat that has no summary goes back to the main list.
  _s->router->go(s && s->archived ? "/chats/archive" : "/chats");
}

// ---- message menu and reactions ----------------------------------------------

QVariantMap ChatPageController::menuFor(const QString& messageId, bool select) {
  const std::optional<ChatMessage> it = primary(messageId);
  if (!it || it->isSystem()) return {};
  // During a selection, asking for the menu toggles the message instead. The empty map tells the
  // view that there is no menu to open.
  if (_selection->selecting()) {
    _selection->toggle(messageId);
    return {};
  }
  MenuOptions o;
  o.canSave = !_header->saved();
  o.canPin = _header->canPin();
  if (const ChatSummary* s = summary(); s && s->pinnedMessage)
    o.pinnedId = s->pinnedMessage->messageId;
  o.allowSelect = select;
  o.canSend = !_header->sendingClosed();
  QStringList actions;
  QVariantList items;
  // The names handed out here are the ones choose() turns back into actions, so both sides must
  // keep using messageActionName() and its inverse.
  for (MessageAction a : actionsFor(*it, o)) {
    actions << messageActionName(a);
    items << QVariantMap{{"name", messageActionName(a)},
                         {"icon", messageActionIcon(a)},
                         {"label", messageActionLabelKey(a)}};
  }
  // For a channel post the held reaction comes from the group port, not from the message, and the
  // channel's own palette is added. Other messages carry no "palette" key.
  if (isPost(*it)) {
    return {{"actions", actions},
            {"items", items},
            {"reactions", offersReactions(*it) && mayReact(*it)},
            {"current", postReaction(it->id).value_or(QString())},
            {"palette", postPalette()}};
  }
  return {{"actions", actions},
          {"items", items},
          {"reactions", offersReactions(*it) && mayReact(*it)},
          {"current", myReaction(*it).value_or(QString())}};
}

void ChatPageController::choose(const QString& messageId, const QString& action) {
  const std::optional<ChatMessage> it = primary(messageId);
  const std::optional<MessageAction> a = messageActionFromName(action);
  // The message may have gone while its menu was open, and the action name comes from the view as
  // text. If either cannot be resolved, nothing happens.
  if (!it || !a) return;
  const ChatMessage m = *it;
  switch (*a) {
    case MessageAction::Reply:
      _composer->startReply(m.id);
      break;
    case MessageAction::Copy:
      if (auto* clip = QGuiApplication::clipboard()) clip->setText(m.text);
      emit snack("copied");
      break;
    case MessageAction::Edit:
      _composer->startEdit(m.id);
      break;
    case MessageAction::Pin:
      pin(m.id);
      break;
    case MessageAction::Unpin:
      // An empty id means that no message is to be pinned; see pin().
      pin({});
      break;
    case MessageAction::Select:
      _selection->toggle(m.id);
      break;
    case MessageAction::Delete:
      break;  // the page asks first, then calls deleteMessage
    case MessageAction::Retry:
      retry(m.id);
      break;
    case MessageAction::Forward:
      emit forwardAsked({m.id});
      break;
    case MessageAction::Save:
      saveMessages({m});
      break;
    case MessageAction::SaveImage:
      _viewers->saveMedia(m.id);
      break;
    case MessageAction::Resend:
      if (auto* v = qobject_cast<VoiceComposer*>(_composer->voice()); v && v->available()) {
        v->resendVoice(m.id);
        break;
      }
      // Its flow has no screen in this version yet.
      emit snack("screenUnavailable");
      break;
    case MessageAction::Report:
      // The message's sender is the one reported; in a chat with a person that is the peer.
      emit reportAsked(QVariantMap{{"chatId", _chatId},
                                   {"targetUser", m.senderId.value_or(QString())},
                                   {"kind", QStringLiteral("message")},
                                   {"messageIds", QStringList{m.id}}});
      break;
  }
}

void ChatPageController::pickReaction(const QString& messageId, const QString& emoji) {
  auto it = messages().constFind(messageId);
  if (it == messages().constEnd() || !mayReact(*it)) return;
  // The client itself takes a post's reaction back when it is the one held.
  if (isPost(*it)) return reactToPost(messageId, emoji);
  // When the pick yields no reaction, the empty string is passed on, and react() turns that into
  // taking the held one back.
  react(messageId, reactionPick(emoji, myReaction(*it)).value_or(QString()));
}

void ChatPageController::react(const QString& messageId, const QString& emoji) {
  if (!_s) return;
  auto it = messages().constFind(messageId);
  if (it != messages().constEnd() && !mayReact(*it)) return;
  if (it != messages().constEnd() && isPost(*it)) {
    // The row asks for "" to take the held reaction back: the client does that
    // when given the held one again.
    const QString held = postReaction(messageId).value_or(QString());
    // With nothing held there is nothing to take back. Otherwise an empty emoji is replaced by the
    // held one: with "👍" held, "" sends "👍" again, and that removes it.
    if (emoji.isEmpty() && held.isEmpty()) return;
    return reactToPost(messageId, emoji.isEmpty() ? held : emoji);
  }
  if (!emoji.isEmpty()) {
    // std::exchange stores the new value and returns the old one, so each signal fires only on a
    // real change. The burst below fires even when the same emoji is given to the same message
    // again.
    if (std::exchange(_lastReactionId, messageId) != messageId) emit lastReactionIdChanged();
    if (std::exchange(_lastReactionEmoji, emoji) != emoji) emit lastReactionEmojiChanged();
    emit reactionBurst(emoji);
  }
  // What is shown comes back with the repository's update; a failure shows nothing.
  (*_s->messages)
      ->react(messageId, emoji.isEmpty() ? std::nullopt : std::optional<QString>(emoji),
              guardedDone(this, [this](Done r) {
                if (!r) emit snack("errServer");
              }));
}

// Liking only ever adds. If the reaction is already there, the burst is played again but nothing
// is sent, because sending a post's held reaction once more would remove it.
void ChatPageController::like(const QString& messageId) {
  auto it = messages().constFind(messageId);
  if (it == messages().constEnd() || !offersQuickReact(*it) || !mayReact(*it)) return;
  if (isPost(*it)) {
    // A post's like is the first of the channel's palette; liked already, it stays.
    const QString first = postPalette().value(0);
    if (first.isEmpty()) return;
    if (postReaction(messageId) == first) {
      emit reactionBurst(first);
      return;
    }
    return reactToPost(messageId, first);
  }
  const QString heart = quickReactions().front();
  if (myReaction(*it) == heart) {
    emit reactionBurst(heart);
    return;
  }
  react(messageId, heart);
}

void ChatPageController::setChannelPosts(bool channel, const QString& title, bool signPosts) {
  std::optional<PostForm> form;
  if (channel) form = PostForm{.title = title, .signPosts = signPosts};
  // An equal form changes nothing, so the rows are not rebuilt. Otherwise redisplay() runs the
  // display function from compose() again, which reads the new form.
  if (form == _postForm) return;
  _postForm = form;
  list().redisplay();
}

bool ChatPageController::isPost(const ChatMessage& m) const {
  // System lines and deleted messages in a channel are not posts: they keep their usual look in
  // the menu and follow the usual rule for reactions.
  return _postForm && !m.isSystem() && !m.deleted;
}

bool ChatPageController::mayReact(const ChatMessage& m) const {
  // A channel reader cannot write, so sendingClosed is true for them, yet they may react to posts
  // until they leave. Other messages take reactions only where the chat also takes messages.
  return isPost(m) ? !_header->groupLeft() : !_header->sendingClosed();
}

GroupChatPort* ChatPageController::groupChat() const {
  return _s && _s->groupChat ? _s->groupChat() : nullptr;
}

QStringList ChatPageController::postPalette() const {
  GroupChatPort* groups = groupChat();
  // Without a group port or loaded group details, the palette for default switches is used, so the
  // menu still has reactions to show.
  if (!groups) return channelPalette(GroupSwitches{});
  const std::optional<GroupV2Info>& v2 = groups->v2Info(_chatId);
  return channelPalette(v2 ? v2->switches : GroupSwitches{});
}

std::optional<QString> ChatPageController::postReaction(const QString& postId) const {
  GroupChatPort* groups = groupChat();
  return groups ? groups->myPostReaction(_chatId, postId) : std::nullopt;
}

void ChatPageController::reactToPost(const QString& postId, const QString& emoji) {
  GroupChatPort* groups = groupChat();
  if (!groups || emoji.isEmpty()) return;
  // Giving the held emoji again takes it back, so the burst is played only when a reaction is
  // being set or changed.
  if (postReaction(postId) != emoji) emit reactionBurst(emoji);
  groups->groupsV2().react(_chatId, postId, emoji, guardedDone(this, [this](Done r) {
                             if (!r) emit snack("gv2ChangeFailed");
                           }));
}

void ChatPageController::reactionTapped(const QString& messageId, const QString& emoji) {
  auto it = messages().constFind(messageId);
  if (it == messages().constEnd() || !mayReact(*it)) return;
  for (const Reaction& r : it->reactions) {
    // Tapping a reaction shown under the message removes it if it is the person's own and joins it
    // otherwise. An emoji no longer on the message is ignored.
    if (r.emoji == emoji) return react(messageId, r.mine ? QString() : emoji);
  }
}

bool ChatPageController::deleteForEveryoneOffered(const QString& messageId) const {
  auto it = messages().constFind(messageId);
  return it != messages().constEnd() && it->outgoing && !it->deleted && !_header->saved();
}

void ChatPageController::deleteMessage(const QString& messageId, bool forEveryone) {
  if (!_s || !messages().contains(messageId)) return;
  // Offered only where it may be done; a call from elsewhere asks for less.
  if (forEveryone && !deleteForEveryoneOffered(messageId)) forEveryone = false;
  // A voice note shown through its voice-as-text twin takes the twin along, the same way.
  QStringList ids{messageId};
  // The twin is looked up before anything is removed, because the search needs the loaded
  // messages, including this one.
  if (const QString twin = voiceTextTwinOf(messageId, messages()); !twin.isEmpty()) ids << twin;
  for (const QString& id : ids) {
    (*_s->messages)->deleteMessage(id, forEveryone, guardedDone(this, [this](Done r) {
                                     if (!r) emit snack("errServer");
                                   }));
  }
  for (const QString& id : ids) {
    // Deleting only for oneself takes the row away at once. When deleting for everyone, the row
    // stays until an event reports the outcome, so a refused request does not hide the message.
    if (!forEveryone) remove(id);
    _composer->forget(id);
  }
}

void ChatPageController::pin(const QString& messageId) {
  if (!_s) return;
  (*_s->messages)
      ->pinMessage(_chatId, messageId.isEmpty() ? std::nullopt : std::optional<QString>(messageId),
                   guardedDone(this, [this](Done r) {
                     if (!r) {
                       emit snack("errServer");
                       return;
                     }
                     // The pinned message is read from the chat's summary, for example by
                     // menuFor(), so the list is refreshed once the change has been accepted.
                     _s->chats->refresh();
                   }));
}

void ChatPageController::saveMessages(std::vector<ChatMessage> chosen) {
  const QString me = _s ? _s->account->userId() : QString();
  // The saved chat has the person's own user id as its chat id, so without that id there is
  // nowhere to save to.
  if (me.isEmpty() || chosen.empty()) return;
  for (ChatMessage& m : chosen) {
    if (m.chatId.isEmpty()) m.chatId = _chatId;
  }
  // Works on a copy of the forward flow's environment, so the changed context applies to this save
  // alone.
  ForwardEnv env = forwardFlow().env();
  env.context = this;
  app::saveToSaved(env, std::move(chosen), me, [this](SavedResult saved, const ForwardResult& r) {
    // A file that could not be downloaded has said so already.
    if (!r.none) {
      // Copies sent to this chat exist only when the page is itself showing the saved chat; for
      // another chat the lookup gives an empty list.
      for (const ChatMessage& c : r.sent.value(_chatId)) upsert(c);
      // "forwardFailed" counts one chat, the saved one; "savedToSaved" counts nothing.
      emit forwardFinished(saved.textKey, saved.textKey == QLatin1String("forwardFailed") ? 1 : 0,
                           saved.openChatId);
    }
    _s->chats->refresh();
  });
}

// ---- forwarding ----------------------------------------------------------------

QVariantList ChatPageController::forwardRows(const QString& query, const QString& savedName,
                                             const QString& unknownName) const {
  QVariantList rows;
  if (!_s) return rows;
  const QString me = _s->account->userId();
  const QString q = query.trimmed().toLower();
  if (!me.isEmpty() && (q.isEmpty() || savedName.toLower().contains(q))) {
    rows << QVariantMap{
        {"id", me}, {"name", savedName}, {"subtitle", QString()}, {"bot", false}, {"saved", true}};
  }
  std::vector<ChatSummary> chats;
  const auto& listed = _s->chats->state().value;
  for (const ChatSummary& c : listed ? *listed : std::vector<ChatSummary>{}) {
    // The saved chat already has its row at the top, under its own name, so it is left out here
    // and not listed twice.
    if (!me.isEmpty() && c.id == me) continue;
    chats.push_back(c);
  }
  for (const ChatSummary& c : forwardTargets(std::move(chats))) {
    const QString named = c.name.value_or(QString()).trimmed();
    // The name falls back from the contact's name to the phone number and then to the given text
    // for unknown chats. Names made only of spaces count as missing.
    const QString name = !named.isEmpty() ? named : c.phone ? *c.phone : unknownName;
    if (!forwardMatches(c, name, query)) continue;
    // The number is a second line only if it is not already the name: a named contact shows name
    // and number, while an unnamed one shows the number once.
    const bool phoneLine = !c.group && !named.isEmpty() && c.phone;
    rows << QVariantMap{{"id", c.id},
                        {"name", name},
                        {"subtitle", phoneLine ? *c.phone : QString()},
                        {"bot", c.bot},
                        {"saved", false}};
  }
  return rows;
}

ForwardFlow& ChatPageController::forwardFlow() {
  // Made on first use and kept for the life of the page. The services are dereferenced here, so
  // callers check that they are attached before calling.
  if (!_forward) {
    ForwardEnv env;
    env.messages = &**_s->messages;
    env.media = &**_s->media;
    env.events = &_s->session->events();
    env.clock = _s->clock;
    env.tempFolder = _s->forwardFolder ? _s->forwardFolder() : QString();
    env.snack = [this](const QString& key) {
      if (key.isEmpty()) {
        emit snackCleared();
      } else {
        emit snack(key);
      }
    };
    // The trust questions of a forward are this page's own (same dialog, same navigation).
    _forward = new ForwardFlow(env, &trustGate().dialogs(), _s->scope, this);
    connect(
        _forward, &ForwardFlow::finished, this, [this](const ForwardResult& r, const QStringList&) {
          // Copies into this very chat show at once.
          for (const ChatMessage& c : r.sent.value(_chatId)) upsert(c);
          if (!r.none && (!r.sent.isEmpty() || !r.failed.isEmpty())) {
            // Offers a chat to open only if one chat received everything and it is not the one the
            // messages came from. Forwarding from A to B offers B; forwarding to B and C offers
            // none, as does forwarding from A back to A.
            const QString open = r.failed.isEmpty() && r.sent.size() == 1 &&
                                         r.sent.begin().key() != _forwardFirstChat
                                     ? r.sent.begin().key()
                                     : QString();
            if (r.failed.isEmpty()) {
              emit forwardFinished("forwardDone", static_cast<int>(r.sent.size()), open);
            } else {
              emit forwardFinished("forwardFailed", static_cast<int>(r.failed.size()), QString());
            }
          }
          _s->chats->refresh();
        });
  }
  return *_forward;
}

void ChatPageController::forward(const QStringList& messageIds, const QStringList& targets) {
  // The order of the tests matters: forwardFlow() needs the services, so _s is tested first. A
  // forward already running is not disturbed; the new request is dropped.
  if (!_s || targets.isEmpty() || forwardFlow().running()) return;
  std::vector<ChatMessage> chosen;
  for (const QString& id : messageIds) {
    if (auto it = messages().constFind(id); it != messages().constEnd()) chosen.push_back(*it);
  }
  // The ids come in the order they were given, so the messages are sorted to send the copies in
  // the order of the conversation.
  chosen = oldestFirst(std::move(chosen));
  if (chosen.empty()) return;
  for (ChatMessage& m : chosen) {
    if (m.chatId.isEmpty()) m.chatId = _chatId;
  }
  // Set before the flow starts, because the finished handler compares the receiving chat with it.
  _forwardFirstChat = chosen.front().chatId;
  forwardFlow().start(std::move(chosen), targets);
}

}  // namespace orlind::app
