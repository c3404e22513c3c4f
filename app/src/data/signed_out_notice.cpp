/*
 * Turns a LoggedOut event of the messaging session into a visible notice and a local sign-out. The
 * watcher follows the session's current events object, shows the notice first and then signs out
 * through the account. The notice hides itself once the account reports a signed-in state again,
 * so the account change caused by signing out does not hide it.
 */
#include "data/signed_out_notice.h"

#include <QPointer>

#include "data/account/account_notifier.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

SignedOutNoticeNotifier::SignedOutNoticeNotifier(AccountNotifier& account, QObject* parent)
    : QObject(parent) {
  connect(&account, &AccountNotifier::accountChanged, this, [this, &account] {
    if (account.signedIn()) dismiss();
  });
}

void SignedOutNoticeNotifier::set(bool visible) {
  if (_visible == visible) return;
  _visible = visible;
  emit visibleChanged();
}

LoggedOutWatcher::LoggedOutWatcher(MessagingSession& session,
                                   AccountNotifier& account, SignedOutNoticeNotifier& notice,
                                   QObject* parent)
    : QObject(parent), _session(session), _account(account), _notice(notice) {
  connect(&session, &MessagingSession::changed, this, &LoggedOutWatcher::subscribe);
  subscribe();
}

void LoggedOutWatcher::subscribe() {
  // Without this, a change that leaves the same events object in place would add a second
  // connection, and onEvent() would run twice for each event. On the first call there is nothing
  // to disconnect.
  disconnect(_subscription);
  _subscription = connect(&_session.events(), &MessagingEvents::event, this,
                          &LoggedOutWatcher::onEvent);
}

void LoggedOutWatcher::onEvent(const MessagingEvent& e) {
  if (e.kind != MessagingEvent::Kind::LoggedOut) return;
  if (!_account.signedIn() || _notice.suppressed || _signingOut) return;
  _notice.show();
  // Set before signOut() is called, so that even an answer given at once leaves the flag cleared.
  _signingOut = true;
  QPointer<LoggedOutWatcher> self(this);
  // A failed sign-out leaves the notice shown; nothing more to do here.
  _account.signOut(true, [self](SecureResult<void>) {
    if (self) self->_signingOut = false;
  });
}

const Provider<SignedOutNoticeNotifier> signedOutNoticeProvider{
    "signedOutNoticeProvider", [](ProviderScope& s) {
      return std::make_unique<SignedOutNoticeNotifier>(s.read(accountProvider));
    }};

const Provider<LoggedOutWatcher> loggedOutWatcherProvider{
    "loggedOutWatcherProvider", [](ProviderScope& s) {
      return std::make_unique<LoggedOutWatcher>(s.read(messagingSessionProvider),
                                                s.read(accountProvider),
                                                s.read(signedOutNoticeProvider));
    }};

}  // namespace orlind::app
