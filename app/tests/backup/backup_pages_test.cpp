// The restore page after registration and the give page, over a scripted backup engine:
// the restore with the key kept here, the retries and their pauses, the choice of a key
// handed over by another device, and the QR code of the give page read by an outside
// reader; with pictures of their states in both themes.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlContext>
#include <QQmlProperty>

#include <QQuickItem>
#include <QTimer>

#include "chats/demo_root_view.h"
#include "shell/platform/keychain.h"
#include "shell/settings.h"
#include "data/account/secure_storage.h"
#include "data/account/account_state.h"
#include "data/backup/backup_controller.h"
#include "data/router.h"
#include "features/onboarding/backup_give_page.h"
#include "features/onboarding/backup_restore_page.h"
#include "harness/fake_backup.h"
#include "harness/qr_read.h"

namespace orlind::app::testing {
namespace {

using ::orlind::testing::BackupScript;

// A give session whose QR text is fixed and whose steps answer as the test says.
struct GiveScript {
  int started = 0, cancelled = 0, steps = 0;
  bool taken = false;
  bool expire = false;
  bool own = false;
};
class FakeGiveSession final : public BackupGiveSession {
 public:
  FakeGiveSession(std::shared_ptr<GiveScript> s, QString qr)
      : _s(std::move(s)), _qr(std::move(qr)) {}
  QString qrText() const override { return _qr; }
  void step(BackupReply<bool> done) override {
    ++_s->steps;
    // Each step waits a little, as the core's does for the other device.
    QTimer::singleShot(20, &_context, [s = _s, done] {
      if (s->expire) return done(std::unexpected(QString("expired")));
      done(s->taken);
    });
  }
  void cancel() override { ++_s->cancelled; }

 private:
  std::shared_ptr<GiveScript> _s;
  QString _qr;
  QObject _context;
};
class FakeGiver final : public BackupGiver {
 public:
  explicit FakeGiver(std::shared_ptr<GiveScript> s) : _s(std::move(s)) {}
  void start(const QByteArray& key, bool own,
             BackupReply<std::shared_ptr<BackupGiveSession>> done) override {
    _s->own = own;
    const int n = ++_s->started;
    QTimer::singleShot(0, [s = _s, key, n, done] {
      done(std::shared_ptr<BackupGiveSession>(std::make_shared<FakeGiveSession>(
          s, "orlind-handoff:" + QString::fromUtf8(key.toBase64()) + ":" + QString::number(n))));
    });
  }

 private:
  std::shared_ptr<GiveScript> _s;
};

class BackupPages : public DemoRootView {
 protected:
  void SetUp() override {
    _scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    auto engine = [this](bool general) {
      return [this, general](ProviderScope&) {
        return std::make_unique<BackupEngineHolder>(
            [this, general]() -> std::shared_ptr<BackupEngine> {
              if (general && !_general) return nullptr;
              return std::make_shared<::orlind::testing::FakeBackupEngine>(_s);
            });
      };
    };
    _scope.overrideWith<BackupEngineHolder>(backupEngineProvider, engine(true));
    _scope.overrideWith<BackupEngineHolder>(backupRestoreEngineProvider, engine(false));
    _scope.overrideWith<BackupCodecHolder>(backupCodecProvider, [](ProviderScope&) {
      return std::make_unique<BackupCodecHolder>(
          std::make_unique<::orlind::testing::FakeBackupCodec>());
    });
    _scope.overrideWith<BackupGiverHolder>(backupGiverProvider, [this](ProviderScope&) {
      return std::make_unique<BackupGiverHolder>(
          [this] { return std::make_unique<FakeGiver>(_give); });
    });
    DemoRootView::SetUp();
    // No backup pass of the root view's scheduler gets in the way.
    _prefs->setBool("backup_e2e_migrated", true);
  }
  // This desktop's parts: the restore engine without the general one.
  void withoutGeneralEngine() {
    _general = false;
    _scope.read(backupEngineProvider).rebuild();
  }
  void pendingRestore() {
    _scope.read(backupRestorePendingProvider).set(true);
    _scope.read(profileSetupPendingProvider).set(true);
  }
  bool left(const QString& location = "/restore") {
    return QmlHarness::waitFor([&] { return _scope.read(routerProvider).location() != location; });
  }
  void storeKey(const QByteArray& key) {
    bool done = false;
    _scope.read(backupKeyStoreProvider).store().write(key, [&](BackupResult<void>) {
      done = true;
    });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  }
  std::optional<QByteArray> storedKey() {
    std::optional<std::optional<QByteArray>> got;
    _scope.read(backupKeyStoreProvider).store().read([&](std::optional<QByteArray> k) { got = k; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }));
    return got.value_or(std::nullopt);
  }
  template <class C>
  C* controller(const QString& page) {
    QQuickItem* p = nullptr;
    if (!QmlHarness::waitFor([&] { return (p = shown(page)) != nullptr; })) return nullptr;
    for (QObject* c : p->children())
      if (auto* x = qobject_cast<C*>(c)) return x;
    return nullptr;
  }
  QString restoreStage() {
    auto* c = controller<BackupRestorePageController>("backup-restore-page");
    return c ? c->stage() : QString();
  }
  void pictures(const QString& name, const QStringList& must) {
    for (const QString& mode : {QString("light"), QString("dark")}) {
      useTheme(mode);
      // A page that was just pushed may still be fading in over the one below it.
      EXPECT_TRUE(QmlHarness::waitFor(
          [&] { return static_cast<bool>(_harness->saveCheckedPng(name + "-" + mode, must)); }))
          << name.toStdString();
    }
  }

  std::shared_ptr<BackupScript> _s = std::make_shared<BackupScript>();
  std::shared_ptr<GiveScript> _give = std::make_shared<GiveScript>();
  bool _general = true;
};

// The key kept here restores the chats and the profile: the bar runs without a value until
// the core reports progress, the profile setup is skipped and the router moves on.
TEST_F(BackupPages, TheKeptKeyRestoresAndTheProfileSetupIsSkipped) {
  storeKey("u1:kept");
  _s->restored.hasProfile = true;
  _s->holding << "restore";
  pendingRestore();
  load("/restore");
  ASSERT_TRUE(showing("backup-restore-progress"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _s->count("restore") == 1; }));
  EXPECT_EQ(textOf("backup-restore-title"), "Restoring your chats…");
  EXPECT_TRUE(shown("backup-restore-progress")->property("indeterminate").toBool());
  pictures("backup-restore-starting", {"backup-restore-title", "backup-restore-progress"});
  _s->progress = 0.4;
  _clock->advance(200);
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return !shown("backup-restore-progress")->property("indeterminate").toBool(); }));
  EXPECT_DOUBLE_EQ(shown("backup-restore-progress")->property("value").toDouble(), 0.4);
  pictures("backup-restore-progress", {"backup-restore-title", "backup-restore-progress"});
  // A progress the core cannot read leaves the bar where it was, never back at the start.
  _s->progressError = "no progress";
  _clock->advance(200);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(shown("backup-restore-progress")->property("value").toDouble(), 0.4);
  _s->progressError.reset();
  _s->progress = 1;
  _clock->advance(200);
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return shown("backup-restore-progress")->property("value").toDouble() == 1; }));
  pictures("backup-restore-done", {"backup-restore-title", "backup-restore-progress"});

  _s->release();
  ASSERT_TRUE(left());
  EXPECT_EQ(_s->restoreKeys, QList<QByteArray>{"u1:kept"});
  EXPECT_FALSE(_scope.read(backupRestorePendingProvider).value());
  EXPECT_EQ(_prefs->getBool("backup_restore_pending"), std::nullopt) << "removed, not set to false";
  EXPECT_FALSE(_scope.read(profileSetupPendingProvider).value());
  EXPECT_EQ(_scope.read(routerProvider).location(), "/chats");
}

// Three attempts that fail wait 3 s and then 6 s between them and end on "failed"; a retry
// that succeeds leaves. The key found first is used by every attempt.
TEST_F(BackupPages, FailedAttemptsArePausedThenOfferRetryAndSkip) {
  _s->escrowed = QByteArray("u1:escrow");
  _s->restoreFailures = 3;
  pendingRestore();
  load("/restore");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _s->count("restore") == 1; }));
  drain();
  _clock->advance(2'999);
  drain();
  EXPECT_EQ(_s->count("restore"), 1);
  _clock->advance(1);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _s->count("restore") == 2; }));
  drain();
  _clock->advance(5'999);
  drain();
  EXPECT_EQ(_s->count("restore"), 2);
  _clock->advance(1);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _s->count("restore") == 3; }));
  ASSERT_TRUE(showing("backup-restore-retry"));
  EXPECT_EQ(textOf("backup-restore-title"), "Your chats could not be restored right now.");
  EXPECT_EQ(shown("backup-restore-progress"), nullptr);
  EXPECT_EQ(_s->count("escrowedKey"), 1);
  EXPECT_EQ(_s->restoreKeys, (QList<QByteArray>{"u1:escrow", "u1:escrow", "u1:escrow"}));
  pictures("backup-restore-failed",
           {"backup-restore-title", "backup-restore-retry", "backup-restore-skip"});
  EXPECT_TRUE(_scope.read(backupRestorePendingProvider).value());

  press("backup-restore-retry");
  ASSERT_TRUE(left());
  EXPECT_EQ(_s->count("restore"), 4);
  // The escrow's key is this device's now.
  EXPECT_EQ(storedKey(), std::optional<QByteArray>("u1:escrow"));
}

// A backup that opened under the key but does not read whole is said at once: no pauses
// and attempts that cannot mend it; the person may still try again or go on without it.
TEST_F(BackupPages, ADamagedBackupIsSaidAtOnceWithRetryAndSkip) {
  _s->escrowed = QByteArray("u1:escrow");
  _s->restoreFailures = 1;
  _s->restoreError = {BackupRestoreError::Kind::damaged, "invalid argument: backup archive damaged"};
  pendingRestore();
  load("/restore");
  ASSERT_TRUE(showing("backup-restore-skip"));
  EXPECT_EQ(restoreStage(), "damaged");
  EXPECT_EQ(textOf("backup-restore-title"),
            "Your backup is damaged, so your chats could not be restored from it.");
  // A screen reader hears the reason beside the two buttons.
  QQuickItem* title = shown("backup-restore-title");
  ASSERT_TRUE(title);
  EXPECT_EQ(QQmlProperty::read(title, "Accessible.name", qmlContext(title)).toString(),
            "Your backup is damaged, so your chats could not be restored from it.");
  EXPECT_EQ(QQmlProperty::read(title, "Accessible.role", qmlContext(title)).toInt(),
            QAccessible::StaticText);
  EXPECT_EQ(shown("backup-restore-progress"), nullptr);
  ASSERT_TRUE(shown("backup-restore-retry"));
  _clock->advance(10'000);
  drain();
  EXPECT_EQ(_s->count("restore"), 1);
  pictures("backup-restore-damaged",
           {"backup-restore-title", "backup-restore-retry", "backup-restore-skip"});
  EXPECT_TRUE(_scope.read(backupRestorePendingProvider).value());

  press("backup-restore-skip");
  ASSERT_TRUE(left());
  EXPECT_FALSE(_scope.read(backupRestorePendingProvider).value());
}

// No key here opens the backup, but the server holds one under another key: the person
// chooses to bring the key over, on a device without the general engine as on this desktop.
// Without a camera the code's text is pasted; a wrong code says so, a second code while one
// is taken is ignored, and the right one restores without keeping the key here.
TEST_F(BackupPages, AKeyHandedOverRestoresTheBackupOfAnotherDevice) {
  withoutGeneralEngine();
  _s->remote = BackupKeyInfo{.keyId = "", .serverKeyId = "bb"};
  _s->handoffs["orlind-handoff:good"] = "u1:phone";
  pendingRestore();
  load("/restore");
  ASSERT_TRUE(showing("backup-restore-scan"));
  EXPECT_EQ(textOf("backup-restore-title"), "Your chats are saved");
  // This computer has no camera: the texts say to paste or type the code, not to scan it.
  EXPECT_EQ(textOf("backup-restore-choice-body"),
            "To open them on this computer, paste or type the code text that Orlind shows on "
            "your other computer or old phone.");
  EXPECT_EQ(_s->count("restore"), 0);
  pictures("backup-restore-choose",
           {"backup-restore-title", "backup-restore-scan", "backup-restore-skip"});

  press("backup-restore-scan");
  ASSERT_TRUE(showing("backup-handoff-paste-field"));
  auto* page = controller<BackupRestorePageController>("backup-restore-page");
  ASSERT_NE(page, nullptr);
  BackupHandoffScanState* scan = page->scan();
  EXPECT_TRUE(scan->noCamera());
  EXPECT_EQ(textOf("backup-handoff-hint"),
            "Open Orlind on your other computer or old phone, then paste or type the code text "
            "it shows.");
  pictures("backup-restore-scanning", {"backup-handoff-paste-field", "backup-handoff-cancel"});

  scan->codeScanned("orlind-handoff:wrong");
  ASSERT_TRUE(showing("backup-handoff-failed"));
  EXPECT_EQ(textOf("backup-handoff-failed"), "That did not work. Try the code again.");
  press("backup-handoff-again");
  _s->holding << "handoffTake";
  // The person types the code the phone shows into the field and presses OK.
  clickWhenStill("backup-handoff-paste-field");
  _harness->typeText("orlind-handoff:good");
  press("backup-handoff-submit");
  ASSERT_TRUE(showing("backup-handoff-waiting"));
  scan->codeScanned("orlind-handoff:wrong");
  EXPECT_EQ(_s->count("handoffTake"), 2) << "a second code while one is taken does nothing";
  _s->release();
  ASSERT_TRUE(left());
  EXPECT_EQ(_s->restoreKeys, QList<QByteArray>{"u1:phone"});
  EXPECT_TRUE(_scope.read(profileSetupPendingProvider).value()) << "the profile did not come back";
  EXPECT_EQ(storedKey(), std::nullopt) << "no key is kept without the general engine";
}

// Without the general engine, as on this desktop, a backup the server holds under another
// key still offers the choice, and skipping it clears the flag.
TEST_F(BackupPages, SkippingAnotherDevicesBackupMovesOn) {
  withoutGeneralEngine();
  _s->remote = BackupKeyInfo{.serverKeyId = "bb"};
  pendingRestore();
  load("/restore");
  ASSERT_TRUE(showing("backup-restore-scan"));
  EXPECT_EQ(_s->count("remoteState"), 1);
  press("backup-restore-skip");
  ASSERT_TRUE(left());
  EXPECT_FALSE(_scope.read(backupRestorePendingProvider).value());
}

// A new profile of an account whose devices made no backup: whether no key is found or the
// one kept here opens nothing, the page says so, what this computer gets without it and what
// would bring the earlier chats, and stays until the person goes on, by mouse or by keys.
TEST_F(BackupPages, WithoutABackupThePageSaysWhatComesHereUntilThePersonGoesOn) {
  withoutGeneralEngine();
  struct Row {
    const char* name;
    bool keptKey;
    bool byKeys;
  };
  bool first = true;
  for (const Row row :
       {Row{"no key", false, false}, Row{"a kept key that opens nothing", true, true}}) {
    SCOPED_TRACE(row.name);
    _s->remote = BackupKeyInfo{};
    if (row.keptKey) {
      storeKey("u1:kept");
      _s->restored.restored = false;
    }
    if (first) {
      pendingRestore();
      load("/restore");
    } else {
      _scope.read(backupRestorePendingProvider).set(true);
    }
    first = false;
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return _scope.read(routerProvider).location() == "/restore"; }));
    ASSERT_TRUE(showing("backup-restore-continue"));
    EXPECT_EQ(restoreStage(), "none");
    EXPECT_EQ(textOf("backup-restore-title"), "No backup of your chats was found");
    EXPECT_EQ(textOf("backup-restore-none-body"),
              "This computer starts without your earlier chats, contacts and profile: signing in "
              "with your number does not copy them, and computers make no backups. Messages sent "
              "to you from now on come here too. What you write on your other computer shows here "
              "once you choose “It's me” on both: there for this computer, and here, in Saved "
              "Messages, for that one. The earlier ones do not come either way.");
    EXPECT_EQ(textOf("backup-restore-none-link"),
              "To have your earlier chats here, link this computer to your phone instead: log out "
              "in Settings, choose “This is a computer: link to my phone” and scan the code with "
              "Orlind on the phone. Without a phone they stay on the devices that have them.");
    EXPECT_EQ(shown("backup-restore-progress"), nullptr);
    EXPECT_EQ(_s->restoreKeys.contains("u1:kept"), row.keptKey) << "the kept key was tried";
    // Nothing moves on by itself, however long the person reads.
    _clock->advance(60'000);
    drain();
    EXPECT_EQ(_scope.read(routerProvider).location(), "/restore");
    EXPECT_TRUE(_scope.read(backupRestorePendingProvider).value());
    if (!row.keptKey)
      pictures("backup-restore-none",
               {"backup-restore-title", "backup-restore-none-body", "backup-restore-continue"});

    if (row.byKeys) {
      QQuickItem* button = stillItem("backup-restore-continue");
      ASSERT_NE(button, nullptr);
      for (int tabs = 0; tabs < 12 && !button->hasActiveFocus(); ++tabs) {
        _harness->pressKey(Qt::Key_Tab);
        drain();
      }
      ASSERT_TRUE(button->hasActiveFocus()) << "Tab reaches the button";
      _harness->pressKey(Qt::Key_Return);
    } else {
      clickWhenStill("backup-restore-continue");
    }
    ASSERT_TRUE(left());
    EXPECT_FALSE(_scope.read(backupRestorePendingProvider).value());
  }
}

// The give page shows a code that an outside reader reads as the session's text, waits
// until the new phone took the key, and offers a new code when the old one ran out; a new
// code and leaving the page both cancel the session they replace.
TEST_F(BackupPages, TheGivePageShowsAReadableCodeUntilTheKeyIsTaken) {
  storeKey("u1:kept");
  load("/settings/give-chats");
  ASSERT_TRUE(showing("backup-give-qr"));
  EXPECT_TRUE(_give->own);
  auto* page = controller<BackupGivePageController>("backup-give-page");
  ASSERT_NE(page, nullptr);
  const QString text = page->qrText();
  EXPECT_EQ(text, "orlind-handoff:" + QString::fromLatin1(QByteArray("u1:kept").toBase64()) + ":1");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* qr = shown("backup-give-qr");
    return qr && qr->property("status").toInt() == 1;  // Image.Ready
  }));
  for (const QString& mode : {QString("light"), QString("dark")}) {
    useTheme(mode);
    ASSERT_TRUE(_harness->saveCheckedPng("backup-give-showing-" + mode,
                                         {"backup-give-title", "backup-give-qr"}));
    EXPECT_EQ(::orlind::testing::readQr(::orlind::testing::testOutputDir() +
                                        "/backup-give-showing-" + mode + ".png"),
              std::optional(text))
        << mode.toStdString();
  }

  _give->expire = true;
  ASSERT_TRUE(showing("backup-give-again"));
  EXPECT_EQ(textOf("backup-give-failed"), "This code has run out.");
  pictures("backup-give-failed", {"backup-give-failed", "backup-give-again"});
  _give->expire = false;
  press("backup-give-again");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return page->qrText().endsWith(":2"); }));
  EXPECT_EQ(_give->cancelled, 1);
  _give->taken = true;
  ASSERT_TRUE(showing("backup-give-done"));
  pictures("backup-give-done", {"backup-give-done", "backup-give-ok"});
  press("backup-give-ok");
  ASSERT_TRUE(left("/settings/give-chats"));
  EXPECT_EQ(_scope.read(routerProvider).location(), "/settings");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return _give->cancelled == 2; }))
      << "leaving the page ends its session";
}

// A computer that keeps no key of a signed-out account has nothing to give; the own page
// makes the account's key when there is none yet.
TEST_F(BackupPages, AKeptPageWithoutAKeptKeySaysThereIsNothing) {
  BackupGivePageController kept(_scope, "kept");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return kept.stage() == "nothing"; }));
  EXPECT_EQ(_give->started, 0);

  BackupGivePageController own(_scope, "own");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return own.stage() == "showing"; }));
  EXPECT_TRUE(_give->own);
  EXPECT_TRUE(storedKey().value_or("").startsWith("u1:new-"));
}

}  // namespace
}  // namespace orlind::app::testing
