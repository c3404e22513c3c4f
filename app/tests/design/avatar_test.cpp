#include "design/avatar.h"

#include <gtest/gtest.h>

#include <QImage>

#include "design/design_tools.h"
#include "harness/image_checks.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

TEST(Avatar, InitialsOfATableOfNames) {
  struct Case {
    QString name;
    QString want;
  };
  const Case cases[] = {
      {"blue river team", "BR"},
      {QString::fromUtf8("élan"), QString::fromUtf8("É")},
      {"42 Street", "S"},
      {"!!!", ""},
      {QString::fromUtf8("😀 Smile"), "S"},
      {"", ""},
      {"   ", ""},
      {"  ada   lovelace  ", "AL"},
      {"\tx\ny", "XY"},
      // Decomposed e + combining acute: one grapheme, kept whole.
      {QString::fromUtf8("e\xCC\x81mile zola"), QString::fromUtf8("E\xCC\x81Z")},
      // Right-to-left scripts keep their logical order.
      {QString::fromUtf8("محمد علي"), QString::fromUtf8("مع")},
      {QString::fromUtf8("דוד כהן"), QString::fromUtf8("דכ")},
      {QString::fromUtf8("ßtraße"), QString::fromUtf8("SS")},
      {QString::fromUtf8("李 小龙"), QString::fromUtf8("李小")},
      {QString::fromUtf8("😀😀"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(avatarInitials(c.name), c.want) << c.name.toStdString();
  }
}

TEST(Avatar, GradientAndArtComeFromTheTrimmedName) {
  // Empty name: the views key on "?", hash 63, pair 7.
  DesignTools tools;
  const QVariantList empty = tools.avatarGradient("");
  EXPECT_EQ(empty[0].value<QColor>().rgba(), 0xFFF0ABFCu);
  EXPECT_EQ(empty[1].value<QColor>().rgba(), 0xFFC026D3u);
  // Only spaces: the key is the name itself, empty once trimmed: pair 0.
  EXPECT_EQ(avatarGradientFor("   ")[0], 0xFF5EEAD4u);
  EXPECT_EQ(tools.avatarGradient("   ")[1].value<QColor>().rgba(), 0xFF0D9488u);
  EXPECT_EQ(avatarGradientFor(" A "), avatarGradientFor("A"));
  EXPECT_EQ(avatarGradientFor("A")[0], 0xFF93C5FDu);  // 65 % 8 = 1
  EXPECT_EQ(avatarBackgroundIndex("A"), 65 % 12);
  EXPECT_EQ(avatarBackgroundIndex("ab"), (97 * 37 + 98) % 12);
  EXPECT_EQ(tools.avatarBackgroundNumber("A"), 65 % 12 + 1);
}

TEST(Avatar, GeometryRules) {
  EXPECT_EQ(avatarCorners(20), 12);
  EXPECT_EQ(avatarOnlineDotSize(10), 8);
  EXPECT_DOUBLE_EQ(avatarOnlineDotSize(25), 10.5);
  EXPECT_EQ(avatarOnlineDotSize(40), 14);
  EXPECT_EQ(avatarDecodeWidth(20, 1), 40);
  EXPECT_EQ(avatarDecodeWidth(20, 0), 80);  // unknown ratio counts as 2
  EXPECT_EQ(avatarDecodeWidth(20.2, 1.5), 61);
  EXPECT_EQ(avatarDecodeWidth(400, 2), 512);
  EXPECT_EQ(avatarDecodeWidth(0, 2), 1);
}

TEST(Avatar, NotificationPictureIsA192SquarePng) {
  for (const bool group : {false, true}) {
    const auto png = renderInitialsAvatarPng("Ada Lovelace", group);
    ASSERT_TRUE(png.has_value());
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    image.save(testing::testOutputDir() + (group ? "/avatar-group.png" : "/avatar-initials.png"));
    EXPECT_TRUE(testing::isNotBlank(image));
    EXPECT_EQ(image.size(), QSize(192, 192));
    // Gradient corners: top-left is the top colour of the name's pair.
    const QRgb top = avatarGradientFor("Ada Lovelace")[0];
    EXPECT_NEAR(qRed(image.pixel(0, 0)), qRed(top), 3);
    EXPECT_NEAR(qBlue(image.pixel(0, 0)), qBlue(top), 3);
    // Something white is drawn in the middle.
    bool white = false;
    for (int y = 60; y < 132 && !white; ++y) {
      for (int x = 60; x < 132 && !white; ++x) {
        white = qRed(image.pixel(x, y)) > 225 && qGreen(image.pixel(x, y)) > 225 &&
                qBlue(image.pixel(x, y)) > 225;
      }
    }
    EXPECT_TRUE(white) << "group=" << group;
  }
  EXPECT_TRUE(renderInitialsAvatarPng("", false).has_value());
}

TEST(Avatar, NotificationPictureCacheKeepsSixtyFour) {
  const QByteArray photo("\x89PNG", 4);
  EXPECT_EQ(systemChatPicture(photo, "photo person", false), photo);
  const int before = systemChatPictureCacheSize();
  EXPECT_EQ(before, 0);  // photos are never cached
  // Zero bytes count as no photo.
  const auto first = systemChatPicture(QByteArray(), "cache 0", false);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(systemChatPictureCacheSize(), 1);
  for (int i = 1; i < 64; ++i) systemChatPicture(std::nullopt, QString("cache %1").arg(i), false);
  EXPECT_EQ(systemChatPictureCacheSize(), 64);
  EXPECT_TRUE(systemChatPictureNow(std::nullopt, "cache 0", false).has_value());
  // The group flag is part of the key.
  EXPECT_FALSE(systemChatPictureNow(std::nullopt, "cache 0", true).has_value());
  // The background render of that miss evicts the oldest entry, "cache 0".
  ASSERT_TRUE(testing::QmlHarness::waitFor(
      [] { return systemChatPictureNow(std::nullopt, "cache 0", true).has_value(); }));
  EXPECT_EQ(systemChatPictureCacheSize(), 64);
  EXPECT_FALSE(systemChatPictureNow(std::nullopt, "cache 0", false).has_value());
  EXPECT_TRUE(systemChatPictureNow(std::nullopt, "cache 1", false).has_value());
}

}  // namespace
}  // namespace orlind::app
