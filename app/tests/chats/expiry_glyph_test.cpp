#include <gtest/gtest.h>

#include <algorithm>

#include <QQmlComponent>
#include <QSignalSpy>

#include "data/messaging/chat_state.h"
#include "demo_root_view.h"
#include "features/message_views/expiry_glyph.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

TEST(ExpiryGlyph, IconUntilTheLastMinuteThenARingTickingDownToZero) {
  auto clock = std::make_shared<ManualSimulationClock>();
  ExpiryGlyphState glyph(clock, [clock] { return clock->now(); });
  EXPECT_FALSE(glyph.ring());
  EXPECT_FALSE(glyph.ticking());  // no countdown yet: no timer

  glyph.setExpiresAt(clock->now().addMSecs(125'000));
  EXPECT_FALSE(glyph.ring());
  EXPECT_EQ(clock->pending(), 1u);  // one one-shot timer, no ticking
  QSignalSpy changed(&glyph, &ExpiryGlyphState::secondsChanged);
  clock->advance(65'049);
  EXPECT_TRUE(changed.isEmpty());  // the view still shows the icon
  clock->advance(1);  // 59.95 s left
  EXPECT_TRUE(glyph.ring());
  EXPECT_EQ(glyph.seconds(), 60);
  EXPECT_NEAR(glyph.fraction(), 59.95 / 60, 1e-9);
  EXPECT_EQ(changed.size(), 1);

  // Once a second, and only when the whole seconds change.
  for (int left = 59; left >= 0; --left) {
    clock->advance(1000);
    EXPECT_EQ(glyph.seconds(), left);
  }
  EXPECT_EQ(changed.size(), 61);
  EXPECT_DOUBLE_EQ(glyph.fraction(), 0.0);
  EXPECT_FALSE(glyph.ticking());
  EXPECT_EQ(clock->pending(), 0u);

  // A new expiry time starts over; clearing it stops every timer.
  glyph.setExpiresAt(clock->now().addSecs(30));
  EXPECT_TRUE(glyph.ring());
  EXPECT_TRUE(glyph.ticking());
  glyph.setExpiresAt(QDateTime());
  EXPECT_FALSE(glyph.ring());
  EXPECT_EQ(clock->pending(), 0u);
  {
    ExpiryGlyphState gone(clock, [clock] { return clock->now(); });
    gone.setExpiresAt(clock->now().addSecs(600));
  }
  EXPECT_EQ(clock->pending(), 0u);  // a glyph that goes takes its timer along
  const struct {
    qint64 ms;
    int shown;
  } rounding[] = {{-5, 0}, {0, 0}, {1, 1}, {999, 1}, {1000, 1}, {1001, 2}, {59'950, 60}};
  for (const auto& r : rounding) EXPECT_EQ(expirySecondsShown(r.ms), r.shown) << r.ms;
}

// The chat's own page with its privacy section, and the timer badge and glyph
// views on their own, on the demo repository.
class PrivacyScreens : public testing::DemoRootView {
 protected:
  bool showing(const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = _harness->find(name);
      return i && i->isVisible() && i->height() > 0;
    });
  }
};

TEST_F(PrivacyScreens, TheChatsPageShowsItsTimerAndTheSwitchFollowsTheList) {
  repo().receive("p1", "hi");
  testing::drain();
  ASSERT_NO_FATAL_FAILURE(load("/chats/p1/profile"));
  useTheme("light");
  ASSERT_TRUE(showing("privacy-timer"));
  // The section sits below the contact's picture and actions: bring it into view.
  QQuickItem* scroll = _harness->find("contact-scroll");
  ASSERT_NE(scroll, nullptr);
  scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
  testing::drain();
  EXPECT_EQ(_harness->find("privacy-timer")->property("subtitle").toString(), "Off");
  EXPECT_TRUE(_harness->find("privacy-block-switch")->isEnabled());

  // Switching goes through the repository; the switch shows the refreshed value.
  _harness->click(_harness->find("privacy-block-switch"));
  testing::drain();
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return _harness->find("privacy-block-switch")->property("checked").toBool();
  }));

  bool stored = false;
  repo().setChatTimer("p1", 3600, [&](Done r) { stored = bool(r); });
  testing::drain();
  ASSERT_TRUE(stored);
  _scope.read(chatListProvider).refresh();
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return _harness->find("privacy-timer")->property("subtitle").toString() == "1 hour";
  }));
  EXPECT_FALSE(_harness->find("privacy-block-switch")->isEnabled());
  EXPECT_TRUE(_harness->saveCheckedPng("contact_privacy_light", {"privacy-timer", "privacy-block-screenshots"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("contact_privacy_dark", {"privacy-timer", "privacy-block-screenshots"}));
}

TEST_F(PrivacyScreens, BadgeAndGlyphViews) {
  QQmlComponent probe(_harness->window()->engine());
  probe.setData(R"(
import QtQuick
import Orlind.Chats
Row {
  property int timer: 300
  property bool simple: false
  property int taps: 0
  spacing: 12
  ChatTimerBadge { seconds: parent.timer; simple: parent.simple; tappable: true; onTapped: parent.taps++ }
  ExpiryGlyph { messageId: "m1"; size: 24; expiresAt: new Date(1800000030000) }
  ExpiryGlyph { messageId: "m2"; size: 24; expiresAt: new Date(1800000600000) }
}
)", QUrl("qrc:/probe.qml"));
  std::unique_ptr<QObject> row(probe.create());
  ASSERT_TRUE(row) << probe.errorString().toStdString();
  auto* item = qobject_cast<QQuickItem*>(row.get());
  item->setParentItem(_harness->window()->contentItem());
  const auto named = [&](const QString& name) { return item->findChild<QQuickItem*>(name); };

  ASSERT_NE(named("chat-timer-badge"), nullptr);
  EXPECT_EQ(named("chat-timer-badge-text")->property("text").toString(), "5 min");
  EXPECT_EQ(named("chat-timer-badge")->height(), 32);
  row->setProperty("simple", true);
  EXPECT_EQ(named("chat-timer-badge")->height(), 44);
  EXPECT_EQ(named("chat-timer-badge-text")->property("font").value<QFont>().pixelSize(), 16);
  _harness->click(named("chat-timer-badge"));
  EXPECT_EQ(row->property("taps").toInt(), 1);
  row->setProperty("timer", 0);
  EXPECT_FALSE(named("chat-timer-badge")->isVisible());

  // 30 s left: the ring, by the repository's clock; 600 s left: the icon.
  EXPECT_NE(named("expiry-ring-m1"), nullptr);
  EXPECT_NE(named("timer-glyph-m2"), nullptr);
  _clock->advance(30'000);
  testing::drain();
  EXPECT_NE(named("expiry-ring-m1"), nullptr);
  row.reset();
}

}  // namespace
}  // namespace orlind::app
