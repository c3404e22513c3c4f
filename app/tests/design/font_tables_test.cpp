#include "design/font_tables.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QRawFont>
#include <QtEndian>
#include <algorithm>
#include <utility>
#include <vector>

#include "design/design_types.h"
#include "design/font_assets.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

QByteArray interRegular() {
  QFile f("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The offset of a table's directory record.
qint64 record(const QByteArray& font, const char* tag) {
  const int tables = qFromBigEndian<quint16>(font.constData() + 4);
  for (int i = 0; i < tables; ++i) {
    if (font.mid(12 + i * 16, 4) == tag) return 12 + i * 16;
  }
  return -1;
}

const QString kSample = QString::fromUtf8("Ab 12 #*.,?! \u00e9\u00df \u0416\u044f \u2192\u2122\u00a9 \u2665 fi");

TEST(FontTables, TheListedEmojiGoAndEveryOtherCharacterKeepsItsGlyph) {
  const QByteArray inter = interRegular();
  if (inter.isEmpty()) GTEST_SKIP() << "Inter is not installed (scripts/setup installs fonts-inter)";
  const QRawFont before(inter, 20);
  ASSERT_TRUE(before.isValid());

  // The font's own maps (format 12 first), and its format-4 map alone: the
  // records of the format-12 maps turned into a non-Unicode platform.
  QByteArray bmpOnly = inter;
  const qint64 cmap = qFromBigEndian<quint32>(inter.constData() + record(inter, "cmap") + 8);
  const int subtables = qFromBigEndian<quint16>(inter.constData() + cmap + 2);
  for (int i = 0; i < subtables; ++i) {
    const qint64 rec = cmap + 4 + i * 8;
    const qint64 at = cmap + qFromBigEndian<quint32>(inter.constData() + rec + 4);
    if (qFromBigEndian<quint16>(inter.constData() + at) == 12) qToBigEndian<quint16>(7, bmpOnly.data() + rec);
  }
  for (const QByteArray& source : {inter, bmpOnly}) {
    const QByteArray edited = withoutCodePoints(source, outlineEmojiCodePoints());
    ASSERT_FALSE(edited.isEmpty());
    const QRawFont after(edited, 20);
    ASSERT_TRUE(after.isValid());
    for (const char32_t cp : outlineEmojiCodePoints()) {
      EXPECT_FALSE(after.supportsCharacter(cp)) << std::hex << quint32(cp);
    }
    EXPECT_TRUE(before.supportsCharacter(char32_t(0x2764)));  // the outline heart was there
    EXPECT_EQ(after.glyphIndexesForString(kSample), before.glyphIndexesForString(kSample));
    // Inside a run of the map (characters with consecutive glyphs), the
    // characters on either side of a dropped one keep their glyphs.
    const auto glyph = [&](char32_t c) { return before.glyphIndexesForString(QString::fromUcs4(&c, 1)).value(0); };
    char32_t run = 0x21;
    const auto runs = [&](char32_t c) { return glyph(c) && glyph(c + 1) == glyph(c) + 1 && glyph(c + 2) == glyph(c) + 2; };
    while (run < 0xFFF0 && !runs(run)) ++run;
    ASSERT_LT(run, 0xFFF0u) << "no run of three in the font";
    const QRawFont gap(withoutCodePoints(source, {char32_t(run + 1)}), 20);
    EXPECT_FALSE(gap.supportsCharacter(char32_t(run + 1)));
    for (const char32_t c : {run, char32_t(run + 2)}) EXPECT_EQ(gap.glyphIndexesForString(QString::fromUcs4(&c, 1)).value(0), glyph(c));
    // Dropping nothing keeps every glyph too.
    EXPECT_EQ(QRawFont(withoutCodePoints(source, {}), 20).glyphIndexesForString(kSample + QChar(0x2764)),
              before.glyphIndexesForString(kSample + QChar(0x2764)));
  }
}

TEST(FontTables, TheFamilyTakesTheNewNameWithItsStyleAndOtherFontsAreRefused) {
  const QByteArray inter = interRegular();
  if (inter.isEmpty()) GTEST_SKIP() << "Inter is not installed";
  const QByteArray renamed = withFamilyRenamed(inter, "Inter", "OrlindText");
  ASSERT_FALSE(renamed.isEmpty());
  const QRawFont raw(renamed, 20);
  ASSERT_TRUE(raw.isValid());
  EXPECT_EQ(raw.familyName(), "OrlindText");
  EXPECT_EQ(raw.glyphIndexesForString(kSample), QRawFont(inter, 20).glyphIndexesForString(kSample));
  // A font of another family has nothing to rename.
  EXPECT_TRUE(withFamilyRenamed(inter, "Noto", "OrlindText").isEmpty());
}

TEST(FontTables, MalformedFontsGiveNothing) {
  const QByteArray inter = interRegular();
  if (inter.isEmpty()) GTEST_SKIP() << "Inter is not installed";
  const auto both = [](const QByteArray& f) {
    return std::pair{withoutCodePoints(f, outlineEmojiCodePoints()).isEmpty(),
                     withFamilyRenamed(f, "Inter", "X").isEmpty()};
  };
  for (const QByteArray& junk : {QByteArray(), QByteArray("OTTO"), QByteArray(12, '\0'),
                                 QByteArray("OTTO\xff\xff", 6) + QByteArray(64, '\xff')}) {
    EXPECT_EQ(both(junk), (std::pair{true, true})) << junk.toHex().toStdString();
  }
  // Cut anywhere inside the directory or the tables read: nothing, or a font
  // whose edits stayed inside the bytes there are (the sanitizers watch the reads).
  for (qint64 n = 0; n < inter.size(); n += n < 2048 ? 1 : 4093) (void)both(inter.left(n));

  // Lying counts and offsets in the map and the name table.
  const qint64 cmapRec = record(inter, "cmap");
  const qint64 cmap = qFromBigEndian<quint32>(inter.constData() + cmapRec + 8);
  struct Lie {
    const char* what;
    qint64 at;
    quint32 value;
    bool wide;
  };
  std::vector<Lie> lies = {{"cmap offset past the end", cmapRec + 8, 0x7FFFFFF0, true},
                           {"subtable count", cmap + 2, 0xFFFF, false},
                           {"subtable offset", cmap + 8, 0x7FFFFFF0, true}};
  for (int i = 0; i < qFromBigEndian<quint16>(inter.constData() + cmap + 2); ++i) {
    const qint64 at = cmap + qFromBigEndian<quint32>(inter.constData() + cmap + 8 + i * 8);
    if (qFromBigEndian<quint16>(inter.constData() + at) == 12) {
      lies.push_back({"group count", at + 12, 0xFFFFFFFF, true});
      lies.push_back({"map length", at + 4, 0xFFFFFFFF, true});
    } else {
      lies.push_back({"segment count", at + 6, 0xFFFE, false});
    }
  }
  const qint64 name = qFromBigEndian<quint32>(inter.constData() + record(inter, "name") + 8);
  lies.push_back({"name count", name + 2, 0xFFFF, false});
  lies.push_back({"name string offset", name + 4, 0xFFFF, false});
  lies.push_back({"name record offset", name + 6 + 10, 0xFFFF, false});
  for (const Lie& lie : lies) {
    QByteArray bad = inter;
    if (lie.wide) qToBigEndian<quint32>(lie.value, bad.data() + lie.at);
    else qToBigEndian<quint16>(quint16(lie.value), bad.data() + lie.at);
    const auto [noMap, noName] = both(bad);
    SCOPED_TRACE(lie.what);
    // An edit that went through still loads as a font.
    if (!noMap) {
      EXPECT_TRUE(QRawFont(withoutCodePoints(bad, outlineEmojiCodePoints()), 20).isValid());
    }
    if (!noName) {
      EXPECT_TRUE(QRawFont(withFamilyRenamed(bad, "Inter", "X"), 20).isValid());
    }
  }
}

// How many of a region's pixels are clearly coloured (not grey, black or white).
int colouredPixels(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int hi = std::max({c.red(), c.green(), c.blue()}), lo = std::min({c.red(), c.green(), c.blue()});
      if (hi - lo > 80) ++n;
    }
  }
  return n;
}

TEST(ColourEmoji, BubbleTextReactionChipsAndThePickerDrawEmojiInColour) {
  if (interRegular().isEmpty()) GTEST_SKIP() << "Inter is not installed";
  const FontAssetsResult fonts = loadDesignFonts();
  if (fonts.flagsFamily.isEmpty()) GTEST_SKIP() << "no colour emoji font (scripts/setup installs fonts-noto-color-emoji)";
  EXPECT_EQ(fonts.textFamily, kTextFamily);
  orlind::testing::QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());
  harness.window()->resize(380, 520);
  // The bubble's text style, the chips' plain text (no font of their own) and the picker's grid.
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
import Orlind.Controls
Rectangle {
    color: Theme.scheme.surface
    readonly property var emoji: ["\u{1F44D}", "\u{1F600}", "\u2764\uFE0F"]
    Column {
        spacing: 8
        Row {
            Repeater {
                model: emoji
                Rectangle {
                    required property string modelData
                    required property int index
                    width: 56; height: 44; color: Theme.chat.incomingBubble
                    Text { objectName: "bubble-" + parent.index; anchors.centerIn: parent; textFormat: Text.PlainText
                           text: parent.modelData; font: Theme.tokens.messageText; color: Theme.chat.onIncoming }
                }
            }
        }
        Row {
            spacing: 4
            Repeater {
                model: emoji
                Rectangle {
                    required property string modelData
                    required property int index
                    width: 40; height: 26; radius: 13; color: Theme.chat.incomingBubble
                    Text { objectName: "chip-" + parent.index; anchors.centerIn: parent; textFormat: Text.PlainText
                           text: parent.modelData; font.pixelSize: 14 }
                }
            }
        }
        EmojiPanel { width: 380; height: 360; recents: ({ items: emoji, record: function() {} }) }
    }
})")) << harness.error().toStdString();
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    ASSERT_TRUE(harness.saveCheckedPng(dark ? "colour-emoji-dark" : "colour-emoji-light", {"emoji-grid"}));
    const QImage& image = harness.lastImage();
    const qreal dpr = image.devicePixelRatio();
    for (const char* kind : {"bubble-", "chip-", "emoji-"}) {
      for (int i = 0; i < 3; ++i) {
        QQuickItem* item = harness.find(kind + QString::number(i));
        ASSERT_NE(item, nullptr) << kind << i;
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRect px = QRect((scene.topLeft() * dpr).toPoint(), (scene.size() * dpr).toSize()) & image.rect();
        // A colour glyph fills a good part of its box; an outline one has no coloured pixel.
        EXPECT_GT(colouredPixels(image, px), px.width() * px.height() / 12) << kind << i << (dark ? " dark" : " light");
      }
    }
  }
}

}  // namespace
}  // namespace orlind::app
