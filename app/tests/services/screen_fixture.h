#pragma once
// A screen of the app alone in an offscreen window, over a scope of its own with test
// preferences in the given look; shared by the screen tests of this folder.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTemporaryDir>
#include <functional>

#include "app.h"
#include "harness/demo_scope.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app {

class ScreenFixture : public ::testing::Test {
 protected:
  // Opens `screen` (a screen of Orlind.App, Orlind.Settings or Orlind.Update) at 420 by `height`; `prepare` runs on
  // the scope before the screen is made (overrides go there).
  void openScreen(const QString& screen, bool dark, int height, std::function<void(ProviderScope&)> prepare = {}) {
    openQml(QStringLiteral("import Orlind.App as S\nimport Orlind.Settings as S\nimport Orlind.Update as S"),
            QStringLiteral("S.%1 { objectName: \"screen\"; anchors.fill: parent }").arg(screen), dark, height,
            std::move(prepare));
  }
  // Opens `body` (with `imports`) inside an Item of 420 by `height`.
  void openQml(const QString& imports, const QString& body, bool dark, int height,
               std::function<void(ProviderScope&)> prepare = {}) {
    prefs = orlind::testing::openTestPreferences(dir);
    prefs->setString("theme_mode", dark ? "dark" : "light");
    usePreferences(scope, prefs);
    if (prepare) prepare(scope);
    harness = std::make_unique<orlind::testing::QmlHarness>();
    installRootView(*harness->window()->engine(), scope);
    harness->window()->resize(420, height);
    const QString qml = QStringLiteral(R"(
import QtQuick
%1
Item {
    width: 420; height: %2
    %3
})").arg(imports).arg(height).arg(body);
    ASSERT_TRUE(harness->loadText(qml.toUtf8())) << harness->error().toStdString();
  }
  void closeScreen() {
    harness.reset();
    scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  void TearDown() override { closeScreen(); }
  bool shown(const QString& name) {
    QQuickItem* i = harness->find(name);
    return i && i->isVisible();
  }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  orlind::testing::DemoScope scope;
  std::unique_ptr<orlind::testing::QmlHarness> harness;
};

}  // namespace orlind::app
