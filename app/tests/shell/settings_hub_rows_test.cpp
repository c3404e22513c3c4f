// The hub's rows over other parts of the app: the backup row over the messenger's backup
// (its one-line state, why a backup was held back, the reset behind a question and never
// during a pass, a failed reset saying so), left out
// where there is no backup; the background section over a platform that can run in the
// background, left out on this desktop; and the voice rows, which take no space here.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTimer>
#include <stdexcept>

#include "shell/message_notifier.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "data/background_service.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "data/voice/voice_providers.h"
#include "features/settings/backup_tile.h"
#include "harness/fake_backup.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"
#include "pushes/push_registration.h"
#include "shell/settings_view.h"

namespace orlind::app::testing {
namespace {

L10nQml& englishTexts() {
  static L10nQml* texts = [] {
    auto* t = new L10nQml;
    t->setCatalogue(lookupCatalogueOrEnglish(L10nLocale(QStringLiteral("en"))));
    return t;
  }();
  return *texts;
}

// The calendar day decides between "today" and the date, whatever the hours between.
TEST(BackupSummary, TheCalendarDayDecidesBetweenTodayAndTheDate) {
  const QDateTime now(QDate(2026, 3, 14), QTime(0, 10));
  struct Case {
    const char* what;
    std::optional<BackupView> view;
    QString want;
  } cases[] = {
      {"no answer yet", std::nullopt, "Backup: not yet"},
      {"never backed up", BackupView{}, "Backup: not yet"},
      {"earlier today", BackupView{QDateTime(QDate(2026, 3, 14), QTime(0, 5))}, "Backup: today 00:05 · encrypted"},
      {"yesterday, 11 minutes ago", BackupView{QDateTime(QDate(2026, 3, 13), QTime(23, 59))},
       "Backup: Mar 13, 2026 23:59 · encrypted"},
      {"last year", BackupView{QDateTime(QDate(2025, 12, 1), QTime(14, 5))}, "Backup: Dec 1, 2025 14:05 · encrypted"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describeBackup(englishTexts(), "en", c.view, now), c.want) << c.what;
  }
  // Another language formats its own date.
  const QString german =
      describeBackup(englishTexts(), "de", BackupView{QDateTime(QDate(2026, 3, 13), QTime(9, 30))}, now);
  EXPECT_TRUE(german.contains("13.03.2026") || german.contains("13. März 2026")) << german.toStdString();
  EXPECT_TRUE(german.contains("09:30")) << german.toStdString();
}

class SettingsHubRows : public SettingsView {
 protected:
  void SetUp() override {
    // Without a backup until a test turns it on: the root view keeps the controller over
    // this engine's holder from the start.
    _scope.overrideWith<BackupEngineHolder>(backupEngineProvider, [this](ProviderScope&) {
      return std::make_unique<BackupEngineHolder>([this]() -> std::shared_ptr<BackupEngine> {
        if (!_backupOn) return nullptr;
        return std::make_shared<orlind::testing::FakeBackupEngine>(_backup);
      });
    });
    _scope.overrideWith<BackupCodecHolder>(backupCodecProvider, [](ProviderScope&) {
      return std::make_unique<BackupCodecHolder>(std::make_unique<orlind::testing::FakeBackupCodec>());
    });
    SettingsView::SetUp();
    _prefs->setBool("backup_e2e_migrated", true);
  }
  void withBackup() {
    _backupOn = true;
    _scope.read(backupEngineProvider).rebuild();
  }
  std::optional<QDateTime>& lastBackup() { return _backup->view.lastUploadAt; }
  QString backupTitle() {
    QQuickItem* row = shown("settings-backup");
    return row ? row->property("text").toString() : QString();
  }
  bool snackSays(const QString& text) {
    return QmlHarness::waitFor([&] {
      QQuickItem* t = shown("snack-bar-text");
      return t && t->property("text").toString() == text;
    });
  }
  std::shared_ptr<orlind::testing::BackupScript> _backup = std::make_shared<orlind::testing::BackupScript>();
  bool _backupOn = false;
};

// The demo has no backup: the row takes no space and nothing asks for a backup's state.
TEST_F(SettingsHubRows, WithoutABackupTheRowIsLeftOut) {
  load("/settings");
  ASSERT_TRUE(showing("settings-handle"));
  EXPECT_FALSE(_scope.read(backupControllerProvider).available());
  EXPECT_EQ(shown("settings-backup"), nullptr);
  EXPECT_EQ(shown("settings-backup-tile"), nullptr);
}

// The row shows the backup's state; opened, it explains the backup and offers the reset,
// which asks first, resets only on yes, and shows the state anew.
TEST_F(SettingsHubRows, TheBackupRowShowsItsStateAndResetsOnlyAfterAYes) {
  lastBackup() = _clock->now().addSecs(-60);
  withBackup();
  load("/settings");
  ASSERT_TRUE(showing("settings-backup"));
  const QString time = QLocale("en").toString(lastBackup()->time(), "HH:mm");
  // A backup a minute ago, unless the test started just after midnight.
  if (lastBackup()->date() == _clock->now().date()) {
    EXPECT_TRUE(QmlHarness::waitFor([&] { return backupTitle() == "Backup: today " + time + " · encrypted"; }))
        << backupTitle().toStdString();
  }
  EXPECT_EQ(shown("settings-backup-reset"), nullptr);
  reveal("settings-backup");
  press("settings-backup");
  ASSERT_TRUE(showing("settings-backup-hint"));
  EXPECT_EQ(shown("settings-backup-hint")->property("text").toString(),
            "Your chats are backed up automatically, encrypted on this computer. Only you can open the backup.");
  // The move to a new phone has its row.
  EXPECT_TRUE(showing("settings-backup-give"));
  ASSERT_TRUE(showing("settings-backup-reset"));

  // "Cancel" leaves the backup as it is.
  press("settings-backup-reset");
  ASSERT_TRUE(showing("settings-backup-reset-confirm"));
  press("settings-backup-reset-cancel");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("settings-backup-reset-confirm") == nullptr; }));
  drain();
  EXPECT_EQ(_backup->count("reset"), 0);

  press("settings-backup-reset");
  press("settings-backup-reset-confirm");
  ASSERT_TRUE(snackSays("Backup reset"));
  EXPECT_EQ(_backup->count("reset"), 1);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return backupTitle() == "Backup: not yet"; })) << backupTitle().toStdString();
}

// A reset that fails says there is no connection and leaves the state shown as it was.
TEST_F(SettingsHubRows, AFailedResetOrReadLeavesTheStateShown) {
  lastBackup() = QDateTime(QDate(2025, 12, 1), QTime(14, 5));
  _backup->resetFails = true;
  withBackup();
  load("/settings");
  ASSERT_TRUE(showing("settings-backup"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return backupTitle().contains("Dec 1, 2025"); }))
      << backupTitle().toStdString();
  reveal("settings-backup");
  press("settings-backup");
  press("settings-backup-reset");
  press("settings-backup-reset-confirm");
  ASSERT_TRUE(snackSays("No connection to the server. Check the internet connection and try again."));
  EXPECT_EQ(_backup->count("reset"), 1);
  EXPECT_TRUE(backupTitle().contains("Dec 1, 2025"));
  // A state that cannot be read leaves the one the row showed.
  _backup->statusFails = true;
  _scope.read(backupControllerProvider).reload();
  drain();
  EXPECT_TRUE(backupTitle().contains("Dec 1, 2025")) << backupTitle().toStdString();
}

// A pass that kept the backup on the server says so under the row, with the reason; a
// failure of another kind, or a backup made, shows no such line.
TEST_F(SettingsHubRows, AHeldBackBackupSaysWhy) {
  lastBackup() = QDateTime(QDate(2025, 12, 1), QTime(14, 5));
  withBackup();
  load("/settings");
  ASSERT_TRUE(showing("settings-backup"));
  const struct {
    std::optional<QString> error;
    QString line;
  } cases[] = {
      {"kept_shrunk", "Not backed up: much less is here than in the last backup, so the last backup is kept."},
      {"kept_not_restored",
       "Not backed up: the backup on the server was not restored here, so it is kept."},
      {"kept_waiting_holder",
       "Not backed up yet: waiting for another of your devices to keep the backup key."},
      {"network", ""},
      {std::nullopt, ""},
  };
  BackupController& controller = _scope.read(backupControllerProvider);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.value_or("none").toStdString());
    _backup->view.error = c.error;
    controller.reload();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return controller.view() == _backup->view; }));
    drain();
    QQuickItem* line = shown("settings-backup-held");
    EXPECT_EQ(line ? line->property("text").toString() : QString(), c.line);
    EXPECT_TRUE(backupTitle().contains("Dec 1, 2025")) << "the last backup's time stays";
    if (c.error == "kept_shrunk") {
      reveal("settings-backup-held");
      EXPECT_TRUE(_harness->saveCheckedPng("settings-backup-held", {"settings-backup-held"}));
    }
  }
}

// While a backup pass runs the reset cannot be pressed: the pass would end after it and write
// the old backup back. Once the pass is over it can.
TEST_F(SettingsHubRows, TheResetWaitsForARunningPass) {
  withBackup();
  _backup->view.uploadable = true;
  load("/settings");
  ASSERT_TRUE(showing("settings-backup"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("settings-backup-running") == nullptr; }));
  reveal("settings-backup");
  press("settings-backup");
  ASSERT_TRUE(showing("settings-backup-reset"));

  // The pass held must be this test's own: a tick while another pass runs (the schedule's
  // first, on a slow start) is answered at once without a pass of its own.
  auto& controller = _scope.read(backupControllerProvider);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !controller.busy(); }));
  bool passed = false;
  const int uploadsBefore = _backup->count("upload");  // the schedule's pass may have made one
  _backup->holding << "upload";
  controller.tick(true, false, [&] { passed = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _backup->count("upload") == uploadsBefore + 1; }));
  QQuickItem* reset = shown("settings-backup-reset");
  ASSERT_NE(reset, nullptr);
  EXPECT_FALSE(reset->isEnabled());
  // The pass changes the backup's line above the row: the click waits for the row to settle
  // where it is drawn, so that it lands on the reset and not on a row beside it.
  reveal("settings-backup-reset");
  clickWhenStill("settings-backup-reset");
  drain();
  EXPECT_EQ(shown("settings-backup-reset-confirm"), nullptr) << "no reset during a pass";

  _backup->release();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return passed; }));
  // What keeps the reset back, should it stay so: another pass, or the row's own reset.
  auto state = [&] {
    QQuickItem* row = shown("settings-backup-reset");
    return QStringLiteral("pass running: %1, row: %2, at %3, calls: %4")
        .arg(controller.busy())
        .arg(row ? (row->isEnabled() ? "enabled" : "disabled") : "not shown")
        .arg(_scope.read(routerProvider).location())
        .arg(_backup->calls.join(' '))
        .toStdString();
  };
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* row = shown("settings-backup-reset");
    return row && row->isEnabled();
  })) << state();
  press("settings-backup-reset");
  EXPECT_TRUE(showing("settings-backup-reset-confirm"));
  EXPECT_EQ(_backup->count("reset"), 0);
}

// A platform that can keep the messenger running in the background.
class ScriptedBackgroundPlatform : public BackgroundPlatform {
 public:
  struct Script {
    bool batteryExempt = false;
    bool grantOnRequest = true;
    bool infoFails = false;
    int batteryRequests = 0;
    int infoReads = 0;
  };
  explicit ScriptedBackgroundPlatform(std::shared_ptr<Script> s) : _s(std::move(s)) {}
  bool supported() const override { return true; }
  void start(const QString&, const QString&, const QString&) override {}
  void stop() override {}
  BackgroundInfo info() const override {
    ++_s->infoReads;
    if (_s->infoFails) throw std::runtime_error("no answer");
    return {false, _s->batteryExempt, false};
  }
  void requestBatteryExemption() override {
    ++_s->batteryRequests;
    if (_s->grantOnRequest) _s->batteryExempt = true;
  }

 private:
  std::shared_ptr<Script> _s;
};

// Shows nothing; grants notifications when asked, and counts the questions.
class GrantingNotifier final : public MessageNotifier {
 public:
  void show(const LocalNotification&, std::function<void()> done) override { if (done) done(); }
  void remove(const LocalNotification&, std::function<void()> done) override { if (done) done(); }
  void forgetChat(const QString&, std::function<void()> done) override { if (done) done(); }
  void update(const QString&, const QString&, const QString&, std::function<void()> done) override {
    if (done) done();
  }
  void cancel(const QString&, std::function<void()> done) override { if (done) done(); }
  void clearAll(std::function<void()> done) override { if (done) done(); }
  void requestPermission(std::function<void(bool)> done) override {
    ++asked;
    QTimer::singleShot(0, this, [done] { done(true); });
  }
  std::optional<QString> launchPeer() const override { return std::nullopt; }
  int asked = 0;
};

class BackgroundSectionRows : public SettingsHubRows {
 protected:
  void SetUp() override {
    _scope.overrideWith<MessageNotifier>(messageNotifierProvider, [this](ProviderScope&) {
      auto n = std::make_unique<GrantingNotifier>();
      _notifier = n.get();
      return n;
    });
    _scope.overrideWith<BackgroundPlatformHolder>(backgroundPlatformProvider, [s = _platform](ProviderScope&) {
      return std::make_unique<BackgroundPlatformHolder>(std::make_unique<ScriptedBackgroundPlatform>(s));
    });
    SettingsHubRows::SetUp();
  }
  QQuickItem* inSection(const QString& name) {
    QQuickItem* section = shown("settings-background");
    return section ? shownIn(section, name) : nullptr;
  }
  bool sectionShows(const QString& name) {
    return QmlHarness::waitFor([&] { return inSection(name) != nullptr; });
  }
  bool sectionHides(const QString& name) {
    return QmlHarness::waitFor([&] { return inSection(name) == nullptr; });
  }
  void tapInSection(const QString& name) {
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (row = inSection(name)) != nullptr; })) << name.toStdString();
    QMetaObject::invokeMethod(row, "clicked");
    drain();
  }
  std::shared_ptr<ScriptedBackgroundPlatform::Script> _platform = std::make_shared<ScriptedBackgroundPlatform::Script>();
  GrantingNotifier* _notifier = nullptr;
};

// This desktop cannot run in the background: the section is not there at all.
TEST_F(SettingsHubRows, ThisDesktopOffersNoBackgroundSection) {
  load("/settings");
  ASSERT_TRUE(showing("notification-preview"));
  EXPECT_EQ(shown("settings-background"), nullptr);
  EXPECT_EQ(shown("background-mode"), nullptr);
}

// Turning background running on asks for notifications once and for the battery while it is
// not allowed; off, the battery row goes and the reason for the switch shows again.
TEST_F(BackgroundSectionRows, TheSwitchAsksOnceThenFollowsTheBattery) {
  // Never chosen, the mode follows the platform (on here): start from a choice of off.
  _scope.read(settingsProvider).setBackgroundMode(false);
  load("/settings");
  ASSERT_TRUE(sectionShows("background-mode"));
  EXPECT_FALSE(inSection("background-mode")->property("on").toBool());
  EXPECT_EQ(inSection("background-mode")->property("subtitle").toString(), "Needed for calls");
  EXPECT_EQ(inSection("battery-needed"), nullptr);
  EXPECT_EQ(inSection("battery-ok"), nullptr);
  reveal("settings-background");
  const int pushBuilds = _scope.read(pushRegistrationProvider).builds();

  tapInSection("background-mode");
  EXPECT_EQ(_prefs->getBool("background_mode"), std::optional<bool>(true));
  EXPECT_EQ(_prefs->getBool("notification_permission_asked"), std::optional<bool>(true));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return _platform->batteryRequests == 1; }));
  ASSERT_NE(_notifier, nullptr);
  EXPECT_EQ(_notifier->asked, 1);
  // The grant registers push anew.
  EXPECT_EQ(_scope.read(pushRegistrationProvider).builds(), pushBuilds + 1);
  ASSERT_TRUE(sectionShows("battery-ok"));
  EXPECT_EQ(inSection("battery-ok")->property("text").toString(), "Battery: allowed");
  EXPECT_TRUE(inSection("background-mode")->property("subtitle").toString().isEmpty());

  tapInSection("background-mode");
  EXPECT_EQ(_prefs->getBool("background_mode"), std::optional<bool>(false));
  EXPECT_TRUE(sectionHides("battery-ok"));
  EXPECT_EQ(inSection("background-mode")->property("subtitle").toString(), "Needed for calls");

  // On again: the question was asked already, and a refused exemption leaves the row that asks.
  _prefs->remove("notification_permission_asked");
  _prefs->setBool("push_permission_asked", true);
  _platform->batteryExempt = false;
  _platform->grantOnRequest = false;
  tapInSection("background-mode");
  EXPECT_EQ(_prefs->getBool("notification_permission_asked"), std::nullopt);
  EXPECT_EQ(_notifier->asked, 1);
  EXPECT_EQ(_platform->batteryRequests, 2);
  ASSERT_TRUE(sectionShows("battery-needed"));
  tapInSection("battery-needed");
  EXPECT_EQ(_platform->batteryRequests, 3);
  // Allowed in the system's settings meanwhile: back in front, the section shows it at once.
  _platform->batteryExempt = true;
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(sectionShows("battery-ok"));
  EXPECT_TRUE(sectionHides("battery-needed"));
}

// The section's own preview switch writes the same setting as the first one, and stays
// usable while desktop notifications are off; a platform that cannot tell about the
// battery shows no battery row.
TEST_F(BackgroundSectionRows, ThePreviewSwitchAndAPlatformWithoutAnswer) {
  _scope.read(settingsProvider).setDesktopNotifications(false);
  _scope.read(settingsProvider).setBackgroundMode(true);
  _platform->infoFails = true;
  load("/settings");
  ASSERT_TRUE(sectionShows("notification-preview"));
  EXPECT_TRUE(inSection("background-mode")->property("on").toBool());
  EXPECT_EQ(inSection("battery-needed"), nullptr);
  EXPECT_EQ(inSection("battery-ok"), nullptr);
  EXPECT_TRUE(inSection("notification-preview")->isEnabled());
  reveal("settings-background");
  tapInSection("notification-preview");
  EXPECT_EQ(_prefs->getBool("notification_preview"), std::optional<bool>(false));
  EXPECT_FALSE(_scope.read(settingsProvider).notificationPreview());
}

// The section in its three states (off; on with the battery to allow; on and allowed), in
// both themes, wide and at the narrowest window.
TEST_F(BackgroundSectionRows, Pictures) {
  load("/settings");
  ASSERT_TRUE(sectionShows("battery-needed"));
  for (const int width : {900, 360}) {
    _harness->window()->resize(width, 760);
    const QString size = width == 360 ? "narrow" : "wide";
    for (const QString& mode : {QString("light"), QString("dark")}) {
      useTheme(mode);
      reveal("battery-needed");
      EXPECT_TRUE(_harness->saveCheckedPng(QString("settings-background-%1-%2").arg(size, mode),
                                           {"settings-background", "background-mode", "battery-needed"}));
    }
  }
  _platform->batteryExempt = true;
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(sectionShows("battery-ok"));
  for (const QString& mode : {QString("light"), QString("dark")}) {
    useTheme(mode);
    reveal("battery-ok");
    EXPECT_TRUE(_harness->saveCheckedPng(QString("settings-background-allowed-narrow-%1").arg(mode),
                                         {"settings-background", "background-mode", "battery-ok"}));
  }
  _scope.read(settingsProvider).setBackgroundMode(false);
  ASSERT_TRUE(sectionHides("battery-ok"));
  for (const QString& mode : {QString("light"), QString("dark")}) {
    useTheme(mode);
    reveal("background-mode");
    EXPECT_TRUE(_harness->saveCheckedPng(QString("settings-background-off-narrow-%1").arg(mode),
                                         {"settings-background", "background-mode", "notification-preview"}));
  }
}

// Speech recognition and read-aloud voices do not exist on this desktop: their rows stand in
// the privacy section and take no space.
TEST_F(SettingsHubRows, TheVoiceRowsTakeNoSpaceWithoutRecognitionOrVoices) {
  // A desktop without a speech recogniser and synthesiser.
  _scope.overrideWith<VoiceServices>(voiceServicesProvider, [](ProviderScope& s) {
    VoiceServices::Parts parts;
    parts.transcriber = std::make_shared<NoVoiceTranscriber>();
    parts.speaker = std::make_shared<NoVoiceSpeaker>();
    return std::make_unique<VoiceServices>(std::move(parts), s.read(messagingSessionProvider),
                                           s.read(serviceLinkPortProvider),
                                           s.read(voiceTextsPortProvider), preferencesOf(s),
                                           s.read(messagingClockProvider).shared());
  });
  load("/settings");
  ASSERT_TRUE(showing("default-timer"));
  for (const char* name : {"voice-text-fallback-settings", "speak-voice-settings"}) {
    QQuickItem* row = _harness->find(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_FALSE(row->isVisible()) << name;
    EXPECT_EQ(row->height(), 0) << name;
  }
  VoiceServices& voice = _scope.read(voiceServicesProvider);
  EXPECT_FALSE(voice.transcriber().canTranscribe());
  EXPECT_TRUE(voice.speaker().voices("en").isEmpty());
}

// The backup row in both themes, wide and at the narrowest window, opened.
TEST_F(SettingsHubRows, BackupRowPictures) {
  lastBackup() = QDateTime(QDate(2025, 12, 1), QTime(14, 5));
  withBackup();
  load("/settings");
  ASSERT_TRUE(showing("settings-backup"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return backupTitle().contains("Dec 1, 2025"); }));
  for (const int width : {900, 360}) {
    _harness->window()->resize(width, 760);
    // The narrow shell builds the hub anew, closed.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _scope.read(routerProvider).narrowShell() == (width == 360); }));
    drain();
    ASSERT_TRUE(showing("settings-backup"));
    if (!shown("settings-backup-reset")) press("settings-backup");
    // A hub made anew names the backup at once.
    EXPECT_TRUE(backupTitle().contains("Dec 1, 2025")) << backupTitle().toStdString();
    for (const QString& mode : {QString("light"), QString("dark")}) {
      useTheme(mode);
      reveal("settings-backup-reset");
      EXPECT_TRUE(_harness->saveCheckedPng(
          QString("settings-backup-%1-%2").arg(width == 360 ? "narrow" : "wide", mode),
          {"settings-backup", "settings-backup-hint", "settings-backup-reset"}));
    }
  }
  press("settings-backup-reset");
  ASSERT_TRUE(showing("settings-backup-reset-confirm"));
  for (const QString& mode : {QString("light"), QString("dark")}) {
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng(QString("settings-backup-reset-dialog-narrow-%1").arg(mode),
                                         {"settings-backup-reset-confirm", "settings-backup-reset-cancel"}));
  }
}

// The row in its states, in both themes: no backup yet, a backup pass running, a reset
// that failed, and a backup made.
TEST_F(SettingsHubRows, BackupRowStatePictures) {
  withBackup();
  // The first pass waits for the upload's answer: the row shows it running.
  _backup->view.uploadable = true;
  load("/settings");
  ASSERT_TRUE(showing("settings-backup"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return backupTitle() == "Backup: not yet"; })) << backupTitle().toStdString();
  auto pictures = [&](const QString& state, QStringList must) {
    must.prepend("settings-backup");
    for (const QString& mode : {QString("light"), QString("dark")}) {
      useTheme(mode);
      reveal("settings-backup");
      EXPECT_TRUE(_harness->saveCheckedPng(QString("settings-backup-%1-%2").arg(state, mode), must)) << state.toStdString();
    }
  };
  // (A pass may run as the window becomes active; it uploads nothing, as nothing is due.)
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("settings-backup-running") == nullptr; }));
  pictures("off", {});

  BackupController& controller = _scope.read(backupControllerProvider);
  _backup->afterUpload = BackupView{.lastUploadAt = _clock->now().addSecs(-5)};
  bool passed = false;
  _backup->holding << "upload";
  controller.tick(true, false, [&] { passed = true; });
  ASSERT_TRUE(showing("settings-backup-running"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _backup->count("upload") == 1; }));
  pictures("running", {"settings-backup-running"});
  _backup->release();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return passed; }));
  EXPECT_EQ(_backup->uploadKeys.size(), 1);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("settings-backup-running") == nullptr; }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return backupTitle().startsWith("Backup: today "); })) << backupTitle().toStdString();
  pictures("done", {});

  _backup->resetFails = true;
  // The snack bar goes after three seconds of real time; its two pictures on a busy machine
  // take longer than that, so here it stays while they are taken.
  QQuickItem* page = shown("settings-page");
  ASSERT_TRUE(page);
  QObject* snackTimer = page->findChild<QObject*>("settings-snack-timer");
  ASSERT_TRUE(snackTimer);
  snackTimer->setProperty("interval", 600'000);
  press("settings-backup");
  press("settings-backup-reset");
  press("settings-backup-reset-confirm");
  ASSERT_TRUE(snackSays("No connection to the server. Check the internet connection and try again."));
  pictures("failed", {"snack-bar-text"});
}

}  // namespace
}  // namespace orlind::app::testing
