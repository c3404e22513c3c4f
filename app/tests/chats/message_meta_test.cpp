#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <cmath>

#include "features/message_views/message_meta.h"
#include "harness/qt_harness.h"

// The meta line under a message's words: the time and an own message's ticks, laid out and
// drawn by one item that stands as the time's text and the tick marks stood before it.
namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

constexpr const char* kScene = R"(
import QtQuick
import Orlind.Chats
Rectangle {
  width: 300; height: 120; color: "white"
  Text { objectName: "time"; text: "12:04"; font.pixelSize: 12; textFormat: Text.PlainText }
  MessageMeta {
    objectName: "meta"; y: 40
    row: ({timeText: "12:04", status: "delivered", messageId: "m1"})
    font.pixelSize: 12; color: "#000000"; readColor: "#ff0000"; ticks: true
  }
}
)";

// The share of a rectangle of the window's last picture painted mostly red, and painted at all.
struct Inked {
  int red = 0, any = 0;
};
Inked inkIn(const QImage& image, QRectF r) {
  Inked n;
  for (int y = int(r.top()); y < int(std::ceil(r.bottom())); ++y) {
    for (int x = int(r.left()); x < int(std::ceil(r.right())); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c == QColor(Qt::white)) continue;
      ++n.any;
      if (c.red() > 150 && c.green() < 120 && c.blue() < 120) ++n.red;
    }
  }
  return n;
}

TEST(MessageMeta, StandsAsTheTimesTextWithItsTicksAndIsNamedForItsStatus) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadText(kScene)) << harness.error().toStdString();
  QQuickItem* time = harness.find("time");
  auto* meta = qobject_cast<MessageMeta*>(harness.find("status-delivered-m1"));
  ASSERT_TRUE(time && meta);
  const qreal timeWidth = std::ceil(time->implicitWidth());
  EXPECT_EQ(meta->implicitHeight(), std::max<qreal>(time->implicitHeight(), 15));
  EXPECT_EQ(meta->implicitWidth(), timeWidth + MessageMeta::kSpacing + 15);
  EXPECT_EQ(meta->ticksRect(), QRectF(timeWidth + MessageMeta::kSpacing, 0, 15, 15));

  const struct {
    QVariantMap row;
    bool ticks, mirrored;
    QString name;  // what the item is named
    qreal tickWidth;
  } cases[] = {
      // read: two marks a sixteenth apart
      {{{"timeText", "12:04"}, {"status", "read"}, {"messageId", "m1"}}, true, false, "status-read-m1", 15.9},
      // no status yet: sending
      {{{"timeText", "12:04"}, {"messageId", "m2"}}, true, false, "status-sending-m2", 15},
      // right to left the ticks stand first
      {{{"timeText", "12:04"}, {"status", "sent"}, {"messageId", "m3"}}, true, true, "status-sent-m3", 15},
      // another's message: the time alone, and no status name
      {{{"timeText", "12:04"}, {"status", "read"}, {"messageId", "m4"}}, false, false, "", 0},
  };
  for (const auto& c : cases) {
    meta->setTicks(c.ticks);
    meta->setMirrored(c.mirrored);
    meta->setProperty("row", c.row);
    const std::string what = c.row.value("messageId").toString().toStdString();
    EXPECT_EQ(meta->objectName(), c.name) << what;
    EXPECT_EQ(meta->timeText(), "12:04") << what;
    const qreal gap = c.ticks ? MessageMeta::kSpacing : 0;
    EXPECT_NEAR(meta->implicitWidth(), timeWidth + gap + c.tickWidth, 1e-9) << what;
    EXPECT_EQ(meta->timeRect().x(), c.mirrored ? c.tickWidth + gap : 0) << what;
    if (c.ticks) EXPECT_EQ(meta->ticksRect().x(), c.mirrored ? 0 : timeWidth + gap) << what;
    else EXPECT_TRUE(meta->ticksRect().isEmpty()) << what;
  }
}

// It paints the time and the marks, the read ones in the read colour, and follows a list
// row's model object as its message's status changes.
TEST(MessageMeta, PaintsWhatTheRowSaysAndFollowsItsChanges) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadText(kScene)) << harness.error().toStdString();
  auto* meta = qobject_cast<MessageMeta*>(harness.find("status-delivered-m1"));
  ASSERT_TRUE(meta);
  QQmlPropertyMap model;
  model.insert("timeText", "9:41");
  model.insert("status", "sent");
  model.insert("messageId", "m7");
  meta->setProperty("row", QVariant::fromValue<QObject*>(&model));
  EXPECT_EQ(meta->objectName(), "status-sent-m7");
  const auto shown = [&](const QString& shot, QRectF inItem) {
    harness.savePng(shot);
    return inkIn(harness.lastImage(), inItem.translated(meta->mapToScene(QPointF())));
  };
  Inked sent = shown("message_meta_sent", meta->ticksRect());
  EXPECT_GT(sent.any, 10);
  EXPECT_EQ(sent.red, 0);
  EXPECT_GT(shown("message_meta_time", meta->timeRect()).any, 10);

  model.insert("status", "read");
  EXPECT_EQ(meta->objectName(), "status-read-m7");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("message_meta_read", meta->ticksRect()).red > 10; }));
  // A message's new time is laid out again.
  const qreal before = meta->implicitWidth();
  model.insert("timeText", "23:59:59");
  EXPECT_EQ(meta->timeText(), "23:59:59");
  EXPECT_GT(meta->implicitWidth(), before);
  // A row without its model object shows nothing stale.
  meta->setProperty("row", QVariantMap{});
  EXPECT_EQ(meta->timeText(), "");
  EXPECT_EQ(meta->objectName(), "status-sending-");
}

// A screen reader hears the time and the status, also for an item made before it started.
TEST(MessageMeta, AScreenReaderHearsTheTimeAndTheStatus) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadText(kScene)) << harness.error().toStdString();
  auto* meta = qobject_cast<MessageMeta*>(harness.find("status-delivered-m1"));
  ASSERT_TRUE(meta);
  QQmlPropertyMap catalogue;
  catalogue.insert("statusDelivered", "Delivered");
  meta->setL10n(&catalogue);
  QAccessible::setActive(true);
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(meta);
  ASSERT_TRUE(spoken);
  EXPECT_EQ(spoken->role(), QAccessible::StaticText);
  EXPECT_EQ(spoken->text(QAccessible::Name), "12:04, Delivered");
  meta->setTicks(false);
  meta->setProperty("row", QVariantMap{{"timeText", "12:05"}, {"status", "read"}});
  EXPECT_EQ(spoken->text(QAccessible::Name), "12:05");
  QAccessible::setActive(false);
}

}  // namespace
}  // namespace orlind::app
