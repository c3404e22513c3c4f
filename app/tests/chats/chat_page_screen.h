#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app.h"
#include "harness/demo_scope.h"
#include "chat_test_support.h"
#include "shell/shared_preferences.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "design/motion.h"
#include "features/chats/chat_page_controller.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app::testing {

// The whole root view, signed in, on the demo repository with a manual
// clock: the conversation screens run here without a core.
class ChatPageScreen : public ::testing::Test {
 protected:
  using QmlHarness = orlind::testing::QmlHarness;
  static constexpr int kStep = FakeMessagingRepository::kStepMs;

  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    setMotion(false);
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                   demoMessagingRepositoryHolder);
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    _harness = std::make_unique<QmlHarness>();
  }
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  // Goes to `location` and loads the root view in a window of that size.
  void open(int width, const QString& location, int height = 760) {
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(width, height);
    router().go(location);
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return _harness->root() && _harness->root()->width() == width; }));
  }
  // Motion stays off unless a test is about it: pictures then show the rows at rest.
  void setMotion(bool on) { _scope.read(motionEnabledProvider).setPlatformReducesMotion(!on); }
  AppRouter& router() { return _scope.read(routerProvider); }
  FakeMessagingRepository& repo() {
    return static_cast<FakeMessagingRepository&>(
        _scope.read(messagingRepositoryProvider).repository());
  }
  // The group with one message from Ann in it, so that the chat list holds it.
  ChatMessage seedGroup(const GroupInfo& info, const QString& text) {
    repo().seedGroup(info);
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = info.chatId;
    m.text = text;
    m.senderId = "u-ann";
    m.sentAt = repo().nextMessageTime();
    repo().seedMessages(info.chatId, {m});
    return m;
  }
  // Under the root view, else shown in the window's overlay (sheets).
  QQuickItem* item(const QString& name) {
    if (QQuickItem* i = _harness->find(name)) return i;
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* i) -> QQuickItem* {
      if (i->objectName() == name && i->isVisible()) return i;
      for (QQuickItem* c : i->childItems()) {
        if (QQuickItem* hit = walk(c)) return hit;
      }
      return nullptr;
    };
    return walk(_harness->window()->contentItem());
  }
  // What a screen reader is told the item is called.
  QString spokenName(const QString& name) {
    QQuickItem* i = item(name);
    return i ? QQmlProperty::read(i, "Accessible.name", qmlContext(i)).toString() : QString();
  }
  // Made and visible now: a part of a row that only some rows have is not made for the rest.
  bool visibleNow(const QString& name) {
    QQuickItem* i = item(name);
    return i && i->isVisible();
  }
  bool shows(const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = item(name);
      return i && i->isVisible() && i->width() > 0;
    });
  }
  bool gone(const QString& name) {
    return QmlHarness::waitFor([&] { return !item(name) || !item(name)->isVisible(); });
  }
  // Waits until the item shows and holds still (sheets and popups slide in).
  void settle(const QString& name) {
    ASSERT_TRUE(shows(name)) << name.toStdString();
    QQuickItem* entry = item(name);
    QPointF last(-1, -1);
    int still = 0;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      const QPointF at = entry->mapToScene(QPointF(0, 0));
      still = at == last ? still + 1 : 0;
      last = at;
      return still >= 5;
    }));
  }
  // Clicks once the item holds still.
  void clickSettled(const QString& name) {
    ASSERT_NO_FATAL_FAILURE(settle(name));
    _harness->click(item(name));
    drain();
  }
  void step(int ms) {
    _clock->advance(ms);
    drain();
  }
  bool snackSays(const QString& text) {
    return QmlHarness::waitFor([&] {
      QQuickItem* t = item("snack-bar-text");
      return t && t->isVisible() && t->property("text").toString() == text;
    });
  }
  // Types `text` into the composer and sends it with Return.
  void typeAndSend(const QString& text) {
    QQuickItem* composer = item("composer");
    ASSERT_NE(composer, nullptr);
    // Laid out in the window before it takes a click.
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      const QPointF c = composer->mapToScene(QPointF(composer->width() / 2, composer->height() / 2));
      return c.y() < _harness->window()->height() && composer->width() > 0;
    }));
    _harness->click(composer);
    _harness->typeText(text);
    ASSERT_TRUE(shows("send"));
    _harness->pressKey(Qt::Key_Return);
  }
  // The open conversation's controller.
  ChatPageController* controller() { return controllerOf(item("chat-page")); }
  // Opens the attach sheet of simple mode and waits until it has slid in onto the page's
  // bottom edge.
  void openAttachSheet() {
    _harness->click(item("composer-attach"));
    drain();
    ASSERT_TRUE(shows("attach-menu"));
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      QQuickItem* m = item("attach-menu");
      return m->mapToScene(QPointF(0, m->height())).y() <= _harness->root()->height() - 16;
    }));
  }
  // Opens the message menu of `id`: the popup at `at` (a global position), else the sheet.
  void openMenu(const QString& id, const QVariant& at = {}) {
    QQuickItem* page = item("chat-page");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(page, "openMenu", Q_ARG(QVariant, QVariant(id)),
                                          Q_ARG(QVariant, at), Q_ARG(QVariant, QVariant(true))));
  }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::currentDateTime());
  orlind::testing::DemoScope _scope;
  std::unique_ptr<QmlHarness> _harness;
};

}  // namespace orlind::app::testing
