/*
 * Checks the desktop window, the fitting of its frame to the screens, the plugin list and the
 * links that may be opened. Each window gets its settings from an ini file in a temporary folder,
 * so a saved frame reaches another window only where a test opens the same file again. Tests that
 * need a window on screen wait for it to be exposed before they measure it or send keys. Frame
 * fitting and links need no window and run over tables of cases.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "shell/platform/desktop_plugins.h"
#include "harness/demo_scope.h"
#include "shell/state/provider.h"
#include "design/font_tables.h"
#include "generated_plugin_registrant.h"
#include "harness/qt_harness.h"
#include "main_window.h"

namespace orlind::host {
namespace {

// A path with no file yet gives empty settings, which is how a test gets a window without a saved
// frame.
std::unique_ptr<QSettings> iniAt(const QString& path) {
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

TEST(MainWindowTest, FrameIsSavedAndRestored) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/window.ini";
  QRect placed;
  {
    MainWindow window(iniAt(file));
    window.setGeometry(QRect(40, 50, 700, 500));
    // Read back from the window rather than copied from the rectangle asked for, so the test
    // compares with the frame the window really took.
    placed = window.geometry();
    window.show();
    window.close();  // closing saves the frame
  }
  // The first window is destroyed by now, so the frame can only come by way of window.ini.
  MainWindow again(iniAt(file));
  EXPECT_EQ(again.geometry().size(), placed.size());
  EXPECT_EQ(again.geometry().topLeft(), placed.topLeft());
}

// A font added once the window shows lays its text out again at the next frame (the app's own
// fonts are added before it shows, and do not have it lay its first screen out twice).
TEST(MainWindowTest, AFontAddedOnceShownLaysItsTextOutAgain) {
  QFile inter("/usr/share/fonts/opentype/inter/Inter-Bold.otf");
  if (!inter.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no Inter file";
  QTemporaryDir dir;
  QFile qml(dir.filePath("text.qml"));
  ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
  // The text names a family that is not there yet, so it is first laid out in a fallback font.
  qml.write("import QtQuick\nText { text: \"Wide words WWW mmm\"; font.family: \"WindowTestFace\"; "
            "font.pixelSize: 40 }\n");
  // Closing flushes the text to disk before the window loads it by its file name.
  qml.close();
  MainWindow window(iniAt(dir.path() + "/none.ini"));
  window.setSource(QUrl::fromLocalFile(qml.fileName()));
  ASSERT_NE(window.rootObject(), nullptr);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const qreal before = window.rootObject()->property("contentWidth").toReal();
  ASSERT_GT(before, 0);
  // The font is renamed so that an installed Inter cannot stand in for it earlier. Qt returns -1
  // when it cannot load the data, hence the check for 0 or more.
  ASSERT_GE(QFontDatabase::addApplicationFontFromData(
                app::withFamilyRenamed(inter.readAll(), "Inter", "WindowTestFace")), 0);
  const bool relaid = QTest::qWaitFor([&] {
    // Each poll asks for a frame, because an idle window may draw none and the new layout comes
    // with a frame.
    window.update();
    return window.rootObject()->property("contentWidth").toReal() != before;
  }, 5000);
  EXPECT_TRUE(relaid) << "the text kept the width of the font it fell back to";
}

TEST(MainWindowTest, FreshWindowHasTheDefaultSize) {
  QTemporaryDir dir;
  MainWindow window(iniAt(dir.path() + "/none.ini"));
  EXPECT_EQ(window.size(), MainWindow::kDefaultSize);
  EXPECT_EQ(window.title(), "Orlind");
  // Two profiles' windows differ in the task bar.
  MainWindow work(iniAt(dir.path() + "/work.ini"), "pair-a");
  EXPECT_EQ(work.title(), QString::fromUtf8("Orlind \u2013 pair-a"));
}

TEST(MainWindowTest, TheQuitKeysCloseTheWindow) {
  QTemporaryDir dir;
  MainWindow window(iniAt(dir.path() + "/window.ini"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.isVisible());
  QTest::keyClick(&window, Qt::Key_Q);  // a plain letter is the screens' own
  EXPECT_TRUE(window.isVisible());
  QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000));
}

TEST(FitFrame, KeepsTheWindowOnAScreen) {
  const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  // The second frame touches no screen, so it goes to the far corner of the first: 1920 - 800 =
  // 1120 and 1080 - 600 = 480. The third starts on the second screen, is cut to 1280 x 1024 and
  // moves to that screen's corner at 1920, 0. The last keeps its size and only has its negative
  // corner moved to 0, 0.
  struct Case {
    QRect frame;
    QRect want;
  } cases[] = {
      {QRect(100, 100, 800, 600), QRect(100, 100, 800, 600)},      // already fine
      {QRect(5000, 5000, 800, 600), QRect(1120, 480, 800, 600)},   // off every screen: the first
      {QRect(2000, 100, 3000, 3000), QRect(1920, 0, 1280, 1024)},  // larger than its screen
      {QRect(-300, -50, 800, 600), QRect(0, 0, 800, 600)},
  };
  for (const auto& c : cases) {
    const auto got = fitFrameOnScreens(c.frame, screens);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want) << c.frame.x() << "," << c.frame.y();
  }
  // With no screens there is nothing to fit to, and the result is empty rather than the frame
  // unchanged.
  EXPECT_FALSE(fitFrameOnScreens(QRect(0, 0, 10, 10), {}).has_value());
}

TEST(PluginRegistration, OneListInOrderWithSoftFailures) {
  app::PluginRegistry registry;
  orlind::testing::DemoScope scope;
  registerGeneratedPlugins(registry, scope);
  // Stops the test on a mismatch, since front() and back() below need a list that is not empty. A
  // plugin added to the list changes this count and the one at the end.
  ASSERT_EQ(registry.plugins().size(), 25u);
  EXPECT_EQ(registry.plugins().front()->registrationName(), "audio_playback");
  EXPECT_EQ(registry.plugins().back()->registrationName(), "video_player");

  const auto push = registry.call("push_messaging", "getToken");
  EXPECT_FALSE(push.ok);
  EXPECT_EQ(push.error, "not available");
  // An unknown name gives the same error as a plugin that is listed but unavailable, so callers
  // handle both alike.
  EXPECT_EQ(registry.call("no_such_plugin", "x").error, "not available");

  const auto info = registry.call("package_info", "getAll");
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.value.toMap().value("name").toString(), "Orlind");

  // Registering a real implementation later replaces the placeholder in place.
  registry.registerPlugin(std::make_shared<app::PackageInfoPlugin>());
  EXPECT_EQ(registry.plugins().size(), 25u);
}

TEST(UrlLauncher, OnlyViewerSchemes) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://example.org/x", true}, {"http://a.b", true},    {"mailto:a@b.c", true},
      {"tel:+123", true},              {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"https:///nohost", false},      {"ssh://host", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::UrlLauncherPlugin::isLaunchable(QUrl(c.url)), c.ok) << c.url;
  }
}

}  // namespace
}  // namespace orlind::host
