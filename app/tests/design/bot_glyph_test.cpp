#include <gtest/gtest.h>

#include "surface_row.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::SurfaceRow;

TEST(BotGlyph, PaintsInTheGivenColourAtEverySizeInBothThemes) {
  SurfaceRow scene;
  QmlHarness& harness = scene.harness;
  ASSERT_TRUE(scene.load({200, 80}, 16, R"(
        BotGlyph { objectName: "bot-24" }
        BotGlyph { objectName: "bot-48"; size: 48; color: "#d32f2f" })")) << harness.error().toStdString();
  EXPECT_EQ(harness.find("bot-48")->width(), 48);
  for (const bool dark : {false, true}) {
    scene.theme->setDark(dark);
    ASSERT_TRUE(harness.saveCheckedPng(dark ? "bot-glyph-dark" : "bot-glyph-light", {"bot-24", "bot-48"}));
    // The eyes are filled at (9.2, 13) and (14.8, 13) of the grid, the head's
    // middle is left open: the grid scales with the size.
    for (const QPointF eye : {QPointF(9.2, 13), QPointF(14.8, 13)}) {
      const QColor c = scene.colourAt("bot-48", eye, 24);
      EXPECT_GT(c.red(), 150) << dark;
      EXPECT_LT(c.green(), 100) << dark;
    }
    const QColor middle = scene.colourAt("bot-48", QPointF(12, 10.5), 24);
    EXPECT_LT(middle.red() - middle.green(), 40) << "the head is an outline";
  }
}

}  // namespace
}  // namespace orlind::app
