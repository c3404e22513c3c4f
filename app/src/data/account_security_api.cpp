#include "data/account_security_api.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

#include "bridge/core_loader.h"
#include "data/messaging/session_ports.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

bool isValidRegistrationPin(const QString& pin) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9]{4,12}$"));
  return pattern.match(pin).hasMatch();
}

// ---- the demo's service ----

FakeAccountSecurityApi::FakeAccountSecurityApi(Clock clock) : _clock(std::move(clock)) {
  if (!_clock) _clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

AccountSecurity FakeAccountSecurityApi::state() const {
  AccountSecurity s;
  s.pinSet = _pin.has_value();
  if (_pin) s.pinSetAtMs = _clock();
  s.recoveries = _recoveries;
  s.notices.assign(_notices.rbegin(), _notices.rend());
  s.recoveryWaitS = _pin ? 2'592'000 : 604'800;
  return s;
}

void FakeAccountSecurityApi::notice(SecurityNoticeKind kind, const QString& device) {
  _notices.push_back({kind, _clock(), device});
}

void FakeAccountSecurityApi::load(QObject*, AccountSecurityReply done) { done(state()); }

void FakeAccountSecurityApi::setPin(const QString& pin, QObject*, AccountSecurityReply done) {
  if (!isValidRegistrationPin(pin)) {
    done(std::unexpected(AccountSecurityError{QString::fromLatin1(kPinMessage), false}));
    return;
  }
  _pin = pin;
  notice(SecurityNoticeKind::pinChanged);
  done(state());
}

void FakeAccountSecurityApi::removePin(QObject*, AccountSecurityReply done) {
  _pin.reset();
  notice(SecurityNoticeKind::pinChanged);
  done(state());
}

void FakeAccountSecurityApi::cancelRecoveries(QObject*, AccountSecurityReply done) {
  if (!_recoveries.empty()) notice(SecurityNoticeKind::recoveryCancelled);
  _recoveries.clear();
  done(state());
}

void FakeAccountSecurityApi::approveLogin(const PendingRecovery& recovery, QObject*,
                                          AccountSecurityReply done) {
  const auto it = std::find_if(_recoveries.begin(), _recoveries.end(), [&](const PendingRecovery& r) {
    return r.approvable && !r.key.isEmpty() && r.key == recovery.key;
  });
  if (it == _recoveries.end()) {
    done(std::unexpected(AccountSecurityError{QStringLiteral("not found"), false}));
    return;
  }
  const QString device = it->deviceName;
  _recoveries.erase(it);
  notice(SecurityNoticeKind::loginApproved, device);
  done(state());
}

// ---- the core's accounts calls ----

namespace {

AccountSecurityError errorFrom(const bridge::CallError<bridge::MessengerError>& e) {
  if (const auto* m = std::get_if<bridge::MessengerError>(&e)) {
    const bool network = m->kind == bridge::MessengerErrorKind::network ||
                         m->kind == bridge::MessengerErrorKind::closed;
    return {m->message, network};
  }
  // A call refused before it was sent (a messenger closed meanwhile, at sign-out) may work again.
  return {bridge::errorText(e), std::holds_alternative<bridge::CoreStateError>(e)};
}

using Call = std::function<bridge::Pending<bridge::AccountSecurityInfo, bridge::MessengerError>(
    const bridge::Messenger&)>;

// Waits for the open messenger, then makes the call and converts its answer.
void onMessenger(const MessengerOpening& opening, QObject* context, Call call,
                 AccountSecurityReply done) {
  QPointer<QObject> guard(context);
  opening.then(context, [guard, call = std::move(call), done](const auto& opened) {
    if (!guard) return;
    if (!opened) {
      done(std::unexpected(AccountSecurityError{bridge::errorText(opened.error()), true}));
      return;
    }
    if (!*opened) {
      done(std::unexpected(AccountSecurityError{QStringLiteral("closed"), true}));
      return;
    }
    call(**opened).then(guard, [done](const auto& r) {
      if (r) done(securityFrom(*r));
      else done(std::unexpected(errorFrom(r.error())));
    });
  });
}

}  // namespace

CoreAccountSecurityApi::CoreAccountSecurityApi(MessengerOpening opening)
    : _opening(std::move(opening)) {}

void CoreAccountSecurityApi::load(QObject* context, AccountSecurityReply done) {
  QPointer<QObject> guard(context);
  MessengerOpening opening = _opening;
  // The report carries this installation's login hint, as registration does.
  bridge::readLoginHint().then(context, [guard, opening, done](const auto& hint) {
    if (!guard) return;
    const QString loginHint = hint ? *hint : QString();
    onMessenger(
        opening, guard,
        [loginHint](const bridge::Messenger& m) { return bridge::accounts::accountSecurityReport(m, loginHint); },
        done);
  });
}

void CoreAccountSecurityApi::setPin(const QString& pin, QObject* context, AccountSecurityReply done) {
  onMessenger(
      _opening, context,
      [pin](const bridge::Messenger& m) { return bridge::accounts::setRegistrationPin(m, pin); }, done);
}

void CoreAccountSecurityApi::removePin(QObject* context, AccountSecurityReply done) {
  onMessenger(
      _opening, context,
      [](const bridge::Messenger& m) { return bridge::accounts::removeRegistrationPin(m); }, done);
}

void CoreAccountSecurityApi::cancelRecoveries(QObject* context, AccountSecurityReply done) {
  onMessenger(
      _opening, context,
      [](const bridge::Messenger& m) { return bridge::accounts::cancelAccountRecovery(m); }, done);
}

void CoreAccountSecurityApi::approveLogin(const PendingRecovery& recovery, QObject* context,
                                          AccountSecurityReply done) {
  const QByteArray id = recovery.key;
  onMessenger(
      _opening, context,
      [id](const bridge::Messenger& m) { return bridge::accounts::approveAccountLogin(m, id); }, done);
}

}  // namespace orlind::app
