#include "design/font_tables.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QTextLayout>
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

// The glyphs and places the shaper gives a text in a family, at 20 px.
struct Shaped {
  QList<quint32> glyphs;
  QList<QPointF> places;
  bool operator==(const Shaped&) const = default;
};
Shaped shaped(const QString& family, const QString& text) {
  QFont font(family);
  font.setPixelSize(20);
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  Shaped out;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    out.glyphs += run.glyphIndexes();
    out.places += run.positions();
  }
  return out;
}

// Reads of the fixture's own font, which past its end give 0.
quint16 be16(const QByteArray& b, qint64 at) {
  return at >= 0 && at + 2 <= b.size() ? qFromBigEndian<quint16>(b.mid(at, 2).constData()) : 0;
}
quint32 be32(const QByteArray& b, qint64 at) {
  return at >= 0 && at + 4 <= b.size() ? qFromBigEndian<quint32>(b.mid(at, 4).constData()) : 0;
}

// Where the substitution table and its lookup list start, and how many lookups it has.
struct Substitutions {
  qint64 table;
  qint64 list;
  int lookups;
};
Substitutions substitutions(const QByteArray& font) {
  const qint64 table = be32(font, record(font, "GSUB") + 8);
  const qint64 list = table + be16(font, table + 8);
  return {table, list, be16(font, list)};
}

TEST(FontTables, CompositionGoesBehindItsQuickTestAndTheShaperDrawsTheSameGlyphs) {
  const QByteArray inter = interRegular();
  if (inter.isEmpty()) GTEST_SKIP() << "Inter is not installed";
  const QByteArray edited = withQuickComposition(inter);
  ASSERT_NE(edited, inter);
  // Inter composes in three ligature lookups; each gains its context.
  EXPECT_EQ(substitutions(edited).lookups, substitutions(inter).lookups + 3);
  // A font edited already is left as it is.
  EXPECT_EQ(withQuickComposition(edited), edited);

  const auto load = [](const QByteArray& font, const QString& family) {
    return QFontDatabase::addApplicationFontFromData(withFamilyRenamed(font, "Inter", family));
  };
  ASSERT_GE(load(inter, "ShapeBefore"), 0);
  ASSERT_GE(load(edited, "ShapeAfter"), 0);

  // Every character of the Latin, Greek and Cyrillic blocks that decomposes, given as a letter
  // and its marks: alone, inside a word and twice over; letters in an enclosing circle or
  // square (composed by other lookups of the same feature, whose order must hold); marks
  // stacked beyond any composed glyph; and ordinary words.
  QStringList texts = {"see you at the station tomorrow about ten", "Cr\u00e8me br\u00fbl\u00e9e, na\u00efve fa\u00e7ade",
                       "E\u20ddE I\u20dex B\u20dd \u20dd\u20ddA", "a\u0328\u030a A\u0328\u030ax \u0105\u030a",
                       "a\u0301\u0301\u0323 o\u0302\u0301\u0300 u\u0308\u030c\u0304 e\u0306\u0303",
                       "\u0301a \u0300\u0301 i\u0307\u0301 j\u030c", "12:04 -> 3x4 --- \u2192 fi fl"};
  for (char32_t c = 0xC0; c < 0x500; ++c) {
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
    if (decomposed.size() < 2) continue;
    texts << decomposed << "x" + decomposed + "y" << decomposed + decomposed;
  }
  for (char32_t c = 0x1E00; c < 0x1F00; ++c) texts << QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
  int differ = 0;
  for (const QString& text : texts) {
    if (shaped("ShapeBefore", text) == shaped("ShapeAfter", text)) continue;
    if (++differ < 10) ADD_FAILURE() << "shaped apart: " << text.toStdString();
  }
  EXPECT_EQ(differ, 0) << "of " << texts.size();
}

TEST(FontTables, CompositionLeavesWhatItCannotReadAsItIs) {
  const QByteArray inter = interRegular();
  if (inter.isEmpty()) GTEST_SKIP() << "Inter is not installed";
  for (const QByteArray& junk : {QByteArray(), QByteArray("OTTO"), QByteArray(12, '\0'),
                                 QByteArray("OTTO\xff\xff", 6) + QByteArray(64, '\xff')}) {
    EXPECT_EQ(withQuickComposition(junk), junk);
  }
  // Cut before the substitution table's end, the font comes back; after it, the edit runs on
  // what there is (the sanitizers watch the reads).
  const Substitutions at = substitutions(inter);
  const qint64 end = at.table + be32(inter, record(inter, "GSUB") + 12);
  for (qint64 n = 0; n < inter.size(); n += n < 2048 ? 1 : 4093) {
    const QByteArray cut = inter.left(n);
    const QByteArray edited = withQuickComposition(cut);
    if (n < end) {
      EXPECT_EQ(edited, cut) << n;
    }
  }

  // Lies in the substitution table: each gives the font back or an edit that loads.
  const qint64 features = at.table + be16(inter, at.table + 6);
  qint64 ccmp = -1;
  for (int i = 0; i < be16(inter, features); ++i) {
    if (inter.mid(features + 2 + i * 6, 4) == "ccmp") ccmp = features + be16(inter, features + 2 + i * 6 + 4);
  }
  ASSERT_GE(ccmp, 0);
  qint64 ligatureLookup = -1;  // the first of the feature's ligature lookups
  for (int k = 0; k < be16(inter, ccmp + 2) && ligatureLookup < 0; ++k) {
    const qint64 lookup = at.list + be16(inter, at.list + 2 + be16(inter, ccmp + 4 + k * 2) * 2);
    if (be16(inter, lookup) == 4) ligatureLookup = lookup;
  }
  ASSERT_GE(ligatureLookup, 0);
  const qint64 subtable = ligatureLookup + be16(inter, ligatureLookup + 6);
  const qint64 set = subtable + be16(inter, subtable + 6);
  const qint64 ligature = set + be16(inter, set + 2);
  struct Lie {
    const char* what;
    qint64 at;
    quint32 value;
    bool wide;
    int lookups;  // how many the edit has: 0 when the font comes back as it was, -1 either
  };
  const int all = at.lookups + 3;
  const std::vector<Lie> lies = {
      {"table length", record(inter, "GSUB") + 12, 0x7FFFFFF0, true, 0},
      {"table version", at.table, 2, false, 0},
      {"feature count", features, 0xFFFF, false, 0},
      {"lookup count", at.list, 0xFFFF, false, 0},
      {"feature's lookup count", ccmp + 2, 0xFFFF, false, 0},
      {"lookup offset", at.list + 2 + be16(inter, ccmp + 4) * 2, 0xFFFF, false, 0},
      {"subtable count", ligatureLookup + 4, 0xFFFF, false, -1},
      {"subtable offset", ligatureLookup + 6, 0xFFFF, false, -1},
      {"coverage format", subtable + be16(inter, subtable + 2), 9, false, all - 1},
      {"coverage count", subtable + be16(inter, subtable + 2) + 2, 0xFFFF, false, -1},
      {"ligature set count", subtable + 4, 0xFFFF, false, -1},
      {"ligature count", set, 0xFFFF, false, -1},
      {"ligature set offset", subtable + 6, 0xFFFF, false, -1},
      {"a ligature of one glyph", ligature + 2, 1, false, all - 1},
  };
  for (const Lie& lie : lies) {
    SCOPED_TRACE(lie.what);
    QByteArray bad = inter;
    if (lie.wide) qToBigEndian<quint32>(lie.value, bad.data() + lie.at);
    else qToBigEndian<quint16>(quint16(lie.value), bad.data() + lie.at);
    const QByteArray edited = withQuickComposition(bad);
    if (lie.lookups == 0) {
      EXPECT_EQ(edited, bad);
      continue;
    }
    if (lie.lookups > 0) {
      EXPECT_EQ(substitutions(edited).lookups, lie.lookups);
    }
    if (edited != bad) {
      EXPECT_TRUE(QRawFont(edited, 20).isValid());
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
