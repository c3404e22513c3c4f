// The conversation's small animations on the real page over the demo
// repository: the burst where a reaction is given, the pop of one's own new
// reaction chip and the typing dots, each only while motion is allowed.

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include "chat_page_screen.h"
#include "design/appearance.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
const QString kDemo = FakeMessagingRepository::kDemoUserId;
const QString kHeart = QString::fromUtf8("\u2764\uFE0F");
const QString kFire = QString::fromUtf8("\U0001F525");

class ChatMotionScreen : public testing::ChatPageScreen {
 protected:
  // The bursts playing in the window's top layer.
  std::vector<QQuickItem*> bursts() {
    std::vector<QQuickItem*> out;
    for (QQuickItem* i : _harness->window()->contentItem()->childItems())
      if (i->objectName() == "reaction-burst") out.push_back(i);
    return out;
  }
  // Whether a reaction chip was made to pop in.
  bool pops(const QString& chip) {
    QQuickItem* c = item(chip);
    QQuickItem* pop = c && c->parentItem() ? c->parentItem()->parentItem() : nullptr;
    return pop && pop->property("animate").toBool();
  }
  void setMotion(bool on) { _scope.read(appearanceProvider).setAnimations(on); }
};

TEST_F(ChatMotionScreen, AReactionBurstsWhereItWasGivenAndItsChipPopsOnlyWithMotion) {
  const QString id = repo().receive(kDemo, "Lunch at noon?").id;
  open(420, "/chats/" + kDemo);
  ASSERT_TRUE(shows("text-" + id));
  ChatPageController* page = controller();

  // No press in the message area yet: no place for a burst.
  page->react(id, kFire);
  testing::drain();
  EXPECT_TRUE(bursts().empty());

  // A double click on the bubble likes the message: the heart bursts at the pointer, and
  // its chip pops in.
  QQuickItem* text = item("text-" + id);
  QQuickItem* bubble = item("bubble-" + id);
  const QPointF at = bubble->mapToScene(QPointF(6, bubble->height() / 2));
  QTest::mouseDClick(_harness->window(), Qt::LeftButton, {}, at.toPoint());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return bursts().size() == 1; }));
  QQuickItem* burst = bursts().front();
  EXPECT_EQ(burst->property("emoji").toString(), kHeart);
  EXPECT_EQ(burst->property("origin").toPointF(), QPointF(at.toPoint()));
  step(kStep);
  const QString chip = "reaction-" + id + "-" + kHeart;
  ASSERT_TRUE(shows(chip));
  EXPECT_TRUE(pops(chip));
  // It has run its course and left; the chip has settled at its full size.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return bursts().empty(); }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return item(chip)->parentItem()->scale() == 1; }));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_reaction_popped", {chip, "text-" + id}));

  // With motion off nothing flies, and the new chip stands still.
  setMotion(false);
  testing::drain();
  _harness->click(text);
  page->react(id, kFire);
  step(kStep);
  const QString fire = "reaction-" + id + "-" + kFire;
  ASSERT_TRUE(shows(fire));
  EXPECT_TRUE(bursts().empty());
  EXPECT_FALSE(pops(fire));
}

// The message's text likes it on a double click too, while a single click there likes nothing
// and the right button still opens the message's menu.
TEST_F(ChatMotionScreen, ADoubleClickOnTheTextLikesTheMessageAndTheTextKeepsItsOtherClicks) {
  const QString id = repo().receive(kDemo, "A long line of text to click in the middle of").id;
  open(420, "/chats/" + kDemo);
  ASSERT_TRUE(shows("text-" + id));
  QQuickItem* text = item("text-" + id);
  const QPoint at = text->mapToScene(QPointF(text->width() / 2, text->height() / 2)).toPoint();
  const QString chip = "reaction-" + id + "-" + kHeart;

  QTest::mouseClick(_harness->window(), Qt::LeftButton, {}, at);
  step(kStep);
  EXPECT_FALSE(item(chip));
  QTest::mouseClick(_harness->window(), Qt::RightButton, {}, at);
  EXPECT_TRUE(shows("message-menu"));
  QTest::keyClick(_harness->window(), Qt::Key_Escape);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !item("message-menu")->isVisible(); }));

  QTest::mouseDClick(_harness->window(), Qt::LeftButton, {}, at);
  step(kStep);
  EXPECT_TRUE(shows(chip));
}

TEST_F(ChatMotionScreen, TheTypingDotsBobWhileThePeerTypesAndStandStillWithoutMotion) {
  repo().receive(kDemo, "One moment");
  open(420, "/chats/" + kDemo);
  ASSERT_TRUE(shows("composer"));
  repo().peerTyping(kDemo);
  testing::drain();
  ASSERT_TRUE(shows("typing-indicator"));
  QQuickItem* dots = item("typing-dots");
  ASSERT_NE(dots, nullptr);
  EXPECT_TRUE(dots->property("animate").toBool());
  const double t = dots->property("t").toDouble();
  EXPECT_TRUE(QmlHarness::waitFor([&] { return dots->property("t").toDouble() != t; }));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_typing_dots", {"typing-indicator"}));

  setMotion(false);
  testing::drain();
  EXPECT_FALSE(dots->property("animate").toBool());
}

}  // namespace
}  // namespace orlind::app
