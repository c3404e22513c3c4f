/*
 * Follows an emoji from its text to the screen: which animation file it maps to, whether rlottie
 * can load and draw that file, and which font glyph stands in when there is no art. ArtEmojiPlayer
 * is then tested as a small state machine that plays a hit once and goes on to a loop, with a
 * property signal for each real change. The motion tests combine the user's switch, simple mode
 * and the platform's wish into one answer. A last test renders a QML scene in both themes. The
 * still-art switch is shared by all players, so the tests that touch it use a fixture that resets
 * it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <rlottie.h>

#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "design/appearance.h"
#include "design/motion.h"
#include "harness/test_profile.h"
#include "design/art_emoji.h"
#include "design/design_types.h"
#include "design/font_assets.h"
#include "design/orlind_theme.h"
#include "harness/notify_checks.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// Takes whole code points, so the tables below can name emoji beyond U+FFFF without spelling out
// surrogate pairs.
QString u(const char32_t* s) { return QString::fromUcs4(s); }

TEST(ArtEmoji, WhichFileAnEmojiHas) {
  const QString heartLoop = ":/assets/art/reactions/heart_loop.json";
  struct Case {
    QString emoji;
    bool big;
    QString want;
  };
  // The presentation selector U+FE0F and blanks around the emoji do not affect the lookup. Size
  // does: U+1F602 is joy_loop when big and laugh_loop as a reaction, and U+1F600 has big art but
  // none as a reaction. An empty want means no art.
  const Case cases[] = {
      {u(U"\U00002764\U0000FE0F"), false, heartLoop},
      {u(U"  \U00002764 "), false, heartLoop},
      {u(U"\U0001F44D\U0001F3FD"), false, {}},  // a skin tone has no art
      {u(U"\U0001F525"), true, ":/assets/art/reactions/fire_loop.json"},
      {u(U"\U0001F602"), true, ":/assets/art/emoji/joy_loop.json"},
      {u(U"\U0001F602"), false, ":/assets/art/reactions/laugh_loop.json"},
      {u(U"\U0001F600"), true, ":/assets/art/emoji/grin_loop.json"},
      {u(U"\U0001F600"), false, {}},
      {u(U"\U0001F1FA\U0001F1E6"), true, ":/assets/art/emoji/flag_ua.json"},
      {"a", true, {}},
      {{}, true, {}},
  };
  for (const auto& c : cases) {
    const QString got = c.big ? bigEmojiArt(c.emoji) : reactionArt(c.emoji);
    // The want of the flag row serves as a marker; the file name really expected, with _loop, is
    // the one compared here.
    if (c.want.endsWith("flag_ua.json")) {
      EXPECT_EQ(got, ":/assets/art/emoji/flag_ua_loop.json");
    } else {
      EXPECT_EQ(got, c.want) << c.emoji.toStdString() << c.big;
    }
    // The yes-or-no question must agree with the path lookup for every row, including those
    // without art.
    EXPECT_EQ(artEmojiHas(c.emoji, c.big), !got.isEmpty());
  }
  // The second argument asks for the hit file in place of the loop.
  EXPECT_EQ(reactionArt(u(U"\U00002764"), true), ":/assets/art/reactions/heart_hit.json");
}

TEST(ArtEmoji, EveryArtFileLoadsAndBrokenOnesDoNot) {
  int files = 0;
  for (const QString& folder : {QString(":/assets/art/reactions"), QString(":/assets/art/emoji")}) {
    for (const QString& name : QDir(folder).entryList({"*.json"}, QDir::Files)) {
      EXPECT_TRUE(artEmojiFileLoads(folder + "/" + name)) << name.toStdString();
      ++files;
    }
  }
  // The exact count also guards the loop above: a folder that is missing from the resources lists
  // no files and would pass unnoticed. Adding or removing an art file means changing these
  // numbers.
  EXPECT_EQ(files, 14 + 24);

  QFile real(":/assets/art/reactions/heart_loop.json");
  ASSERT_TRUE(real.open(QIODevice::ReadOnly));
  const QByteArray json = real.readAll();
  QTemporaryDir dir;
  // Besides bytes that are no animation at all, two entries are well-formed JSON with unusable
  // timing: no_frames starts and ends at frame 0, and no_rate has 60 frames at a rate of 0, which
  // gives no finite length.
  const std::pair<const char*, QByteArray> bad[] = {
      {"empty.json", {}},
      {"text.json", "not an animation"},
      {"cut.json", json.left(json.size() / 2)},
      {"no_frames.json", R"({"v":"5.7.4","fr":30,"ip":0,"op":0,"w":512,"h":512,"layers":[]})"},
      {"no_rate.json", R"({"v":"5.7.4","fr":0,"ip":0,"op":60,"w":512,"h":512,"layers":[]})"},
      {"array.json", "[1,2,3]"},
  };
  for (const auto& [name, bytes] : bad) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Without the close, the bytes could still sit in the buffer and the loader would see an empty
    // file, failing for the wrong reason.
    f.close();
    EXPECT_FALSE(artEmojiFileLoads(dir.filePath(name))) << name;
  }
  EXPECT_FALSE(artEmojiFileLoads(dir.filePath("missing.json")));
  // A path that exists but is a folder must be refused too.
  EXPECT_FALSE(artEmojiFileLoads(dir.path()));
}

// A keycap drawn alone is one glyph of the emoji font: its digit does not come from the text
// face, and the enclosing keycap is not drawn apart as an empty frame. A joined emoji is one
// glyph too: its presentation selectors, which the emoji font lacks, took another font in
// between and split it in two glyphs drawn over each other.
TEST(ArtEmoji, KeycapsAndJoinedEmojiAreOneGlyphOfTheEmojiFont) {
  const FontAssetsResult fonts = loadDesignFonts();
  if (fonts.flagsFamily.isEmpty()) GTEST_SKIP() << "no emoji font on this machine";
  // Lays the text out and returns one string per glyph run, as family:glyph,glyph. More than one
  // string means the text was split into several runs, and a comma means several glyphs in one
  // run, so a single whole emoji reads like family:123.
  const auto runsOf = [](const EmojiGlyphText& g) {
    QFont font;
    font.setFamilies(g.families);
    font.setPixelSize(40);
    QTextLayout layout(g.text, font);
    layout.beginLayout();
    // The body is empty because asking for lines until none is left is what performs the layout;
    // glyphRuns() has nothing to return without it.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    QStringList runs;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      QStringList glyphs;
      for (quint32 glyph : run.glyphIndexes()) glyphs << QString::number(glyph);
      // The raw font names the face that was really used after fallback, not the first family that
      // was asked for.
      runs << run.rawFont().familyName() + ":" + glyphs.join(',');
    }
    return runs;
  };
  for (const char* base : {"0", "1", "5", "9", "#", "*"}) {
    // Both spellings are tried, with and without the presentation selector before the enclosing
    // keycap U+20E3.
    for (const QString& keycap : {QString::fromLatin1(base) + QChar(0xFE0F) + QChar(0x20E3),
                                  QString::fromLatin1(base) + QChar(0x20E3)}) {
      const QStringList runs = runsOf(emojiGlyphText(keycap, fonts.textFamily));
      ASSERT_EQ(runs.size(), 1) << base << ": " << runs.join(" ").toStdString();
      EXPECT_TRUE(runs[0].startsWith(fonts.flagsFamily + ":", Qt::CaseInsensitive))
          << runs[0].toStdString();
      EXPECT_FALSE(runs[0].contains(',')) << base << " is not one glyph: " << runs[0].toStdString();
      // Glyph 0 is a font's missing-character box, so a run in the right font could still show
      // nothing useful.
      EXPECT_FALSE(runs[0].endsWith(":0")) << runs[0].toStdString();
    }
  }
  // Most of these join several emoji with U+200D, with U+FE0F at the end, in the middle or absent;
  // the last is a lone heart with its selector.
  for (const char32_t* joined : {U"\U0001F9D4\u200D\u2642\uFE0F", U"\U0001F3F3\uFE0F\u200D\U0001F308",
                                  U"\u2764\uFE0F\u200D\U0001F525", U"\U0001F441\uFE0F\u200D\U0001F5E8\uFE0F",
                                  U"\U0001F469\u200D\U0001F469\u200D\U0001F467", U"\u2764\uFE0F"}) {
    const QStringList runs = runsOf(emojiGlyphText(u(joined), fonts.textFamily));
    ASSERT_EQ(runs.size(), 1) << u(joined).toStdString() << ": " << runs.join(" ").toStdString();
    EXPECT_TRUE(runs[0].startsWith(fonts.flagsFamily + ":", Qt::CaseInsensitive)) << runs[0].toStdString();
    EXPECT_FALSE(runs[0].contains(',')) << u(joined).toStdString() << " is not one glyph: " << runs[0].toStdString();
  }
  // An emoji goes to the emoji font first; text that is none keeps its text and the text face first.
  EXPECT_EQ(emojiGlyphText(u(U"\U0001F44D"), fonts.textFamily).families, (QStringList{"OrlindFlags", fonts.textFamily}));
  // The digits of 12 could each begin a keycap, but without U+20E3 they are ordinary text and must
  // keep the text face first.
  for (const QString& other : {QStringLiteral("12"), QStringLiteral("A")}) {
    const EmojiGlyphText g = emojiGlyphText(other, fonts.textFamily);
    EXPECT_EQ(g.text, other);
    EXPECT_EQ(g.families, (QStringList{fonts.textFamily, "OrlindFlags"}));
  }
}

// Every frame of every art file keeps its drawing inside its square: what reaches the edge is
// cut there (the thumb's tip was, at the top of its hit).
TEST(ArtEmoji, EveryFrameOfTheArtStaysInsideItsSquare) {
  constexpr int kSide = 96;
  int files = 0;
  for (const char* folder : {":/assets/art/reactions", ":/assets/art/emoji"}) {
    for (const QFileInfo& info : QDir(QString::fromLatin1(folder)).entryInfoList({"*.json"}, QDir::Files)) {
      QFile f(info.filePath());
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << info.filePath().toStdString();
      // Qt resource paths mean nothing to rlottie, so the bytes are read through QFile and handed
      // over. The path is passed as the cache key: with caching on, two files under one key would
      // give back the same animation.
      auto anim = rlottie::Animation::loadFromData(f.readAll().toStdString(), info.filePath().toStdString(), "", true);
      ASSERT_NE(anim, nullptr) << info.filePath().toStdString();
      ++files;
      // rlottie writes premultiplied ARGB, so the image has to use the same pixel layout.
      QImage frame(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
      QStringList cut;
      for (size_t at = 0; at < anim->totalFrame(); ++at) {
        // One image serves all frames, and the edge check relies on untouched pixels having alpha
        // 0.
        frame.fill(Qt::transparent);
        // The surface draws straight into the image's memory, so no copy is needed afterwards; the
        // stride is given in bytes.
        rlottie::Surface surface(reinterpret_cast<uint32_t*>(frame.bits()), kSide, kSide, size_t(frame.bytesPerLine()));
        anim->renderSync(at, surface);
        bool edge = false;
        // One index walks the top, bottom, left and right sides together and stops at the first
        // pixel that is not fully transparent.
        for (int i = 0; i < kSide && !edge; ++i)
          edge = qAlpha(frame.pixel(i, 0)) || qAlpha(frame.pixel(i, kSide - 1)) || qAlpha(frame.pixel(0, i)) ||
                 qAlpha(frame.pixel(kSide - 1, i));
        if (edge) cut << QString::number(at);
      }
      // The frames are gathered first, so a failure lists all the frames to correct in that file.
      EXPECT_TRUE(cut.isEmpty()) << info.fileName().toStdString() << " reaches its edge in frames "
                                 << cut.join(',').toStdString();
    }
  }
  // Keeps the test from passing when the folders list nothing.
  EXPECT_GT(files, 10);
}

// Turns the still-art switch off before and after each test, so a test that turns it on cannot
// freeze the players of the next one.
class ArtEmojiPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { setArtEmojiInTestForTests(false); }
  void TearDown() override { setArtEmojiInTestForTests(false); }
};

TEST_F(ArtEmojiPlayerTest, HitThenLoopAndTheRearmRule) {
  const QString heart = u(U"\U00002764");
  ArtEmojiPlayer p;
  // The hit is requested before the emoji is set, so the first file the player picks is already
  // heart_hit.
  p.setHit(true);
  p.setEmoji(heart);
  EXPECT_TRUE(p.hitPhase());
  EXPECT_EQ(p.file(), ":/assets/art/reactions/heart_hit.json");
  EXPECT_TRUE(p.showingArt());
  EXPECT_TRUE(p.playing());
  // Turning hit off does not end a hit that is playing.
  p.setHit(false);
  EXPECT_TRUE(p.hitPhase());
  // The hit has run its length: the loop follows.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !p.hitPhase(); }));
  EXPECT_EQ(p.file(), ":/assets/art/reactions/heart_loop.json");
  // A fresh reaction plays the hit once more.
  p.setHit(true);
  // Hit was turned off above, so this call is a change from false to true, and that change starts
  // the hit again.
  EXPECT_TRUE(p.hitPhase());
  EXPECT_EQ(p.file(), ":/assets/art/reactions/heart_hit.json");
  // Ends the hit at once, without waiting for its length; the loop follows as it does after a full
  // run.
  p.finishHit();
  EXPECT_EQ(p.file(), ":/assets/art/reactions/heart_loop.json");

  // Big art without reaction art has no hit: its loop plays from the start.
  ArtEmojiPlayer grin;
  grin.setBig(true);
  grin.setHit(true);
  grin.setEmoji(u(U"\U0001F600"));
  EXPECT_FALSE(grin.hitPhase());
  EXPECT_EQ(grin.file(), ":/assets/art/emoji/grin_loop.json");
  // Leaving big makes the player look the emoji up again, and this one has no reaction art, so the
  // file becomes empty.
  grin.setBig(false);
  EXPECT_EQ(grin.file(), "");
  EXPECT_FALSE(grin.showingArt());

  // Still art never enters the hit phase.
  ArtEmojiPlayer still;
  still.setAnimate(false);
  still.setHit(true);
  still.setEmoji(heart);
  EXPECT_FALSE(still.hitPhase());
  EXPECT_FALSE(still.playing());
  // With hit requested but no animation, the player goes directly to the loop file.
  EXPECT_EQ(still.file(), ":/assets/art/reactions/heart_loop.json");
  // An automated run shows the art still.
  setArtEmojiInTestForTests(true);
  // Created after the switch was turned on. It has animation left at its default and is still
  // neither in a hit nor playing.
  ArtEmojiPlayer marked;
  marked.setHit(true);
  marked.setEmoji(heart);
  EXPECT_FALSE(marked.hitPhase());
  EXPECT_FALSE(marked.playing());
  EXPECT_TRUE(marked.showingArt());
}

// Each property announces itself alone, and only when its value changed.
TEST_F(ArtEmojiPlayerTest, EachPropertySignalsOnlyItsOwnChange) {
  using orlind::testing::propertiesNotifiedBy;
  const QString heart = u(U"\U00002764");
  ArtEmojiPlayer p;
  // Starting still keeps playing out of the first step's list and lets the animating step show it
  // alone with animate.
  p.setAnimate(false);
  // The steps share one player and run in order, each starting from the state the previous one
  // left, so moving or removing a step changes what later ones should announce.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> want;
  };
  // Setting a value again must announce nothing. The animating step does not list file: a hit
  // requested while still is not caught up when animation starts. Big art changes nothing but big,
  // because the heart maps to the same file in both sizes.
  const Step steps[] = {
      {"an emoji with art", [&] { p.setEmoji(heart); }, {"emoji", "file", "showingArt"}},
      {"the same emoji", [&] { p.setEmoji(heart); }, {}},
      {"a size", [&] { p.setSize(48); }, {"size"}},
      {"the same size", [&] { p.setSize(48); }, {}},
      {"the glyph colour", [&] { p.setProperty("glyphColor", QColor(Qt::red)); }, {"glyphColor"}},
      {"the same glyph colour", [&] { p.setProperty("glyphColor", QColor(Qt::red)); }, {}},
      {"hit while still", [&] { p.setHit(true); }, {"hit"}},
      {"animating", [&] { p.setAnimate(true); }, {"animate", "playing"}},
      {"big art, the same file for a heart", [&] { p.setBig(true); }, {"big"}},
      {"an emoji without art", [&] { p.setEmoji("x"); }, {"emoji", "file", "playing", "showingArt"}},
  };
  for (const Step& s : steps) {
    // The lists are compared in order, so the names in a step must stand in the order the helper
    // returns them.
    EXPECT_EQ(propertiesNotifiedBy(&p, s.act, &ArtEmojiPlayer::staticMetaObject), s.want) << s.what;
  }
}

TEST(ArtEmoji, MotionAllowed) {
  AppearanceSettings on;
  AppearanceSettings off;
  off.animations = false;
  // Motion needs all three conditions at once: no platform wish for less, animations on and simple
  // mode off. Each line below breaks one of them.
  EXPECT_TRUE(motionAllowed(false, on, false));
  EXPECT_FALSE(motionAllowed(true, on, false));  // the platform asks for less motion
  EXPECT_FALSE(motionAllowed(false, on, true));  // simple mode
  EXPECT_FALSE(motionAllowed(false, off, false));
}

TEST(ArtEmoji, MotionHolderFollowsTheSwitchSimpleModeAndThePlatform) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  AppearanceNotifier appearance(prefs);
  SettingsNotifier settings(prefs);
  // Declared after the two notifiers it follows, so it is destroyed before them.
  MotionNotifier motion(appearance, settings);
  QSignalSpy changed(&motion, &MotionNotifier::changed);
  EXPECT_TRUE(motion.on());
  settings.setSimpleMode(true);
  EXPECT_FALSE(motion.on());
  settings.setSimpleMode(false);
  appearance.setAnimations(false);
  EXPECT_FALSE(motion.on());
  appearance.setAnimations(true);
  motion.setPlatformReducesMotion(true);
  EXPECT_FALSE(motion.on());
  // The answer flips with each of the five calls: off and on through simple mode, off and on
  // through the animations switch, then off through the platform.
  EXPECT_EQ(changed.count(), 5);
  // This test has no fixture to reset the preferences for it, so it does so itself.
  SharedPreferences::resetForTests();
}

TEST_F(ArtEmojiPlayerTest, ReactionsBigEmojiAndPlainGlyphsInLightAndDark) {
  // Set before the scene is loaded, so its players come up still and the pictures do not depend on
  // timing.
  setArtEmojiInTestForTests(true);  // still frames for the pictures
  QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());
  harness.window()->resize(560, 140);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
import Orlind.Controls
Rectangle {
    width: 560; height: 140
    color: Theme.scheme.surface
    Flow {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 6
        Repeater {
            objectName: "reactions"
            model: ["\u2764", "\u{1F44D}", "\u{1F525}", "\u{1F602}", "\u{1F62E}", "\u{1F622}", "\u{1F64F}"]
            ArtEmoji { objectName: "reaction-" + index; emoji: modelData; size: 60 }
        }
        Repeater {
            model: ["\u{1F60E}", "\u{1F382}", "\u{1F339}", "\u2615", "\u{1F1FA}\u{1F1E6}", "\u2600"]
            ArtEmoji { objectName: "big-" + index; emoji: modelData; size: 60; big: true }
        }
        ArtEmoji { objectName: "plain"; emoji: "A"; size: 60 }
        ArtEmoji { objectName: "keycap"; emoji: "1\uFE0F\u20E3"; size: 60 }
    }
})")) << harness.error().toStdString();
  // The inner player has the same object name in all the ArtEmoji items, so the search starts from
  // the named item and not from the scene's root.
  auto player = [&](const char* name) { return harness.find(name)->findChild<QQuickItem*>("art-emoji-player"); };
  EXPECT_TRUE(player("reaction-0")->property("showingArt").toBool());
  // big-4 is the flag, a pair of code points that must be looked up as one emoji.
  EXPECT_TRUE(player("big-4")->property("showingArt").toBool());
  // The letter A has no art, so this item falls back to drawing a glyph.
  EXPECT_FALSE(player("plain")->property("showingArt").toBool());
  EXPECT_EQ(harness.find("reaction-0")->property("emoji").toString(), u(U"\U00002764"));
  for (const bool dark : {false, true}) {
    // The scene is loaded once and changes theme in place, so the second picture also shows that
    // its colours follow the theme.
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "art-emoji-dark" : "art-emoji-light",
                                       {"reaction-0", "reaction-2", "big-0", "big-4", "plain", "keycap"}));
  }
}

}  // namespace
}  // namespace orlind::app
