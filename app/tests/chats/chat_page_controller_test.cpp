#include "features/chats/chat_page_controller.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "calls/call_services.h"
#include "chat_page_fixture.h"
#include "chat_test_support.h"
#include "data/account/account_state.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chats/peer_trust_gate.h"
#include "features/message_views/bubble_outline.h"
#include "harness/notify_checks.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"

namespace orlind::app {
namespace {

// The page's own wiring without a window, on the demo repository.
class ChatPage : public testing::ChatPageFixture {};

TEST_F(ChatPage, ChatIdsStayOnePathSegment) {
  ChatListController list(chatListControllerPorts(_scope));
  list.open("evil?x=1#frag/../settings");
  EXPECT_EQ(router().location(), "/chats/evil%3Fx%3D1%23frag%2F..%2Fsettings");
  const auto match = matchLocation(router().location());
  ASSERT_TRUE(match);
  EXPECT_EQ(match->chatId, "evil?x=1#frag/../settings");
  EXPECT_TRUE(match->query.isEmpty());
}

// The list's state signals each property alone, and only when it changed.
TEST_F(ChatPage, TheListSignalsEachPropertyOnlyWhenItChanged) {
  using orlind::testing::propertiesNotifiedBy;
  ChatListController list(chatListControllerPorts(_scope));
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> want;
  };
  const Step steps[] = {
      {"simple mode", [&] { list.setSimple(true); }, {"simple"}},
      {"simple mode again", [&] { list.setSimple(true); }, {}},
      {"the archive", [&] { list.setArchive(true); }, {"archive", "headerShown"}},
      {"the archive again", [&] { list.setArchive(true); }, {}},
      {"a chat opened", [&] { router().go("/chats/nobody"); }, {"currentPeer"}},
      {"the same chat", [&] { router().go("/chats/nobody"); }, {}},
  };
  for (const Step& s : steps) EXPECT_EQ(propertiesNotifiedBy(&list, s.act), s.want) << s.what;
}

TEST_F(ChatPage, TheBackButtonReturnsToTheListTheChatIsIn) {
  receive(1);
  auto page = openPage();
  page->back();
  EXPECT_EQ(router().location(), "/chats");
  repo().setChatFlags(kPeer, true, std::nullopt, std::nullopt);
  chats().refresh();
  _clock->advance(kStep);
  testing::drain();
  ASSERT_TRUE(chats().find(kPeer) && chats().find(kPeer)->archived);
  page->back();
  EXPECT_EQ(router().location(), "/chats/archive");
}

// Opening a one-to-one chat asks the call transport for relay credentials, once per
// opening and without waiting for them; groups and the saved-messages chat do not.
TEST_F(ChatPage, OpeningAOneToOneChatWarmsTheCallServersOnce) {
  auto& transport =
      static_cast<calls::FakeCallTransport&>(_scope.read(calls::callServicesProvider).transport());
  receive(1);
  const QString me = account().userId();
  ASSERT_FALSE(me.isEmpty());
  struct Case {
    const char* what;
    QString chat;
    int asks;
  };
  const Case cases[] = {
      {"a person's chat", kPeer, 1},
      {"the same chat opened again", kPeer, 1},
      {"a group", "g:family", 0},
      {"the saved messages", me, 0},
  };
  for (const Case& c : cases) {
    const int before = transport.turnRequests;
    openPage(c.chat);
    EXPECT_EQ(transport.turnRequests - before, c.asks) << c.what;
  }

  // The request goes after the opening; a server that never answers or refuses leaves the
  // page loading and working as before.
  transport.turnSilent = true;
  const int before = transport.turnRequests;
  auto page = std::make_unique<ChatPageController>(wiring(), kPeer);
  EXPECT_EQ(transport.turnRequests, before);
  testing::drain();
  EXPECT_EQ(transport.turnRequests, before + 1);
  EXPECT_FALSE(page->ordered().empty());
  transport.turnSilent = false;
  transport.turnError = calls::CallTransportError{calls::CallTransportErrorKind::network, "down"};
  page = openPage();
  EXPECT_EQ(transport.turnRequests, before + 2);
  EXPECT_FALSE(page->ordered().empty());
  EXPECT_EQ(sendOwn(*page, "still sends").isEmpty(), false);
}

// Where the app runs no calls, opening a chat asks nothing and brings up no calls.
TEST_F(ChatPage, WithoutCallsOpeningAChatWarmsNothing) {
  receive(1);
  auto page = openPage();
  EXPECT_FALSE(page->ordered().empty());
  EXPECT_FALSE(_scope.exists(calls::callServicesProvider));
}

// A new session (another account) replaces the one an open page listened to: the page
// hears the new session's messages, not the old one's.
TEST_F(ChatPage, AnOpenPageFollowsTheSessionThatReplacedItsOwn) {
  receive(1, "before ");
  auto page = openPage();
  const auto texts = [&] {
    QStringList out;
    for (const ChatMessage& m : page->ordered()) out << m.text;
    return out;
  };
  ASSERT_TRUE(texts().contains("before 1"));
  _scope.read(messagingRepositoryProvider).rebuild();
  testing::drain();
  repo().receive(kPeer, "after");
  step(kStep);
  EXPECT_TRUE(texts().contains("after"));
  EXPECT_FALSE(texts().contains("before 1"));
}

TEST(ChatListRows, SubtitleBadgeAndTime) {
  ChatSummary c;
  c.id = "u1";
  c.lastText = "\n\n";
  EXPECT_EQ(rowSubtitle(c, std::nullopt, false).kind, "text");  // line breaks are not "deleted"
  EXPECT_EQ(rowSubtitle(c, std::nullopt, false).body, "  ");
  c.lastText = "";
  EXPECT_EQ(rowSubtitle(c, std::nullopt, false).kind, "deleted");
  EXPECT_EQ(rowSubtitle(c, QString("   "), false).kind, "deleted");  // a blank draft
  EXPECT_EQ(rowSubtitle(c, QString("later"), false).kind, "draft");
  EXPECT_EQ(rowSubtitle(c, QString("later"), true).kind, "deleted");  // not in its own open row
  c.typing = true;
  EXPECT_EQ(rowSubtitle(c, QString("later"), false).kind, "typing");

  EXPECT_EQ(unreadBadgeText(999), "999");
  EXPECT_EQ(unreadBadgeText(1000), "999+");

  const QLocale en("en_US");
  const QDateTime now(QDate(2026, 12, 21), QTime(12, 0));
  EXPECT_EQ(shortTime(QDateTime(QDate(2026, 12, 21), QTime(9, 5)), now, en), "09:05");
  EXPECT_EQ(shortTime(QDateTime(QDate(2026, 12, 20), QTime(23, 0)), now, en), "Sun");
  EXPECT_EQ(shortTime(QDateTime(QDate(2026, 12, 14), QTime(9, 0)), now, en),
            en.toString(QDate(2026, 12, 14), QLocale::ShortFormat));
}

TEST(BubbleOutline, RadiiFollowTheHeightAndTheRun) {
  struct Case {
    QRectF rect;
    BubbleShape shape;
    BubbleRadii want;
  };
  const std::vector<Case> cases{
      {{0, 0, 200, 20}, {true, true, false, false}, {10, 10, 10}},
      {{0, 0, 200, 20}, {true, false, true, true}, {8, 8, 10}},
      {{0, 0, 200, 100}, {true, true, true, false}, {8, 18, 18}},
      {{0, 0, 200, 100}, {false, false, false, true}, {18, 8, 18}},
  };
  for (const Case& c : cases) {
    const BubbleRadii r = bubbleRadii(c.rect, c.shape);
    EXPECT_EQ(r.tailTop, c.want.tailTop);
    EXPECT_EQ(r.tailBottom, c.want.tailBottom);
    EXPECT_EQ(r.other, c.want.other);
  }
  // The tail's tip reaches the rectangle's bottom corner on the sender's side.
  const QRectF box(0, 0, 120, 60);
  const QPainterPath out = bubbleOutlinePath(box, {true, true, false, false});
  EXPECT_TRUE(out.boundingRect().contains(QPointF(119.9, 59.9)) ||
              out.boundingRect().right() >= 119.9);
  EXPECT_GE(out.boundingRect().left(), 0);
  const QPainterPath in = bubbleOutlinePath(box, {false, true, false, false});
  EXPECT_LE(in.boundingRect().left(), 0.1);
  EXPECT_FALSE(
      in.contains(QPointF(2, 30)));  // the strip beside the body is outside, above the tail
  EXPECT_TRUE(in.contains(QPointF(60, 30)));
  const QPainterPath noTail = bubbleOutlinePath(box, {false, false, false, true});
  EXPECT_GE(noTail.boundingRect().left(), kBubbleTailWidth - 0.01);
}

// The painted bubble keeps its whole outline, tail and shadow inside its item (which clips
// its picture), and the tail sits at the bottom corner of the sender's side, mirrored
// right to left.
TEST(BubbleOutline, PaintsInsideItsItemWithTheTailOnTheSendersSide) {
  struct Case {
    bool outgoing, mirrored;
    qreal side;
    bool tailRight;
  } cases[] = {
      {true, false, 0, true},
      {false, false, 1, false},
      {true, true, 0, false},
      {false, true, 1.5, true},
  };
  const int w = 120, h = 40, pad = 6;
  for (const Case& c : cases) {
    BubbleOutline outline;
    outline.setSize(QSizeF(w, h));
    outline.setOutgoing(c.outgoing);
    outline.setMirrored(c.mirrored);
    outline.setFill(Qt::darkCyan);
    outline.setSideColor(Qt::gray);
    outline.setSideWidth(c.side);
    outline.setShadowAlpha(0.5);
    QImage image(w + 2 * pad, h + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.translate(pad, pad);
      outline.paint(&painter);
    }
    const QRect item(pad, pad, w, h);
    int outside = 0, lowest = -1, tipX = -1;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) == 0) continue;
        if (!item.contains(x, y)) ++outside;
        if (y > lowest) lowest = y;
      }
    }
    // The tip: the painted pixel of the body's bottom row that lies furthest to the tail's side.
    const int row = lowest - 1;
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, row)) == 0) continue;
      if (tipX < 0 || (c.tailRight ? x > tipX : x < tipX)) tipX = x;
    }
    const char* name = c.outgoing ? (c.mirrored ? "outgoing, mirrored" : "outgoing")
                                  : (c.mirrored ? "incoming, mirrored" : "incoming");
    EXPECT_EQ(outside, 0) << name;
    EXPECT_LT(lowest, pad + h) << name;
    ASSERT_GE(tipX, 0) << name;
    if (c.tailRight) {
      EXPECT_GE(tipX, pad + w - 4) << name;
    } else {
      EXPECT_LE(tipX, pad + 3) << name;
    }
  }
  EXPECT_EQ(bubbleOutlineBox(QSizeF(w, h), 2), QRectF(2, 2, w - 4, h - 5));
}

// A highlight or a failure eases the bubble's colour in where motion is on; `fill` says the new
// colour at once, and a bubble as it is made, or without motion, shows its colour at once.
TEST(BubbleOutline, ANewFillEasesInFromTheOneShownWhereMotionIsOn) {
  BubbleOutline outline;
  outline.setFill(Qt::white);
  EXPECT_EQ(outline.shownFill(), QColor(Qt::white));
  outline.setFillMotion(true);
  outline.setFill(Qt::red);
  EXPECT_EQ(outline.property("fill").value<QColor>(), QColor(Qt::red));
  EXPECT_NE(outline.shownFill(), QColor(Qt::red));
  // Turned back midway, it eases from where it got to.
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor(
      [&] { return outline.shownFill() != QColor(Qt::white); }));
  const QColor midway = outline.shownFill();
  outline.setFill(Qt::white);
  EXPECT_NE(outline.shownFill(), QColor(Qt::white));
  EXPECT_NE(outline.shownFill(), QColor(Qt::red));
  EXPECT_GT(outline.shownFill().green(), 0) << midway.name().toStdString();
  EXPECT_TRUE(orlind::testing::QmlHarness::waitFor(
      [&] { return outline.shownFill() == QColor(Qt::white); }));
  outline.setFillMotion(false);
  outline.setFill(Qt::blue);
  EXPECT_EQ(outline.shownFill(), QColor(Qt::blue));
}

// In a window the outline shows as its picture, placed and sized in fractions of a pixel as a
// row places it, and painted again when its fill or its size changes.
TEST(BubbleOutline, ShowsItsPictureInTheSceneAndPaintsItAgainOnChange) {
  orlind::testing::QmlHarness harness;
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Chats
Rectangle {
  width: 240; height: 120; color: "white"
  BubbleOutline { objectName: "outline"; x: 10.5; y: 20.25; width: 120.4; height: 40.6; fill: "#008080"; shadowAlpha: 0 }
}
)")) << harness.error().toStdString();
  QQuickItem* outline = harness.find("outline");
  ASSERT_TRUE(outline);
  auto shownAt = [&](const QString& shot, QPointF at) {
    harness.savePng(shot);
    return harness.lastImage().pixelColor(at.toPoint());
  };
  const QPointF middle = outline->mapToScene(QPointF(60, 20));
  EXPECT_EQ(shownAt("bubble_outline_scene", middle), QColor("#008080"));
  EXPECT_EQ(harness.lastImage().pixelColor(5, 5), QColor(Qt::white));
  EXPECT_EQ(harness.lastImage().pixelColor(outline->mapToScene(QPointF(60, 60)).toPoint()),
            QColor(Qt::white));

  outline->setProperty("fill", QColor("#800000"));
  EXPECT_TRUE(orlind::testing::QmlHarness::waitFor(
      [&] { return shownAt("bubble_outline_refill", middle) == QColor("#800000"); }));
  // Wider, the new part is painted too.
  const QPointF further = outline->mapToScene(QPointF(170, 20));
  EXPECT_EQ(shownAt("bubble_outline_narrow", further), QColor(Qt::white));
  outline->setWidth(200.7);
  EXPECT_TRUE(orlind::testing::QmlHarness::waitFor(
      [&] { return shownAt("bubble_outline_wide", further) == QColor("#800000"); }));
}

}  // namespace
}  // namespace orlind::app
