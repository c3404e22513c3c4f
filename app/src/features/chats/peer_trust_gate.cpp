/*
 * Stands between the conversation and its sends while the peer's verification may be broken.
 * okToSend asks before a send, whereas refusable and refusableMedia send first and ask only after
 * a refusal; askAboutWaiting covers messages already queued. All of them share one TrustDialogs
 * and one consent object, and the page's answer returns through answer. An unguarded chat, or one
 * without a scope, skips the questions. ChatPageController makes the gate on first use and passes
 * its asked signal on to the page.
 */
#include "features/chats/peer_trust_gate.h"

#include <QPointer>

#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "features/chats/chat_page_controller.h"
#include "features/safety/peer_trust.h"
#include "shell/phone_format.h"

namespace orlind::app {

PeerTrustGate::PeerTrustGate(Env env, QObject* parent)
    : QObject(parent),
      _env(std::move(env)),
      _dialogs(new TrustDialogs(_env.router, this)),
      _consent(std::make_shared<BrokenSendConsent>()) {
  connect(_dialogs, &TrustDialogs::asked, this, &PeerTrustGate::asked);
  // Held weakly: a page deleted late must not reach holders its scope already dropped.
  if (_env.scope && _env.guarded) {
    _accepted = &_env.scope->read(brokenAcceptedProvider);
    _trust = &_env.scope->read(trustPortProvider);
  }
}

PeerTrustGate::~PeerTrustGate() {
  // Unmounting comes first, so a media send that is refused from here on reports none instead of
  // opening a question.
  _dialogs->setMounted(false);
  // An acceptance given for this chat lasts only while a conversation of it is open.
  if (_accepted && _trust) releaseBroken(**_trust, *_accepted, _env.chatId);
}

void PeerTrustGate::okToSend(std::function<void(bool)> done, bool call) {
  if (!_env.guarded || !_env.scope) return done(true);
  ConfirmOptions options{.call = call, .consent = _consent, .name = name()};
  confirmSendToBrokenPeer(_dialogs, *_env.scope, _env.chatId, std::move(done), std::move(options));
}

void PeerTrustGate::refusable(std::function<void(Reply<ChatMessage>)> send, Sent done) {
  if (!_env.guarded || !_env.scope) {
    return send([done](MessagingResult<ChatMessage> r) { done(std::move(r)); });
  }
  sendRefusable(_dialogs, *_env.scope, _env.chatId, std::move(send), _consent, std::move(done),
                name());
}

void PeerTrustGate::refusableMedia(std::function<void(MediaReply<ChatMessage>)> send,
                                   MediaSent done) {
  if (!_env.guarded || !_env.scope) {
    return send([done](MediaResult<ChatMessage> r) { done(std::move(r)); });
  }
  // The answer can arrive after the gate is gone, so the callback captures copies and no `this`.
  // The dialogs are the gate's child, so this pointer turns null with it, and the raw scope is
  // touched only after that test.
  QPointer<TrustDialogs> dialogs(_dialogs);
  ProviderScope* scope = _env.scope;
  send([dialogs, scope, chatId = _env.chatId, consent = _consent, send, done,
        name = name()](MediaResult<ChatMessage> r) {
    // Only a repository refusal for broken verification leads to a question; an encoding error or
    // any other refusal goes to `done` unchanged.
    const bool broken =
        !r && r.error().send && r.error().send->kind == MessagingError::Kind::VerificationBroken;
    if (!broken) return done(std::move(r));
    if (!dialogs || !dialogs->mounted()) return done(std::nullopt);
    askAfterRefusal(
        dialogs, *scope, chatId,
        [send, consent, chatId, done](bool again) {
          if (!again) return done(std::nullopt);
          // Consent is recorded before the retry. The second result goes straight to `done`, so a
          // second refusal is reported as an error and does not ask again.
          if (consent) consent->accept(chatId);
          send([done](MediaResult<ChatMessage> second) { done(std::move(second)); });
        },
        false, name);
  });
}

void PeerTrustGate::askAboutWaiting(const QStringList& waitingIds) {
  // A question already on screen is left alone, not replaced by this one.
  if (!_env.guarded || !_env.scope || waitingIds.isEmpty() || _dialogs->asking()) return;
  QPointer<PeerTrustGate> self(this);
  peerBrokenNow(*_env.scope, _env.chatId, [self, waitingIds](bool broken) {
    // Tested again because the lookup may answer later: the page may have closed or the person may
    // have consented meanwhile.
    if (!self || !broken || self->_consent->has(self->_env.chatId)) return;
    const QString name = self->name().value_or(
        peerNameOf(*self->_env.scope, self->_dialogs->catalogue(), self->_env.chatId));
    askAboutPending(self->_dialogs, *self->_env.scope, self->_env.chatId, waitingIds,
                    self->_consent, name);
  });
}

std::optional<QString> PeerTrustGate::name() const {
  const QString n = _env.name ? _env.name().trimmed() : QString();
  // A name of spaces only trims to empty and counts as none.
  if (n.isEmpty()) return std::nullopt;
  return n;
}

void PeerTrustGate::answer(const QString& choice) {
  // "anyway" is translated to "send", the word the dialogs are given; other choices pass through
  // as they are.
  _dialogs->answer(choice == QLatin1String("anyway") ? QStringLiteral("send") : choice);
}

void PeerTrustGate::verificationBroke() {
  _consent->forget(_env.chatId);
}

bool PeerTrustGate::consented() const {
  return _consent->has(_env.chatId);
}

bool PeerTrustGate::asking() const {
  return _dialogs->asking();
}

// ---- the page's gate ------------------------------------------------------------

PeerTrustGate& ChatPageController::trustGate() {
  // Scope, router, chat id and guarded are settled by the first call and kept for the gate's life.
  // Only the name is a function, so a title that changes later still shows up in the next
  // question.
  if (_trust) return *_trust;
  PeerTrustGate::Env env;
  env.scope = _s ? _s->scope : nullptr;
  env.router = _s ? _s->router : nullptr;
  env.chatId = _chatId;
  env.guarded = _s && !isGroupChatId(_chatId) && !_header->saved();
  env.name = [this] {
    const QString name = _header->titleName().trimmed();
    if (!name.isEmpty()) return name;
    const QString phone = _header->titlePhone();
    return phone.isEmpty() ? QString() : formatPhone(phone);
  };
  _trust = new PeerTrustGate(std::move(env), this);
  connect(_trust, &PeerTrustGate::asked, this, &ChatPageController::sendTrustAsked);
  return *_trust;
}

void ChatPageController::answerSendTrust(const QString& choice) {
  // Without a gate no question has been asked, so there is nothing to answer.
  if (_trust) _trust->answer(choice);
}

}  // namespace orlind::app
