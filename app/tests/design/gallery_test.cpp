/*
 * Loads one QML page of the app's controls and compares measured sizes, paddings, radii and
 * colours with fixed values in light, dark and simple mode. The fixture owns the harness with its
 * window and takes the theme from that window's engine; a test changes the theme, loads the page
 * and looks items up by object name. One geometry method serves both modes, choosing the expected
 * numbers by a flag. Screenshots are saved after the measurements, and one test also reads a pixel
 * back from its shot.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>

#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

class Gallery : public ::testing::Test {
 protected:
  void SetUp() override {
    theme = designThemeFor(*harness.window()->engine());
    harness.window()->resize(900, 1000);
  }

  // Records the harness's error and hands back false; the caller wraps it in ASSERT_TRUE, since a
  // failure added here does not end the test.
  bool load() {
    const bool ok = harness.loadUrl(QUrl::fromLocalFile(ORLIND_TEST_DATA_DIR "/Gallery.qml"));
    if (!ok) ADD_FAILURE() << harness.error().toStdString();
    return ok;
  }

  // ASSERT_NE needs a void function, so a missing name is only recorded here and null goes back to
  // the caller.
  QQuickItem* item(const char* name) {
    QQuickItem* i = harness.find(name);
    EXPECT_NE(i, nullptr) << name;
    return i;
  }

  // The control sizes of normal / simple mode.
  void expectGeometry(bool simple) {
    // The same checks run for both modes, so a failure message has to say which one it came from.
    SCOPED_TRACE(simple ? "simple" : "normal");
    QQuickItem* filled = item("filled-button");
    QQuickItem* shortButton = item("short-button");
    // A failed ASSERT leaves only this method; the calling test still goes on to its screenshot.
    ASSERT_TRUE(filled && shortButton);
    EXPECT_EQ(filled->height(), simple ? 56 : 44);
    EXPECT_EQ(shortButton->width(), 64);  // minimum width
    EXPECT_EQ(item("outlined-button")->height(), simple ? 56 : 44);

    QQuickItem* tile = item("list-tile");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->property("topPadding").toReal(), simple ? 14 : 8);
    EXPECT_EQ(tile->property("bottomPadding").toReal(), simple ? 14 : 8);
    QQuickItem* content = tile->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->y(), simple ? 14 : 8);
    // The tile grows with its content: content 48 high gives 64 in normal mode and 76 in simple
    // mode.
    EXPECT_EQ(tile->height(), content->height() + 2 * (simple ? 14 : 8));

    QQuickItem* field = item("text-field");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("leftPadding").toReal(), 16);
    EXPECT_EQ(field->property("rightPadding").toReal(), 16);
    EXPECT_EQ(field->property("bottomPadding").toReal(), 12);

    QQuickItem* card = item("card");
    QQuickItem* surface = item("card-surface");
    ASSERT_TRUE(card && surface);
    EXPECT_EQ(surface->x(), 12);
    EXPECT_EQ(surface->y(), 6);
    // With x at 12, a width 24 smaller than the card leaves 12 on the right as well.
    EXPECT_EQ(surface->width(), card->width() - 24);
    EXPECT_EQ(surface->property("radius").toReal(), 16);

    QQuickItem* badge = item("badge");
    ASSERT_TRUE(badge);
    QQuickItem* label = badge->findChild<QQuickItem*>("badge-label");
    ASSERT_TRUE(label);
    // Never narrower than it is tall: at height 18, a label 5 wide still gives 18, while one 20
    // wide gives 32.
    EXPECT_NEAR(badge->width(), std::max(badge->height(), label->implicitWidth() + 12), 0.01);

    QQuickItem* title = item("app-bar-title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), simple ? 22 : 19);
    EXPECT_EQ(title->property("font").value<QFont>().weight(), 600);

    QQuickItem* pill = item("service-chip-pill");
    QQuickItem* chip = item("service-chip");
    ASSERT_TRUE(pill && chip);
    // The chip is larger than the pill drawn in it: a 100 by 30 pill needs a 148 by 46 chip.
    EXPECT_EQ(chip->height(), pill->height() + 16);
    EXPECT_EQ(chip->width(), pill->width() + 48);

    const double padH = simple ? 14 : 10, padV = simple ? 6 : 4;
    QQuickItem* chipText = item("service-chip-text");
    ASSERT_TRUE(chipText);
    // Text widths can be fractions, hence the tolerance. Text 80 wide makes a pill of 100, or 108
    // in simple mode.
    EXPECT_NEAR(pill->width(), chipText->width() + 2 * padH, 0.01);
    EXPECT_NEAR(pill->height(), chipText->height() + 2 * padV, 0.01);

    EXPECT_EQ(item("nav-bar")->height(), simple ? 88 : 72);
    QQuickItem* fab = item("fab");
    ASSERT_TRUE(fab);
    EXPECT_EQ(fab->property("background").value<QQuickItem*>()->property("radius").toReal(), 18);

    // Bubble: a short message keeps the time on its line.
    QQuickItem* flow = item("incoming-flow");
    ASSERT_TRUE(flow);
    EXPECT_LE(flow->width(), 300);
  }

  testing::QmlHarness harness;
  OrlindTheme* theme = nullptr;
};

TEST_F(Gallery, RendersInLightAndDarkWithThePartsSizes) {
  ASSERT_TRUE(load());
  // The page is loaded once and the theme switched under it, so its colours must follow a live
  // change.
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    ASSERT_TRUE(testing::QmlHarness::waitFor([&] { return item("filled-button")->height() > 0; }));
    expectGeometry(false);
    const QColor page = harness.root()->property("color").value<QColor>();
    EXPECT_EQ(page.rgba(), dark ? 0xFF0D1318u : 0xFFFFFFFFu);
    ASSERT_TRUE(harness.saveCheckedPng(dark ? "design-gallery-dark" : "design-gallery-light",
                                       {"filled-button", "orlind-wordmark", "outgoing-bubble"}));
    const QImage& shot = harness.lastImage();
    // Reads the drawn image near its left edge, so the colour must reach the screen and not just
    // the root's property.
    EXPECT_EQ(shot.pixel(5, 900), page.rgba());
  }
}

TEST_F(Gallery, SimpleModeEnlargesControls) {
  // Set before loading, so the page is created in simple mode rather than switched to it.
  theme->setSimpleMode(true);
  theme->setAccentId("coral");
  ASSERT_TRUE(load());
  expectGeometry(true);
  EXPECT_TRUE(harness.saveCheckedPng("design-gallery-simple-light", {"filled-button", "nav-bar"}));
}

TEST_F(Gallery, OverlaysUseTheirTokens) {
  theme->setDark(true);
  theme->setAccentId("violet");
  ASSERT_TRUE(load());
  QMetaObject::invokeMethod(harness.root(), "openOverlays");
  QObject* dialog = harness.root()->findChild<QObject*>("dialog");
  QObject* snack = harness.root()->findChild<QObject*>("snack-bar");
  ASSERT_TRUE(dialog && snack);
  // A popup reports opened only once its enter transition has finished; measured earlier, its
  // place could still be moving.
  ASSERT_TRUE(testing::QmlHarness::waitFor(
      [&] { return dialog->property("opened").toBool() && snack->property("opened").toBool(); }));
  // Snack bar inset 16 left, 16 right, 16 bottom.
  EXPECT_GE(snack->property("height").toReal(), 48);
  // In the 900 by 1000 window this means 868 wide, with the bottom edge at 984.
  EXPECT_EQ(snack->property("x").toReal(), 16);
  EXPECT_EQ(snack->property("width").toReal(), harness.window()->width() - 32);
  EXPECT_EQ(snack->property("y").toReal() + snack->property("height").toReal(),
            harness.window()->height() - 16);
  QQuickItem* background = dialog->property("background").value<QQuickItem*>();
  ASSERT_TRUE(background);
  EXPECT_EQ(background->property("radius").toReal(), 24);
  EXPECT_TRUE(harness.saveCheckedPng("design-gallery-overlays-dark", {"card", "fab"}));
}

}  // namespace
}  // namespace orlind::app
