/*
 * Keeps backup keys as base64 text in the keychain, or in memory for an automated run, and works
 * out which kept key to give to another device. A keychain read that fails or cannot be decoded is
 * logged and answered as none, so callers need no error path for reads. Every 600 s while an
 * account is signed in, the keeper asks the engine for held keys, reads the kept map, merges into
 * it and writes it back only if something changed. The keeper also records the account in the
 * preferences, and KeptKeyToGive reads that record to choose between accounts. Replies arrive by
 * callback, so the objects that outlast a call check a QPointer before touching their members.
 */
#include "data/backup/backup_keys.h"

#include <nlohmann/json.hpp>

#include "bridge/core_loader.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/account/secure_storage.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"

namespace orlind::app {

namespace {

// The preference shared by the keeper, which writes the user id, and KeptKeyToGive, which reads
// it. Both must use the same name.
constexpr char kLastAccount[] = "backup_kept_last_account";
constexpr int kKeptPerAccount = 2;
constexpr int kKeptAccounts = 4;
constexpr int kKeeperFirstMs = 20'000;
constexpr int kKeeperEveryMs = 600'000;

// Only the presence of the variable counts: setting it to 0 still selects the in-memory stores.
bool automatedRun() {
  return qEnvironmentVariableIsSet(bridge::kTestModeVariable);
}

// Strict base64 with padding; none for anything else.
std::optional<QByteArray> fromBase64(const QString& text) {
  auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // Encoding the result again catches text that is not in the exact padded form. "QUI" stands for
  // the bytes "AB", which encode as "QUI=", so the unpadded text is refused.
  if (!r || text.isEmpty() || r.decoded.toBase64() != text.toLatin1()) return std::nullopt;
  return std::move(r.decoded);
}

}  // namespace

// ---- own key ------------------------------------------------------------------------------

SecureBackupKeyStore::SecureBackupKeyStore(Keychain& keychain, const QString& suffix,
                                           QObject* parent)
    : BackupKeyStore(parent), _keychain(keychain), _item(QStringLiteral("backup_key") + suffix) {}

void SecureBackupKeyStore::read(std::function<void(std::optional<QByteArray>)> done) {
  _keychain.read(_item, this, [done = std::move(done)](const KeychainResult& r) {
    if (!r.ok) {
      startupLog(QStringLiteral("backup key read: ") + r.error);
      return done(std::nullopt);
    }
    // An empty item means that no key is stored. It is answered here so that it does not reach the
    // decoder and get logged as bad base64.
    if (r.value.isEmpty()) return done(std::nullopt);
    auto key = fromBase64(r.value);
    if (!key) startupLog(QStringLiteral("backup key read: not base64"));
    done(std::move(key));
  });
}

void SecureBackupKeyStore::write(const QByteArray& key, BackupReply<void> done) {
  writeSecureText(_keychain, _item, QString::fromLatin1(key.toBase64()), this,
                  [done = std::move(done)](SecureResult<void> r) {
                    // Unlike read and remove, a failed write goes back to the caller as text,
                    // because the caller must not believe that the key was stored.
                    if (!r) return done(std::unexpected(r.error().message));
                    done({});
                  });
}

void SecureBackupKeyStore::remove(std::function<void()> done) {
  _keychain.remove(_item, this, [done = std::move(done)](const KeychainResult& r) {
    if (!r.ok) startupLog(QStringLiteral("backup key delete: ") + r.error);
    // Runs after a failure too, so the caller cannot tell from this callback whether the item is
    // gone.
    if (done) done();
  });
}

void MemoryBackupKeyStore::read(std::function<void(std::optional<QByteArray>)> done) {
  // The member is copied when the lambda runs, not when read is called, so a write or remove made
  // before then decides the answer.
  later(this, [this, done = std::move(done)] { done(key); });
}
void MemoryBackupKeyStore::write(const QByteArray& k, BackupReply<void> done) {
  key = k;
  later(this, [done = std::move(done)] { done({}); });
}
void MemoryBackupKeyStore::remove(std::function<void()> done) {
  key.reset();
  if (done) later(this, std::move(done));
}

void NoVault::read(std::function<void(std::optional<QByteArray>)> done) {
  later(this, [done = std::move(done)] { done(std::nullopt); });
}
void NoVault::write(const QByteArray&, std::function<void(VaultWrite)> done) {
  // All three flags stay false, so the caller learns that nothing was stored or synced.
  later(this, [done = std::move(done)] { done(VaultWrite{}); });
}

// ---- kept keys ----------------------------------------------------------------------------

QString encodeKeptKeys(const KeptKeys& keys) {
  // The ordered type keeps the user ids in the order they were added, where the plain json type
  // would sort them. That order decides which account is dropped first and which is the fallback
  // for giving. One user with the key bytes "AB" becomes {"u1":["QUI="]}.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [user, list] : keys) {
    auto& texts = out[user.toStdString()] = nlohmann::ordered_json::array();
    for (const QByteArray& k : list) texts.push_back(k.toBase64().toStdString());
  }
  return QString::fromStdString(out.dump());
}

std::optional<KeptKeys> decodeKeptKeys(const QString& text) {
  // The false argument turns parse exceptions off: bad text, including an empty one, gives a
  // discarded value, which the next line refuses.
  const auto parsed = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  KeptKeys out;
  for (const auto& [user, list] : parsed.items()) {
    if (!list.is_array()) return std::nullopt;
    QList<QByteArray> keys;
    for (const auto& item : list) {
      if (!item.is_string()) return std::nullopt;
      auto key = fromBase64(QString::fromStdString(item.get<std::string>()));
      // One bad key rejects the whole map, so a caller never gets a partly decoded one.
      if (!key) return std::nullopt;
      keys.append(*key);
    }
    out.emplace_back(QString::fromStdString(user), std::move(keys));
  }
  return out;
}

SecureKeptBackupKeys::SecureKeptBackupKeys(Keychain& keychain, const QString& suffix,
                                           QObject* parent)
    : KeptBackupKeys(parent),
      _keychain(keychain),
      _item(QStringLiteral("backup_kept_keys") + suffix) {}

void SecureKeptBackupKeys::read(std::function<void(KeptKeys)> done) {
  _keychain.read(_item, this, [done = std::move(done)](const KeychainResult& r) {
    if (!r.ok) {
      startupLog(QStringLiteral("backup kept keys read: ") + r.error);
      return done({});
    }
    if (r.value.isEmpty()) return done({});
    auto keys = decodeKeptKeys(r.value);
    if (!keys) startupLog(QStringLiteral("backup kept keys read: not a map of keys"));
    done(keys.value_or(KeptKeys{}));
  });
}

void SecureKeptBackupKeys::write(const KeptKeys& keys, std::function<void()> done) {
  _keychain.write(_item, encodeKeptKeys(keys), this,
                  [done = std::move(done)](const KeychainResult& r) {
                    if (!r.ok) startupLog(QStringLiteral("backup kept keys write: ") + r.error);
                    if (done) done();
                  });
}

void MemoryKeptBackupKeys::read(std::function<void(KeptKeys)> done) {
  later(this, [this, done = std::move(done)] { done(keys); });
}
void MemoryKeptBackupKeys::write(const KeptKeys& k, std::function<void()> done) {
  keys = k;
  if (done) later(this, std::move(done));
}

const Provider<BackupKeyStoreHolder> backupKeyStoreProvider{
    "backupKeyStoreProvider", [](ProviderScope& s) {
      if (automatedRun())
        return std::make_unique<BackupKeyStoreHolder>(std::make_unique<MemoryBackupKeyStore>());
      return std::make_unique<BackupKeyStoreHolder>(std::make_unique<SecureBackupKeyStore>(
          s.read(secureStorageProvider).keychain(), profileSuffix()));
    }};

const Provider<BackupVaultHolder> backupVaultProvider{
    "backupVaultProvider", [](ProviderScope&) {
      return std::make_unique<BackupVaultHolder>(std::make_unique<NoVault>());
    }};

const Provider<KeptBackupKeysHolder> keptBackupKeysProvider{
    "keptBackupKeysProvider", [](ProviderScope& s) {
      if (automatedRun())
        return std::make_unique<KeptBackupKeysHolder>(std::make_unique<MemoryKeptBackupKeys>());
      return std::make_unique<KeptBackupKeysHolder>(std::make_unique<SecureKeptBackupKeys>(
          s.read(secureStorageProvider).keychain(), profileSuffix()));
    }};

// ---- the key to give ----------------------------------------------------------------------

std::optional<QByteArray> keptKeyToGive(const KeptKeys& keys,
                                        const std::optional<QString>& lastAccount) {
  // Needed before back(), which is undefined on an empty vector.
  if (keys.empty()) return std::nullopt;
  // Starts with the account added last and replaces it only if the recorded one is found. With u1
  // holding [A, B] and u2 holding [C], a record of u1 gives B, while no record or an unknown id
  // gives C.
  const QList<QByteArray>* list = &keys.back().second;
  if (lastAccount) {
    for (const auto& [user, l] : keys)
      if (user == *lastAccount) list = &l;
  }
  // A decoded map may hold an empty list for a user, and last() must not be called on one.
  if (list->isEmpty()) return std::nullopt;
  return list->last();
}

KeptKeyToGive::KeptKeyToGive(AccountNotifier& account, KeptBackupKeys& kept,
                             std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _kept(kept), _prefs(std::move(prefs)) {
  connect(&account, &AccountNotifier::accountChanged, this, &KeptKeyToGive::reload);
  reload();
}

void KeptKeyToGive::reload() {
  // Numbers each reload so that only the latest one may set the key. If the account changes while
  // read 1 is running, read 2 starts and the answer to read 1 is ignored; waiting callers are then
  // served by read 2.
  const int run = ++_run;
  _kept.read([this, guard = QPointer<KeptKeyToGive>(this), run](KeptKeys keys) {
    if (!guard || run != _run) return;
    _key = keptKeyToGive(keys, _prefs ? _prefs->getString(kLastAccount) : std::nullopt);
    _loaded = true;
    // The list is emptied before the callbacks run, and _loaded is already true, so a callback
    // that calls whenLoaded again is answered at once and does not change the list being walked.
    for (auto& w : std::exchange(_waiting, {})) w(_key);
    emit changed();
  });
}

void KeptKeyToGive::whenLoaded(std::function<void(std::optional<QByteArray>)> done) {
  // Once loaded, `done` runs inside this call; before that it runs from the read's reply. Callers
  // must cope with both.
  if (_loaded) return done(_key);
  _waiting.push_back(std::move(done));
}

const Provider<KeptKeyToGive> keptKeyToGiveProvider{
    "keptKeyToGiveProvider", [](ProviderScope& s) {
      return std::make_unique<KeptKeyToGive>(
          s.read(accountProvider), s.read(keptBackupKeysProvider).store(), preferencesIfSet(s));
    }};

// ---- the keeper ---------------------------------------------------------------------------

bool mergeHeldKeys(KeptKeys& keys, const QString& userId, const QList<QByteArray>& held) {
  auto entry =
      std::find_if(keys.begin(), keys.end(), [&](const auto& e) { return e.first == userId; });
  QList<QByteArray> list = entry == keys.end() ? QList<QByteArray>() : entry->second;
  bool changed = false;
  // Only the newest held keys can stay within the bound: adding an older one again would
  // push out a newer one on every run.
  for (const QByteArray& k : held.mid(std::max<qsizetype>(0, held.size() - kKeptPerAccount))) {
    // A key already kept stays where it is, so running again with the same held keys changes
    // nothing and causes no keychain write.
    if (list.contains(k)) continue;
    list.append(k);
    changed = true;
  }
  if (!changed) return false;
  // Drops from the front, where the oldest are. Kept [A, B] and held [B, C, D]: only C and D are
  // considered, the list grows to [A, B, C, D] and is cut to [C, D].
  if (list.size() > kKeptPerAccount) list = list.mid(list.size() - kKeptPerAccount);
  if (entry == keys.end()) {
    keys.emplace_back(userId, std::move(list));
  } else {
    entry->second = std::move(list);
  }
  // Removes the first entry that is not this user's, until four are left. Adding u5 after u1 to u4
  // drops u1; the account being merged is never the one removed.
  while (static_cast<int>(keys.size()) > kKeptAccounts) {
    auto other =
        std::find_if(keys.begin(), keys.end(), [&](const auto& e) { return e.first != userId; });
    if (other == keys.end()) break;
    keys.erase(other);
  }
  return true;
}

BackupKeeper::BackupKeeper(AccountNotifier& account, BackupEngineHolder& engine,
                           KeptBackupKeys& kept, std::shared_ptr<SharedPreferences> prefs,
                           std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent),
      _account(account),
      _engine(engine),
      _kept(kept),
      _prefs(std::move(prefs)),
      _clock(std::move(clock)) {
  connect(&_account, &AccountNotifier::accountChanged, this, &BackupKeeper::restart);
  restart();
}

BackupKeeper::~BackupKeeper() {
  // The clock is shared and may outlive the keeper, so the pending timer is cancelled here.
  stop();
}

void BackupKeeper::stop() {
  if (_timer) _clock->cancel(*_timer);
  _timer.reset();
}

void BackupKeeper::restart() {
  // Cancels the old timer first, so there is never more than one chain of runs. A change of
  // account starts the 20 s wait again, and signing out leaves no timer.
  stop();
  if (_account.signedIn()) schedule(kKeeperFirstMs);
}

void BackupKeeper::schedule(int ms) {
  _timer = _clock->schedule(ms, [this, guard = QPointer<BackupKeeper>(this)] {
    if (!guard) return;
    // This timer has fired, so its id is cleared before the run; stop() then has no spent id to
    // cancel.
    _timer.reset();
    keepHeldKeys();
    // Each timer fires once and sets the next without waiting for the run to finish, so runs start
    // about 20 s, 620 s and 1220 s after sign-in.
    schedule(kKeeperEveryMs);
  });
}

void BackupKeeper::keepHeldKeys(std::function<void()> done) {
  auto finish = [done] {
    if (done) done();
  };
  const std::optional<Account> account = _account.account();
  BackupEngine* engine = _engine.engine();
  if (!account || !engine) return finish();
  // Copied now because the replies come later: the keys are filed under the account that was
  // signed in when the run began.
  const QString user = account->userId;
  QPointer<BackupKeeper> guard(this);
  engine->heldKeys([this, guard, user, finish](BackupResult<QList<QByteArray>> held) {
    if (!guard) return finish();
    if (!held) {
      startupLog(QStringLiteral("backup: keep held keys: ") + held.error());
      return finish();
    }
    if (held->isEmpty()) return finish();
    _kept.read([this, guard, user, held = *held, finish](KeptKeys keys) {
      // Nothing new ends the run here, leaving both the preference and the keychain item as they
      // were.
      if (!guard || !mergeHeldKeys(keys, user, held)) return finish();
      if (_prefs) _prefs->setString(kLastAccount, user);
      // Counted after the merge, so it is the number kept for this account, at most 2, and not the
      // number the core holds.
      qsizetype count = 0;
      for (const auto& [u, list] : keys)
        if (u == user) count = list.size();
      _kept.write(keys, [count, finish] {
        startupLog(QStringLiteral("backup: computer keeps %1 key(s) of this account").arg(count));
        finish();
      });
    });
  });
}

const Provider<BackupKeeper> backupKeeperProvider{
    "backupKeeperProvider", [](ProviderScope& s) {
      return std::make_unique<BackupKeeper>(
          s.read(accountProvider), s.read(backupRestoreEngineProvider),
          s.read(keptBackupKeysProvider).store(), preferencesIfSet(s),
          s.read(messagingClockProvider).shared());
    }};

}  // namespace orlind::app
