/*
 * Pushes the read-receipts setting to the service link of the session in use: once at
 * construction, then on each change of the setting or replacement of the session, with every push
 * reading the sign-in state, the setting and the port afresh.
 */
#include "data/messaging/read_receipts_sync.h"

#include "shell/settings.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"

namespace orlind::app {

ReadReceiptsSync::ReadReceiptsSync(SettingsNotifier& settings, MessagingSession& session,
                                   SessionPort<ServiceLinkPort>& link,
                                   std::function<bool()> signedIn, QObject* parent)
    : QObject(parent), _settings(settings), _link(link), _signedIn(std::move(signedIn)) {
  connect(&_settings, &SettingsNotifier::readReceiptsChanged, this, &ReadReceiptsSync::push);
  connect(&session, &MessagingSession::changed, this, &ReadReceiptsSync::push);
  // Neither signal reports the state that already holds at construction, so the first push is made
  // here.
  push();
}

void ReadReceiptsSync::push() {
  // An empty `signedIn` counts as signed out. Nothing is queued: a later signal pushes the value
  // that is current then.
  if (!_signedIn || !_signedIn()) return;
  _link->setReadReceipts(
      _settings.readReceipts(), guardedDone(this, [](Done r) {
        if (!r) startupLog(QStringLiteral("setReadReceipts failed: ") + r.error().message);
      }));
}

const Provider<ReadReceiptsSync> readReceiptsSyncProvider{
    "readReceiptsSyncProvider", [](ProviderScope& s) {
      auto& accounts = s.read(accountProvider);
      return std::make_unique<ReadReceiptsSync>(s.read(settingsProvider),
                                                s.read(messagingSessionProvider),
                                                s.read(serviceLinkPortProvider),
                                                [&accounts] { return accounts.signedIn(); });
    }};

}  // namespace orlind::app
