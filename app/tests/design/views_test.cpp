/*
 * Loads small QML scenes into an offscreen window and checks the design module's theme, text,
 * gesture, tooltip and avatar components from outside, through object names, properties, synthetic
 * mouse input and grabbed pixels. The fixture tests share one path: load a scene, change the theme
 * or send input, then read the properties or signals that should have followed. Bindings are read
 * straight after a setter, while anything that animates, loads or passes through the window is
 * polled with waitFor. The last test needs no window and calls the picture loader directly with
 * good and bad addresses.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "design/rounded_picture.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

// googletest builds a new fixture for each test, so an accent, dark mode or transition set by one
// test starts over with a new harness in the next.
class Views : public ::testing::Test {
 protected:
  // The theme is looked up by the engine of this harness's window, the same engine that evaluates
  // the loaded QML, so a setter called here reaches the scene's bindings.
  void SetUp() override { theme = designThemeFor(*harness.window()->engine()); }

  // Puts the three imports in front of the body, so a scene passed here must not bring its own. A
  // load error is recorded with ADD_FAILURE, because ASSERT macros cannot be used in a function
  // that returns a value. The test then goes on with a null pointer, which is why callers assert
  // on the result before using it.
  QQuickItem* load(const QByteArray& body, const char* name) {
    const QByteArray qml = "import QtQuick\nimport Orlind.Design\nimport Orlind.Controls\n" + body;
    if (!harness.loadText(qml)) {
      ADD_FAILURE() << harness.error().toStdString();
      return nullptr;
    }
    return harness.find(name);
  }

  // Sends a left-button event straight to the window with a timestamp chosen by the test, so the
  // time between two taps does not depend on how fast the test runs. On a release the set of held
  // buttons is empty, as Qt expects once the button is up.
  void mouse(QEvent::Type type, QPointF pos, ulong timestamp) {
    QMouseEvent e(type, pos, pos, harness.window()->mapToGlobal(pos), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    // The constructor takes no time from the test, so the stamp has to be set before the event is
    // sent.
    e.setTimestamp(timestamp);
    QCoreApplication::sendEvent(harness.window(), &e);
  }

  // Declared before the theme pointer, which is fetched through this harness's engine in SetUp.
  // The tests use that pointer without deleting it.
  testing::QmlHarness harness;
  OrlindTheme* theme = nullptr;
};

// The scene is loaded once and each input is changed afterwards, so a new value can appear in the
// probe only if its binding was evaluated again. No wait is needed, since no transition has been
// set.
TEST_F(Views, ThemeInputsReachBindings) {
  QQuickItem* probe = load(R"(
Rectangle {
  objectName: "probe"; width: 100; height: 40
  color: Theme.scheme.primary
  property real buttonHeight: Theme.tokens.buttonHeight
  property color bubble: Theme.chat.incomingBubble
  property int accents: Theme.accents.count
})",
                           "probe");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->property("color").value<QColor>().rgba(), 0xFF0F766Eu);  // teal light primary
  EXPECT_EQ(probe->property("accents").toInt(), 7);
  theme->setAccentId("blue");
  EXPECT_EQ(probe->property("color").value<QColor>().rgba(), 0xFF1D4ED8u);
  theme->setSimpleMode(true);
  EXPECT_EQ(probe->property("buttonHeight").toReal(), 56);
  theme->setDark(true);
  EXPECT_EQ(probe->property("bubble").value<QColor>().rgba(), 0xFF344656u);
  // The accent is still blue here, so this compares with the dark theme made for that accent and
  // not with a fixed teal value.
  EXPECT_EQ(probe->property("color").value<QColor>().rgba(), theme->darkTheme().scheme.primary);
  // The accent was blue before this call. Expecting teal shows that an unknown id goes back to the
  // default and does not leave the previous choice in place.
  theme->setAccentId("no such accent");
  EXPECT_EQ(theme->accentId(), "teal");
}

// Every group of the theme reaches QML typed, and a switch signals the keys whose value
// it changed, and only those.
TEST_F(Views, ThemeGroupsSignalTheKeysASwitchChanges) {
  QQuickItem* probe = load(R"(
Item {
  objectName: "probe"
  property real bodySize: Theme.text.bodyLarge.pixelSize
  property real bodyLine: Theme.lineHeight.bodyLarge
  property real messageSize: Theme.tokens.messageText.pixelSize
  property real messageLine: Theme.tokens.messageTextLineHeight
  property real border: Theme.chat.bubbleBorderWidth
  property string transition: Theme.tokens.pageTransition
})",
                           "probe");
  ASSERT_TRUE(probe);
  auto real = [&](const char* name) { return probe->property(name).toReal(); };
  // Expected values are taken from the C++ theme and not written as numbers, so this test follows
  // a change in the type scale and fails only when QML and C++ disagree.
  const TextStyle body = theme->current().text[TextTheme::bodyLarge];
  EXPECT_EQ(real("bodySize"), body.font().pixelSize());
  EXPECT_EQ(real("bodyLine"), body.lineHeightPx());
  EXPECT_EQ(probe->property("transition").toString(), theme->current().tokens.pageTransition);

  theme->setSimpleMode(true);
  const TextStyle message = messageTextStyle(theme->current(), true);
  EXPECT_EQ(real("messageSize"), message.font().pixelSize());
  EXPECT_EQ(real("messageLine"), message.lineHeightPx());

  // Dark mode is switched on before the spies exist, so their counts cover the high contrast
  // switch alone.
  theme->setDark(true);
  QSignalSpy primary(theme->scheme(), &ThemeScheme::primaryChanged);
  QSignalSpy border(theme->chat(), &ThemeChat::bubbleBorderWidthChanged);
  QSignalSpy button(theme->tokens(), &ThemeTokens::buttonHeightChanged);
  const double before = real("border");
  theme->setHighContrast(true);
  const BorderSide side = orlindColorsOf(theme->current()).bubbleSide(true, true);
  // A side that is not drawn must reach QML as width 0, whatever width the BorderSide itself
  // holds.
  EXPECT_EQ(real("border"), side.none() ? 0.0 : side.width);
  EXPECT_NE(real("border"), before);
  // One switch gives exactly one signal for the width that changed. The primary colour and the
  // button height keep their values, so their signals must stay silent.
  EXPECT_EQ(border.count(), 1);
  EXPECT_EQ(primary.count(), 0);
  EXPECT_EQ(button.count(), 0);
}

// Covers three moments of a blended switch: the first value right after the setter, the steps
// between, and a switch back that interrupts a running blend.
TEST_F(Views, DarkModeBlendsColoursWhenATransitionIsSet) {
  QQuickItem* probe = load(R"(
Rectangle {
  objectName: "probe"; color: Theme.scheme.surface; property color link: Theme.chat.link
  property color bar: Theme.tokens.appBarBackground
  property color sheet: Theme.tokens.sheetBackground
  property color low: Theme.scheme.surfaceContainerLow
})",
                           "probe");
  ASSERT_TRUE(probe);
  auto rgba = [&](const char* name) { return probe->property(name).value<QColor>().rgba(); };
  theme->setTransitionMs(200);
  theme->setDark(true);
  // The blend starts from the light colours and ends on the dark theme's.
  EXPECT_EQ(rgba("color"), 0xFFFFFFFFu);
  // The switch is already made, yet the link still has its light colour, because the blend has had
  // no event loop time to advance.
  EXPECT_EQ(rgba("link"), 0xFF1D6FD1u);
  // The component colours take every step with the scheme: a bar never runs ahead of the
  // page beside it.
  int steps = 0;
  // The predicate also holds checks, so bar against page and sheet against low surface are
  // compared at each poll and not just at the end. A component colour that lagged by one step
  // would fail here even if both reached the right final value.
  ASSERT_TRUE(testing::QmlHarness::waitFor([&] {
    EXPECT_EQ(rgba("bar"), rgba("color"));
    EXPECT_EQ(rgba("sheet"), rgba("low"));
    if (rgba("color") != 0xFFFFFFFFu) ++steps;
    return rgba("color") == 0xFF0D1318u;
  }));
  EXPECT_GT(steps, 0);
  EXPECT_EQ(rgba("link"), 0xFF7CC4FFu);
  EXPECT_EQ(rgba("bar"), 0xFF0D1318u);
  // Switching back before the end restarts from the other side; no stale step lands later.
  theme->setDark(false);
  // The line above asked for a 200 ms way back to light. With the duration now zero, the next two
  // switches take effect at once and have to cancel it.
  theme->setTransitionMs(0);
  theme->setDark(true);
  theme->setDark(false);
  EXPECT_EQ(probe->property("color").value<QColor>().rgba(), 0xFFFFFFFFu);
  // Gives a leftover animation step the chance to run. The colour is read before and after, so a
  // late step that overwrote it would show.
  QCoreApplication::processEvents();
  EXPECT_EQ(probe->property("color").value<QColor>().rgba(), 0xFFFFFFFFu);
}

// The message carries markup typed by a peer. The control renders rich text, so the tags have to
// be escaped to appear as characters, while the web address still has to become a link.
TEST_F(Views, LinkTextShowsPeerMarkupAsTextAndOpensOnlyLinks) {
  QQuickItem* text = load(R"(
Item {
  width: 600; height: 200
  LinkText {
    objectName: "link"; width: 580
    message: "<b>x</b> <img src=\"file:///etc/passwd\"> go https://example.org/a now"
    mentions: []
  }
})",
                          "link");
  ASSERT_TRUE(text);
  EXPECT_EQ(QQmlProperty::read(text, "textFormat").toInt(), 1 /* TextEdit.RichText */);
  // The plain text is exactly the message: no tag was interpreted.
  QString plain;
  // Asks the text item for its characters without formatting. The end position 1000 lies well past
  // the message, so the whole text comes back and an interpreted tag would show up as missing
  // characters.
  QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                            Q_ARG(int, 1000));
  EXPECT_EQ(plain, "<b>x</b> <img src=\"file:///etc/passwd\"> go https://example.org/a now");

  QSignalSpy opened(text, SIGNAL(openRequested(QString)));
  // Find the link's position and click on it.
  const int at = static_cast<int>(plain.indexOf("example.org"));
  // The index points at the host name, 8 characters into the address, so the click lands inside
  // the link and not on its edge.
  QRectF caret;
  QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, caret),
                            Q_ARG(int, at));
  // The caret rectangle is in the item's own coordinates, while mouseClick takes window
  // coordinates.
  const QPointF scene = text->mapToScene(caret.center());
  QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier, scene.toPoint());
  ASSERT_TRUE(testing::QmlHarness::waitFor([&] { return opened.count() > 0; }));
  EXPECT_EQ(opened.takeFirst().at(0).toString(), "https://example.org/a");
}

// Tests both sides of the limit: at a window width of 600 the label stays on one line, and at 599
// it breaks at its first space. The label itself is 120 wide throughout, so it is the window's
// width that decides.
TEST_F(Views, SegmentLabelBreaksBelowSixHundred) {
  QQuickItem* label = load(R"(
Item { SegmentLabel { objectName: "seg"; width: 120; height: 40; label: "Dark mode on" } })",
                           "seg");
  ASSERT_TRUE(label);
  harness.window()->resize(600, 300);
  // A resize may arrive later through the window system, so the text is read only after the window
  // reports the new width.
  ASSERT_TRUE(testing::QmlHarness::waitFor([&] { return harness.window()->width() == 600; }));
  EXPECT_EQ(label->property("text").toString(), "Dark mode on");
  harness.window()->resize(599, 300);
  ASSERT_TRUE(testing::QmlHarness::waitFor(
      [&] { return label->property("text").toString() == "Dark\nmode on"; }));
  // Accessible is an attached property, which QQmlProperty can resolve only with the item's QML
  // context. The name keeps the unbroken text, so the line break is for the eye only.
  EXPECT_EQ(QQmlProperty::read(label, "Accessible.name", qmlContext(label)).toString(),
            "Dark mode on");
}

// The gesture area must notice taps without taking them from the MouseArea inside it, so likes and
// child clicks are counted separately.
TEST_F(Views, DoubleTapLikeSeesTapsThatItsChildHandles) {
  QQuickItem* root = load(R"(
Item {
  objectName: "root"; width: 300; height: 300
  property int likes: 0
  property int childClicks: 0
  DoubleTapLike {
    width: 200; height: 200
    onDoubleTapped: parent.likes++
    MouseArea { anchors.fill: parent; onClicked: root.childClicks++ }
  }
  id: root
})",
                          "root");
  ASSERT_TRUE(root);
  const QPointF p(50, 50);
  mouse(QEvent::MouseButtonPress, p, 1000);
  mouse(QEvent::MouseButtonRelease, p, 1050);
  // The second press comes 200 ms after the first release and 5 px to the side, which still counts
  // as the same spot. Both taps also reach the child, hence two clicks and one like.
  mouse(QEvent::MouseButtonPress, p + QPointF(5, 0), 1250);
  mouse(QEvent::MouseButtonRelease, p + QPointF(5, 0), 1350);
  EXPECT_EQ(root->property("likes").toInt(), 1);
  EXPECT_EQ(root->property("childClicks").toInt(), 2);
  // A slow second tap is no double tap.
  mouse(QEvent::MouseButtonPress, p, 5000);
  mouse(QEvent::MouseButtonRelease, p, 5010);
  // Here the gap from release to press is 390 ms, against 200 ms above, at the same point. Time
  // alone makes the difference, and the like count stays at 1.
  mouse(QEvent::MouseButtonPress, p, 5400);
  mouse(QEvent::MouseButtonRelease, p, 5410);
  EXPECT_EQ(root->property("likes").toInt(), 1);
}

TEST_F(Views, HoverReactButtonAppearsOnHoverAndReportsItsCentre) {
  QQuickItem* root = load(R"(
Item {
  id: root
  objectName: "root"; width: 400; height: 200
  property point reactedAt: Qt.point(-1, -1)
  HoverReactButton {
    x: 20; y: 20
    tooltip: "React"
    onReact: (p) => root.reactedAt = p
    Rectangle { width: 200; height: 40 }
  }
})",
                          "root");
  ASSERT_TRUE(root);
  QQuickItem* button = harness.find("hover-react-button");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->opacity(), 0);
  // The message rectangle spans x 20 to 220 and y 20 to 60, so this point lies over it.
  QTest::mouseMove(harness.window(), QPoint(100, 40));
  ASSERT_TRUE(testing::QmlHarness::waitFor([&] { return button->opacity() == 1; }));
  // Not mine: the message comes first, the button after it.
  EXPECT_GT(button->mapToScene(QPointF(0, 0)).x(), 200);
  harness.click(button);
  // The signal carries the button's centre in global coordinates, so the expected point is mapped
  // to global and not to the scene.
  const QPointF centre = button->mapToGlobal(QPointF(button->width() / 2, button->height() / 2));
  // The property starts at (-1, -1), so an x of zero or more means that the signal has arrived.
  ASSERT_TRUE(testing::QmlHarness::waitFor(
      [&] { return root->property("reactedAt").toPointF().x() >= 0; }));
  EXPECT_EQ(root->property("reactedAt").toPointF(), centre);
  QTest::mouseMove(harness.window(), QPoint(390, 190));
  ASSERT_TRUE(testing::QmlHarness::waitFor([&] { return button->opacity() == 0; }));
}

// A tooltip closes when what it explains is pressed, and comes back only with the next hover.
TEST_F(Views, AToolTipClosesOnAPressAndComesBackWithTheNextHover) {
  QQuickItem* root = load(R"(
Item {
  objectName: "root"; width: 400; height: 300
  IconButton {
    id: button
    objectName: "button"
    x: 150; y: 150
    hoverEnabled: true  // the offscreen platform turns hover effects off
    AppToolTip { objectName: "tip"; delay: 0; visible: button.hovered; text: "Save" }
  }
})",
                          "root");
  ASSERT_TRUE(root);
  QQuickItem* button = harness.find("button");
  // Searched as a plain QObject, because a popup is not a QQuickItem and harness.find returns
  // items.
  QObject* tip = root->findChild<QObject*>("tip");
  ASSERT_TRUE(button && tip);
  // Shown and drawn: the tip's words are not see-through.
  auto seen = [&] {
    // Visible alone is not enough: a tip can be open while its content is fully transparent, so
    // the opacity of the content item is checked too.
    auto* words = tip->property("contentItem").value<QQuickItem*>();
    return tip->property("visible").toBool() && words && words->opacity() > 0;
  };
  const QPoint on = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
  // Starts outside the button, so that the next move is a real entry and triggers hover.
  QTest::mouseMove(harness.window(), QPoint(5, 5));
  QTest::mouseMove(harness.window(), on);
  ASSERT_TRUE(testing::QmlHarness::waitFor(seen));
  harness.click(button);
  EXPECT_TRUE(testing::QmlHarness::waitFor([&] { return !seen(); }));
  // One pixel further is still the same hover, so this move must not bring the tip back.
  QTest::mouseMove(harness.window(), on + QPoint(1, 0));
  EXPECT_FALSE(seen());
  QTest::mouseMove(harness.window(), QPoint(10, 10));
  EXPECT_TRUE(testing::QmlHarness::waitFor([&] { return !tip->property("visible").toBool(); }));
  QTest::mouseMove(harness.window(), on);
  EXPECT_TRUE(testing::QmlHarness::waitFor(seen));
}

// A press that comes before the tip's delay is over (the pointer came and clicked at once, as on
// the bar's tabs) keeps the tip away too: it used to come up after the click and stay.
TEST_F(Views, AToolTipPressedWithinItsDelayStaysAwayUntilTheNextHover) {
  QQuickItem* root = load(R"(
Item {
  objectName: "root"; width: 400; height: 300
  Rectangle {
    id: tab
    objectName: "tab"
    x: 150; y: 150; width: 80; height: 40
    MouseArea { id: area; anchors.fill: parent; hoverEnabled: true }
    AppToolTip { objectName: "tip"; delay: 400; visible: area.containsMouse; text: "Contacts"; presser: area }
  }
})",
                          "root");
  ASSERT_TRUE(root);
  QQuickItem* tab = harness.find("tab");
  QObject* tip = root->findChild<QObject*>("tip");
  ASSERT_TRUE(tab && tip);
  auto opened = [&] { return tip->property("visible").toBool(); };
  auto seen = [&] {
    auto* words = tip->property("contentItem").value<QQuickItem*>();
    return opened() && words && words->opacity() > 0;
  };
  const QPoint on = tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint();
  QTest::mouseMove(harness.window(), QPoint(5, 5));
  QTest::mouseMove(harness.window(), on);
  // The 400 ms delay has just begun, so the tip is not open yet and the click below falls within
  // it.
  ASSERT_FALSE(opened());
  QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier, on);
  // After the click the tip's visible property still turns true once the delay is over. What the
  // press suppresses is the drawing, so the test waits for the opening first and then checks that
  // the words stay transparent.
  ASSERT_TRUE(testing::QmlHarness::waitFor(opened));
  EXPECT_FALSE(seen());
  QTest::mouseMove(harness.window(), QPoint(10, 10));
  // Leaving closes the tip and ends the suppressed hover. The next entry shows it normally.
  EXPECT_TRUE(testing::QmlHarness::waitFor([&] { return !opened(); }));
  QTest::mouseMove(harness.window(), on);
  EXPECT_TRUE(testing::QmlHarness::waitFor(seen));
}

// The first text is far too long for one line but has only one-letter words, so it can wrap within
// 100 and keeps 16 px. The second is a single word that has no place to break within 60, so its
// font must shrink, though not below 8 px.
TEST_F(Views, WholeWordsShrinksOnlyAWordThatCannotFit) {
  QQuickItem* root = load(R"(
Item {
  objectName: "root"
  WholeWords { objectName: "fits"; maxWidth: 100; text: "a b c d e f g h i j k l m n"; style: Theme.text.titleMedium }
  WholeWords { objectName: "shrinks"; maxWidth: 60; text: "Extraordinarily"; style: Theme.text.titleMedium }
})",
                          "root");
  ASSERT_TRUE(root);
  QQuickItem* fits = harness.find("fits");
  QQuickItem* shrinks = harness.find("shrinks");
  EXPECT_EQ(fits->property("font").value<QFont>().pixelSize(), 16);
  EXPECT_LE(fits->width(), 100);
  EXPECT_LT(shrinks->property("font").value<QFont>().pixelSize(), 16);
  EXPECT_GE(shrinks->property("font").value<QFont>().pixelSize(), 8);
}

TEST_F(Views, AvatarShowsInitialsOrNoneAndTheOnlineDot) {
  QQuickItem* root = load(R"(
Row {
  objectName: "root"
  GradientAvatar { objectName: "a"; name: "blue river team"; radius: 25; online: true }
  GradientAvatar { objectName: "b"; name: "!!!"; radius: 40; online: true }
})",
                          "root");
  ASSERT_TRUE(root);
  QQuickItem* a = harness.find("a");
  QQuickItem* b = harness.find("b");
  ASSERT_TRUE(a && b);
  // The width is twice the radius.
  EXPECT_EQ(a->width(), 50);
  auto* initials = a->findChild<QQuickItem*>("avatar-initials");
  ASSERT_TRUE(initials);
  EXPECT_EQ(initials->property("text").toString(), "BR");
  EXPECT_TRUE(initials->isVisible());
  auto* dot = a->findChild<QQuickItem*>("online-dot");
  ASSERT_TRUE(dot);
  // 10.5 is 0.21 of the 50 px width. The same share of the second avatar's 80 px would be 16.8,
  // but 14 is expected there, so the dot stops growing with large avatars.
  EXPECT_DOUBLE_EQ(dot->width(), 10.5);
  EXPECT_DOUBLE_EQ(dot->x() + dot->width(), 50 + 10.5 / 4);  // sticks out a quarter
  // A name without a letter gives no initials, so the text item exists but stays hidden.
  EXPECT_FALSE(b->findChild<QQuickItem*>("avatar-initials")->isVisible());
  EXPECT_EQ(b->findChild<QQuickItem*>("online-dot")->width(), 14);
}

TEST_F(Views, AvatarWithAnUndecodablePhotoFallsBackWithoutTheDot) {
  const QString broken = testing::testOutputDir() + "/not-a-picture.png";
  {
    // The inner block closes the file, which flushes it to disk before the avatar opens it.
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a picture");
  }
  QQuickItem* avatar = load(
      "GradientAvatar { objectName: \"a\"; name: \"Ada Lovelace\"; "
      "radius: 20; online: true; photo: \"" +
          QUrl::fromLocalFile(broken).toString().toUtf8() + "\" }",
      "a");
  ASSERT_TRUE(avatar);
  ASSERT_TRUE(
      testing::QmlHarness::waitFor([&] { return !avatar->property("showsPhoto").toBool(); }));
  EXPECT_TRUE(avatar->findChild<QQuickItem*>("avatar-initials")->isVisible());
  // The dot stays hidden although online is true, since a photo was given and could not be shown.
  EXPECT_FALSE(avatar->findChild<QQuickItem*>("online-dot")->isVisible());
}

// A photo is drawn inside the avatar's rounded corners: its corner shows what lies
// behind, its middle the photo.
TEST_F(Views, AvatarPhotoIsCutToTheRoundedCorners) {
  QImage red(64, 64, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  red.save(&out, "PNG");
  // The photo travels inside the address itself, so this test needs no file.
  const QByteArray url = "data:image/png;base64," + bytes.toBase64();
  QQuickItem* root = load("Rectangle { objectName: \"root\"; width: 100; height: 100; color: \"white\"\n"
                          "  GradientAvatar { objectName: \"a\"; x: 10; y: 10; radius: 40; name: \"Ada\"; photo: \"" +
                              url + "\" } }",
                          "root");
  ASSERT_TRUE(root);
  QQuickItem* avatar = harness.find("a");
  ASSERT_TRUE(testing::QmlHarness::waitFor([&] { return avatar->property("showsPhoto").toBool(); }));
  EXPECT_FALSE(avatar->findChild<QQuickItem*>("avatar-initials")->isVisible());
  const QImage shot = harness.window()->grabWindow();
  const qreal dpr = shot.devicePixelRatio();
  // Turns logical coordinates into image pixels, since a grab on a screen with ratio 2 is twice as
  // large.
  const auto at = [&](int x, int y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
  // The avatar covers 10 to 90 in both directions. This point is 1 px inside its bounding box, but
  // about 55 px from the centre at (50, 50), beyond the radius of 40, so the white page shows
  // through.
  EXPECT_EQ(at(11, 11), QColor(Qt::white));  // the corner
  EXPECT_EQ(at(50, 50), QColor(Qt::red));    // the middle
  EXPECT_EQ(at(50, 11), QColor(Qt::red));    // an edge's middle
}

TEST(RoundedPictureLoad, PicturesFromEachKindOfAddressAndRefusals) {
  // Twice as wide as high and larger than the box asked for below, so a correct result must be
  // scaled down and keep its shape.
  QImage blue(40, 20, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  blue.save(&out, "PNG");
  const QString file = testing::testOutputDir() + "/rounded-picture.png";
  ASSERT_TRUE(blue.save(file));
  // A bitmap header that claims 20000 by 20000 pixels and carries none of them.
  QByteArray huge(54, '\0');
  // Writes the value lowest byte first, as bitmap headers store it: 20000 is 0x4E20 and becomes 20
  // 4E 00 00.
  auto put32 = [&](int at, quint32 v) {
    for (int i = 0; i < 4; ++i) huge[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  huge[0] = 'B';
  huge[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  // At 24 bits a pixel these two sides would need about 1.2 GB, while the data ends with the
  // header at 54 bytes. The loader has to refuse on the claimed size or the absent pixels.
  put32(18, 20000);
  put32(22, 20000);
  huge[26] = 1;
  huge[28] = 24;
  struct Case {
    const char* what;
    QUrl source;
    QSize size;  // 0 by 0 for a refusal
  };
  const Case cases[] = {
      {"a data address", QUrl("data:image/png;base64," + png.toBase64()), {20, 10}},
      {"a file", QUrl::fromLocalFile(file), {20, 10}},
      {"a plain path", QUrl(file), {20, 10}},
      {"data that is not base64-marked", QUrl("data:image/png," + png.toBase64()), {0, 0}},
      {"bytes that are no picture", QUrl("data:image/png;base64," + QByteArray("not a picture").toBase64()), {0, 0}},
      {"a header far too large", QUrl("data:image/bmp;base64," + huge.toBase64()), {0, 0}},
      {"a missing file", QUrl::fromLocalFile(file + ".gone"), {0, 0}},
      {"a web address", QUrl("https://example.org/a.png"), {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Decoded for a 10 by 10 box: a crop fill of it needs 20 by 10 of a 2:1 picture.
    const QImage got = loadRoundedPicture(c.source, QSize(10, 10));
    // A null QImage has size 0 by 0, so the same comparison covers both decoded pictures and
    // refusals.
    EXPECT_EQ(got.size(), c.size);
  }
}

}  // namespace
}  // namespace orlind::app
