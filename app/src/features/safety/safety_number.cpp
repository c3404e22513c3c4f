/*
 * Keeps the security code page of one chat up to date: it shows the stored code first, then
 * replaces it with one fetched with fresh device lists. Session events about the peer, and a
 * successful mark or clear, lead to _reload(), which reads the stored code again and refreshes the
 * chat's peer trust. Replies check that the page still exists, and _busy keeps marking and
 * clearing from overlapping.
 */
#include "features/safety/safety_number.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QUrl>

#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "features/safety/peer_trust.h"
#include "l10n/l10n_scope.h"

namespace orlind::app {

// Finds the largest column count from 4 down to 1 that fits, with 2 extra per group and 12 between
// columns. For 260 available and groups of 60, four need 4 * 62 + 36 = 284 and three need 3 * 62 +
// 24 = 210, so the result is 3. One column is returned even when it does not fit.
int safetyDigitColumns(qreal available, qreal groupWidth) {
  int c = 4;
  while (c > 1 && c * (groupWidth + 2) + (c - 1) * 12 > available) --c;
  return c;
}

SafetyNumberState::SafetyNumberState(QObject* parent) : QObject(parent) {
  _watch.look();
}

SafetyNumberState::SafetyNumberState(ProviderScope& scope, const QString& chatId, bool fromChat,
                                     QObject* parent)
    : QObject(parent), _chatId(chatId), _fromChat(fromChat) {
  _watch.look();
  attach(scope);
}

void SafetyNumberState::componentComplete() {
  // QML has set the chat id by now, which matters because attach() starts loading with it.
  if (auto* s = SafetyServices::of(this)) attach(s->scope);
}

void SafetyNumberState::setChatId(const QString& id) {
  if (id == _chatId) return;
  _chatId = id;
  _watch.signalChanges();
}

void SafetyNumberState::setFromChat(bool fromChat) {
  if (fromChat == _fromChat) return;
  _fromChat = fromChat;
  _watch.signalChanges();
}

void SafetyNumberState::attach(ProviderScope& scope) {
  _scope = &scope;
  // Read once: the page speaks to the session it opened on, while that session's events last.
  _session = &scope.read(messagingSessionProvider).events();
  // A plain pointer, so the methods that use it check _session first.
  _trust = &*scope.read(trustPortProvider);
  connect(_session, &MessagingEvents::event, this,
          [this](const MessagingEvent& e) { _onEvent(e); });
  // The name follows the chat list.
  connect(&scope.read(chatListProvider), &ChatListNotifier::changed, this,
          [this] { _watch.signalChanges(); });
  _load();
}

QString SafetyNumberState::state() const {
  return verifiedStateName(verifiedState());
}

bool SafetyNumberState::stale() const {
  if (!_number) return false;
  // The outcome of the last successful fresh fetch outranks the number's own flag. Once that fetch
  // reported refreshed lists, a later reload of the stored number does not make the page look
  // stale again.
  return !_fresh.value_or(_number->refreshed);
}

QString SafetyNumberState::name() const {
  if (!_scope) return {};
  const L10nBase* catalogue = nullptr;
  // The nearest ancestor scope that has a catalogue decides the language of a fallback name.
  for (const QObject* o = this; o && !catalogue; o = o->parent()) {
    if (L10nScope* s = L10nScope::find(o)) catalogue = s->catalogue().get();
  }
  return peerNameOf(*_scope, catalogue, _chatId);
}

void SafetyNumberState::show(SafetyNumber n) {
  _number = std::move(n);
  _watch.signalChanges();
}

void SafetyNumberState::_load() {
  if (!_session) return;
  QPointer<SafetyNumberState> self(this);
  _trust->safetyNumber(_chatId, false, [self](MessagingResult<SafetyNumber> stored) {
    if (!self) return;
    if (stored) self->show(*stored);
    // Whether or not the stored code came, one with fresh device lists follows.
    self->_fetchFresh([self] {
      // With a stored code on screen a failed fetch is not a failure of the page; stale() speaks
      // for it instead.
      if (self && !self->_number) self->_failed = true;
    });
  });
}

// Fetches with fresh device lists; `failed` runs (still shown) when the fetch failed.
void SafetyNumberState::_fetchFresh(std::function<void()> failed) {
  QPointer<SafetyNumberState> self(this);
  if (!_session) {
    _refreshing = false;
    _watch.signalChanges();
    return;
  }
  _trust->safetyNumber(_chatId, true, [self, failed](MessagingResult<SafetyNumber> fresh) {
    if (!self) return;
    if (fresh) {
      self->_fresh = fresh->refreshed;
      self->_number = *fresh;
    } else if (failed) {
      // Runs before the signal below, so what it changes is announced together with the end of the
      // refresh.
      failed();
    }
    self->_refreshing = false;
    self->_watch.signalChanges();
  });
}

void SafetyNumberState::_onEvent(const MessagingEvent& e) {
  using K = MessagingEvent::Kind;
  if (e.kind != K::PeerDeviceAdded && e.kind != K::PeerVerificationBroken) return;
  if (e.chatOf() != _chatId && e.peer != _chatId) return;
  _reload(true);
}

void SafetyNumberState::_reload(bool announce) {
  if (!_session) return;
  // Taken before the request, as show() replaces the number it is compared with. With nothing
  // shown before, there is no change to announce.
  const std::optional<QString> before = _number ? std::optional<QString>(text()) : std::nullopt;
  QPointer<SafetyNumberState> self(this);
  _trust->safetyNumber(_chatId, false, [self, before, announce](MessagingResult<SafetyNumber> r) {
    if (!self) return;
    if (r) {
      self->show(*r);
      if (announce && before && *before != self->text())
        emit self->snack("safetyNumberChangedWhileOpen");
    }
    // The banner and the contact page follow the page.
    if (self->_scope) self->_scope->read(peerTrustProvider).refresh(self->_chatId);
  });
}

void SafetyNumberState::markVerified() {
  if (!_number || _busy || !_session) return;
  _busy = true;
  _watch.signalChanges();
  QPointer<SafetyNumberState> self(this);
  // Sends the fingerprint of the code on screen, so the confirmation applies to what the person
  // compared. An error, true and false are three separate outcomes.
  _trust->markVerified(_chatId, _number->fingerprint, [self](MessagingResult<bool> r) {
    if (!self) return;
    if (!r) {
      emit self->snack("errServer");
    } else if (*r) {
      self->_reload();
    } else {
      // The keys changed while the page was open: the person compares the new code first.
      emit self->snack("safetyNumberChangedWhileOpen");
      // Shows the page as refreshing until the new code arrives. The empty callback means a failed
      // fetch leaves the old code in place.
      self->_refreshing = true;
      self->_fetchFresh({});
    }
    self->_busy = false;
    self->_watch.signalChanges();
  });
}

void SafetyNumberState::clear() {
  if (_busy || !_session) return;
  _busy = true;
  _watch.signalChanges();
  QPointer<SafetyNumberState> self(this);
  _trust->clearVerified(_chatId, [self](Done r) {
    if (!self) return;
    if (r) {
      self->_reload();
    } else {
      emit self->snack("errServer");
    }
    self->_busy = false;
    self->_watch.signalChanges();
  });
}

void SafetyNumberState::copy() {
  if (!_number) return;
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(text());
  emit snack("safetyNumberCopied");
}

void SafetyNumberState::back() {
  if (!_scope) return;
  // Encoding keeps the id a single path segment: "a/b" becomes "/chats/a%2Fb", with "/profile"
  // added when the page was not opened from the chat.
  const QString chat = "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(_chatId));
  _scope->read(routerProvider).go(_fromChat ? chat : chat + "/profile");
}

}  // namespace orlind::app
