#include "data/messaging/messaging_providers.h"

#include <QPointer>
#include <functional>
#include <optional>

#include "data/account/account_state.h"
#include "data/account/server_urls.h"
#include "data/account/token_store.h"
#include "data/messaging/core_messaging_repository.h"
#include "data/messaging/messaging_demo.h"
#include "data/messaging/messenger_opening.h"
#include "shell/app_lock.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/settings.h"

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

namespace {

// Nobody signed in, with accounts set aside for their keyrings: a sign-in begun without the
// account's keyring was left unfinished. When the keychain answering now is the one that
// opened a set-aside account's store (its record names that account), the account comes back,
// as it would have over the unfinished sign-in's account.
void returnToThisKeychainsAccount(AccountNotifier& accounts, SecureStorage& storage,
                                  std::function<bool(const QString&, qint64)> returnTo) {
  if (accounts.setAside().isEmpty()) return;  // nothing to come back: no keychain read
  QPointer<AccountNotifier> guard(&accounts);
  storage.keychain().read(keychainAccountEntry(appProfile()), &accounts,
                          [guard, returnTo = std::move(returnTo)](const KeychainResult& r) {
                            if (!guard || guard->signedIn() || !r.ok) return;
                            const auto owner = recordedAccount(
                                r.value.isEmpty() ? std::nullopt : std::optional<QString>(r.value));
                            if (owner) returnTo(owner->first, owner->second);
                          });
}

}  // namespace

const Provider<MessagingRepositoryHolder> messagingRepositoryProvider{
    "messagingRepositoryProvider", [](ProviderScope& s) {
      auto clock = s.read(messagingClockProvider).shared();
      auto& accounts = s.read(accountProvider);
      auto& server = s.read(serverUrlProvider);
      auto& demo = s.read(messagingDemoMakerProvider);
      auto holder = std::make_unique<MessagingRepositoryHolder>(
          [&s, &accounts, &server, &demo, clock]() -> std::unique_ptr<MessagingRepository> {
            // An account set aside for its keyring comes back through the notifier, whose
            // change opens it anew, with the lock it had and without the steps still asked of
            // the sign-in it replaces (its restore and profile pages: its own were done).
            auto returnTo = [&accounts, &s](const QString& userId, qint64 deviceId) {
              if (!accounts.returnTo(userId, deviceId)) return false;
              s.read(appLockProvider).takeBackFor(accountKeyName(userId, deviceId));
              s.read(backupRestorePendingProvider).set(false);
              s.read(profileSetupPendingProvider).set(false);
              return true;
            };
            const auto& account = accounts.account();
            if (!account) {
              returnToThisKeychainsAccount(accounts, s.read(secureStorageProvider), returnTo);
              return demo.make(clock);
            }
            OpeningInputs in =
                appOpeningInputs(*account, server.url(), preferencesOf(s),
                                 s.read(tokenStoreProvider), s.read(secureStorageProvider), clock);
            in.returnTo = returnTo;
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
