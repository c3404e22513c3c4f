#include "data/messaging/read_receipts_sync.h"

#include "shell/settings.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/messaging/messaging_providers.h"

namespace orlind::app {

ReadReceiptsSync::ReadReceiptsSync(SettingsNotifier& settings, MessagingRepositoryHolder& repos,
                                   std::function<bool()> signedIn, QObject* parent)
    : QObject(parent), _settings(settings), _repos(repos), _signedIn(std::move(signedIn)) {
  connect(&_settings, &SettingsNotifier::readReceiptsChanged, this, &ReadReceiptsSync::push);
  connect(&_repos, &MessagingRepositoryHolder::repositoryChanged, this, &ReadReceiptsSync::push);
  push();
}

void ReadReceiptsSync::push() {
  if (!_signedIn || !_signedIn()) return;
  _repos.link().setReadReceipts(
      _settings.readReceipts(), guardedDone(this, [](Done r) {
        if (!r) startupLog(QStringLiteral("setReadReceipts failed: ") + r.error().message);
      }));
}

const Provider<ReadReceiptsSync> readReceiptsSyncProvider{
    "readReceiptsSyncProvider", [](ProviderScope& s) {
      auto& accounts = s.read(accountProvider);
      return std::make_unique<ReadReceiptsSync>(s.read(settingsProvider),
                                                s.read(messagingRepositoryProvider),
                                                [&accounts] { return accounts.signedIn(); });
    }};

}  // namespace orlind::app
