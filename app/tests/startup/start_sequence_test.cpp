/*
 * Covers the steps between process start and the first screen: a one-time reset of a stored flag,
 * the start sequence that opens preferences and loads the root view, and the lookup of preferences
 * through a provider scope. Each case keeps its INI stores in its own temporary directory, built
 * through iniAt. Preferences and the run-once mark outlive a single case, so the reset calls must
 * come before a store is opened.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QQuickView>
#include <QTemporaryDir>

#include "shell/preferences_provider.h"
#include "harness/demo_scope.h"
#include "shell/shared_preferences.h"
#include "shell/settings.h"
#include "shell/startup_log.h"
#include "harness/qt_harness.h"
#include "main.h"

namespace orlind::app {
namespace {

std::unique_ptr<QSettings> iniAt(const QString& path) {
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

TEST(SimpleModeReset, RunsOncePerProfile) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/p.ini";
  struct Case {
    std::optional<bool> simpleMode;
    std::optional<bool> alreadyReset;
    bool wantSimpleMode;
  } cases[] = {
      {true, std::nullopt, false},
      {true, false, false},
      {true, true, true},  // already reset: the stored value stays, even true
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Both the file and the state held in the process have to go between rows. Otherwise the
    // fourth row, which stores nothing, would still find the marker that the third row set.
    QFile::remove(file);
    SharedPreferences::resetForTests();
    auto prefs = SharedPreferences::open(iniAt(file));
    if (c.simpleMode) prefs->setBool("simple_mode", *c.simpleMode);
    if (c.alreadyReset) prefs->setBool("simple_mode_reset_2026_11", *c.alreadyReset);
    resetSimpleModeOnce(*prefs);
    EXPECT_EQ(prefs->getBool("simple_mode").value_or(false), c.wantSimpleMode);
    // The marker is expected even where no mode was stored, so a mode the user turns on later is
    // kept, as in the third row.
    EXPECT_EQ(prefs->getBool("simple_mode_reset_2026_11"), true);
  }
  SharedPreferences::resetForTests();
}

TEST(StartSequence, OpensPreferencesBuildsTheRootViewAndRunsOnce) {
  QTemporaryDir dir;
  qputenv("LOCALAPPDATA", QFile::encodeName(dir.path()));
  SharedPreferences::resetForTests();
  resetStartOnceForTests();

  QQuickView view;
  {
    // The stored key carries the "orlind." prefix that the preferences' own names leave out.
    // QSettings writes pending changes when it is destroyed, so the inner block puts the value on
    // disk before the start sequence opens the file.
    QSettings seed(dir.path() + "/p.ini", QSettings::IniFormat);
    seed.setValue("orlind.simple_mode", true);
  }
  ASSERT_TRUE(runStartSequence(view, iniAt(dir.path() + "/p.ini")));
  EXPECT_EQ(view.status(), QQuickView::Ready);
  ASSERT_NE(view.rootObject(), nullptr);
  auto prefs = preferencesOf(ProviderScope::app());
  // getBool gives an optional, so a missing key would fail here: the seeded true must have been
  // replaced by a stored false.
  EXPECT_EQ(prefs->getBool("simple_mode"), false);

  // A second run in the same process does nothing.
  QQuickView other;
  EXPECT_FALSE(runStartSequence(other, iniAt(dir.path() + "/p.ini")));
  EXPECT_EQ(other.rootObject(), nullptr);

  QFile log(startupLogPath());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(log.readAll()).count(" runApp done\n"), 1);

  orlind::testing::QmlHarness harness;
  harness.attach(&view);
  view.resize(900, 600);
  view.show();
  // Nothing stored: the first screen is the welcome page.
  EXPECT_NE(harness.find("/welcome"), nullptr);
  EXPECT_TRUE(harness.saveCheckedPng("main_window", {"/welcome"}));

  qunsetenv("LOCALAPPDATA");
  SharedPreferences::resetForTests();
}

TEST(Preferences, ReadingPreferencesBeforeStartFailsLoudly) {
  orlind::testing::DemoScope scope;
  EXPECT_THROW(preferencesOf(scope), std::logic_error);
  // So does every holder built on them, and the scope stays usable.
  EXPECT_THROW(scope.read(settingsProvider), std::logic_error);
  EXPECT_EQ(preferencesIfSet(scope), nullptr);
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  usePreferences(scope, SharedPreferences::open(iniAt(dir.path() + "/p.ini")));
  // The same read threw above, so this also shows that a failed build is not remembered by the
  // scope.
  EXPECT_NO_THROW(scope.read(settingsProvider));
  scope.disposeAll();
  SharedPreferences::resetForTests();
}

// Each scope has its own store: what one scope's holders write, the other's never see.
TEST(Preferences, TwoScopesWithDifferentStoresDoNotSeeEachOthers) {
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  auto first = SharedPreferences::open(iniAt(dir.path() + "/a.ini"));
  auto second = SharedPreferences::open(iniAt(dir.path() + "/b.ini"));
  {
    orlind::testing::DemoScope a, b;
    usePreferences(a, first);
    usePreferences(b, second);
    EXPECT_EQ(preferencesOf(a), first);
    EXPECT_EQ(preferencesOf(b), second);
    a.read(settingsProvider).setSimpleMode(true);
    EXPECT_FALSE(b.read(settingsProvider).simpleMode());
    EXPECT_EQ(first->getBool("simple_mode"), true);
    // Asks for the key itself, as a false written to the second store would pass a check of the
    // value alone.
    EXPECT_FALSE(second->contains("simple_mode"));
    // A scope that never had a store finds neither.
    orlind::testing::DemoScope bare;
    EXPECT_EQ(preferencesIfSet(bare), nullptr);
  }
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
