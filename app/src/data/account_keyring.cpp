/*
 * Watches the opening of the session's messenger and turns its outcome into the `checking` and
 * `missing` flags. Each session change starts a new numbered round, and answers from earlier
 * rounds are dropped.
 */
#include "data/account_keyring.h"

#include "data/messaging/core_repository_context.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

AccountKeyring::AccountKeyring(MessagingSession& session, std::function<void()> reopen,
                               QObject* parent)
    : QObject(parent),
      _session(session),
      _reopen(std::move(reopen)),
      _throwAway(qEnvironmentVariable(kRunKeyringVariable) == QLatin1String("throw-away")) {
  connect(&_session, &MessagingSession::changed, this, &AccountKeyring::follow);
  // The signal reports later changes only, so an opening already there is picked up here.
  follow();
}

void AccountKeyring::retry() {
  if (_checking || !_session.messengerOpening()) return;
  _reopen();
}

void AccountKeyring::follow() {
  // Raised even when there is no opening, which also silences an answer still on its way.
  const quint64 generation = ++_generation;
  const std::optional<MessengerOpening> opening = _session.messengerOpening();
  if (!opening) {
    setChecking(false);
    return setMissing(false);
  }
  setChecking(true);
  opening->then(this, [this, generation](const MessengerOpening::Result& r) {
    // If round 1 answers after round 2 began, it must not end the checking of round 2.
    if (generation != _generation) return;
    setChecking(false);
    // A failure of another kind leaves `missing` false.
    setMissing(!r && CoreRepositoryContext::openingError(r.error()).kind ==
                         MessagingError::Kind::NoAccount);
  });
}

void AccountKeyring::setMissing(bool on) {
  if (_missing == on) return;
  _missing = on;
  emit missingChanged();
}

void AccountKeyring::setChecking(bool on) {
  if (_checking == on) return;
  _checking = on;
  emit checkingChanged();
}

const Provider<AccountKeyring> accountKeyringProvider{
    "accountKeyringProvider", [](ProviderScope& s) {
      auto& session = s.read(messagingSessionProvider);
      return std::make_unique<AccountKeyring>(session, [&session] { session.reopen(); });
    }};

}  // namespace orlind::app
