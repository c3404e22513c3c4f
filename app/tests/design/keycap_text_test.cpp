#include "design/keycap_text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include "design/font_assets.h"

namespace orlind::app {
namespace {

QString u(const char32_t* s) {
  return QString::fromUcs4(s);
}

// Which keycaps are given as a code point of their own, and where a keycap ends.
TEST(KeycapText, KeycapsWithACodeOfTheirOwnAreGivenAsIt) {
  KeycapCodes codes{};
  codes['1'] = 0xF0001;
  codes['2'] = 0xF0002;
  codes['#'] = 0xF0023;
  const struct {
    const char32_t* text;
    const char32_t* drawn;
  } cases[] = {
      {U"1\uFE0F\u20E3", U"\U000F0001"},
      {U"1\u20E3", U"\U000F0001"},
      {U"Vote 1\uFE0F\u20E3 or #\uFE0F\u20E3!", U"Vote \U000F0001 or \U000F0023!"},
      {U"12\u20E3 and 21\uFE0F\u20E3", U"1\U000F0002 and 2\U000F0001"},
      {U"\u20E3 at the start, then 2\u20E3", U"\u20E3 at the start, then \U000F0002"},
      // A keycap the font has no code for, a digit with only the selector, a doubled selector.
      {U"*\uFE0F\u20E3 5\u20E3", U"*\uFE0F\u20E3 5\u20E3"},
      {U"1\uFE0F and 2", U"1\uFE0F and 2"},
      {U"1\uFE0F\uFE0F\u20E3", U"1\uFE0F\uFE0F\u20E3"},
      {U"\U0001F600 12", U"\U0001F600 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(u(c.text).toStdString());
    EXPECT_EQ(withDrawnKeycaps(u(c.text), codes), u(c.drawn));
  }
  EXPECT_EQ(withDrawnKeycaps(u(U"1\uFE0F\u20E3"), KeycapCodes{}), u(U"1\uFE0F\u20E3"));
}

// The runs of `text` laid out in `font`, each as its font's family and its glyphs.
std::vector<std::pair<QString, QList<quint32>>> runsOf(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  std::vector<std::pair<QString, QList<quint32>>> out;
  for (const QGlyphRun& run : layout.glyphRuns())
    out.emplace_back(run.rawFont().familyName(), run.glyphIndexes());
  return out;
}

// In the font of a chat's text (the text face alone, the emoji font behind it), each keycap the
// emoji font has under a code of its own is drawn as that font's keycap, one glyph: the same
// one it makes of the keycap alone. A family that is not there gives no codes.
TEST(KeycapText, TheDesignsEmojiFontDrawsEachKeycapWholeInTheTextFace) {
  const FontAssetsResult fonts = loadDesignFonts();
  if (fonts.flagsFamily.isEmpty()) GTEST_SKIP() << "no emoji font on this machine";
  const KeycapCodes codes = keycapCodesOf(fonts.flagsFamily);
  QFont emoji;
  emoji.setFamilies({fonts.flagsFamily});
  emoji.setPixelSize(20);
  QFont text;
  text.setFamily(fonts.textFamily);
  text.setPixelSize(20);
  for (const char base : QByteArray("0123456789#")) {
    SCOPED_TRACE(base);
    ASSERT_NE(codes[static_cast<size_t>(base)], 0u);
    const auto own = runsOf(QString(QChar(base)) + QChar(0x20E3), emoji);
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(own[0].second.size(), 1);
    const auto drawn =
        runsOf(withDrawnKeycaps(QString(QChar(base)) + QChar(0xFE0F) + QChar(0x20E3)), text);
    ASSERT_EQ(drawn.size(), 1u) << "the keycap is drawn in pieces";
    EXPECT_EQ(drawn[0].first.toLower(), fonts.flagsFamily.toLower());
    EXPECT_EQ(drawn[0].second, own[0].second);
  }
  EXPECT_EQ(codes['*'], 0u);
  EXPECT_EQ(keycapCodesOf(QString()), KeycapCodes{});
  EXPECT_EQ(keycapCodesOf("No Such Family Here"), KeycapCodes{});
}

}  // namespace
}  // namespace orlind::app
