/*
 * Checks that installing the root view makes the whole table of services in order, then drives the
 * background service holder against a fake platform. The holder does its work from the event loop,
 * so those tests change something, settle, and only then read the recorded calls and log lines.
 * The last tests cover the battery request and the choice of language. Preferences are shared
 * beyond a single test, so the tests that open them reset them at the end.
 */
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QTemporaryDir>
#include <set>
#include <stdexcept>

#include "app.h"
#include "harness/demo_scope.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/background_service.h"
#include "data/messaging/messaging_providers.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "kept_alive.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

TEST(KeptAlive, TheRootViewKeepsEveryServiceOfThisBuildInTheFixedOrder) {
  const auto& rows = keptAliveServices();
  ASSERT_EQ(rows.size(), 34u);
  std::set<std::string> names;
  for (const auto& r : rows) names.insert(r.holder);
  // Equal sizes mean that no holder name occurs twice, which the comparison by name further down
  // relies on.
  EXPECT_EQ(names.size(), rows.size());
  EXPECT_STREQ(rows.front().holder, "loggedOutWatcherProvider");
  EXPECT_STREQ(rows[20].holder, "backgroundServiceProvider");
  EXPECT_STREQ(rows[30].holder, "secureSettingsSyncProvider");
  EXPECT_STREQ(rows.back().holder, "pushOpenedProvider");

  QTemporaryDir dir;
  orlind::testing::DemoScope scope;
  orlind::testing::signedInProfile(dir, scope);
  // Comes before installRootView, which makes the holders, so the messaging holder is the demo one
  // from the start.
  scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, demoMessagingRepositoryHolder);
  {
    QQmlEngine engine;
    installRootView(engine, scope);
    // Every service is alive, and they were made in the table's order.
    std::vector<std::string> made;
    // The scope may also list holders that are not in the table, so these are filtered out. A
    // service made too early, made twice or not made at all still shows up as a difference.
    for (const std::string& n : scope.creationOrder()) {
      if (names.count(n)) made.push_back(n);
    }
    std::vector<std::string> want;
    for (const auto& r : rows) want.push_back(r.holder);
    EXPECT_EQ(made, want);
    // The holders go while the engine is still alive; the engine itself is destroyed at the end of
    // this block.
    scope.disposeAll();
  }
  SharedPreferences::resetForTests();
}

// A platform that has a background service, recording what it was asked.
struct FakePlatform final : BackgroundPlatform {
  bool restricted = false;
  bool failStart = false;
  bool failBattery = false;
  QStringList calls;
  bool supported() const override { return true; }
  void start(const QString& channel, const QString& text, const QString& title) override {
    // Throws before recording, so a refused start leaves no entry in the calls.
    if (failStart) throw std::runtime_error("refused");
    calls << "start|" + channel + "|" + text + "|" + title;
  }
  void stop() override { calls << "stop"; }
  BackgroundInfo info() const override { return {restricted, true, false}; }
  void requestBatteryExemption() override {
    if (failBattery) throw std::runtime_error("no settings screen");
    calls << "battery";
  }
};

class BackgroundServiceTest : public ::testing::Test {
 protected:
  void TearDown() override { SharedPreferences::resetForTests(); }
  // Sign-in is passed as a callback that reads the fixture's flag at the time of the call, so a
  // test can flip it under a living holder. The callbacks capture the fixture, which must outlive
  // the holder.
  std::unique_ptr<BackgroundServiceHolder> make(AppDistribution d = AppDistribution::site) {
    return std::make_unique<BackgroundServiceHolder>(BackgroundServiceHolder::Parts{
        _platform, _settings, d, [this] { return _signedIn; }, [this](const QString& l) { _log << l; }, "en"});
  }
  // Lets the queued work of the holder run.
  static void settle() {
    // Handling one event may post another, so the loop is run several times.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  QTemporaryDir _dir;
  // Declared after the directory because its initialiser uses it; members are built in declaration
  // order.
  SettingsNotifier _settings{orlind::testing::openTestPreferences(_dir)};
  FakePlatform _platform;
  bool _signedIn = true;
  QStringList _log;
};

TEST_F(BackgroundServiceTest, WaitsForThePlatformThenFollowsSignInAndTheChoice) {
  auto holder = make();
  // Nothing is asked of the platform before its information arrives.
  EXPECT_EQ(holder->enabled(), std::nullopt);
  EXPECT_TRUE(_platform.calls.isEmpty());
  settle();
  EXPECT_EQ(holder->enabled(), true);
  EXPECT_EQ(_platform.calls,
            QStringList{"start|Background connection|Tap to open. You can turn this off in Settings.|"
                        "Orlind is receiving messages"});
  // The log names the stored language, not the one shown: nothing is stored yet, so it reads null
  // although the text is English.
  EXPECT_EQ(_log, QStringList{"background: service on (null)"});

  // Signing out stops it; a new language restarts it in that language.
  _platform.calls.clear();
  _signedIn = false;
  // Flipping the flag sends no signal, so the holder is run by hand here. The settings changed
  // further down reach it by themselves.
  holder->run();
  settle();
  EXPECT_EQ(_platform.calls, QStringList{"stop"});
  _signedIn = true;
  _platform.calls.clear();
  _settings.setLanguage(QString("de"));
  settle();
  ASSERT_FALSE(_platform.calls.isEmpty());
  // Only the last call is checked, which leaves open whether a stop is recorded before the
  // restart.
  EXPECT_TRUE(_platform.calls.last().startsWith("start|"));
  EXPECT_FALSE(_platform.calls.last().contains("Background connection"));
  EXPECT_EQ(_log.last(), "background: service on (de)");

  // The person's choice wins over the platform's default.
  _platform.calls.clear();
  _settings.setBackgroundMode(false);
  settle();
  EXPECT_EQ(_platform.calls.value(0), "stop");
}

TEST_F(BackgroundServiceTest, RestrictedPlatformStoreBuildAndFailures) {
  _platform.restricted = true;
  auto restricted = make();
  settle();
  EXPECT_EQ(restricted->enabled(), false);
  // The stop is sent although this holder has started nothing.
  EXPECT_EQ(_platform.calls.value(0), "stop");
  // Released before the next one is made, so that two holders do not follow the same platform and
  // settings.
  restricted.reset();

  _platform.calls.clear();
  auto store = make(AppDistribution::play);
  settle();
  // The play build leaves the platform entirely alone, without even the stop that the restricted
  // case sends.
  EXPECT_TRUE(_platform.calls.isEmpty());
  store.reset();

  _platform.restricted = false;
  _platform.failStart = true;
  auto failing = make();
  settle();
  EXPECT_EQ(_log.value(0), "background: start failed (refused)");
}

TEST(BackgroundMode, BatteryExemptionFailureIsLoggedOnly) {
  FakePlatform platform;
  QStringList log;
  askBatteryExemption(platform, [&](const QString& l) { log << l; });
  EXPECT_EQ(platform.calls, QStringList{"battery"});
  platform.failBattery = true;
  askBatteryExemption(platform, [&](const QString& l) { log << l; });
  // One line after two requests shows that the successful one logged nothing.
  EXPECT_EQ(log, QStringList{"background: battery request failed (no settings screen)"});
}

TEST(BackgroundL10n, SettingThenPlatformThenEnglish) {
  EXPECT_EQ(backgroundL10n(QString("de"), "fr")->localeName(), "de");
  EXPECT_EQ(backgroundL10n(std::nullopt, "fr")->localeName(), "fr");
  // Hebrew's old code is replaced, has no catalogue, and falls back to English.
  EXPECT_EQ(backgroundL10n(std::nullopt, "iw")->localeName(), "en");
  EXPECT_EQ(backgroundL10n(std::nullopt, "")->localeName(), "en");
}

}  // namespace
}  // namespace orlind::app
