#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include "chat_page_screen.h"
#include "features/chat_list/chat_swipe.h"

namespace orlind::app {
namespace {

using swipe::Release;

TEST(ChatSwipe, ReleaseOpensClosesOrArchives) {
  const struct {
    double slide, speed, width;
    Release out;
  } cases[] = {
      {80, 0, 400, Release::Open},    // slow, past half the buttons
      {70, 0, 400, Release::Close},
      {10, 301, 400, Release::Open},  // a fling towards the end
      {100, -301, 400, Release::Close},
      {-161, 0, 400, Release::Archive},
      {-159, 0, 400, Release::Close},
      {-159, -701, 400, Release::Archive},
      {-10, -701, 400, Release::Archive},
      {-159, 0, 0, Release::Close},   // no size yet: the fallback width
      {-161, 0, 0, Release::Archive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(swipe::release(c.slide, c.speed, c.width), c.out)
        << c.slide << " " << c.speed << " " << c.width;
  }
}

TEST(ChatSwipe, DragStretchesPastTheOpenWidthAndAnOpenRowCannotArchive) {
  EXPECT_DOUBLE_EQ(swipe::drag(0, 80, false, 400), 80);
  EXPECT_DOUBLE_EQ(swipe::drag(152, 10, true, 400), 155);   // resisted
  EXPECT_DOUBLE_EQ(swipe::drag(200, 100, true, 400), 212);  // at most the reveal
  EXPECT_DOUBLE_EQ(swipe::drag(152, -300, true, 400), 0);   // closes, no further
  EXPECT_DOUBLE_EQ(swipe::drag(0, -500, false, 400), -400);
  EXPECT_DOUBLE_EQ(swipe::drag(-100, 30, false, 400), -70);
}

// Two swipe rows on their own, each over a plain box standing in for the chat row,
// in a left-to-right or a right-to-left layout.
class SwipeRowScreen : public testing::ChatPageScreen, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr const char* kBox = R"(Rectangle { width: 400; height: 72; color: "white" })";
  // `content` is the first row's chat row.
  void show(bool pinned = false, bool muted = false, bool archived = false, const char* content = kBox) {
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(400, 200);
    const auto flag = [](bool b) { return QString(b ? "true" : "false"); };
    const QString qml = QString(R"(
import QtQuick
import Orlind.Chats
Rectangle {
  width: 400; height: 200
  LayoutMirroring.enabled: %1
  LayoutMirroring.childrenInherit: true
  property var asked: []
  function ask(what) { asked = asked.concat([what]) }
  ChatSwipeRow {
    width: 400; chatId: "a"
    pinned: %2; muted: %3; archived: %4
    onPinAsked: parent.ask("pin-a")
    onMuteAsked: parent.ask("mute-a")
    onArchiveAsked: parent.ask("archive-a")
    %5
  }
  ChatSwipeRow {
    y: 100; width: 400; chatId: "b"
    onPinAsked: parent.ask("pin-b")
    onMuteAsked: parent.ask("mute-b")
    onArchiveAsked: parent.ask("archive-b")
    Rectangle { width: 400; height: 72; color: "white" }
  }
})").arg(flag(GetParam()), flag(pinned), flag(muted), flag(archived), QString::fromUtf8(content));
    ASSERT_TRUE(_harness->loadText(qml.toUtf8())) << _harness->error().toStdString();
  }
  double sign() const { return GetParam() ? -1 : 1; }
  QQuickItem* row(const QString& id) { return _harness->find("swipe-" + id); }
  double slide(const QString& id) { return row(id)->property("slide").toDouble(); }
  bool settlesAt(const QString& id, double at) {
    return QmlHarness::waitFor([&] { return slide(id) == at; });
  }
  QStringList asked() { return _harness->root()->property("asked").toStringList(); }

  // A finger on the middle of a row; movements are in reading direction.
  QPoint _at;
  void press(const QString& id) {
    _at = row(id)->mapToScene(QPointF(200, 36)).toPoint();
    QTest::mousePress(_harness->window(), Qt::LeftButton, {}, _at);
  }
  // `by` pixels in steps of `step` pixels every 16 ms.
  void move(int by, int step) {
    const int dir = by < 0 ? -1 : 1;
    for (int done = 0; done != by;) {
      done += dir * std::min(std::abs(by - done), step);
      QTest::mouseMove(_harness->window(), _at + QPoint(int(sign()) * done, 0), 16);
    }
    _at += QPoint(int(sign()) * by, 0);
  }
  // After a pause, so that the release carries no fling.
  void release(bool fling = false) {
    if (!fling) {
      for (int i = 0; i < 10; ++i) QTest::mouseMove(_harness->window(), _at, 50);
    }
    QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, _at, fling ? 16 : 50);
  }
  void drag(const QString& id, int by, int step = 3) {
    press(id);
    move(by, step);
    release();
  }
  // The texts and symbol names shown inside `item`.
  QStringList drawn(QQuickItem* item) {
    QStringList out;
    for (QQuickItem* i : item->findChildren<QQuickItem*>()) {
      if (!i->isVisible()) continue;
      if (i->inherits("QQuickText")) out << i->property("text").toString();
      if (i->inherits("QQuickImage")) out << i->property("source").toUrl().path().section('/', -1);
    }
    return out;
  }
};

TEST_P(SwipeRowScreen, DraggingTowardsTheEndOpensTheButtonsAtTheStartSide) {
  show();
  // Past half a button the row opens; short of it the row closes.
  drag("a", 70);
  ASSERT_TRUE(settlesAt("a", 0));
  drag("a", 80);
  ASSERT_TRUE(settlesAt("a", 152));
  QQuickItem* pin = _harness->find("swipe-pin-a");
  QQuickItem* mute = _harness->find("swipe-mute-a");
  ASSERT_TRUE(pin && pin->isVisible() && mute && mute->isVisible());
  QTest::qWait(50);  // the buttons' row lays out before the next frame
  const double pinX = pin->mapToScene(QPointF(0, 0)).x();
  const double muteX = mute->mapToScene(QPointF(0, 0)).x();
  EXPECT_EQ(pin->width(), 76);
  if (GetParam()) {
    EXPECT_EQ(pinX, 400 - 76);  // the start side is the right
    EXPECT_EQ(muteX, 400 - 152);
  } else {
    EXPECT_EQ(pinX, 0);
    EXPECT_EQ(muteX, 76);
  }
  EXPECT_EQ(drawn(pin), QStringList({"push_pin", "Pin"}));
  EXPECT_EQ(drawn(mute), QStringList({"volume_off", "Mute"}));

  // Further than open, the row stretches slowly and stops at the reveal; released,
  // it rests open again.
  press("a");
  move(40, 4);
  EXPECT_NEAR(slide("a"), 152 + 0.3 * 40, 5);
  move(300, 10);
  EXPECT_EQ(slide("a"), 212);
  release();
  ASSERT_TRUE(settlesAt("a", 152));

  // Open, a tap on the chat row closes the swipe row and asks nothing.
  _harness->click(_harness->find("swipe-row-a"));
  ASSERT_TRUE(settlesAt("a", 0));
  EXPECT_FALSE(_harness->find("swipe-row-a")->isVisible());

  // A quick flick from a few pixels opens it.
  press("a");
  move(24, 8);
  ASSERT_LT(slide("a"), 76);
  release(true);
  ASSERT_TRUE(settlesAt("a", 152));

  // Opening another row closes the first; a button closes its row, then asks.
  drag("b", 100);
  ASSERT_TRUE(settlesAt("b", 152));
  ASSERT_TRUE(settlesAt("a", 0));
  _harness->click(_harness->find("swipe-pin-b"));
  EXPECT_EQ(asked(), QStringList({"pin-b"}));
  ASSERT_TRUE(settlesAt("b", 0));

  // A drag that begins open closes the row at most: it never archives.
  drag("b", 100);
  ASSERT_TRUE(settlesAt("b", 152));
  press("b");
  move(-300, 10);
  EXPECT_EQ(slide("b"), 0);
  release(true);
  ASSERT_TRUE(settlesAt("b", 0));
  EXPECT_EQ(asked(), QStringList({"pin-b"}));
}

TEST_P(SwipeRowScreen, DraggingTowardsTheStartUncoversTheArchiveAndArchivesPastTheShare) {
  show();
  press("a");
  move(-120, 4);
  // Behind the moved row, at its end side, the archive's label.
  QQuickItem* label = nullptr;
  for (QQuickItem* i : row("a")->findChildren<QQuickItem*>())
    if (i->inherits("QQuickText") && i->property("text").toString() == "Archive") label = i;
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(label->isVisible());
  const QRectF shown = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
  QQuickItem* symbol = nullptr;
  for (QQuickItem* i : label->parentItem()->childItems())
    if (i->inherits("QQuickImage")) symbol = i;
  ASSERT_NE(symbol, nullptr);
  const QRectF mark = symbol->mapRectToScene(QRectF(0, 0, symbol->width(), symbol->height()));
  // The label, then its symbol in reading order, 24 pixels from the end edge.
  if (GetParam()) {
    EXPECT_NEAR(mark.left(), 24, 1);
    EXPECT_GT(shown.left(), mark.right());
    EXPECT_LE(shown.right(), 120);
  } else {
    EXPECT_GE(shown.left(), 400 - 120);
    EXPECT_LT(shown.right(), mark.left());
    EXPECT_NEAR(mark.right(), 400 - 24, 1);
  }
  EXPECT_TRUE(_harness->saveCheckedPng(GetParam() ? "chat_swipe_archive_rtl" : "chat_swipe_archive"));
  // 159 of 400 pixels, slowly: it springs back.
  move(-39, 3);
  release();
  ASSERT_TRUE(settlesAt("a", 0));
  EXPECT_TRUE(asked().isEmpty());

  // Past 0.4 of the width it slides out, folds away and only then asks.
  drag("a", -165);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !asked().isEmpty(); }));
  EXPECT_EQ(asked(), QStringList({"archive-a"}));
  EXPECT_EQ(slide("a"), -400);
  EXPECT_EQ(row("a")->height(), 0);
  // Archiving is final: the row takes no more gestures.
  drag("a", 100);
  testing::drain();
  EXPECT_EQ(slide("a"), -400);

  // A quick fling archives from a short way.
  press("b");
  move(-60, 15);
  release(true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return asked().size() == 2; }));
  EXPECT_EQ(asked().last(), "archive-b");
}

TEST_P(SwipeRowScreen, TheButtonsAndTheArchiveSideFollowTheChatsFlags) {
  show(true, true, true);
  drag("a", 100);
  ASSERT_TRUE(settlesAt("a", 152));
  EXPECT_EQ(drawn(_harness->find("swipe-pin-a")), QStringList({"push_pin_outlined", "Unpin"}));
  EXPECT_EQ(drawn(_harness->find("swipe-mute-a")), QStringList({"volume_up", "Unmute"}));
  _harness->click(_harness->find("swipe-mute-a"));
  EXPECT_EQ(asked(), QStringList({"mute-a"}));
  ASSERT_TRUE(settlesAt("a", 0));

  press("a");
  move(-100, 4);
  EXPECT_EQ(drawn(row("a")), QStringList({"Back from archive", "unarchive"}));
  move(100, 4);
  release();
  ASSERT_TRUE(settlesAt("a", 0));
}

// The elements a screen reader finds below `at`, depth first, with their depth.
void walk(QAccessibleInterface* at, int depth, QList<std::pair<QAccessibleInterface*, int>>& out) {
  for (int i = 0; i < at->childCount(); ++i) {
    QAccessibleInterface* child = at->child(i);
    EXPECT_EQ(child->parent(), at) << child->text(QAccessible::Name).toStdString();
    out << std::pair(child, depth);
    walk(child, depth + 1, out);
  }
}

TEST_P(SwipeRowScreen, ClosedTheRowIsOneElementThatOffersTheSwipesActions) {
  QAccessible::setActive(true);
  show(false, true, false, R"(ChatTile {
      width: 400
      row: ({chatId: "a", name: "Ada", unread: 3, subtitleKind: "text", subtitleBody: "See you",
             kindKey: "", sender: "", status: "", muted: true})
    })");
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(_harness->window());
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(row("a"));
  ASSERT_NE(element, nullptr);
  auto tree = [&] {
    QList<std::pair<QAccessibleInterface*, int>> out;
    walk(window, 0, out);
    return out;
  };
  auto names = [](QAccessibleInterface* at) {
    QStringList out;
    for (int i = 0; i < at->childCount(); ++i) out << at->child(i)->text(QAccessible::Name);
    return out;
  };

  // Closed: each row is one element at the window's top, nothing below it; the chat row's
  // element carries the chat's name and what its parts say.
  const auto closed = tree();
  ASSERT_EQ(closed.size(), 2);
  EXPECT_EQ(closed[0], std::pair(element, 0));
  EXPECT_EQ(closed[1], std::pair(QAccessible::queryAccessibleInterface(row("b")), 0));
  EXPECT_EQ(element->role(), QAccessible::ListItem);
  EXPECT_EQ(element->text(QAccessible::Name), "Ada");
  EXPECT_EQ(element->text(QAccessible::Description), "See you, 3 unread");
  ASSERT_NE(element->actionInterface(), nullptr);
  EXPECT_EQ(element->actionInterface()->actionNames(), QStringList({"Pin", "Unmute", "Archive"}));
  element->actionInterface()->doAction("Unmute");
  EXPECT_EQ(asked(), QStringList({"mute-a"}));

  // Swiped open by a drag: the buttons are elements of the row, each pressed as a tap would.
  drag("a", 100);
  ASSERT_TRUE(settlesAt("a", 152));
  EXPECT_EQ(names(element), QStringList({"Pin", "Unmute", "Ada"}));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(element->child(i)->role(), QAccessible::Button);
  EXPECT_TRUE(element->actionInterface()->actionNames().isEmpty());
  element->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(asked(), QStringList({"mute-a", "pin-a"}));
  ASSERT_TRUE(settlesAt("a", 0));
  EXPECT_EQ(element->childCount(), 0);

  // The archive offered on the closed row slides it out as a swipe does, then asks.
  element->actionInterface()->doAction("Archive");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return asked().size() == 3; }));
  EXPECT_EQ(asked().last(), "archive-a");
  EXPECT_EQ(row("a")->height(), 0);

  // A hidden row (the list's simple mode) is no element.
  row("b")->setVisible(false);
  EXPECT_FALSE(tree().contains(std::pair(QAccessible::queryAccessibleInterface(row("b")), 0)));
  QAccessible::setActive(false);
}

// A message dragged to the left: past 64 px it asks to reply once on release, even when
// dragged back before letting go; it never moves right nor past 89.6 px, and springs back.
TEST(SwipeToReply, ReleasePastTheThresholdRepliesOnce) {
  orlind::testing::QmlHarness harness;
  harness.window()->resize(300, 100);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Chats
Item {
  objectName: "root"
  width: 300; height: 100
  property int replies: 0
  SwipeToReply {
    objectName: "swipe"
    y: 20; width: 300; height: 60
    onReplyAsked: parent.replies++
    Rectangle { width: 300; height: 60; color: "white" }
  }
})")) << harness.error().toStdString();
  QQuickItem* swipe = harness.find("swipe");
  QQuickWindow* window = harness.window();
  const QPoint start(150, 50);
  auto dx = [&] { return swipe->property("dx").toDouble(); };
  auto replies = [&] { return harness.root()->property("replies").toInt(); };
  auto arrow = [&] { return swipe->property("arrow").value<QQuickItem*>(); };
  // Whether the reply arrow showed as far as the message had moved, at each step.
  bool arrowFollowed = true;
  // The lowest offset the message reached.
  auto drag = [&](std::initializer_list<int> stops) {
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    int at = 0;
    double lowest = 0;
    for (int to : stops) {
      while (at != to) {
        at += to < at ? std::max(-8, to - at) : std::min(8, to - at);
        QTest::mouseMove(window, start + QPoint(at, 0), 16);
        lowest = std::min(lowest, dx());
        if (dx() < 0) {
          QQuickItem* a = arrow();
          arrowFollowed = arrowFollowed && a && a->isVisible() &&
                          std::abs(a->opacity() - std::min(1.0, -dx() / 64)) < 0.01 &&
                          a->x() + a->width() == 304 && a->y() + a->height() / 2 == 30;
        }
      }
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(at, 0), 16);
    testing::drain();
    return lowest;
  };
  struct Case {
    const char* what;
    std::initializer_list<int> stops;
    double lowest;
    int replies;
  } cases[] = {
      {"past the end", {-100}, -89.6, 1},
      {"armed, then back", {-70, -20}, -70, 1},
      {"short of the threshold", {-63}, -63, 0},
      {"to the right", {40}, 0, 0},
  };
  for (const Case& c : cases) {
    const int before = replies();
    EXPECT_NEAR(drag(c.stops), c.lowest, 0.5) << c.what;
    EXPECT_EQ(replies() - before, c.replies) << c.what;
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return dx() == 0; })) << c.what;
    EXPECT_TRUE(arrowFollowed) << c.what;
    // Sprung back, the arrow goes (a row never dragged has none).
    EXPECT_FALSE(arrow() && arrow()->isVisible()) << c.what;
  }
}

// An armed swipe whose point something else takes over (here a vertical drag above it, which may
// take any grab) asks nothing; an armed swipe let go replies once. A list's own flick cannot take
// the point from an active swipe: the drag keeps its grab against filtering parents.
TEST(SwipeToReply, AnArmedSwipeTakenOverDoesNotReply) {
  orlind::testing::QmlHarness harness;
  harness.window()->resize(300, 600);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Chats
Item {
  objectName: "root"
  width: 300; height: 600
  property int replies: 0
  property real pulled: 0
  DragHandler {
    target: null
    xAxis.enabled: false
    grabPermissions: PointerHandler.CanTakeOverFromAnything
    onTranslationChanged: parent.pulled = translation.y
  }
  Column {
    Repeater {
      model: 4
      SwipeToReply {
        required property int index
        objectName: "swipe-" + index
        width: 300; height: 60
        onReplyAsked: root.replies++
        Rectangle { width: 300; height: 60; color: "white" }
      }
    }
  }
  id: root
})")) << harness.error().toStdString();
  QQuickItem* root = harness.root();
  QQuickWindow* window = harness.window();
  auto replies = [&] { return root->property("replies").toInt(); };
  const QPoint start(150, 150);
  // Left past the threshold, then `down` pixels down, then let go.
  auto swipe = [&](int down) {
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    QPoint at = start;
    for (int i = 0; i < 10; ++i) QTest::mouseMove(window, at += QPoint(-8, 0), 16);
    for (int y = 0; y < down; y += 8) QTest::mouseMove(window, at += QPoint(0, 8), 16);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at, 16);
    testing::drain();
  };
  QQuickItem* row = harness.find("swipe-2");
  ASSERT_NE(row, nullptr);
  struct Case {
    const char* what;
    int down, replies;
    bool takenOver;
  } cases[] = {{"taken over", 320, 0, true}, {"let go", 0, 1, false}};
  for (const Case& c : cases) {
    root->setProperty("pulled", 0);
    const int before = replies();
    swipe(c.down);
    EXPECT_EQ(root->property("pulled").toDouble() > 20, c.takenOver) << c.what;
    EXPECT_EQ(replies() - before, c.replies) << c.what;
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return row->property("dx").toDouble() == 0; })) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SwipeRowScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RightToLeft" : "LeftToRight"; });

}  // namespace
}  // namespace orlind::app
