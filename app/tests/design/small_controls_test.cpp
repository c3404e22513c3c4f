#include "design/small_controls.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <limits>

namespace orlind::app {
namespace {

TEST(SegmentLabel, TwoLinesBreaksAtTheMiddleSpace) {
  EXPECT_EQ(segmentLabelTwoLines("Dark mode on"), "Dark\nmode on");
  EXPECT_EQ(segmentLabelTwoLines("abc d ef"), "abc\nd ef");  // tie: the earlier space
  EXPECT_EQ(segmentLabelTwoLines("System"), "System");
  EXPECT_EQ(segmentLabelTwoLines(QString::fromUtf8("a\u00A0b\tc")),
            QString::fromUtf8("a\u00A0b\tc"));
  EXPECT_EQ(segmentLabelTwoLines(" "), "\n");
  EXPECT_EQ(segmentLabelTwoLines(""), "");
}

TEST(DoubleTap, TimelineOfTaps) {
  DoubleTapDetector d;
  // Two quick taps at one place whose releases are 300 ms apart.
  d.down(0, {10, 10});
  EXPECT_FALSE(d.up(50, {10, 10}));
  d.down(250, {12, 11});
  EXPECT_TRUE(d.up(350, {12, 11}));
  // A third tap right after starts a new count.
  d.down(360, {12, 11});
  EXPECT_FALSE(d.up(380, {12, 11}));
  // A press held 261 ms is no tap and clears the last tap.
  d.down(400, {12, 11});
  EXPECT_FALSE(d.up(661, {12, 11}));
  d.down(670, {12, 11});
  EXPECT_FALSE(d.up(700, {12, 11}));

  DoubleTapDetector bounds;
  bounds.down(0, {0, 0});
  EXPECT_FALSE(bounds.up(260, {24, 0}));  // 260 ms and 24 units still tap
  bounds.down(300, {0, 0});
  EXPECT_FALSE(bounds.up(320, {0, 0}));  // second release 24 units away: too far
  bounds.down(330, {0, 0});
  EXPECT_TRUE(bounds.up(340, {0, 23.9}));
  // A gap of exactly 320 ms is too slow.
  bounds.down(1000, {0, 0});
  EXPECT_FALSE(bounds.up(1010, {0, 0}));
  bounds.down(1200, {0, 0});
  EXPECT_FALSE(bounds.up(1330, {0, 0}));
  // Moving more than 24 units is a drag, not a tap; cancel forgets the press.
  DoubleTapDetector drag;
  drag.down(0, {0, 0});
  EXPECT_FALSE(drag.up(10, {0, 0}));
  drag.down(20, {0, 0});
  EXPECT_FALSE(drag.up(30, {20, 20}));
  drag.down(40, {0, 0});
  drag.cancel();
  EXPECT_FALSE(drag.up(50, {0, 0}));
  EXPECT_FALSE(DoubleTapDetector().up(0, {0, 0}));
}

TEST(WholeWords, ShrinksOnlyWhenAWordCannotFit) {
  QFont font;
  font.setPixelSize(20);
  const double fits = wholeWordsScale("a few short words that wrap", font, 80, 1.0);
  EXPECT_EQ(fits, 1.0);
  const double shrunk = wholeWordsScale("Verylongword", font, 40, 1.0);
  EXPECT_LT(shrunk, 1.0);
  EXPECT_GE(shrunk, 0.5);
  EXPECT_EQ(wholeWordsScale("Verylongword", font, 2, 1.0), 0.5);
  EXPECT_EQ(wholeWordsScale("", font, 2, 1.3), 1.3);
  EXPECT_EQ(wholeWordsScale("Verylongword", font, std::numeric_limits<double>::infinity(), 1.0),
            1.0);
  // At the factor found (above the floor), the word fits.
  const double wide = QFontMetricsF(font).horizontalAdvance("Verylongword");
  const double factor = wholeWordsScale("Verylongword", font, wide * 0.8, 1.0);
  EXPECT_NEAR(factor, 0.8 * 0.97, 0.02);
  QFont at = font;
  at.setPixelSize(static_cast<int>(20 * factor));
  EXPECT_LE(QFontMetricsF(at).horizontalAdvance("Verylongword"), wide * 0.8);
}

}  // namespace
}  // namespace orlind::app
