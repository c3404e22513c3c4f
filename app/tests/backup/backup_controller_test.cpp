// The backup controller over a scripted engine: where its key comes from, when a pass
// uploads, the move off the escrowed key, the reset and the forgetting of the key, the
// orphan restore, and the scheduler's timers; the key keeper and the keychain stores of
// the keys, with corrupt and hostile keychain items.

#include "data/backup/backup_controller.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/account/secure_storage.h"
#include "data/account/account_state.h"
#include "data/backup/backup_core_errors.h"
#include "data/messaging/messaging_providers.h"
#include "harness/fake_backup.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using orlind::testing::BackupScript;
using orlind::testing::FakeBackupCodec;
using orlind::testing::FakeBackupEngine;
using orlind::testing::QmlHarness;

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("LOCALAPPDATA", QFile::encodeName(_dir.path()));
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    _scope.overrideWith<SecureStorage>(secureStorageProvider, [this](ProviderScope&) {
      auto k = std::make_unique<MemoryKeychain>();
      _keychain = k.get();
      return std::make_unique<SecureStorage>(std::move(k));
    });
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    _scope.overrideWith<BackupEngineHolder>(backupEngineProvider, [this](ProviderScope&) {
      return std::make_unique<BackupEngineHolder>([this]() -> std::shared_ptr<BackupEngine> {
        if (!_withEngine) return nullptr;
        return std::make_shared<FakeBackupEngine>(_s);
      });
    });
    _scope.overrideWith<BackupEngineHolder>(backupRestoreEngineProvider, [this](ProviderScope&) {
      return std::make_unique<BackupEngineHolder>([this]() -> std::shared_ptr<BackupEngine> {
        if (!_withRestoreEngine) return nullptr;
        return std::make_shared<FakeBackupEngine>(_s);
      });
    });
    _scope.overrideWith<BackupCodecHolder>(backupCodecProvider, [this](ProviderScope&) {
      auto c = std::make_unique<FakeBackupCodec>();
      _codec = c.get();
      return std::make_unique<BackupCodecHolder>(std::move(c));
    });
  }
  void TearDown() override {
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  BackupController& controller() { return _scope.read(backupControllerProvider); }
  BackupKeyStore& keyStore() { return _scope.read(backupKeyStoreProvider).store(); }
  std::optional<QByteArray> storedKey() {
    std::optional<std::optional<QByteArray>> got;
    keyStore().read([&](std::optional<QByteArray> k) { got = k; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }));
    return got.value_or(std::nullopt);
  }
  void storeKey(const QByteArray& key) {
    bool done = false;
    keyStore().write(key, [&](BackupResult<void>) { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  }
  BackupResult<std::optional<QByteArray>> ensureKey() {
    std::optional<BackupResult<std::optional<QByteArray>>> got;
    controller().ensureKey([&](auto r) { got = r; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }));
    return got.value_or(std::unexpected(QString("no answer")));
  }
  void tick(bool eager = false, bool periodic = false) {
    bool done = false;
    controller().tick(eager, periodic, [&] { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  }
  QString log() {
    QFile f(startupLogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  void migrated() { _prefs->setBool("backup_e2e_migrated", true); }
  // The calls named `call` so far, once the clock moved `ms` and the passes it started ended.
  int callsAfter(int ms, const QString& call) {
    _clock->advance(ms);
    QmlHarness::waitFor([&] { return !controller().busy(); });
    QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(20));
    return _s->count(call);
  }

  QTemporaryDir _dir;
  orlind::testing::DemoScope _scope;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock = std::make_shared<ManualSimulationClock>();
  std::shared_ptr<BackupScript> _s = std::make_shared<BackupScript>();
  MemoryKeychain* _keychain = nullptr;
  FakeBackupCodec* _codec = nullptr;
  bool _withEngine = true;
  bool _withRestoreEngine = true;
};

// The own key: the stored one when it is the account's, else the escrow's, else a new one,
// which replaces a key of another account; without an account there is none.
TEST_F(BackupTest, TheKeyComesFromTheStoreTheEscrowOrIsMadeNew) {
  struct Case {
    const char* what;
    std::optional<QByteArray> stored;
    std::optional<QByteArray> escrowed;
    QByteArray want;
    bool escrowAsked;
  };
  const Case cases[] = {
      {"stored key of the account", QByteArray("u1:kept"), QByteArray("u1:escrow"), "u1:kept",
       false},
      {"nothing stored, escrow has it", std::nullopt, QByteArray("u1:escrow"), "u1:escrow", true},
      {"another account's key, escrow of another", QByteArray("u2:key"), QByteArray("u2:escrow"),
       "u1:new-1", true},
      {"nothing anywhere", std::nullopt, std::nullopt, "u1:new-1", true},
  };
  for (const Case& c : cases) {
    _scope.dispose(backupControllerProvider);
    _scope.dispose(backupCodecProvider);
    _s = std::make_shared<BackupScript>();
    _s->escrowed = c.escrowed;
    _scope.dispose(backupEngineProvider);
    if (c.stored) {
      storeKey(*c.stored);
    } else {
      keyStore().remove();
    }
    const auto key = ensureKey();
    ASSERT_TRUE(key) << c.what;
    EXPECT_EQ(key->value_or("none"), c.want) << c.what;
    EXPECT_EQ(storedKey().value_or("none"), c.want) << c.what;
    EXPECT_EQ(_s->count("escrowedKey") > 0, c.escrowAsked) << c.what;
    // The core hears the vault's answer once per key kept.
    EXPECT_EQ(_s->count("setVaultFlags"), 1) << c.what;
  }
  EXPECT_TRUE(log().contains("backup: new key (no platform vault)"));

  bool none = false;
  _scope.read(accountProvider).signOut(false, [&](SecureResult<void>) { none = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return none; }));
  const auto signedOut = ensureKey();
  ASSERT_TRUE(signedOut);
  EXPECT_FALSE(signedOut->has_value());
}

// A key store that cannot write lets the error reach the caller.
TEST_F(BackupTest, AKeyThatCannotBeStoredIsAnError) {
  controller();
  _keychain->writeMode = MemoryKeychain::Mode::fail;
  const auto key = ensureKey();
  EXPECT_FALSE(key.has_value());
}

// A pass uploads when the core says so (eagerly: whenever it may), asks the remote key state
// once per life after an upload without error, never after a kept snapshot, and never while
// a restore is pending or another pass runs.
TEST_F(BackupTest, APassUploadsWhenTheCoreSaysSo) {
  migrated();
  storeKey("u1:kept");
  _s->view.uploadable = true;
  tick();
  EXPECT_EQ(_s->count("upload"), 0) << "not due";
  tick(true);
  EXPECT_EQ(_s->uploadKeys, QList<QByteArray>{"u1:kept"});
  EXPECT_EQ(_s->count("remoteState"), 1);
  tick(true);
  EXPECT_EQ(_s->count("upload"), 2);
  EXPECT_EQ(_s->count("remoteState"), 1) << "once per life";

  _s->view.error = "kept_shrunk";
  _s->afterUpload = _s->view;
  _scope.read(accountProvider).accountChanged();  // a new life
  tick(true);
  EXPECT_EQ(_s->count("remoteState"), 1) << "a kept snapshot asks nothing";
  EXPECT_TRUE(log().contains("backup: kept_shrunk"));
  ASSERT_TRUE(controller().view());
  EXPECT_EQ(controller().view()->error, std::optional<QString>("kept_shrunk"));

  // While another pass runs, or a restore is pending, a tick returns at once.
  const int uploads = _s->count("upload");
  _s->holding << "status";
  bool first = false, second = false;
  controller().tick(true, false, [&] { first = true; });
  EXPECT_TRUE(controller().busy());
  controller().tick(true, false, [&] { second = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return second; }));
  EXPECT_FALSE(first);
  _s->release();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return first; }));
  EXPECT_FALSE(controller().busy());
  _scope.read(backupRestorePendingProvider).set(true);
  tick(true);
  EXPECT_EQ(_s->count("upload"), uploads + 1);
}

// A failing step is logged and the state is read again; the pass always ends.
TEST_F(BackupTest, AFailedUploadIsLoggedAndTheStateReadAgain) {
  migrated();
  storeKey("u1:kept");
  _s->view.uploadable = true;
  _s->view.generation = 4;
  _s->uploadError = "network down";
  tick(true);
  EXPECT_TRUE(log().contains("backup: network down"));
  EXPECT_EQ(_s->count("status"),
            3);  // the first read of the life, the pass's, and the one after the failure
  ASSERT_TRUE(controller().view());
  EXPECT_EQ(controller().view()->generation, 4);
  EXPECT_FALSE(controller().busy());
}

// The history import is checked on every pass that is not periodic, and at most every 30
// minutes by periodic ones.
TEST_F(BackupTest, PeriodicPassesCheckTheImportEveryHalfHour) {
  migrated();
  tick(false, true);
  _clock->advance(10 * 60 * 1000);
  tick(false, true);
  _clock->advance(10 * 60 * 1000);
  tick(false, true);
  EXPECT_EQ(_s->count("importCheck"), 1);
  tick();
  EXPECT_EQ(_s->count("importCheck"), 2);
  _clock->advance(31 * 60 * 1000);
  tick(false, true);
  EXPECT_EQ(_s->count("importCheck"), 3);
}

// Before the migration, a pass shares a key nobody holds once per key id, moves off the
// escrowed key only while the escrow holds the current key and the key is kept elsewhere,
// and deletes the escrow once a snapshot is on a kept key; only then is it migrated.
TEST_F(BackupTest, TheMoveOffTheEscrowedKey) {
  storeKey("u1:kept");
  _s->local = BackupKeyInfo{.keyId = "aa", .holders = 0, .keyKept = false};
  _s->escrowId = "aa";
  tick();
  tick();
  EXPECT_EQ(_s->count("shareKey"), 1) << "shared once per key id";
  EXPECT_EQ(_s->count("rotate"), 0) << "the key is kept nowhere else yet";
  EXPECT_EQ(_prefs->getBool("backup_e2e_migrated"), std::nullopt);

  _s->local = BackupKeyInfo{.keyId = "aa", .holders = 1, .snapshotOnKey = true, .keyKept = true};
  _s->rotated = "u1:rotated";
  tick();
  EXPECT_EQ(_s->count("rotate"), 1);
  EXPECT_EQ(storedKey(), std::optional<QByteArray>("u1:rotated"));
  EXPECT_TRUE(log().contains("backup: key rotated off the escrow (no platform vault"));
  // The escrow still held the key this pass started with: it stays, and so does the migration.
  EXPECT_EQ(_s->count("escrowDelete"), 0);
  EXPECT_EQ(_prefs->getBool("backup_e2e_migrated"), std::nullopt);

  _s->local.keyId = "bb";  // the rotated key
  tick();
  EXPECT_EQ(_s->count("rotate"), 1);
  EXPECT_EQ(_s->count("escrowDelete"), 1);
  EXPECT_EQ(_prefs->getBool("backup_e2e_migrated"), std::optional(true));
  tick();
  EXPECT_EQ(_s->count("rotate"), 1);
  // Asked once; the answer is kept until a pass uploads, and a migrated pass asks nothing.
  EXPECT_EQ(_s->count("escrowKeyId"), 1);
}

// Reset: the core's error reaches the caller; a reset forgets the key and the next pass
// makes a new one. Forget touches only this device.
TEST_F(BackupTest, ResetAndForget) {
  migrated();
  storeKey("u1:kept");
  _s->resetFails = true;
  std::optional<BackupResult<void>> r;
  controller().reset([&](auto x) { r = x; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return r.has_value(); }));
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(storedKey(), std::optional<QByteArray>("u1:kept"));

  _s->resetFails = false;
  _s->view.uploadable = _s->view.due = true;
  r.reset();
  controller().reset([&](auto x) { r = x; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return r.has_value(); }));
  EXPECT_TRUE(r->has_value());
  EXPECT_EQ(_s->uploadKeys, QList<QByteArray>{"u1:new-1"});
  EXPECT_EQ(storedKey(), std::optional<QByteArray>("u1:new-1"));

  bool forgotten = false;
  const int calls = static_cast<int>(_s->calls.size());
  controller().forget([&] { forgotten = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return forgotten; }));
  EXPECT_EQ(storedKey(), std::nullopt);
  EXPECT_FALSE(controller().view());
  EXPECT_EQ(_s->calls.size(), calls) << "forgetting asks the core nothing";
}

// Without a backup engine (this desktop) every backup path is idle and a pass only checks
// the history import, through the restore engine.
TEST_F(BackupTest, WithoutAnEngineNothingRuns) {
  _withEngine = false;
  _scope.dispose(backupEngineProvider);
  EXPECT_FALSE(controller().available());
  tick(true);
  std::optional<BackupResult<bool>> restored;
  controller().restoreOrphan("code", [&](auto r) { restored = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return restored.has_value(); }));
  EXPECT_EQ(*restored, BackupResult<bool>(false));
  EXPECT_TRUE(_scope.read(backupSchedulerProvider).running());
  EXPECT_EQ(_s->calls, QStringList{"importCheck"});
  EXPECT_EQ(ensureKey().value_or(std::nullopt), std::optional<QByteArray>("u1:new-1"));
}

TEST_F(BackupTest, WithNeitherEngineNoPassRuns) {
  _withEngine = false;
  _withRestoreEngine = false;
  _scope.dispose(backupEngineProvider);
  _scope.dispose(backupRestoreEngineProvider);
  tick(true);
  EXPECT_FALSE(_scope.read(backupSchedulerProvider).running());
  EXPECT_TRUE(_s->calls.isEmpty()) << _s->calls.join(",").toStdString();
}

// This desktop has no backup engine; its scheduler still checks the history offer the
// service holds: at the first tick, then at most every half hour.
TEST_F(BackupTest, ThisDesktopChecksTheHeldHistoryOfferOnTheSchedulersTimers) {
  _withEngine = false;
  _scope.dispose(backupEngineProvider);
  BackupScheduler& scheduler = _scope.read(backupSchedulerProvider);
  ASSERT_TRUE(scheduler.running());
  _s->importAnswer = true;
  const auto after = [&](int ms) { return callsAfter(ms, "importCheck"); };
  EXPECT_EQ(after(29'000), 0);
  EXPECT_EQ(after(1'000), 1);
  EXPECT_EQ(after(150'000), 1);
  EXPECT_EQ(after(29 * 60'000), 1);
  EXPECT_EQ(after(180'000), 2);
  EXPECT_EQ(_s->calls, (QStringList{"importCheck", "importCheck"}));
  EXPECT_TRUE(log().contains("backup: history import started"));
}

// This desktop makes no root key of its own beside the account's key the core holds (the one
// its link brought): the newest of the account's held keys becomes its key, and a core that
// cannot tell which keys it holds is an error, never a reason for a new key.
TEST_F(BackupTest, ThisDesktopTakesTheAccountsHeldKeyRatherThanANewOne) {
  _withEngine = false;
  _scope.dispose(backupEngineProvider);
  _s->held = {"u1:older", "u1:from-the-link", "u2:of-another-account"};
  const auto key = ensureKey();
  ASSERT_TRUE(key) << key.error().toStdString();
  EXPECT_EQ(key->value_or("none"), "u1:from-the-link");
  EXPECT_EQ(storedKey(), std::optional<QByteArray>("u1:from-the-link"));
  EXPECT_EQ(_codec->made, 0);
  EXPECT_FALSE(log().contains("backup: new key"));

  keyStore().remove();
  _s->heldFails = true;
  const auto failed = ensureKey();
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(_codec->made, 0);
  EXPECT_EQ(storedKey(), std::nullopt);
}

// A core that cannot check a key, or make one, gives the caller its error: the key it could
// not check is never taken for a missing one, for which a new key would be made.
TEST_F(BackupTest, AKeyTheCoreCannotCheckOrMakeIsAnErrorNotANewKey) {
  _withEngine = false;
  _scope.dispose(backupEngineProvider);
  struct Case {
    const char* name;
    std::optional<QByteArray> stored;
    QList<QByteArray> held;
    std::optional<QString> matchError, newKeyError;
    QString want;
  };
  const Case cases[] = {
      {"stored key unchecked", "u1:kept", {}, "cannot check", {}, "cannot check"},
      {"held key unchecked", {}, {"u1:from-the-link"}, "cannot check", {}, "cannot check"},
      {"no key made", {}, {}, {}, "cannot make", "cannot make"},
  };
  controller();  // builds the codec
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyStore().remove();
    if (c.stored) storeKey(*c.stored);
    _s->held = c.held;
    _codec->matchError = c.matchError;
    _codec->newKeyError = c.newKeyError;
    const auto key = ensureKey();
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), c.want);
    EXPECT_EQ(_codec->made, 0);
    EXPECT_EQ(storedKey(), c.stored);
  }
}

// The orphan restore takes the handed-over key and restores late with it; an unknown code
// restores nothing; a broken one is an error for the caller.
TEST_F(BackupTest, TheOrphanRestoreTakesTheHandedOverKey) {
  _s->handoffs["code-1"] = "u1:old";
  _s->remote = BackupKeyInfo{.keyId = "aa", .serverKeyId = "aa"};
  struct Case {
    QString code;
    BackupResult<bool> want;
  };
  for (const Case& c : {Case{"code-1", true}, Case{"unknown", false},
                        Case{"broken", std::unexpected(QString("not a handoff code"))}}) {
    std::optional<BackupResult<bool>> got;
    controller().restoreOrphan(c.code, [&](auto r) { got = r; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }));
    EXPECT_EQ(*got, c.want) << c.code.toStdString();
  }
  EXPECT_EQ(_s->restoreKeys, QList<QByteArray>{"u1:old"});
  EXPECT_TRUE(log().contains("backup: late restore restored=true chats=2 messages=5"));
  EXPECT_EQ(_scope.read(backupKeyInfoProvider).value(), _s->remote);
  // The published key state is gone with the account.
  _scope.read(accountProvider).accountChanged();
  EXPECT_FALSE(_scope.read(backupKeyInfoProvider).value());
}

// The scheduler ticks 30 s after the start and every 180 s, and stops with the account.
TEST_F(BackupTest, TheSchedulerTicksOnItsTimers) {
  migrated();
  BackupScheduler& scheduler = _scope.read(backupSchedulerProvider);
  ASSERT_TRUE(scheduler.running());
  // Each pass reads the status once; the controller's first read is the first.
  const auto after = [&](int ms) { return callsAfter(ms, "status"); };
  EXPECT_EQ(after(29'000), 1);
  EXPECT_EQ(after(1'000), 2);
  EXPECT_EQ(after(150'000), 3);
  EXPECT_EQ(after(180'000), 4);
  bool out = false;
  _scope.read(accountProvider).signOut(false, [&](SecureResult<void>) { out = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return out; }));
  EXPECT_FALSE(scheduler.running());
  EXPECT_EQ(_clock->pending(), 0u);
}

// ---- kept keys ------------------------------------------------------------------------------

TEST(KeptKeys, HeldKeysAreMergedWithinTheirBounds) {
  KeptKeys keys;
  EXPECT_TRUE(mergeHeldKeys(keys, "a", {"k1", "k2", "k3"}));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].second, (QList<QByteArray>{"k2", "k3"})) << "the newest two";
  EXPECT_FALSE(mergeHeldKeys(keys, "a", {"k3", "k2"})) << "nothing new, nothing written";
  for (const char* user : {"b", "c", "d"}) EXPECT_TRUE(mergeHeldKeys(keys, user, {"x"}));
  // A fifth account pushes out the oldest other one, never the current.
  EXPECT_TRUE(mergeHeldKeys(keys, "a", {"k4"}));
  EXPECT_EQ(keys.size(), 4u);
  EXPECT_TRUE(mergeHeldKeys(keys, "e", {"y"}));
  QStringList users;
  for (const auto& [u, l] : keys) users << u;
  EXPECT_EQ(users, (QStringList{"b", "c", "d", "e"}));
  EXPECT_EQ(keptKeyToGive(keys, QString("c")), std::optional<QByteArray>("x"));
  EXPECT_EQ(keptKeyToGive(keys, QString("gone")), std::optional<QByteArray>("y"));
  EXPECT_EQ(keptKeyToGive({}, std::nullopt), std::nullopt);
  EXPECT_EQ(keptKeyToGive({{"a", {}}}, QString("a")), std::nullopt);
}

// The stored map keeps its member order; anything but such a map reads as none.
TEST(KeptKeys, TheKeychainTextRoundTripsAndHostileTextReadsAsNothing) {
  const KeptKeys keys{{"zed", {QByteArray("\x00\xab", 2)}}, {"abe", {"1", "22"}}};
  const QString text = encodeKeptKeys(keys);
  EXPECT_EQ(text, R"({"zed":["AKs="],"abe":["MQ==","MjI="]})");
  EXPECT_EQ(decodeKeptKeys(text), std::optional(keys));
  for (const char* bad : {"", "[]", "{", R"({"a":"MQ=="})", R"({"a":[1]})", R"({"a":["M Q=="]})",
                          R"({"a":["MQ"]})", R"({"a":["!!!!"]})", "null", R"({"a":[null]})"}) {
    EXPECT_EQ(decodeKeptKeys(bad), std::nullopt) << bad;
  }
}

TEST_F(BackupTest, TheKeeperCopiesHeldKeysOnceAndACorruptItemReadsEmpty) {
  _keychain = nullptr;
  SecureStorage& storage = _scope.read(secureStorageProvider);
  auto& keychain = static_cast<MemoryKeychain&>(storage.keychain());
  keychain.items["backup_kept_keys"] = "{not json";
  BackupKeeper& keeper = _scope.read(backupKeeperProvider);
  _s->held = {"h1", "h2", "h3"};
  bool done = false;
  keeper.keepHeldKeys([&] { done = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  EXPECT_EQ(keychain.items["backup_kept_keys"], R"({"u1":["aDI=","aDM="]})");
  EXPECT_EQ(_prefs->getString("backup_kept_last_account"), std::optional<QString>("u1"));
  EXPECT_TRUE(log().contains("backup kept keys read: not a map of keys"));
  EXPECT_TRUE(log().contains("backup: computer keeps 2 key(s) of this account"));
  const int writes = keychain.writes;
  done = false;
  keeper.keepHeldKeys([&] { done = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  EXPECT_EQ(keychain.writes, writes) << "nothing new, nothing written";
  // The keeper's own timers: 20 s, then every 600 s.
  const int asked = _s->count("heldKeys");
  _clock->advance(20'000);
  _clock->advance(600'000);
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(_s->count("heldKeys"), asked + 2);
}

// The own key's keychain item is base64; a corrupt or unreadable item is no key.
TEST_F(BackupTest, TheKeyStoreReadsOnlyItsOwnBase64) {
  auto& keychain = static_cast<MemoryKeychain&>(_scope.read(secureStorageProvider).keychain());
  storeKey(QByteArray("\x01\x02\xff", 3));
  EXPECT_EQ(keychain.items["backup_key"], "AQL/");
  EXPECT_EQ(storedKey(), std::optional(QByteArray("\x01\x02\xff", 3)));
  for (const char* bad : {"AQL", "not base64!", "AQL/\n"}) {
    keychain.items["backup_key"] = bad;
    EXPECT_EQ(storedKey(), std::nullopt) << bad;
  }
  keychain.readMode = MemoryKeychain::Mode::fail;
  EXPECT_EQ(storedKey(), std::nullopt);
  EXPECT_TRUE(log().contains("backup key read: "));
}

// Only the core's kind for a damaged archive is a damaged backup; the same words in another
// kind of failure are not. The text is the call's error text either way.
TEST(BackupRestoreErrors, TheCoresKindAloneMakesADamagedBackup) {
  namespace b = orlind::app::bridge;
  using K = BackupRestoreError::Kind;
  struct Case {
    b::CallError<b::MessengerError> error;
    K kind;
    const char* text;
  };
  const std::vector<Case> cases{
      {b::MessengerError{b::MessengerErrorKind::backupDamaged, 0,
                         "invalid argument: backup archive damaged"},
       K::damaged, "invalid argument: backup archive damaged"},
      {b::MessengerError{b::MessengerErrorKind::invalid, 0,
                         "invalid argument: backup archive damaged"},
       K::failed, "invalid argument: backup archive damaged"},
      {b::MessengerError{b::MessengerErrorKind::invalid, 0,
                         "invalid argument: backup of another key"},
       K::failed, "invalid argument: backup of another key"},
      {b::MessengerError{b::MessengerErrorKind::network, 0, "backup archive damaged"}, K::failed,
       "backup archive damaged"},
      {b::CorePanic{"backup archive damaged"}, K::failed, "backup archive damaged"},
  };
  for (const Case& c : cases) {
    const BackupRestoreError e = backupRestoreErrorOf(c.error);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    EXPECT_EQ(e.message, c.text);
  }
}

}  // namespace
}  // namespace orlind::app
