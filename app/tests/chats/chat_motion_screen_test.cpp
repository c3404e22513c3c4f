// The conversation's small animations on the real page over the demo
// repository: the burst where a reaction is given, the pop of one's own new
// reaction chip, the typing dots and the rows that come and go while the chat is
// open, each only while motion is allowed.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>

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
  void SetUp() override {
    ChatPageScreen::SetUp();
    ChatPageScreen::setMotion(true);  // the fixture keeps the platform's motion off
  }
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

  // A long press on the text opens the message's menu, as one elsewhere on the bubble does.
  QTest::qWait(600);  // past the double click's interval
  QTest::mousePress(_harness->window(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(shows("message-menu"));
  QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, at);
  QTest::keyClick(_harness->window(), Qt::Key_Escape);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !item("message-menu")->isVisible(); }));
}

// A message that arrives while the chat is open comes in (fading, growing and scaling from its
// side's corner) and one deleted goes out, taking no input on its way; the rows of a page the
// chat opens with stand whole from the first frame, and without motion nothing moves.
TEST_F(ChatMotionScreen, OnlyRowsThatComeOrGoWhileTheChatIsOpenMove) {
  const QString first = repo().receive(kDemo, "First").id;
  const QString second = repo().receive(kDemo, "Second").id;
  // The least opacity and scale seen of each row of `names` while `until` waits.
  struct Seen {
    double opacity = 1, scale = 1, grow = 1;
    bool seen = false, enabled = true;
  };
  auto watch = [&](const QStringList& names, const std::function<bool()>& until, int ms = 5000) {
    std::map<QString, Seen> out;
    const bool done = QmlHarness::waitFor(
        [&] {
          for (const QString& n : names) {
            QQuickItem* row = _harness->find(n);
            if (!row || !row->isVisible()) continue;
            Seen& s = out[n];
            s.seen = true;
            s.opacity = std::min(s.opacity, row->opacity());
            s.scale = std::min(s.scale, row->scale());
            s.grow = std::min(s.grow, row->property("grow").toDouble());
            s.enabled = s.enabled && row->isEnabled();
          }
          return until();
        },
        std::chrono::milliseconds(ms));
    EXPECT_TRUE(done);
    return out;
  };
  auto whole = [&](const QString& name) {
    QQuickItem* row = _harness->find(name);
    return row && row->isVisible() && row->opacity() == 1 && row->scale() == 1 && row->isEnabled();
  };
  const QStringList page{"message-" + first, "message-" + second};
  for (int round = 0; round < 2; ++round) {  // opening, then reopening
    SCOPED_TRACE(round == 0 ? "open" : "reopen");
    if (round == 1) {
      router().go("/chats");
      testing::drain();
      router().go("/chats/" + kDemo);
    } else {
      open(420, "/chats/" + kDemo);
    }
    QElapsedTimer clock;
    clock.start();
    // Watched for longer than a row's way in.
    for (const auto& [name, seen] : watch(page, [&] { return clock.elapsed() > 600; })) {
      EXPECT_TRUE(seen.seen) << name.toStdString();
      EXPECT_EQ(seen.opacity, 1) << name.toStdString();
      EXPECT_EQ(seen.scale, 1) << name.toStdString();
    }
  }

  for (const bool motion : {true, false}) {
    SCOPED_TRACE(motion ? "motion" : "no motion");
    setMotion(motion);
    testing::drain();
    const QString id = repo().receive(kDemo, motion ? "Animated" : "Plain").id;
    const QString name = "message-" + id;
    const Seen in = watch({name}, [&] { return whole(name) && _harness->find(name)->property("grow").toDouble() == 1; })[name];
    ASSERT_TRUE(in.seen);
    QQuickItem* row = _harness->find(name);
    if (motion) {
      EXPECT_LT(in.opacity, 0.5);
      EXPECT_LT(in.scale, 1);
      EXPECT_LT(in.grow, 1);
      EXPECT_EQ(row->transformOrigin(), QQuickItem::BottomLeft);  // incoming: its own side
      EXPECT_FALSE(row->clip());
    } else {
      EXPECT_EQ(in.opacity, 1);
      EXPECT_EQ(in.scale, 1);
      EXPECT_EQ(in.grow, 1);
    }
    // The rows already there stayed whole meanwhile.
    for (const QString& n : page) EXPECT_TRUE(whole(n)) << n.toStdString();

    // Deleted under a newer one: the page asks the repository again and finds it gone.
    const QString after = repo().receive(kDemo, "After").id;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return whole("message-" + after); }));
    QQuickItem* list = item("messages");
    const int rows = list->property("count").toInt();
    repo().deleteMessage(id, false);
    _clock->advance(kStep);
    // Out of the model at once; the row itself is done once it takes input again (the list
    // keeps a freed row for reuse, name and all), watched for longer than its way out.
    QElapsedTimer since;
    since.start();
    const Seen out = watch({name}, [&] {
      QQuickItem* r = _harness->find(name);
      return since.elapsed() > 600 && list->property("count").toInt() == rows - 1 && (!r || r->isEnabled());
    })[name];
    if (motion) {
      EXPECT_LT(out.opacity, 1);
      EXPECT_FALSE(out.enabled);  // no hover, swipe or menu on its way out
    } else {
      EXPECT_EQ(out.opacity, 1);
    }
    // Nothing stays half transparent: the rows left, and the one the list makes next from the
    // row it freed.
    for (const QString& n : page) EXPECT_TRUE(whole(n)) << n.toStdString();
    const QString next = repo().receive(kDemo, "Next").id;
    setMotion(false);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return whole("message-" + next); }));
    setMotion(motion);
  }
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
