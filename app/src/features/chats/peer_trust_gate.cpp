#include "features/chats/peer_trust_gate.h"

#include <QPointer>
#include <QUrl>

#include "core/router.h"
#include "data/messaging/messaging_repository.h"
#include "features/chats/chat_page_controller.h"

namespace orlind::app {

PeerTrustGate::PeerTrustGate(Env env, QObject* parent) : QObject(parent), _env(std::move(env)) {
  if (!_env.clock) _env.clock = systemSimulationClock();
}

PeerTrustGate::~PeerTrustGate() {
  if (_timer) _env.clock->cancel(*_timer);
}

void PeerTrustGate::okToSend(std::function<void(bool)> done) {
  if (!_env.guarded) return done(true);
  // One question at a time: a second send while the person is asked waits for nothing.
  if (_pending || _timer) return done(false);
  QPointer<PeerTrustGate> self(this);
  auto settled = std::make_shared<bool>(false);
  auto finish = [self, settled, done](std::optional<VerifiedState> state) {
    if (!self || *settled) return;
    *settled = true;
    if (self->_timer) self->_env.clock->cancel(*std::exchange(self->_timer, std::nullopt));
    if (state) self->_lastKnown = *state;
    self->decide(state.value_or(self->_lastKnown.value_or(VerifiedState::Unverified)), done);
  };
  _timer = _env.clock->schedule(kTrustWaitMs, [self, finish] {
    if (self) self->_timer.reset();
    finish(std::nullopt);
  });
  _env.repo().peerTrust(_env.chatId, [finish](MessagingResult<VerifiedState> r) {
    finish(r ? std::optional<VerifiedState>(*r) : std::nullopt);
  });
}

void PeerTrustGate::decide(VerifiedState state, std::function<void(bool)> done) {
  if (state != VerifiedState::Broken) {
    _consent = false;
    return done(true);
  }
  if (_consent) return done(true);
  ask(std::move(done));
}

void PeerTrustGate::ask(std::function<void(bool anyway)> then) {
  _pending = std::move(then);
  emit asked(_env.name ? _env.name() : _env.chatId);
}

void PeerTrustGate::answer(const QString& choice) {
  if (!_pending) return;
  std::function<void(bool)> then = std::exchange(_pending, {});
  if (choice != QLatin1String("anyway")) {
    if (choice == QLatin1String("compare")) emit compareAsked(_env.chatId);
    return then(false);
  }
  _env.repo().acceptBroken(_env.chatId, true, guardedDone(this, [this, then](Done r) {
                             // Not accepted: nothing goes out, and the next send asks again.
                             if (!r) return then(false);
                             _consent = true;
                             then(true);
                           }));
}

void PeerTrustGate::refusable(std::function<void(Reply<ChatMessage>)> send, Sent done) {
  QPointer<PeerTrustGate> self(this);
  send([self, send, done](MessagingResult<ChatMessage> r) {
    if (r || r.error().kind != MessagingError::Kind::VerificationBroken || !self || !self->_env.guarded ||
        self->_pending) {
      return done(std::move(r));
    }
    self->_lastKnown = VerifiedState::Broken;
    self->_consent = false;
    self->ask([send, done](bool anyway) {
      if (!anyway) return done(std::nullopt);
      send([done](MessagingResult<ChatMessage> again) { done(std::move(again)); });
    });
  });
}

void PeerTrustGate::verificationBroke() {
  _consent = false;
  _lastKnown = VerifiedState::Broken;
}

// ---- the page's gate ------------------------------------------------------------

PeerTrustGate& ChatPageController::trustGate() {
  if (_trust) return *_trust;
  PeerTrustGate::Env env;
  env.repo = [this]() -> MessagingRepository& { return repo(); };
  env.clock = _s ? _s->clock : nullptr;
  env.chatId = _chatId;
  env.guarded = _s && !isGroupChatId(_chatId) && !saved();
  env.name = [this] {
    const QString name = titleName().trimmed();
    if (!name.isEmpty()) return name;
    const QString phone = titlePhone();
    return phone.isEmpty() ? _chatId : phone;
  };
  _trust = new PeerTrustGate(std::move(env), this);
  connect(_trust, &PeerTrustGate::asked, this, &ChatPageController::sendTrustAsked);
  connect(_trust, &PeerTrustGate::compareAsked, this, [this](const QString& chatId) {
    if (_s) _s->router.go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chatId)) + "/profile/safety");
  });
  return *_trust;
}

void ChatPageController::answerSendTrust(const QString& choice) {
  if (_trust) _trust->answer(choice);
}

}  // namespace orlind::app
