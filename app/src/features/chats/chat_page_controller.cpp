#include "features/chats/chat_page_controller.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QQmlContext>
#include <QSet>
#include <QUrl>
#include <algorithm>

#include "core/preferences_provider.h"
#include "core/router.h"
#include "core/settings.h"
#include "core/shared_preferences.h"
#include "core/state/scope_of.h"
#include "data/account_state.h"
#include "data/safety/safety_providers.h"
#include "data/media/attachment_source.h"
#include "data/media/file_opener.h"
#include "design/link_text.h"
#include "design/vanish.h"
#include "features/chats/attach_menu.h"
#include "features/chats/attachment_views.h"
#include "features/chats/chat_menu.h"
#include "features/chats/chat_selection.h"
#include "features/chats/close_people.h"
#include "features/chats/forwarding.h"
#include "features/chats/media_viewers.h"
#include "features/chats/message_menu.h"
#include "features/chats/new_bot_sheet.h"
#include "features/chats/peer_trust_gate.h"
#include "features/profile/peer_photo.h"
#include "features/profile/profile_photo_values.h"
#include "features/safety/peer_trust.h"
#include "features/chats/photo_viewer.h"
#include "features/chats/saved_messages.h"
#include "features/chats/view_once.h"
#include "features/chats/voice_record.h"
#include "features/chats/voice_text_pairs.h"
#include "features/groups/channel_posts.h"
#include "features/groups/group_pages.h"
#include "features/groups/group_screens.h"
#include "features/groups/groups_v2_providers.h"
#include "features/groups/thread_feeds.h"
#include "features/profile/profile_photo_view.h"

namespace orlind::app {

namespace {
// A yes/no answer that reaches the page only while it is still there.
template <class F>
std::function<void(bool)> whileShown(QObject* page, F f) {
  return [p = QPointer<QObject>(page), f = std::move(f)](bool ok) mutable {
    if (p) f(ok);
  };
}
}  // namespace

namespace {
using Kind = MessagingEvent::Kind;

// Meeting data travels as files the conversation never shows.
bool isMeetingServiceMessage(const ChatMessage& m) {
  if (!m.attachment || m.attachment->kind != AttachmentKind::File) return false;
  if (m.attachment->mimeType == QLatin1String("application/vnd.orlind.meeting+json")) return true;
  const QString name = m.attachment->fileName.value_or(QString());
  return name.startsWith("orlind-meeting-") && name.endsWith(".json");
}

QVariantMap previewOf(const ChatMessage& m) {
  return {{"id", m.id},
          {"outgoing", m.outgoing},
          {"text", QString(m.text).replace('\n', ' ')},
          {"kind", m.attachment && !m.deleted ? static_cast<int>(m.attachment->kind) : -1}};
}
}  // namespace

ChatPageController::ChatPageController(QObject* parent) : QObject(parent) {
  _list = std::make_unique<MessageListModel>([this](const QString& id) -> const ChatMessage* {
    auto it = _messages.constFind(id);
    return it == _messages.constEnd() ? nullptr : &*it;
  });
  _list->setDisplay([this](const ChatMessage& m, ChatMessage& merged) {
    const auto shown = voiceTextShown(m, _messages, merged);
    if (!_postForm || shown == MessageListModel::Shown::Hidden) return shown;
    merged = asChannelPost(shown == MessageListModel::Shown::Merged ? merged : m, _postForm->title,
                           _postForm->signPosts);
    return MessageListModel::Shown::Merged;
  });
  _highlightTimer.setSingleShot(true);
  _highlightTimer.setInterval(1800);
  _searchDebounce.setSingleShot(true);
  _searchDebounce.setInterval(kSearchDebounceMs);
  connect(&_searchDebounce, &QTimer::timeout, this, &ChatPageController::runSearch);
  connect(&_highlightTimer, &QTimer::timeout, this, [this] {
    _highlightId.clear();
    _list->setHighlight({});
    changed();
  });
}

ChatPageController::ChatPageController(ChatServices& services, const QString& chatId,
                                       const QVariantMap& args, QObject* parent)
    : ChatPageController(parent) {
  _chatId = chatId;
  _args = args;
  attach(services);
}

ChatPageController::~ChatPageController() {
  // A typing notice still on is withdrawn when the page goes; failures do not matter.
  if (_s && _typingSent) repo().setTyping(_chatId, false);
}

void ChatPageController::componentComplete() {
  if (auto* s = ChatServices::of(this)) attach(*s);
  if (auto* safety = holderOf(this, safetyRepositoryProvider)) watchBlocked(*safety);
}

void ChatPageController::watchBlocked(SafetyRepositoryHolder& safety) {
  _safetyHolder = &safety;
  followBlocked();
}

void ChatPageController::followBlocked() {
  // The page may learn its chat after it was made.
  if (!_safetyHolder || _peerBlocked || _chatId.isEmpty() || isGroupChatId(_chatId)) return;
  _peerBlocked = std::make_unique<IsBlockedWatch>(*_safetyHolder, _chatId);
  connect(_peerBlocked.get(), &IsBlockedWatch::valueChanged, this,
          &ChatPageController::titleChanged);
  emit titleChanged();
}

bool ChatPageController::peerBlocked() const {
  return _peerBlocked && _peerBlocked->value() && !saved() && !bot();
}

void ChatPageController::setReaderOnly(bool on) {
  if (on == _readerOnly) return;
  _readerOnly = on;
  emit titleChanged();
}

void ChatPageController::setChatId(const QString& id) {
  if (id == _chatId || _started) return;
  _chatId = id;
  followBlocked();
  emit chatIdChanged();
}

void ChatPageController::setArgs(const QVariantMap& args) {
  _args = args;
  if (_chatId.isEmpty()) _chatId = args.value("chatId").toString();
  followBlocked();
  emit chatIdChanged();
  emit titleChanged();
  if (_s && !_started) start();
}

void ChatPageController::attach(ChatServices& services) {
  _s = &services;
  if (!_chatId.isEmpty()) start();
}

void ChatPageController::start() {
  if (_started || _chatId.isEmpty() || !_s) return;
  _started = true;
  _events = connect(&repo(), &MessagingRepository::event, this,
                    [this](const MessagingEvent& e) { onEvent(e); });
  _repoChange = connect(&_s->repos, &MessagingRepositoryHolder::repositoryChanged, this, [this] {
    disconnect(_events);
    _events = connect(&repo(), &MessagingRepository::event, this,
                      [this](const MessagingEvent& e) { onEvent(e); });
    loadFirst();
  });
  connect(&_s->chats, &ChatListNotifier::changed, this, &ChatPageController::titleChanged);
  if (const ChatSummary* s = summary()) _peerTyping = s->typing;
  // The saved draft comes back without counting as typing.
  _composer = _s->drafts.draftOf(_chatId);
  emit composerChanged();
  loadGroup();
  // Opening a one-to-one chat counts towards the close people; without a
  // preference store (not started) it is not counted.
  if (!isGroupChatId(_chatId) && !saved() && _s->scope) {
    if (auto prefs = preferencesIfSet(*_s->scope)) countChatOpen(*prefs, _chatId);
  }
  loadFirst();
  // The peer's main photo is fetched ahead, for the profile page and calls.
  if (!saved()) prefetchProfilePhoto(this, _chatId);
  // A voice request of the call screen for this chat starts a recording once the page is up.
  if (voice()) _voice->takeVoiceRequest();
}

void ChatPageController::loadGroup() {
  if (!isGroupChatId(_chatId)) return;
  repo().groupInfo(_chatId, guarded<GroupInfo>(this, [this, chat = _chatId](MessagingResult<GroupInfo> r) {
                     if (chat != _chatId) return;
                     // A failed load keeps what was known: until then, nobody may pin.
                     if (r) _group = *r;
                     emit titleChanged();
                   }));
}

bool ChatPageController::isGroup() const { return isGroupChatId(_chatId); }

bool ChatPageController::bot() const {
  const ChatSummary* s = summary();
  return s && s->bot;
}

bool ChatPageController::botOnline() const {
  const ChatSummary* s = summary();
  return s && s->bot && _s->clock && orlind::app::botOnline(s->botOnlineAt, _s->clock->now());
}

QString ChatPageController::photo() const {
  const ChatSummary* s = summary();
  return s ? jpegDataUrl(s->avatar) : QString();
}

bool ChatPageController::canCall() const { return !isGroup() && !saved() && !bot() && !_chatId.isEmpty(); }

bool ChatPageController::canRename() const { return !isGroup() && !saved() && !_chatId.isEmpty(); }

QString ChatPageController::renameCurrent() const {
  const ChatSummary* s = summary();
  if (s && s->customName && !s->customName->isEmpty()) return *s->customName;
  return titleName();
}

bool ChatPageController::hasCustomName() const {
  const ChatSummary* s = summary();
  return s && s->customName && !s->customName->isEmpty();
}

void ChatPageController::rename(const QString& name) {
  if (!_s || !canRename()) return;
  const QString clean = name.trimmed();
  repo().setPeerName(_chatId, clean.isEmpty() ? std::nullopt : std::optional<QString>(clean),
                     guardedDone(this, [this](Done r) {
                       if (!r) emit snack("errServer");
                       _s->chats.refresh();
                     }));
}

void ChatPageController::call(bool) {
  if (canCall()) emit snack("screenUnavailable");
}

void ChatPageController::confirmCall(bool video) {
  if (!canCall()) return;
  trustGate().okToSend(whileShown(this, [this, video](bool ok) {
                         if (ok) emit callConfirmed(video);
                       }),
                       true);
}

QStringList ChatPageController::waitingIds() const {
  QStringList ids;
  for (const ChatMessage& m : ordered()) {
    if (m.outgoing && m.status == MessageStatus::Sending) ids << m.id;
  }
  return ids;
}

int ChatPageController::timer() const {
  const ChatSummary* s = summary();
  return s ? std::max(0, s->timerS) : 0;
}

bool ChatPageController::canChangeTimer() const {
  if (isGroupChatId(_chatId)) return _group && canEditGroup(*_group);
  return !_chatId.isEmpty();
}

void ChatPageController::changeTimer(int seconds) {
  if (!_s || !canChangeTimer() || seconds < 0 || seconds == timer()) return;
  repo().setChatTimer(_chatId, seconds, guardedDone(this, [this](Done r) {
                        if (!r) emit snack("errServer");
                        _s->chats.refresh();
                      }));
}

void ChatPageController::openGroupInfo() {
  if (!_s || !isGroup()) return;
  _s->router.go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(_chatId)) + "/info");
}

bool ChatPageController::groupLeft() const { return _group && _group->left; }

bool ChatPageController::groupForked() const { return _group && _group->forked; }

int ChatPageController::memberCount() const {
  if (_group) return _group->memberCount;
  const ChatSummary* s = summary();
  return s ? s->memberCount : 0;
}

const ChatSummary* ChatPageController::summary() const {
  return _s ? _s->chats.find(_chatId) : nullptr;
}

bool ChatPageController::saved() const {
  if (!_s) return false;
  const QString me = _s->account.userId();
  return isSavedChatId(_chatId, me.isEmpty() ? std::nullopt : std::optional<QString>(me));
}

QString ChatPageController::titleName() const {
  const ChatSummary* s = summary();
  // A group the list has no name for yet is named by its info.
  if (_group && !_group->name.isEmpty() && (!s || !s->name || s->name->isEmpty())) return _group->name;
  if (s) return s->name.value_or(QString());
  return _args.value("name").toString();
}

QString ChatPageController::titlePhone() const {
  if (const ChatSummary* s = summary(); s && s->phone) return *s->phone;
  return _args.value("phone").toString();
}

std::vector<ChatMessage> ChatPageController::ordered() const {
  std::vector<ChatMessage> out;
  for (const QString& id : _list->ids()) {
    if (auto it = _messages.constFind(id); it != _messages.constEnd()) out.push_back(*it);
  }
  return out;
}

// ---- bookkeeping ------------------------------------------------------------

void ChatPageController::upsert(const ChatMessage& m) {
  if (isMeetingServiceMessage(m)) return;
  const bool known = _list->contains(m.id);
  _messages.insert(m.id, m);
  if (!known) {
    _list->insertByTime(m);
    refreshVoiceText(m);
    return;
  }
  _list->update(m.id);
  refreshVoiceText(m);
  if ((_replyTo && _replyTo->id == m.id) || (_editing && _editing->id == m.id)) {
    if (_replyTo && _replyTo->id == m.id) _replyTo = m;
    if (_editing && _editing->id == m.id) _editing = m;
    emit composerChanged();
  }
}

void ChatPageController::vanish(const QString& id) {
  if (_fading.contains(id)) return;  // already on its way out
  const auto it = _messages.constFind(id);
  // Only a disappearing or view-once message crumbles or fades; any other goes at once.
  if (it == _messages.constEnd() || !(it->expiresInS >= 1 || it->viewOnce)) {
    remove(id);
    return;
  }
  _vanishing = id;
  _dustStarted = false;
  emit vanishAsked(id);
  _vanishing.clear();
  if (_dustStarted) {
    remove(id);  // the dust plays where the bubble stood
    return;
  }
  _fading << id;
  emit vanishChanged();
  QTimer::singleShot(kVanishFallbackDurationMs, this, [this, id] {
    if (_fading.removeAll(id) == 0) return;
    emit vanishChanged();
    remove(id);
  });
}

void ChatPageController::vanishStarted(const QString& messageId) {
  if (!_vanishing.isEmpty() && messageId == _vanishing) _dustStarted = true;
}

void ChatPageController::remove(const QString& id) {
  // A voice note's text twin (or a text's notes) is shown on its own again.
  const auto gone = _messages.constFind(id);
  const QStringList partners = gone == _messages.constEnd() ? QStringList() : voiceTextPartners(*gone, _messages);
  _messages.remove(id);
  _list->remove(id);
  for (const QString& p : partners) _list->refresh(p);
  if (_selected.removeAll(id) > 0) emit selectionChanged();
}

// ---- loading ------------------------------------------------------------------

void ChatPageController::loadFirst() {
  _loadingFirst = true;
  _loadFailed = false;
  changed();
  const int unread = summary() ? summary()->unread : 0;
  const quint64 token = ++_firstLoad;
  repo().listMessages(
      _chatId, kPageSize, std::nullopt,
      guarded<std::vector<ChatMessage>>(this, [this, unread, token](MessagingResult<std::vector<ChatMessage>> r) {
        if (token != _firstLoad) return;  // a newer first load runs
        if (!r) {
          _loadingFirst = false;
          _loadFailed = true;
          changed();
          return;
        }
        const size_t fetched = r->size();
        std::vector<ChatMessage> page;  // newest first
        for (ChatMessage& m : *r) {
          if (!isMeetingServiceMessage(m)) page.push_back(std::move(m));
        }
        _messages.clear();
        for (const ChatMessage& m : page) _messages.insert(m.id, m);
        std::vector<ChatMessage> oldestFirst(page.rbegin(), page.rend());
        _list->replaceAll(oldestFirst);
        if (unread > 0) {
          std::vector<const ChatMessage*> incoming;
          for (const ChatMessage& m : page) {
            if (!m.outgoing) incoming.push_back(&m);
          }
          if (!incoming.empty()) {
            const int idx = std::clamp(unread - 1, 0, static_cast<int>(incoming.size()) - 1);
            _unreadAnchorId = incoming[static_cast<size_t>(idx)]->id;
            _unreadAtOpen = unread;
            _list->setUnreadAnchor(_unreadAnchorId);
          }
        }
        _hasOlder = fetched >= static_cast<size_t>(kPageSize);
        _loadingFirst = false;
        changed();
        markRead();
        // Messages left waiting for a peer whose code changed: ask what becomes of them.
        trustGate().askAboutWaiting(waitingIds());
        const QString msg = _args.value("msg").toString();
        if (!msg.isEmpty()) {
          QMetaObject::invokeMethod(this, [this, msg] { jumpTo(msg); }, Qt::QueuedConnection);
        } else if (!_unreadAnchorId.isEmpty() && unread >= 11) {
          emit scrollRequested(_list->rowOf(_unreadAnchorId), 0.8, 0);
        }
      }));
}

void ChatPageController::loadOlder() {
  if (_loadingFirst || _loadingOlder || !_hasOlder) return;
  QString cursor;
  for (const QString& id : _list->ids()) {
    if (auto it = _messages.constFind(id); it != _messages.constEnd()) {
      cursor = id;
      break;
    }
  }
  if (cursor.isEmpty()) return;
  _loadingOlder = true;
  changed();
  repo().listMessages(
      _chatId, kPageSize, cursor,
      guarded<std::vector<ChatMessage>>(this, [this](MessagingResult<std::vector<ChatMessage>> r) {
        if (r) {
          const size_t fetched = r->size();
          std::vector<ChatMessage> fresh;  // oldest first, not yet loaded
          for (auto it = r->rbegin(); it != r->rend(); ++it) {
            if (isMeetingServiceMessage(*it) || _messages.contains(it->id)) continue;
            fresh.push_back(*it);
          }
          for (const ChatMessage& m : fresh) _messages.insert(m.id, m);
          _list->insertFront(fresh);
          for (const ChatMessage& m : fresh) refreshVoiceText(m);
          _hasOlder = fetched >= static_cast<size_t>(kPageSize);
        }
        finishOlder();
      }));
}

void ChatPageController::finishOlder() {
  _loadingOlder = false;
  changed();
  std::vector<std::function<void()>> waiting;
  waiting.swap(_afterOlder);
  for (auto& f : waiting) f();
}

void ChatPageController::reconcile() {
  repo().listMessages(
      _chatId, kPageSize, std::nullopt,
      guarded<std::vector<ChatMessage>>(this, [this](MessagingResult<std::vector<ChatMessage>> r) {
        if (!r || r->empty()) return;
        const QDateTime oldest = r->back().sentAt, newest = r->front().sentAt;
        QSet<QString> present;
        for (const ChatMessage& m : *r) present.insert(m.id);
        const QHash<QString, ChatMessage> copy = _messages;
        for (const ChatMessage& m : copy) {
          if (m.sentAt < oldest || m.sentAt > newest || present.contains(m.id)) continue;
          if (m.outgoing && (m.status == MessageStatus::Sending || m.status == MessageStatus::Failed)) {
            continue;
          }
          remove(m.id);
        }
        for (const ChatMessage& m : *r) {
          if (_messages.contains(m.id)) upsert(m);
        }
      }));
}

void ChatPageController::jumpTo(const QString& messageId) { jumpStep(messageId, kJumpTries); }

void ChatPageController::jumpStep(const QString& id, int triesLeft) {
  if (_messages.contains(id)) {
    _highlightId = id;
    _list->setHighlight(id);
    _highlightTimer.start();
    changed();
    emit scrollRequested(_list->rowOf(id), 0.5, 300);
    return;
  }
  if (!_hasOlder || triesLeft <= 0 || _loadingFirst) {
    emit snack("replyNotFound");
    return;
  }
  QPointer<ChatPageController> self(this);
  if (_loadingOlder) {
    // A load already running is waited for, not counted as one of the tries.
    _afterOlder.push_back([self, id, triesLeft] {
      if (self) self->jumpStep(id, triesLeft);
    });
    return;
  }
  _afterOlder.push_back([self, id, triesLeft] {
    if (self) self->jumpStep(id, triesLeft - 1);
  });
  loadOlder();
}

void ChatPageController::onScrolled(qreal offset) {
  const bool bottom = offset < 80;
  if (bottom != _atBottom || (bottom && _newBelow > 0)) {
    _atBottom = bottom;
    if (bottom) _newBelow = 0;
    changed();
  }
}

void ChatPageController::scrolledToBottom() {
  emit scrollToNewestRequested();
  _newBelow = 0;
  changed();
}

// ---- read marks -----------------------------------------------------------------

void ChatPageController::markRead() {
  if (!_windowFocused) {
    _readOwed = true;
    return;
  }
  _readOwed = false;
  repo().markRead(_chatId, guardedDone(this, [this](Done r) {
                    if (r) _s->chats.refresh();
                  }));
}

void ChatPageController::setWindowFocused(bool focused) {
  if (focused == _windowFocused) return;
  _windowFocused = focused;
  emit windowFocusedChanged();
  if (focused && _readOwed && _started) markRead();
}

// ---- events ---------------------------------------------------------------------

void ChatPageController::onEvent(const MessagingEvent& e) {
  // An earlier "Send anyway" no longer holds once the code changed again.
  if (e.kind == Kind::PeerVerificationBroken && _trust && (e.peer == _chatId || e.chatOf() == _chatId)) {
    _trust->verificationBroke();
    QMetaObject::invokeMethod(
        this, [this] { trustGate().askAboutWaiting(waitingIds()); }, Qt::QueuedConnection);
  }
  if (e.chatOf() != _chatId) return;
  if (e.kind == Kind::GroupChanged) loadGroup();
  switch (e.kind) {
    case Kind::MessageAdded: {
      const ChatMessage& m = *e.message;
      if (m.topicId || m.threadRoot) return;
      upsert(m);
      if (!m.outgoing) {
        if (!_atBottom) ++_newBelow;
        _peerTyping = false;
        changed();
        markRead();
      }
      break;
    }
    case Kind::MessageStatusChanged:
      if (auto it = _messages.constFind(e.messageId); it != _messages.constEnd()) {
        upsert(it->withStatus(e.status));
      }
      break;
    case Kind::MessageUpdated:
      if (_messages.contains(e.message->id)) upsert(*e.message);
      break;
    case Kind::TransferProgress:
      if (auto it = _messages.constFind(e.messageId); it != _messages.constEnd()) {
        upsert(applyTransfer(*it, e));
      }
      break;
    case Kind::TypingChanged:
      _peerTyping = e.typing;
      _typingProgress = e.typing ? e.progress : 0;
      changed();
      break;
    case Kind::ChatChanged:
      reconcile();
      break;
    case Kind::MessageRemoved:
      if (_replyTo && _replyTo->id == e.messageId) _replyTo.reset();
      if (_editing && _editing->id == e.messageId) cancelSomething();
      for (const ChatMessage& m : QHash<QString, ChatMessage>(_messages)) {
        if (m.replyTo && m.replyTo->messageId == e.messageId && !m.quoteExpired) {
          ChatMessage c = m;
          c.quoteExpired = true;
          upsert(c);
        }
      }
      vanish(e.messageId);
      emit composerChanged();
      break;
    default:
      break;
  }
}

// ---- composer -------------------------------------------------------------------

QVariantMap ChatPageController::replyTo() const { return _replyTo ? previewOf(*_replyTo) : QVariantMap{}; }
QVariantMap ChatPageController::editing() const { return _editing ? previewOf(*_editing) : QVariantMap{}; }

void ChatPageController::setComposerText(const QString& text) {
  if (text == _composer) return;
  _composer = text;
  emit composerChanged();
  if (_editing || !_s) return;
  _s->drafts.set(_chatId, text);
  if (saved()) return;
  if (!text.trimmed().isEmpty()) {
    const QDateTime now = _s->clock->now();
    if (!_typingSent || _typingAt.msecsTo(now) > 3000) {
      _typingSent = true;
      _typingAt = now;
      repo().setTyping(_chatId, true);
    }
  } else if (_typingSent) {
    stopTyping();
  }
}

void ChatPageController::stopTyping() {
  if (!_typingSent) return;
  _typingSent = false;
  repo().setTyping(_chatId, false);
}

void ChatPageController::applyDefaultTimer(std::function<void()> then) {
  if (_timerApplied) return then();
  _timerApplied = true;
  const int seconds = _s->settings.value().defaultChatTimerS;
  const ChatSummary* s = summary();
  bool ordinary = false;
  for (const ChatMessage& m : _messages) ordinary = ordinary || !m.isSystem();
  if (seconds <= 0 || isGroupChatId(_chatId) || saved() || (s && s->bot) ||
      (s && s->timerS >= 1) || (s && s->lastAt) || ordinary) {
    return then();
  }
  // A brand-new one-to-one chat takes the default timer before its first message.
  repo().setChatTimer(_chatId, seconds, guardedDone(this, [then](Done) { then(); }));
}

void ChatPageController::send() {
  const QString text = _composer.trimmed();
  if (text.isEmpty() || !_s || sendingClosed()) return;
  if (_editing) {
    const ChatMessage target = *_editing;
    cancelSomething();
    if (text != target.text) {
      repo().editMessage(target.id, text, guardedDone(this, [this](Done r) {
                           if (!r) emit snack("errServer");
                         }));
    }
    return;
  }
  // Asked first while the peer's code is changed; a "no" keeps the text in the composer.
  trustGate().okToSend(whileShown(this, [this, text](bool ok) {
    if (ok && _composer.trimmed() == text) sendText(text);
  }));
}

void ChatPageController::sendText(const QString& text) {
  // The bar may have taken the composer's place while the trust question was open.
  if (sendingClosed()) return;
  const std::optional<ChatMessage> replyTarget = _replyTo;
  setComposerText(QString());
  stopTyping();
  _replyTo.reset();
  _unreadAnchorId.clear();
  _list->setUnreadAnchor({});
  emit composerChanged();
  const QStringList mentioned = takeMentions(text);
  applyDefaultTimer([this, text, replyTarget, mentioned] {
    auto restore = [this, text, replyTarget] {
      // Nothing is lost: the text and the reply come back.
      if (_composer.isEmpty()) setComposerText(text);
      _replyTo = replyTarget;
      emit composerChanged();
    };
    auto sent =
        guarded<ChatMessage>(this, [this, text, replyTarget](MessagingResult<ChatMessage> r) {
          if (!r) {
            // Nothing is lost: the text and the reply come back.
            if (_composer.isEmpty()) setComposerText(text);
            _replyTo = replyTarget;
            emit composerChanged();
            emit snack("errServer");
            return;
          }
          upsert(*r);
          if (!_atBottom) emit scrollToNewestRequested();
        });
    // Mentions travel only in a groups-v2 post, which carries no reply: a reply
    // goes out as it always does.
    GroupPageServices* groups =
        mentioned.isEmpty() || replyTarget ? nullptr : GroupPageServices::of(this);
    if (groups && groups->v2.info(_chatId)) {
      groups->groups.groupsV2.client().sendText(_chatId, text, mentioned, std::move(sent));
      return;
    }
    std::optional<QString> replyId;
    if (replyTarget) replyId = replyTarget->id;
    QPointer<ChatPageController> self(this);
    trustGate().refusable(
        [self, text, replyId](Reply<ChatMessage> done) {
          if (self) self->repo().sendText(self->_chatId, text, replyId, std::move(done));
        },
        [self, sent, restore](std::optional<MessagingResult<ChatMessage>> r) {
          if (!self) return;
          if (!r) return restore();  // declined after a refusal: nothing went out
          sent(std::move(*r));
        });
  });
}

void ChatPageController::addMention(const QString& name, const QString& userId) {
  if (name.isEmpty() || userId.isEmpty()) return;
  for (auto& m : _mentions) {
    if (m.first == name) {
      m.second = userId;
      return;
    }
  }
  _mentions.push_back({name, userId});
}

QStringList ChatPageController::takeMentions(const QString& text) {
  QStringList ids;
  for (const auto& [name, id] : _mentions)
    if (!ids.contains(id) && !mentionRanges(text, {name}).empty()) ids << id;
  _mentions.clear();
  return ids;
}

void ChatPageController::startReply(const QString& messageId) {
  auto it = _messages.constFind(messageId);
  if (it == _messages.constEnd()) return;
  if (_editing) cancelSomething();
  _replyTo = *it;
  emit composerChanged();
}

void ChatPageController::startEdit(const QString& messageId) {
  auto it = _messages.constFind(messageId);
  if (it == _messages.constEnd() || !it->outgoing || it->deleted) return;
  if (!_editing) _textBeforeEdit = _composer;
  _replyTo.reset();
  _editing = *it;
  _composer = it->text;
  emit composerChanged();
}

bool ChatPageController::editLastOwn() {
  if (!_composer.isEmpty() || _editing) return false;
  const auto ids = _list->ids();
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    const ChatMessage& m = _messages[*id];
    if (m.outgoing && !m.deleted && m.status != MessageStatus::Failed && !m.isSystem()) {
      startEdit(m.id);
      return true;
    }
  }
  return false;
}

bool ChatPageController::cancelSomething() {
  if (!_selected.isEmpty()) {
    clearSelection();
    return true;
  }
  if (_editing) {
    _editing.reset();
    _composer = _textBeforeEdit;
    emit composerChanged();
    return true;
  }
  if (_replyTo) {
    _replyTo.reset();
    emit composerChanged();
    return true;
  }
  if (_searching) {
    closeSearch();
    return true;
  }
  return false;
}

void ChatPageController::retry(const QString& messageId) {
  if (sendingClosed()) return;
  repo().retry(messageId, guardedDone(this, [this](Done r) {
                 if (!r) emit snack("errServer");
               }));
}

// ---- attachment transfers ------------------------------------------------------

void ChatPageController::download(const QString& messageId) {
  if (!_messages.contains(messageId)) return;
  repo().downloadAttachment(messageId, std::nullopt, guardedDone(this, [this](Done r) {
                              if (!r) emit snack("errServer");
                            }));
}

void ChatPageController::cancelTransfer(const QString& messageId) {
  if (!_messages.contains(messageId)) return;
  repo().cancelTransfer(messageId, guardedDone(this, [this](Done r) {
                          if (!r) emit snack("errServer");
                        }));
}

void ChatPageController::transferTapped(const QString& messageId) {
  auto it = _messages.constFind(messageId);
  if (it == _messages.constEnd()) return;
  switch (transferButtonState(*it)) {
    case TransferButtonState::Failed: retry(messageId); break;
    case TransferButtonState::Transferring: cancelTransfer(messageId); break;
    case TransferButtonState::Download: download(messageId); break;
    case TransferButtonState::Preparing:
    case TransferButtonState::Done: break;
  }
}

void ChatPageController::openMedia(const ChatMessage& m) {
  const Attachment& a = *m.attachment;
  const bool canSave = !blockSaving();
  if (a.kind == AttachmentKind::Image) {
    closePhotoViewer();
    _photoViewer = new PhotoViewerState(repo(), photoAlbumAround(ordered(), m), m, canSave,
                                        _s->downloadsFolder, this);
    connect(_photoViewer, &PhotoViewerState::closeRequested, this, &ChatPageController::closePhotoViewer);
    connect(_photoViewer, &PhotoViewerState::saveFinished, this, &ChatPageController::reportSave);
    emit photoViewerChanged();
    return;
  }
  if (a.kind == AttachmentKind::Video) {
    _openedVideo = SaveItem{AttachmentKind::Video, fileNameOf(a), *a.localPath};
    emit videoPlayerAsked(QUrl::fromLocalFile(*a.localPath), m.text, canSave);
    return;
  }
  if (a.kind == AttachmentKind::Voice) return;  // played by the voice view
  const OpenOutcome opened = openWithSystem(*a.localPath, fileNameOf(a));
  if (opened == OpenOutcome::refused) emit snack("fileOpenRefused");
  if (opened == OpenOutcome::failed) emit snack("fileCannotOpen");
}

QObject* ChatPageController::photoViewer() const { return _photoViewer; }

void ChatPageController::closePhotoViewer() {
  if (!_photoViewer) return;
  _photoViewer->disconnect(this);
  _photoViewer->deleteLater();
  _photoViewer = nullptr;
  emit photoViewerChanged();
}

bool ChatPageController::blockSaving() const {
  const ChatSummary* s = summary();
  if (!s) return false;
  return s->timerS >= 1 || s->blockScreenshots;
}

void ChatPageController::reportSave(const SaveRun& run) {
  const QString key = saveRunSnackKey(run);
  if (key == "savedToDownloads") {
    _lastSaved = run.lastSavedPath;
    emit savedToDownloads(run.lastSavedPath);
  } else if (!key.isEmpty()) {
    emit snack(key);
  }
}

void ChatPageController::saveMedia(const QString& messageId) {
  auto it = _messages.constFind(messageId);
  if (it == _messages.constEnd() || !it->attachment || it->viewOnce) return;
  const Attachment& a = *it->attachment;
  if (!a.localPath || a.localPath->isEmpty()) return;
  if (blockSaving()) {
    emit snack("secureSaveBlocked");
    return;
  }
  MediaSaver saver(_s->downloadsFolder);
  reportSave(saveItems(saver, {SaveItem{a.kind, fileNameOf(a), *a.localPath}}));
}

void ChatPageController::openLastSaved() {
  if (_lastSaved.isEmpty()) return;
  if (openWithSystem(_lastSaved, QFileInfo(_lastSaved).fileName()) == OpenOutcome::refused)
    emit snack("fileOpenRefused");
}

QString ChatPageController::formatDuration(qint64 ms) const { return orlind::app::formatDuration(ms); }

void ChatPageController::saveOpenedVideo() {
  if (!_openedVideo || blockSaving()) return;
  MediaSaver saver(_s->downloadsFolder);
  reportSave(saveItems(saver, {*_openedVideo}));
}

QObject* ChatPageController::viewOnce() {
  if (!_viewOnce && _s) _viewOnce = new ViewOnceSession(repo(), this, _s->clock);
  return _viewOnce;
}

QObject* ChatPageController::voice() {
  if (!_voice && _s) _voice = new VoiceComposer(*this, _s->voice);
  return _voice;
}

void ChatPageController::openViewOnce(const QString& messageId) {
  auto it = _messages.constFind(messageId);
  if (it == _messages.constEnd() || !it->viewOnce || !viewOnceFace(*it).tappable || !viewOnce()) return;
  _viewOnce->start(*it);
}

void ChatPageController::mediaTapped(const QString& messageId) {
  auto it = _messages.constFind(messageId);
  if (it == _messages.constEnd() || it->deleted || it->viewOnce) return;
  switch (mediaTap(*it)) {
    case MediaTap::Open: openMedia(*it); break;
    case MediaTap::Download: download(messageId); break;
    case MediaTap::Nothing: break;
  }
}

void ChatPageController::openChat(const QString& chatId) {
  if (!_s || chatId.isEmpty()) return;
  _s->router.go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chatId)));
}

void ChatPageController::back() {
  if (!_s) return;
  // Back to the list the chat is in.
  const ChatSummary* s = summary();
  _s->router.go(s && s->archived ? "/chats/archive" : "/chats");
}

// ---- message menu, reactions, pinned bar, selection -------------------------

bool ChatPageController::canPin() const {
  // In a group only once its info is here and lets the person change it.
  if (isGroupChatId(_chatId)) return _group && canEditGroup(*_group);
  return true;
}

QVariantMap ChatPageController::pinned() const {
  const ChatSummary* s = summary();
  if (!s || !s->pinnedMessage) return {};
  const ReplyPreview& p = *s->pinnedMessage;
  return {{"id", p.messageId},
          {"text", pinnedPreviewText(ReplyPreview{p.messageId, p.outgoing, p.text, std::nullopt}, {})},
          {"kind", p.kind ? static_cast<int>(*p.kind) : -1}};
}

QString ChatPageController::pinnedLine(const QString& kindWord) const {
  const ChatSummary* s = summary();
  return s && s->pinnedMessage ? pinnedPreviewText(*s->pinnedMessage, kindWord) : QString();
}

QVariantMap ChatPageController::menuFor(const QString& messageId, bool select) {
  const std::optional<ChatMessage> it = primary(messageId);
  if (!it || it->isSystem()) return {};
  if (!_selected.isEmpty()) {
    toggleSelected(messageId);
    return {};
  }
  MenuOptions o;
  o.canSave = !saved();
  o.canPin = canPin();
  if (const ChatSummary* s = summary(); s && s->pinnedMessage) o.pinnedId = s->pinnedMessage->messageId;
  o.allowSelect = select;
  QStringList actions;
  QVariantList items;
  for (MessageAction a : actionsFor(*it, o)) {
    actions << messageActionName(a);
    items << QVariantMap{{"name", messageActionName(a)},
                         {"icon", messageActionIcon(a)},
                         {"label", messageActionLabelKey(a)}};
  }
  if (isPost(*it)) {
    return {{"actions", actions},
            {"items", items},
            {"reactions", true},
            {"current", postReaction(it->id).value_or(QString())},
            {"palette", postPalette()}};
  }
  return {{"actions", actions},
          {"items", items},
          {"reactions", offersReactions(*it)},
          {"current", myReaction(*it).value_or(QString())}};
}

void ChatPageController::choose(const QString& messageId, const QString& action) {
  const std::optional<ChatMessage> it = primary(messageId);
  const std::optional<MessageAction> a = messageActionFromName(action);
  if (!it || !a) return;
  const ChatMessage m = *it;
  switch (*a) {
    case MessageAction::Reply: startReply(m.id); break;
    case MessageAction::Copy:
      if (auto* clip = QGuiApplication::clipboard()) clip->setText(m.text);
      emit snack("copied");
      break;
    case MessageAction::Edit: startEdit(m.id); break;
    case MessageAction::Pin: pin(m.id); break;
    case MessageAction::Unpin: pin({}); break;
    case MessageAction::Select: toggleSelected(m.id); break;
    case MessageAction::Delete: break;  // the page asks first, then calls deleteMessage
    case MessageAction::Retry: retry(m.id); break;
    case MessageAction::Forward: emit forwardAsked({m.id}); break;
    case MessageAction::Save: saveMessages({m}); break;
    case MessageAction::Resend:
      if (auto* v = qobject_cast<VoiceComposer*>(voice()); v && v->available()) {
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
  auto it = _messages.constFind(messageId);
  if (it == _messages.constEnd()) return;
  // The client itself takes a post's reaction back when it is the one held.
  if (isPost(*it)) return reactToPost(messageId, emoji);
  react(messageId, reactionPick(emoji, myReaction(*it)).value_or(QString()));
}

void ChatPageController::react(const QString& messageId, const QString& emoji) {
  if (!_s) return;
  if (auto it = _messages.constFind(messageId); it != _messages.constEnd() && isPost(*it)) {
    // The row asks for "" to take the held reaction back: the client does that
    // when given the held one again.
    const QString held = postReaction(messageId).value_or(QString());
    if (emoji.isEmpty() && held.isEmpty()) return;
    return reactToPost(messageId, emoji.isEmpty() ? held : emoji);
  }
  if (!emoji.isEmpty()) {
    _lastReactionId = messageId;
    _lastReactionEmoji = emoji;
    emit reactionChanged();
    emit reactionBurst(emoji);
  }
  // What is shown comes back with the repository's update; a failure shows nothing.
  repo().react(messageId, emoji.isEmpty() ? std::nullopt : std::optional<QString>(emoji),
               guardedDone(this, [this](Done r) {
                 if (!r) emit snack("errServer");
               }));
}

void ChatPageController::like(const QString& messageId) {
  auto it = _messages.constFind(messageId);
  if (it == _messages.constEnd() || it->isSystem()) return;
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
  if (!offersReactions(*it)) return;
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
  if (form == _postForm) return;
  _postForm = form;
  _list->redisplay();
}

bool ChatPageController::isPost(const ChatMessage& m) const {
  return _postForm && !m.isSystem() && !m.deleted;
}

QStringList ChatPageController::postPalette() const {
  GroupPageServices* groups = GroupPageServices::of(const_cast<ChatPageController*>(this));
  if (!groups) return channelPalette(GroupSwitches{});
  const std::optional<GroupV2Info>& v2 = groups->v2.info(_chatId);
  return channelPalette(v2 ? v2->switches : GroupSwitches{});
}

std::optional<QString> ChatPageController::postReaction(const QString& postId) const {
  ThreadServices* threads = ThreadServices::of(const_cast<ChatPageController*>(this));
  if (!threads) return std::nullopt;
  const auto& counters = threads->counters.value(_chatId, postId);
  return counters ? counters->mine : std::nullopt;
}

void ChatPageController::reactToPost(const QString& postId, const QString& emoji) {
  GroupPageServices* groups = GroupPageServices::of(this);
  if (!groups || emoji.isEmpty()) return;
  if (postReaction(postId) != emoji) emit reactionBurst(emoji);
  groups->groups.groupsV2.client().react(_chatId, postId, emoji, guardedDone(this, [this](Done r) {
                                           if (!r) emit snack("gv2ChangeFailed");
                                         }));
}

void ChatPageController::reactionTapped(const QString& messageId, const QString& emoji) {
  auto it = _messages.constFind(messageId);
  if (it == _messages.constEnd()) return;
  for (const Reaction& r : it->reactions) {
    if (r.emoji == emoji) return react(messageId, r.mine ? QString() : emoji);
  }
}

bool ChatPageController::deleteForEveryoneOffered(const QString& messageId) const {
  auto it = _messages.constFind(messageId);
  return it != _messages.constEnd() && it->outgoing && !it->deleted && !saved();
}

void ChatPageController::deleteMessage(const QString& messageId, bool forEveryone) {
  if (!_s || !_messages.contains(messageId)) return;
  // Offered only where it may be done; a call from elsewhere asks for less.
  if (forEveryone && !deleteForEveryoneOffered(messageId)) forEveryone = false;
  // A voice note shown through its voice-as-text twin takes the twin along, the same way.
  QStringList ids{messageId};
  if (const QString twin = voiceTextTwinOf(messageId, _messages); !twin.isEmpty()) ids << twin;
  for (const QString& id : ids) {
    repo().deleteMessage(id, forEveryone, guardedDone(this, [this](Done r) {
                           if (!r) emit snack("errServer");
                         }));
  }
  for (const QString& id : ids) {
    if (!forEveryone) remove(id);
    if ((_replyTo && _replyTo->id == id) || (_editing && _editing->id == id)) cancelSomething();
  }
}

void ChatPageController::pin(const QString& messageId) {
  if (!_s) return;
  repo().pinMessage(_chatId, messageId.isEmpty() ? std::nullopt : std::optional<QString>(messageId),
                    guardedDone(this, [this](Done r) {
                      if (!r) {
                        emit snack("errServer");
                        return;
                      }
                      _s->chats.refresh();
                    }));
}

void ChatPageController::toggleSelected(const QString& messageId) {
  auto it = _messages.constFind(messageId);
  if (it == _messages.constEnd() || it->isSystem()) return;
  if (_selected.removeAll(messageId) == 0) _selected << messageId;
  emit selectionChanged();
}

void ChatPageController::clearSelection() {
  if (_selected.isEmpty()) return;
  _selected.clear();
  emit selectionChanged();
}

std::vector<ChatMessage> ChatPageController::selectedMessages() const {
  std::vector<ChatMessage> out;
  for (const QString& id : _selected) {
    if (auto it = _messages.constFind(id); it != _messages.constEnd()) out.push_back(*it);
  }
  return oldestFirst(std::move(out));
}

QVariantMap ChatPageController::selectionActions() const {
  const std::vector<ChatMessage> sel = selectedMessages();
  const ChatMessage* single = sel.size() == 1 && _selected.size() == 1 ? &sel.front() : nullptr;
  const bool forward = canForwardAll(sel);
  return {{"copy", !joinSelectedTexts(sel).isEmpty()},
          {"more", _selected.size() == 1 || (!saved() && forward)},
          {"forward", forward},
          {"reply", single && !single->deleted && !single->viewOnce && !isFailedOwn(*single)},
          {"singleFailed", single && isFailedOwn(*single)}};
}

void ChatPageController::copySelected() {
  const QString text = joinSelectedTexts(selectedMessages());
  if (auto* clip = QGuiApplication::clipboard()) clip->setText(text);
  clearSelection();
  emit snack("copied");
}

bool ChatPageController::deleteSelectedForEveryoneOffered() const {
  return !saved() && canDeleteAllForEveryone(selectedMessages());
}

void ChatPageController::deleteSelected(bool forEveryone) {
  if (!_s) return;
  std::vector<ChatMessage> messages = selectedMessages();
  if (forEveryone && !deleteSelectedForEveryoneOffered()) forEveryone = false;
  clearSelection();
  if (messages.empty()) return;
  // A selected voice note shown through its voice-as-text twin takes the twin along, as the
  // message menu's delete does.
  QSet<QString> chosen;
  for (const ChatMessage& m : messages) chosen.insert(m.id);
  for (std::size_t i = 0, n = messages.size(); i < n; ++i) {
    const QString twin = voiceTextTwinOf(messages[i].id, _messages);
    if (twin.isEmpty() || chosen.contains(twin)) continue;
    chosen.insert(twin);
    messages.push_back(_messages.value(twin));
  }
  // Every item is tried; a failure is reported once, after the last reply.
  struct Tally {
    int left = 0;
    bool failed = false;
  };
  auto tally = std::make_shared<Tally>();
  tally->left = static_cast<int>(messages.size());
  for (const ChatMessage& m : messages) {
    repo().deleteMessage(m.id, forEveryone, guardedDone(this, [this, tally](Done r) {
                           if (!r) tally->failed = true;
                           if (--tally->left == 0 && tally->failed) emit snack("errServer");
                         }));
    if (!forEveryone) remove(m.id);
    if ((_replyTo && _replyTo->id == m.id) || (_editing && _editing->id == m.id)) cancelSomething();
  }
}

void ChatPageController::replySelected() {
  if (!selectionActions().value("reply").toBool()) return;
  const QString id = _selected.front();
  clearSelection();
  startReply(id);
}

void ChatPageController::retrySelected() {
  const std::vector<ChatMessage> sel = selectedMessages();
  clearSelection();
  if (sel.size() == 1) retry(sel.front().id);
}

void ChatPageController::forwardSelected() {
  QStringList ids;
  for (const ChatMessage& m : selectedMessages()) ids << m.id;
  clearSelection();
  if (!ids.isEmpty()) emit forwardAsked(ids);
}

void ChatPageController::saveSelected() {
  std::vector<ChatMessage> messages = selectedMessages();
  clearSelection();
  saveMessages(std::move(messages));
}

void ChatPageController::saveMessages(std::vector<ChatMessage> messages) {
  const QString me = _s ? _s->account.userId() : QString();
  if (me.isEmpty() || messages.empty()) return;
  for (ChatMessage& m : messages) {
    if (m.chatId.isEmpty()) m.chatId = _chatId;
  }
  ForwardEnv env = forwardFlow().env();
  env.context = this;
  app::saveToSaved(env, std::move(messages), me, [this](SavedResult saved, const ForwardResult& r) {
    // A file that could not be downloaded has said so already.
    if (!r.none) {
      for (const ChatMessage& c : r.sent.value(_chatId)) upsert(c);
      // "forwardFailed" counts one chat, the saved one; "savedToSaved" counts nothing.
      emit forwardFinished(saved.textKey, saved.textKey == QLatin1String("forwardFailed") ? 1 : 0,
                           saved.openChatId);
    }
    _s->chats.refresh();
  });
}

QString ChatPageController::takeSingleSelected() {
  if (_selected.size() != 1) return {};
  const QString id = _selected.front();
  clearSelection();
  return id;
}

// ---- header, chat menu, in-chat search ----------------------------------------

bool ChatPageController::muted() const {
  const ChatSummary* s = summary();
  return s && s->muted;
}

void ChatPageController::openSearch() {
  if (_searching) return;
  _searching = true;
  emit searchChanged();
}

void ChatPageController::setSearchText(const QString& text) {
  if (text == _searchText) return;
  _searchText = text;
  _searchDebounce.start();
  emit searchChanged();
}

void ChatPageController::runSearch() {
  if (!_s) return;
  const QString text = _searchText;
  auto take = [this, text](std::vector<ChatMessage> hits) {
    if (!_searching || text != _searchText) return;  // typed on, or closed meanwhile
    _hits = std::move(hits);
    _hitIndex = _hits.empty() ? -1 : 0;
    emit searchChanged();
    if (!_hits.empty()) jumpTo(_hits.front().id);
  };
  if (text.trimmed().isEmpty()) return take({});
  repo().searchMessages(text, _chatId,
                        guarded<std::vector<ChatMessage>>(this, [take](MessagingResult<std::vector<ChatMessage>> r) {
                          // A failed search is no answer: the hits and the count stay as they were.
                          if (r) take(std::move(*r));
                        }));
}

void ChatPageController::stepSearch(int step) {
  if (_hits.empty()) return;
  const int next = std::clamp(_hitIndex + step, 0, hitCount() - 1);
  if (next == _hitIndex) return;
  _hitIndex = next;
  emit searchChanged();
  jumpTo(_hits[static_cast<size_t>(next)].id);
}

void ChatPageController::closeSearch() {
  _searchDebounce.stop();
  _searchText.clear();
  _searching = false;
  _hits.clear();
  _hitIndex = -1;
  emit searchChanged();
}

void ChatPageController::toggleMute() {
  if (!_s) return;
  repo().setChatFlags(_chatId, std::nullopt, !muted(), std::nullopt, guardedDone(this, [this](Done r) {
                        if (!r) {
                          emit snack("errServer");
                          return;
                        }
                        _s->chats.refresh();
                      }));
}

QVariantList ChatPageController::chatMenu() const {
  QVariantList out;
  if (!_s || _chatId.isEmpty()) return out;
  const ChatSummary* s = summary();
  // The contact's own photo is the avatar the summary carries while no own picture is set.
  const bool ownPicture = s && s->customAvatar;
  const bool peerPhoto = s && !s->customAvatar && s->avatar && !s->avatar->isEmpty();
  for (const ChatMenuEntry& e : chatMenuEntries({.saved = saved(),
                                                 .group = isGroup(),
                                                 .bot = bot(),
                                                 .blocked = peerBlocked(),
                                                 .muted = muted(),
                                                 .canChangeTimer = canChangeTimer(),
                                                 .ownPicture = ownPicture,
                                                 .peerPhoto = peerPhoto})) {
    out << QVariantMap{{"key", e.key}, {"text", e.textKey}, {"enabled", e.enabled},
                       {"action", static_cast<int>(e.action)}};
  }
  return out;
}

QString ChatPageController::chatMenuChosen(const QString& key) {
  for (const QVariant& v : chatMenu()) {
    const QVariantMap e = v.toMap();
    if (e.value("key").toString() != key) continue;
    if (!e.value("enabled").toBool()) return {};
    switch (static_cast<ChatMenuAction>(e.value("action").toInt())) {
      case ChatMenuAction::toggleMute:
        toggleMute();
        return {};
      case ChatMenuAction::changeTimer:
        return QStringLiteral("timer");
      case ChatMenuAction::deleteChat:
        return QStringLiteral("delete");
      case ChatMenuAction::setPhoto:
      case ChatMenuAction::removePhoto:
        peerPhoto(static_cast<ChatMenuAction>(e.value("action").toInt()) ==
                  ChatMenuAction::setPhoto);
        return {};
      case ChatMenuAction::block:
        return QStringLiteral("block");
      case ChatMenuAction::unblock:
        return QStringLiteral("unblock");
      case ChatMenuAction::report:
        return QStringLiteral("report");
      case ChatMenuAction::unavailable:
        emit snack(QStringLiteral("screenUnavailable"));
        return {};
    }
  }
  return {};
}

void ChatPageController::peerPhoto(bool set) {
  PeerPhotos* photos = PeerPhotos::of(this);
  if (!photos) {
    emit snack(QStringLiteral("screenUnavailable"));
    return;
  }
  auto told = [this](const PeerPhotoOutcome& o) {
    if (!o.snack.isEmpty()) emit snack(o.snack);
  };
  if (set) {
    photos->pickFor(this, _chatId, told);
  } else {
    photos->removeFor(this, _chatId, told);
  }
}

bool ChatPageController::canStartGroupCall() const { return _s && isGroup() && !groupLeft(); }

void ChatPageController::startGroupCall(bool) {
  if (canStartGroupCall()) emit snack(QStringLiteral("screenUnavailable"));
}

void ChatPageController::openQuickTheme() {
  if (_s && !_chatId.isEmpty()) emit snack(QStringLiteral("screenUnavailable"));
}

void ChatPageController::deleteChat() {
  if (!_s) return;
  repo().deleteChat(_chatId, guardedDone(this, [this](Done r) {
                      if (!r) {
                        emit snack("errServer");
                        return;
                      }
                      _composer.clear();
                      _s->drafts.set(_chatId, QString());
                      _s->chats.refresh();
                      _s->router.go("/chats");
                    }));
}

bool ChatPageController::opensProfile() const { return _s && !isGroupChatId(_chatId) && !saved(); }

void ChatPageController::openProfile() {
  if (!opensProfile()) return;
  _s->router.go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(_chatId)) + "/profile");
}

// ---- forwarding ----------------------------------------------------------------

QVariantList ChatPageController::forwardRows(const QString& query, const QString& savedName,
                                             const QString& unknownName) const {
  QVariantList rows;
  if (!_s) return rows;
  const QString me = _s->account.userId();
  const QString q = query.trimmed().toLower();
  if (!me.isEmpty() && (q.isEmpty() || savedName.toLower().contains(q))) {
    rows << QVariantMap{{"id", me}, {"name", savedName}, {"subtitle", QString()}, {"bot", false}, {"saved", true}};
  }
  std::vector<ChatSummary> chats;
  const auto& listed = _s->chats.state().value;
  for (const ChatSummary& c : listed ? *listed : std::vector<ChatSummary>{}) {
    if (!me.isEmpty() && c.id == me) continue;
    chats.push_back(c);
  }
  for (const ChatSummary& c : forwardTargets(std::move(chats))) {
    const QString named = c.name.value_or(QString()).trimmed();
    const QString name = !named.isEmpty() ? named : c.phone ? *c.phone : unknownName;
    if (!forwardMatches(c, name, query)) continue;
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
  if (!_forward) {
    ForwardEnv env;
    env.repo = &repo();
    env.clock = _s->clock;
    env.tempFolder = _s->forwardFolder;
    env.snack = [this](const QString& key) {
      if (key.isEmpty()) {
        emit snackCleared();
      } else {
        emit snack(key);
      }
    };
    // The trust questions of a forward are this page's own (same dialog, same navigation).
    _forward = new ForwardFlow(env, &trustGate().dialogs(), _s->scope, this);
    connect(_forward, &ForwardFlow::finished, this, [this](const ForwardResult& r, const QStringList&) {
      // Copies into this very chat show at once.
      for (const ChatMessage& c : r.sent.value(_chatId)) upsert(c);
      if (!r.none && (!r.sent.isEmpty() || !r.failed.isEmpty())) {
        const QString open = r.failed.isEmpty() && r.sent.size() == 1 && r.sent.begin().key() != _forwardFirstChat
                                 ? r.sent.begin().key()
                                 : QString();
        if (r.failed.isEmpty()) {
          emit forwardFinished("forwardDone", static_cast<int>(r.sent.size()), open);
        } else {
          emit forwardFinished("forwardFailed", static_cast<int>(r.failed.size()), QString());
        }
      }
      _s->chats.refresh();
    });
  }
  return *_forward;
}

void ChatPageController::forward(const QStringList& messageIds, const QStringList& targets) {
  if (!_s || targets.isEmpty() || forwardFlow().running()) return;
  std::vector<ChatMessage> messages;
  for (const QString& id : messageIds) {
    if (auto it = _messages.constFind(id); it != _messages.constEnd()) messages.push_back(*it);
  }
  messages = oldestFirst(std::move(messages));
  if (messages.empty()) return;
  for (ChatMessage& m : messages) {
    if (m.chatId.isEmpty()) m.chatId = _chatId;
  }
  _forwardFirstChat = messages.front().chatId;
  forwardFlow().start(std::move(messages), targets);
}

// ---- attachments -----------------------------------------------------------------

QStringList ChatPageController::attachChoices(bool simple) const {
  if (!simple) return desktopAttachChoices();
  // The platform's clipboard can always bring media; the saved chat offers
  // no contacts, polls or checklists.
  return attachSheetChoices({.canLocate = attachCanLocate(),
                             .clipboardMayHoldMedia = true,
                             .extrasAllowed = !saved(),
                             .hasCamera = attachHasCamera(),
                             .simple = true});
}

void ChatPageController::attachChosen(const QString& choice) {
  if (sendingClosed()) return;
  const QString action = attachChoiceAction(choice);
  if (action == u"paste") pasteMedia();
  else if (action == u"pick") emit attachPickerAsked(choice);
  else if (action == u"unavailable") emit snack(QStringLiteral("screenUnavailable"));
}

bool ChatPageController::pasteMedia() {
  if (!_s || sendingClosed()) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  QVariantList items;
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls()) {
      if (!url.isLocalFile()) continue;
      const QFileInfo info(url.toLocalFile());
      if (!info.isFile()) continue;
      static const QMimeDatabase mimes;
      const bool image = mimes.mimeTypeForFile(info).name().startsWith("image/");
      items << QVariantMap{{"url", QUrl::fromLocalFile(info.absoluteFilePath()).toString()},
                           {"name", info.fileName()},
                           {"image", image}};
    }
  }
  if (items.isEmpty() && data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return false;
    // The app's own temporary folder: a shared one would let other users read the picture.
    const QString path = QDir(privateTempFolder())
                             .filePath(QStringLiteral("pasted-%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    if (!image.save(path, "PNG")) {
      emit snack("attachFailed");
      return false;
    }
    items << QVariantMap{{"url", QUrl::fromLocalFile(path).toString()},
                         {"name", QFileInfo(path).fileName()},
                         {"image", true}};
  }
  if (items.isEmpty()) return false;
  emit pasteConfirmAsked(items);
  return true;
}

void ChatPageController::attachUrls(const QList<QUrl>& urls) {
  if (!_s || urls.isEmpty() || sendingClosed()) return;
  struct Item {
    QString path;
    QString name;
    QString mime;
  };
  std::vector<Item> items;
  bool unreadable = false;
  bool tooLarge = false;
  static const QMimeDatabase mimes;
  for (const QUrl& url : urls) {
    // Only files of this computer: no remote or other schemes.
    if (!url.isLocalFile()) {
      unreadable = true;
      continue;
    }
    const QFileInfo info(url.toLocalFile());
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
      unreadable = true;
      continue;
    }
    if (info.size() > kMaxFileBytes) {
      tooLarge = true;
      continue;
    }
    items.push_back({info.absoluteFilePath(), info.fileName(), mimes.mimeTypeForFile(info).name()});
  }
  if (tooLarge) emit snack("mediaTooLarge");
  else if (unreadable) emit snack("attachFailed");
  if (items.empty()) return;
  trustGate().okToSend(whileShown(this, [this, items](bool ok) {
    if (!ok) return;
    std::vector<QStringList> files;
    for (const auto& it : items) files.push_back({it.path, it.name, it.mime});
    sendPicked(std::move(files));
  }));
}

void ChatPageController::sendPicked(std::vector<QStringList> files) {
  if (sendingClosed()) return;
  const QString caption = _composer.trimmed();
  const std::optional<QString> replyTo = _replyTo ? std::optional<QString>(_replyTo->id) : std::nullopt;
  if (!caption.isEmpty()) setComposerText(QString());
  _replyTo.reset();
  _unreadAnchorId.clear();
  emit composerChanged();

  applyDefaultTimer([this, files, caption, replyTo] { sendFiles(files, 0, caption, replyTo); });
}

void ChatPageController::sendFiles(std::vector<QStringList> files, size_t index, QString caption,
                                   std::optional<QString> replyTo) {
  if (index >= files.size()) return;
  const QStringList f = files[index];
  const bool first = index == 0;
  const std::optional<QString> text = first && !caption.isEmpty() ? std::optional<QString>(caption) : std::nullopt;
  const std::optional<QString> reply = first ? replyTo : std::nullopt;
  MediaSenderHolder* senders = _s->mediaSenders ? _s->mediaSenders() : nullptr;
  if (!senders) {
    repo().sendFile(_chatId, f[0], f[1], f[2], text, reply,
                    guarded<ChatMessage>(this, [this, files = std::move(files), index, caption,
                                                replyTo](MessagingResult<ChatMessage> r) mutable {
                      if (r) upsert(*r);
                      else emit snack("errServer");
                      sendFiles(std::move(files), index + 1, caption, replyTo);
                    }));
    return;
  }
  // Pictures and videos are prepared by the media sender (its bubble shows the
  // progress); other files go as they are. One item after the other, in order.
  // A bitmap dropped from the Windows clipboard goes as the PNG made from it.
  auto* item = new PreparingSend(droppedMedia(f[0], f[1]), this);
  std::vector<PickedMedia> batch;
  for (const QStringList& b : files) batch.push_back(PickedMedia::fromPath(b[0], b[1]));
  const ChatSummary* chat = _s->chats.find(_chatId);
  const BatchQuality how = batchQuality(batch, chat ? chat->peerLinkSpeed : LinkSpeed::Unknown);
  const bool lowOnly = how.lowOnlyVideos && item->media().kind == AttachmentKind::Video;
  _preparing.push_back(item);
  emit preparingChanged();
  senders->sender().send(
      _chatId, item->media(), text, how.quality, lowOnly, item, reply,
      [self = QPointer<ChatPageController>(this), item, files = std::move(files), index, caption,
       replyTo](MediaResult<ChatMessage> r) mutable {
        if (!self) return;
        std::erase(self->_preparing, item);
        item->deleteLater();
        emit self->preparingChanged();
        if (r) self->upsert(*r);
        else if (const QString key = mediaErrorSnack(r.error()); !key.isEmpty()) emit self->snack(key);
        self->sendFiles(std::move(files), index + 1, caption, replyTo);
      });
}

QString ChatPageController::mediaErrorSnack(const MediaError& e) {
  switch (e.kind) {
    case MediaError::Kind::Cancelled: return {};
    case MediaError::Kind::TooLarge: return QStringLiteral("mediaTooLarge");
    case MediaError::Kind::Unsupported:
    case MediaError::Kind::BadName: return QStringLiteral("attachFailed");
    case MediaError::Kind::Failed: break;
  }
  return e.send ? QStringLiteral("errServer") : QStringLiteral("attachFailed");
}

QList<QObject*> ChatPageController::preparing() const {
  return QList<QObject*>(_preparing.begin(), _preparing.end());
}

void ChatPageController::cancelPreparing(int index) {
  if (index < 0 || size_t(index) >= _preparing.size()) return;
  _preparing[size_t(index)]->cancelSend();
}

}  // namespace orlind::app
