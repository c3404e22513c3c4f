#pragma once

// The opening of the core messenger for the signed-in account: the device
// token, the server addresses, the core library, the data folder, the store
// key, the messenger itself, then a pending restore and two background tasks
// (adopting an earlier registration's data, refreshing the server list).
// A keychain that holds another account of the profile, one set aside for its keyring,
// brings the profile back to that account instead: a sign-in made under another keyring
// never takes the place of the account that a returning keyring holds.

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "data/account/account.h"
#include "data/account/secure_storage.h"
#include "data/account/token_store.h"
#include "data/messaging/session_ports.h"
#include "orlind_bridge_gen/api.h"
#include "shell/simulation_clock.h"

namespace orlind::app {

class SharedPreferences;

// A keychain read, tried again every second while the device is locked (the fault
// `deviceLocked`); other failures reach `done`.
void readWhenUnlocked(std::function<void(SecureReply<std::optional<QString>>)> read,
                      std::shared_ptr<SimulationClock> clock,
                      SecureReply<std::optional<QString>> done);

// Where a store key is wanted: the messenger's data folder and the preferences that may
// allow a fresh key there.
struct StoreKeyPlace {
  QString dataDir;
  std::shared_ptr<SharedPreferences> prefs;
};

// The preference set when the person chose to go on without the keyring that holds the key
// of the stores in the data folder; the next key made forgets it.
inline constexpr const char* kFreshStoreKeyAllowed = "store_key_fresh_start";
void allowFreshStoreKey(SharedPreferences& prefs);

// The key of the messenger's encrypted store: the keychain entry "store_key"
// + `suffix`, standard Base64 of 32 bytes; created from the system's secure
// random source on first use. A stored text that is not 32 bytes of Base64
// fails, so a damaged entry never replaces the key of an existing store. With no
// entry while `place` already holds a store (made under a key of another keychain),
// no key is made unless the preferences allow a fresh one: the refusal is NoAccount.
void readStoreKey(Keychain& keychain, const QString& suffix, std::shared_ptr<SimulationClock> clock,
                  std::function<void(std::expected<QByteArray, MessagingError>)> done,
                  StoreKeyPlace place = {});

// The application-support folder: $XDG_DATA_HOME/orlind (or ~/.local/share/orlind).
QString applicationSupportFolder();
// The messenger's data folder in `support`: "profile-<name>" with an app
// profile, else `support` itself.
QString messengerDataFolder(const QString& support, const QString& profile);

struct OpeningInputs {
  Account account;
  QString serverUrl;
  std::shared_ptr<SharedPreferences> prefs;
  QPointer<TokenStore> tokens;
  QPointer<SecureStorage> storage;
  QString supportFolder;
  QString profile;  // the app profile name, empty for none
  std::shared_ptr<SimulationClock> clock;
  // Asked when the keychain answering holds another account of this profile than `account`
  // (its token and store key): true when the profile returned to that account, which then
  // opens in its own turn.
  std::function<bool(const QString& userId, qint64 deviceId)> returnTo;
};

// The keychain entry naming the account whose device token and store key the keychain holds
// for the app profile ("device_account" + the profile's suffix): "<user id> <device id>".
QString keychainAccountEntry(const QString& profile);
// The account a keychain's account record names; none for no record or one of another shape.
std::optional<std::pair<QString, qint64>> recordedAccount(const std::optional<QString>& record);

// The inputs of the running app for `account` and `serverUrl`.
OpeningInputs appOpeningInputs(const Account& account, const QString& serverUrl,
                               std::shared_ptr<SharedPreferences> prefs, TokenStore& tokens,
                               SecureStorage& storage, std::shared_ptr<SimulationClock> clock);

// Starts the opening; the value is the open messenger.
MessengerOpening openMessengerFor(OpeningInputs in);

}  // namespace orlind::app
