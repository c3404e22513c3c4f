#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QSignalSpy>
#include <QQuickItem>
#include <algorithm>
#include <memory>

#include "demo_root_view.h"

// A bubble makes the parts of its own message's kind and no others, and one bubble given
// message after message (as a list reuses its rows) takes each new kind's parts and drops
// the last one's.
namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

class BubbleParts : public testing::DemoRootView {
 protected:
  // A bubble of 400 wide in the window, made alone.
  std::unique_ptr<QObject> makeBubble() {
    QQmlComponent probe(_harness->window()->engine());
    probe.setData(R"(
import QtQuick
import Orlind.Chats
MessageBubble { width: 400; availableWidth: 400 }
)", QUrl("qrc:/probe.qml"));
    std::unique_ptr<QObject> bubble(probe.create());
    if (!bubble) ADD_FAILURE() << probe.errorString().toStdString();
    if (auto* item = qobject_cast<QQuickItem*>(bubble.get())) item->setParentItem(_harness->window()->contentItem());
    return bubble;
  }
};

TEST_F(BubbleParts, EachMessageMakesItsOwnKindsPartsAndAReusedBubbleFollowsTheKind) {
  std::unique_ptr<QObject> bubble = makeBubble();
  ASSERT_TRUE(bubble);
  auto* item = qobject_cast<QQuickItem*>(bubble.get());
  const auto named = [&](const QString& name) { return item->findChild<QQuickItem*>(name); };

  // Every part a bubble may make, by the message it stands for.
  const QStringList parts{"reply-quote-", "media-box-", "media-", "file-size-", "voice-", "music-",
                          "view-once-", "video-note-", "notice-", "edited-", "status-read-",
                          "timer-glyph-", "poll-card-", "todo-card-", "contact-", "location-"};
  const struct {
    const char* id;
    QVariantMap row;
    QStringList made;  // of `parts`
    bool bubble;       // the ordinary bubble shows
  } cases[] = {
      {"t", {{"text", "plain words"}, {"timeText", "10:00"}}, {}, true},
      {"q", {{"text", "yes"}, {"replyId", "t"}, {"replyText", "plain words"}}, {"reply-quote-"}, true},
      {"o", {{"text", "ok"}, {"outgoing", true}, {"edited", true}, {"status", "read"}},
       {"edited-", "status-read-"}, true},
      {"ph", {{"media", QVariantMap{{"width", 200}, {"height", 150}}}}, {"media-box-"}, true},
      {"f",
       {{"file", QVariantMap{{"mime", "application/pdf"}, {"name", "a.pdf"}, {"size", 2048},
                             {"sizeKey", "sizeBytes"}, {"sizeValue", 2048}}}},
       {"media-", "file-size-"},
       true},
      {"x", {{"text", "soon gone"}, {"expires", true}}, {"timer-glyph-"}, true},
      {"p",
       {{"rich", QVariantMap{{"kind", "poll"}, {"question", "Lunch?"},
                             {"options", QVariantList{QVariantMap{{"text", "Yes"}, {"votes", 0}}}}}}},
       {"poll-card-"},
       false},
      {"n", {{"system", true}, {"noticeKind", "screenCaptured"}}, {"notice-"}, false},
      {"t2", {{"text", "plain again"}}, {}, true},
  };
  for (const auto& c : cases) {
    const QString id = QString::fromLatin1(c.id);
    QVariantMap row = c.row;
    row.insert("messageId", id);
    bubble->setProperty("row", row);
    for (const QString& part : c.made) EXPECT_NE(named(part + id), nullptr) << part.toStdString() << id.toStdString();
    // The parts of the kinds it is not are not made (the last message's go after a turn of
    // the event loop).
    const auto foreign = [&](const QString& part) { return !c.made.contains(part) && named(part + id); };
    QmlHarness::waitFor([&] { return std::none_of(parts.begin(), parts.end(), foreign); });
    for (const QString& part : parts) EXPECT_FALSE(foreign(part)) << part.toStdString() << id.toStdString();
    QQuickItem* outline = named("bubble-" + id);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->isVisible(), c.bubble) << c.id;
    // An own message's bubble stands at the right edge, another's at the left, and neither
    // wider than its share, whatever the bubble showed before.
    if (c.bubble) {
      const QQuickItem* shape = outline->parentItem();
      EXPECT_LE(shape->width(), 320) << c.id;
      EXPECT_EQ(shape->x(), c.row.value("outgoing").toBool() ? 400 - shape->width() : 0) << c.id;
    }
    EXPECT_GT(item->implicitWidth(), 0) << c.id;
    EXPECT_GT(item->implicitHeight(), 0) << c.id;
  }
  // A card takes its share of the width, and the bubble stands as wide as its card.
  bubble->setProperty("row", QVariantMap{{"messageId", "p2"}, {"rich", QVariantMap{{"kind", "poll"}}}});
  ASSERT_NE(named("poll-card-p2"), nullptr);
  EXPECT_EQ(item->implicitWidth(), 328);  // 82% of 400, within 240 to 420
  EXPECT_EQ(named("poll-card-p2")->width(), 328);
}

// A failed message's bubble sends it again on a tap anywhere on it; a sent one's does not.
TEST_F(BubbleParts, ATapOnAFailedMessageAsksToSendItAgain) {
  std::unique_ptr<QObject> bubble = makeBubble();
  ASSERT_TRUE(bubble);
  auto* item = qobject_cast<QQuickItem*>(bubble.get());
  QSignalSpy retries(bubble.get(), SIGNAL(retryAsked(QString)));
  const auto outline = [&](const QString& id) { return item->findChild<QQuickItem*>("bubble-" + id); };

  bubble->setProperty("row", QVariantMap{{"messageId", "r1"}, {"text", "not sent"}, {"outgoing", true}, {"failed", true}});
  ASSERT_NE(outline("r1"), nullptr);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return bubble->findChild<QObject*>("retry-r1") != nullptr; }));
  _harness->click(outline("r1"));
  ASSERT_EQ(retries.count(), 1);
  EXPECT_EQ(retries.takeFirst().value(0).toString(), "r1");

  // Given a sent message, as a reused row is, the bubble no longer sends anything.
  bubble->setProperty("row", QVariantMap{{"messageId", "s1"}, {"text", "sent"}, {"outgoing", true}});
  ASSERT_TRUE(QmlHarness::waitFor([&] { return outline("s1") != nullptr; }));
  QCoreApplication::processEvents();
  _harness->click(outline("s1"));
  EXPECT_EQ(retries.count(), 0);
}

}  // namespace
}  // namespace orlind::app
