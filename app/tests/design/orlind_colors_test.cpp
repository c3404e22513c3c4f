#include "design/orlind_colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orlind::app {
namespace {

TEST(NameHash, HashesCodePointsKeepingThirtyOneBits) {
  EXPECT_EQ(nameHash(""), 0u);
  EXPECT_EQ(nameHash("A"), 65u);
  EXPECT_EQ(nameHash("?"), 63u);
  EXPECT_EQ(nameHash("ab"), 97u * 31 + 98);
  // One emoji is one code point (U+1F600), not its two UTF-16 units.
  EXPECT_EQ(nameHash(QString::fromUcs4(U"\U0001F600")), 0x1F600u);
  // A long name wraps but never goes negative or past 31 bits.
  const uint32_t h = nameHash(QString(200, QChar(u'z')));
  EXPECT_LE(h, 0x7FFFFFFFu);
  EXPECT_EQ(nameHash(QString(200, QChar(u'z')), 37) % 12,
            static_cast<uint32_t>(nameHashIndex(QString(200, QChar(u'z')), 12, 37)));
}

TEST(OrlindColors, SenderColourComesFromTheNameAsGiven) {
  struct Case {
    QString name;
    QRgb light, dark;
  };
  const Case cases[] = {
      {"A", 0xFF2B8A3E, 0xFF69DB7C},
      {"", 0xFFD9480F, 0xFFFF8A65},
      {"Team", 0xFF0C8599, 0xFF66D9E8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrlindColors::senderColor(c.name, Brightness::light), c.light)
        << c.name.toStdString();
    EXPECT_EQ(OrlindColors::senderColor(c.name, Brightness::dark), c.dark) << c.name.toStdString();
  }
  // U+1F600 = 128512, index 0; by UTF-16 units it would be index 2.
  EXPECT_EQ(OrlindColors::senderColor(QString::fromUcs4(U"\U0001F600"), Brightness::light),
            0xFFD9480F);
  // Not trimmed: "A " hashes 65*31+32 = 2047, index 7.
  EXPECT_EQ(OrlindColors::senderColor("A ", Brightness::light), 0xFF5F3DC4);
  EXPECT_NE(OrlindColors::senderColor("A ", Brightness::light),
            OrlindColors::senderColor("A", Brightness::light));
}

TEST(OrlindAccent, LookupByIdFallsBackToTeal) {
  EXPECT_EQ(OrlindAccent::fromId(QString("Teal")).member(), OrlindAccent::teal);
  EXPECT_EQ(OrlindAccent::fromId(std::nullopt).member(), OrlindAccent::teal);
  EXPECT_EQ(OrlindAccent::fromId(QString("")).member(), OrlindAccent::teal);
  EXPECT_EQ(OrlindAccent::fromId(QString("coral ")).member(), OrlindAccent::teal);
  const char* ids[] = {"coral", "teal", "blue", "violet", "rose", "amber", "green"};
  for (int i = 0; i < OrlindAccent::count; ++i) {
    const OrlindAccent a = OrlindAccent::values()[i];
    EXPECT_EQ(a.id(), ids[i]);
    EXPECT_EQ(OrlindAccent::fromId(QString(ids[i])), a);
  }
  const OrlindAccent blue(OrlindAccent::blue);
  EXPECT_EQ(blue.seed(), 0xFF2563EBu);
  EXPECT_EQ(blue.lightBubble()[1], 0xFF1D4ED8u);
  EXPECT_EQ(blue.darkBubble()[0], 0xFF2563EBu);
  EXPECT_EQ(OrlindAccent().member(), OrlindAccent::teal);
}

ColorScheme schemeOf(Brightness b, QRgb onSurface) {
  ColorScheme s;
  s.brightness = b;
  s.onSurface = onSurface;
  return s;
}

TEST(OrlindColors, BuildTakesTheTableForTheSchemesBrightness) {
  const OrlindColors light =
      OrlindColors::build(OrlindAccent::amber, schemeOf(Brightness::light, 0xFF101010));
  EXPECT_EQ(light.outgoingGradient[0], 0xFFD97706u);
  EXPECT_EQ(light.outgoingGradient[1], 0xFF9A3412u);
  EXPECT_EQ(light.incomingBubble, 0xFFFFFFFFu);
  EXPECT_EQ(light.onIncoming, 0xFF101010u);
  EXPECT_EQ(light.serviceBackground, 0x66000000u);
  EXPECT_EQ(light.link, 0xFF1D6FD1u);
  EXPECT_DOUBLE_EQ(light.shadowAlpha, 0.08);
  EXPECT_EQ(light.incomingBorder, 0xFFC9D4DEu);
  EXPECT_EQ(light.success, 0xFF16A34Au);
  EXPECT_EQ(light.danger, 0xFFDC2626u);

  const OrlindColors dark =
      OrlindColors::build(OrlindAccent::amber, schemeOf(Brightness::dark, 0xFFEEEEEE));
  EXPECT_EQ(dark.outgoingGradient[0], 0xFFC2410Cu);
  EXPECT_EQ(dark.outgoingGradient[1], 0xFF7C2D12u);
  EXPECT_EQ(dark.incomingBubble, 0xFF344656u);
  EXPECT_EQ(dark.onIncoming, 0xFFEEEEEEu);
  EXPECT_EQ(dark.serviceBackground, 0xB3000000u);
  EXPECT_EQ(dark.link, 0xFF7CC4FFu);
  EXPECT_DOUBLE_EQ(dark.incomingBorderWidth, 1.2);
  EXPECT_EQ(dark.warning, 0xFFFBBF24u);
  EXPECT_EQ(dark.outgoingRead, 0xFFB8F3FFu);
  EXPECT_EQ(dark.callDecline, 0xFFE53935u);
}

TEST(OrlindColors, LerpSwitchesAccentAtHalfAndBlendsChannels) {
  const OrlindColors a = OrlindColors::build(OrlindAccent::coral, schemeOf(Brightness::light, 0));
  const OrlindColors b = OrlindColors::build(OrlindAccent::green, schemeOf(Brightness::dark, 0));
  EXPECT_EQ(a.lerp(&b, 0.49).accent, OrlindAccent(OrlindAccent::coral));
  EXPECT_EQ(a.lerp(&b, 0.5).accent, OrlindAccent(OrlindAccent::green));
  EXPECT_EQ(a.lerp(&b, std::numeric_limits<double>::quiet_NaN()).accent,
            OrlindAccent(OrlindAccent::green));
  EXPECT_EQ(a.lerp(nullptr, 0.7).accent, OrlindAccent(OrlindAccent::coral));
  const OrlindColors mid = a.lerp(&b, 0.5);
  // 0x66 and 0xB3 alpha of the service background meet at 0x8C / 0x8D.
  EXPECT_NEAR(qAlpha(mid.serviceBackground), (0x66 + 0xB3) / 2.0, 0.5);
  EXPECT_NEAR(mid.shadowAlpha, 0.18, 1e-12);
  EXPECT_NEAR(mid.incomingBorderWidth, 1.1, 1e-12);
  EXPECT_EQ(a.lerp(&b, 0).link, a.link);
  EXPECT_EQ(a.lerp(&b, 1).link, b.link);
  EXPECT_EQ(a.lerp(&b, 1).outgoingGradient, b.outgoingGradient);
}

TEST(OrlindColors, BubbleSideStrengthensForContrastAndSimpleMode) {
  const OrlindColors dark = OrlindColors::build(OrlindAccent::teal, schemeOf(Brightness::dark, 0));
  EXPECT_NEAR(dark.bubbleSide().width, 1.2, 1e-12);
  EXPECT_NEAR(dark.bubbleSide(true, false).width, 1.8, 1e-12);
  EXPECT_NEAR(dark.bubbleSide(false, true).width, 1.5, 1e-12);
  EXPECT_NEAR(dark.bubbleSide(true, true).width, 1.8, 1e-12);
  // Opaque border: the factor is clamped at full alpha.
  EXPECT_EQ(qAlpha(dark.bubbleSide(true, true).color), 255);

  OrlindColors translucent = dark;
  translucent.incomingBorder = 0x40C9D4DE;  // alpha 64 / 255
  EXPECT_EQ(qAlpha(translucent.bubbleSide(true).color), 128);
  EXPECT_EQ(qAlpha(translucent.bubbleSide(false, true).color), 86);  // 64 * 1.35 = 86.4
  EXPECT_EQ(translucent.bubbleSide().color & 0xFFFFFF, 0xC9D4DEu);

  OrlindColors none = dark;
  none.incomingBorderWidth = 0;
  EXPECT_TRUE(none.bubbleSide(true, true).none());
}

TEST(VxElevation, OneShadowPerBrightness) {
  const auto light = VxElevation::bubble(Brightness::light);
  ASSERT_EQ(light.size(), 1u);
  EXPECT_EQ(light[0].color, 0x14000000u);  // round(0.08 x 255) = 20
  EXPECT_EQ(light[0].offset, QPointF(0, 1));
  EXPECT_EQ(light[0].blurRadius, 3);
  EXPECT_EQ(light[0].spreadRadius, 0);
  const auto dark = VxElevation::bubble(Brightness::dark);
  ASSERT_EQ(dark.size(), 1u);
  EXPECT_EQ(dark[0].color, 0x47000000u);  // round(0.28 x 255) = 71
}

}  // namespace
}  // namespace orlind::app
