#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QRectF>
#include <QTemporaryDir>
#include <memory>

#include "app.h"
#include "harness/demo_scope.h"
#include "chat_test_support.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app::testing {

// The root view, signed in, on the demo repository with a manual clock.
class DemoRootView : public ::testing::Test {
 protected:
  using QmlHarness = orlind::testing::QmlHarness;

  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    preparePreferences();
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                   demoMessagingRepositoryHolder);
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    _harness = std::make_unique<QmlHarness>();
    installRoot(*_harness->window()->engine());
    _harness->window()->resize(900, 760);
  }
  // Runs before anything reads the preferences.
  virtual void preparePreferences() {}
  // Builds the root view over the scope, with every feature's port as the app has them.
  virtual void installRoot(QQmlEngine& engine) { installRootView(engine, _scope); }
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
    // A view that cannot make its header, footer or section leaves them out with this line.
    EXPECT_TRUE(_notReady.lines().isEmpty()) << _notReady.lines().join('\n').toStdString();
  }
  // Goes to `location` and loads the root view there.
  void load(const QString& location) {
    _scope.read(routerProvider).go(location);
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
  }
  FakeMessagingRepository& repo() {
    return static_cast<FakeMessagingRepository&>(_scope.read(messagingRepositoryProvider).repository());
  }
  // The shown item of that name, in the view or in the window's overlay (menus, sheets).
  static QQuickItem* shownIn(QQuickItem* item, const QString& name) {
    if (!item->isVisible()) return nullptr;
    if (item->objectName() == name && item->height() > 0) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* hit = shownIn(child, name)) return hit;
    }
    return nullptr;
  }
  QQuickItem* shown(const QString& name) { return shownIn(_harness->window()->contentItem(), name); }
  bool showing(const QString& name) {
    return QmlHarness::waitFor([&] { return shown(name) != nullptr; });
  }
  QString textOf(const QString& name) {
    QQuickItem* i = shown(name);
    return i ? i->property("text").toString() : QString();
  }
  // Presses the shown item once it is enabled, through its clicked signal: rows at a list's
  // end take the press straight (the list scrolls under a synthetic click).
  void press(const QString& name) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (item = shown(name)) && item->isEnabled(); }))
        << name.toStdString();
    QMetaObject::invokeMethod(item, "clicked");
    drain();
  }
  // The shown item once it stands still inside the window (pages and sheets slide in); null
  // when it does not.
  QQuickItem* stillItem(const QString& name) {
    QQuickItem* entry = nullptr;
    QPointF last(-1, -1);
    int still = 0;
    const bool settled = QmlHarness::waitFor([&] {
      entry = shown(name);
      if (!entry) return false;
      const QPointF at = entry->mapToScene(QPointF(0, 0));
      const bool inside = QRectF(QPointF(0, 0), _harness->window()->size()).contains(at);
      still = at == last && inside ? still + 1 : 0;
      last = at;
      return still >= 5;
    });
    return settled ? entry : nullptr;
  }
  // Clicks the shown item once it stands still inside the window.
  void clickWhenStill(const QString& name) {
    QQuickItem* entry = stillItem(name);
    ASSERT_NE(entry, nullptr) << name.toStdString();
    _harness->click(entry);
  }
  // Switches the theme and waits for its blend to end.
  void useTheme(const QString& mode) {
    _scope.read(settingsProvider).setThemeModeByName(mode);
    ASSERT_TRUE(_harness->waitForTheme(mode == "dark"));
  }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
  orlind::testing::DemoScope _scope;
  orlind::testing::LoggedLines _notReady{QStringLiteral("Component is not ready")};
  std::unique_ptr<QmlHarness> _harness;
};

}  // namespace orlind::app::testing
