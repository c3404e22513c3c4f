#include "data/messaging/messaging_providers.h"

#include "data/account/account_state.h"
#include "data/account/server_urls.h"
#include "data/account/token_store.h"
#include "data/messaging/core_messaging_repository.h"
#include "data/messaging/messaging_demo.h"
#include "data/messaging/messenger_opening.h"
#include "shell/app_lock.h"
#include "shell/preferences_provider.h"

namespace orlind::app {

MessagingRepositoryHolder::MessagingRepositoryHolder(Factory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _repo(_factory()) {}

MessagingRepositoryHolder::~MessagingRepositoryHolder() {
  if (_repo) _repo->dispose();
}

void MessagingRepositoryHolder::rebuild() {
  auto next = _factory();
  if (_repo) _repo->dispose();
  // The old one goes after the listeners moved on, so no event reaches a holder half-rebuilt.
  std::unique_ptr<MessagingRepository> old = std::move(_repo);
  _repo = std::move(next);
  emit repositoryChanged();
  if (old) old.release()->deleteLater();
}

const Provider<MessagingClockHolder> messagingClockProvider{
    "messagingClockProvider",
    [](ProviderScope&) { return std::make_unique<MessagingClockHolder>(systemSimulationClock()); }};

// None by default: the assembly that links the demo gives its scope the maker.
const Provider<MessagingDemoMaker> messagingDemoMakerProvider{"messagingDemoMakerProvider",
                                                              nullptr};

const Provider<MessagingRepositoryHolder> messagingRepositoryProvider{
    "messagingRepositoryProvider", [](ProviderScope& s) {
      auto clock = s.read(messagingClockProvider).shared();
      auto& accounts = s.read(accountProvider);
      auto& server = s.read(serverUrlProvider);
      auto& demo = s.read(messagingDemoMakerProvider);
      auto holder = std::make_unique<MessagingRepositoryHolder>(
          [&s, &accounts, &server, &demo, clock]() -> std::unique_ptr<MessagingRepository> {
            const auto& account = accounts.account();
            if (!account) return demo.make(clock);
            OpeningInputs in =
                appOpeningInputs(*account, server.url(), preferencesOf(s),
                                 s.read(tokenStoreProvider), s.read(secureStorageProvider), clock);
            // The account comes back through the notifier, whose change opens it anew, and
            // with the lock it had.
            in.returnTo = [&accounts, &s](const QString& userId, qint64 deviceId) {
              if (!accounts.returnTo(userId, deviceId)) return false;
              s.read(appLockProvider).takeBackFor(accountKeyName(userId, deviceId));
              return true;
            };
            // The opening runs on; operations called meanwhile wait for it.
            return std::make_unique<CoreMessagingRepository>(openMessengerFor(std::move(in)),
                                                             account->userId, clock);
          });
      // Another account or another server gets a repository of its own.
      auto* raw = holder.get();
      QObject::connect(&accounts, &AccountNotifier::accountChanged, raw, [raw] { raw->rebuild(); });
      QObject::connect(&server, &ServerUrlNotifier::urlChanged, raw, [raw] { raw->rebuild(); });
      return holder;
    }};

}  // namespace orlind::app
