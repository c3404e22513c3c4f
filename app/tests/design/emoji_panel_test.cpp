#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QGlyphRun>

#include "shell/shared_preferences.h"
#include "design/design_types.h"
#include "design/emoji_catalog.h"
#include "design/emoji_text.h"
#include "design/font_assets.h"
#include "design/emoji_recents.h"
#include "design/orlind_theme.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {
namespace {

TEST(EmojiRecents, MostUsedFirstCappedAndStored) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  {
    EmojiRecents r(prefs);
    EXPECT_TRUE(r.items().isEmpty());
    for (int i = 0; i < 40; ++i) r.record(QString(QChar(0x2600)));
    r.record("not emoji");
    r.record(QString::fromUtf8("\U0001F44D\U0001F44D"));  // two emoji: not one pick
    r.record(QString::fromUtf8("\U0001F600"));
    r.record(QString::fromUtf8("\U0001F600"));
    EXPECT_EQ(r.items().size(), 2);
    EXPECT_EQ(r.items()[0], QString(QChar(0x2600)));
    for (uint c = 0x1F400; c < 0x1F400 + 40; ++c) r.record(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
    EXPECT_EQ(r.items().size(), EmojiRecents::kMax);
    EXPECT_EQ(r.items()[0], QString(QChar(0x2600)));  // used 40 times, never pushed out
    EXPECT_EQ(r.items()[1], QString::fromUtf8("\U0001F600"));
  }
  EmojiRecents again(prefs);
  EXPECT_EQ(again.items().size(), EmojiRecents::kMax);
  EXPECT_EQ(again.items()[1], QString::fromUtf8("\U0001F600"));
  for (const char* bad : {"{", "[[1,2]]", R"([["abc",3]])", R"({"a":1})"}) {
    prefs->setString("emoji_recent", bad);
    EXPECT_TRUE(EmojiRecents(prefs).items().isEmpty()) << bad;
  }
  SharedPreferences::resetForTests();
}

TEST(EmojiPanel, PicksIntoTheFieldAndRemembersThem) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  EmojiRecents recents(prefs);
  L10nQml l10n;
  l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
  orlind::testing::QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());
  L10nQml::exposeTo(*harness.window()->engine(), &l10n);
  harness.window()->resize(380, 420);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
Column {
    required property var recentEmoji
    TextInput { id: field; objectName: "field"; width: 380; height: 60; text: "hi " ; cursorPosition: 3 }
    EmojiPanel { recents: recentEmoji; target: field; width: 380; height: 360 }
})",
                               {{"recentEmoji", QVariant::fromValue<QObject*>(&recents)}}))
      << harness.error().toStdString();
  EXPECT_TRUE(harness.find("emoji-empty")->isVisible());
  harness.click(harness.find("emoji-category-1"));
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return harness.find("emoji-0") != nullptr; }));
  harness.click(harness.find("emoji-0"));
  EXPECT_EQ(harness.find("field")->property("text").toString(), QString::fromUtf8("hi \U0001F600"));
  EXPECT_EQ(recents.items(), QStringList{QString::fromUtf8("\U0001F600")});
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "emoji-panel-dark" : "emoji-panel-light", {"emoji-grid"}));
  }
  SharedPreferences::resetForTests();
}


TEST(EmojiCatalogue, SearchWordsFollowTheAppLanguage) {
  struct Locale {
    const char* app;
    const char* words;
  };
  for (const Locale& c : {Locale{"uk", "ru"}, Locale{"ru", "ru"}, Locale{"uk-UA", "ru"}, Locale{"ru_RU", "ru"},
                          Locale{"de", "en"}, Locale{"en", "en"}, Locale{"iw", "en"}, Locale{"", "en"}}) {
    EXPECT_EQ(emojiLocale(c.app), c.words) << c.app;
  }
  const QString red = QString::fromUtf8("\u2764\uFE0F"), broken = QString::fromUtf8("\U0001F494"),
                green = QString::fromUtf8("\U0001F49A"), grin = QString::fromUtf8("\U0001F600"),
                thumbs = QString::fromUtf8("\U0001F44D");
  struct Search {
    const char* query;
    const char* locale;
    QStringList has;
    QStringList hasNot;
  };
  const Search searches[] = {
      {"heart", "en", {red, broken, green}, {grin}},
      {"  HEART  ", "en", {red, broken}, {}},
      {"сердце", "ru", {red, broken, green}, {grin}},
      {"heart", "ru", {}, {red}},          // English words are not looked up in Russian
      {"зелёное", "ru", {green}, {red}},   // ё and е are the same letter here
      {"thumbs up", "en", {thumbs}, {QString::fromUtf8("\U0001F44E")}},  // every word must match
      {"gri", "en", {grin}, {}},                                          // words match by their start
      {"rt", "en", {}, {red}},                                            // not inside a word
  };
  for (const Search& c : searches) {
    SCOPED_TRACE(c.query);
    const QStringList found = searchEmoji(c.query, c.locale);
    for (const QString& e : c.has) EXPECT_TRUE(found.contains(e)) << e.toStdString();
    for (const QString& e : c.hasNot) EXPECT_FALSE(found.contains(e)) << e.toStdString();
    if (c.has.isEmpty()) EXPECT_TRUE(found.isEmpty());
  }
  EXPECT_TRUE(searchEmoji("", "en").isEmpty());
  EXPECT_TRUE(searchEmoji("   ", "ru").isEmpty());
}

TEST(EmojiCatalogue, SkinTonesFollowTheBaseAndMakeOneEmoji) {
  const QString thumbs = QString::fromUtf8("\U0001F44D");
  EXPECT_EQ(withSkinTone(thumbs, 3), QString::fromUtf8("\U0001F44D\U0001F3FD"));
  EXPECT_EQ(withSkinTone(thumbs, 1), QString::fromUtf8("\U0001F44D\U0001F3FB"));
  EXPECT_EQ(withSkinTone(thumbs, 5), QString::fromUtf8("\U0001F44D\U0001F3FF"));
  // The presentation selector gives way to the tone.
  EXPECT_EQ(withSkinTone(QString::fromUtf8("\u270C\uFE0F"), 2), QString::fromUtf8("\u270C\U0001F3FC"));
  for (const int tone : {0, -1, 6}) EXPECT_EQ(withSkinTone(thumbs, tone), thumbs) << tone;
  const QString grin = QString::fromUtf8("\U0001F600");
  EXPECT_FALSE(hasSkinTones(grin));
  EXPECT_EQ(withSkinTone(grin, 2), grin);
  EXPECT_EQ(EmojiCatalog().toneForms(grin), QStringList{grin});
  const QStringList forms = EmojiCatalog().toneForms(thumbs);
  ASSERT_EQ(forms.size(), 6);
  EXPECT_EQ(forms.first(), thumbs);
  // Every form is a single emoji, so the record of used emoji takes it.
  for (const QString& f : forms) EXPECT_EQ(bigEmojiCount(f), 1) << f.toStdString();
  // Every emoji the panel offers is one emoji too.
  for (const QVariant& c : EmojiCatalog().categories())
    for (const QString& e : c.toMap()["items"].toStringList()) EXPECT_EQ(bigEmojiCount(e), 1) << e.toStdString();
}

TEST(EmojiCatalogue, TheCharacterBeforeTheCursorIsAWholeEmoji) {
  const QString toned = QString::fromUtf8("a\U0001F44D\U0001F3FD");
  const QString flag = QString::fromUtf8("b\U0001F1FA\U0001F1E6");
  const QString keycap = QString::fromUtf8("c1\uFE0F\u20E3");
  const QString family = QString::fromUtf8("d\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one ZWJ cluster
  struct Case {
    QString text;
    int pos;
    int start;
  };
  for (const Case& c : {Case{toned, int(toned.size()), 1}, Case{flag, int(flag.size()), 1},
                        Case{family, int(family.size()), 1},
                        Case{keycap, int(keycap.size()), 1}, Case{"abc", 2, 1}, Case{"abc", 0, 0},
                        Case{"abc", 99, 2}, Case{"abc", -5, 0}, Case{"", 0, 0}}) {
    EXPECT_EQ(graphemeStartBefore(c.text, c.pos), c.start) << c.text.toStdString() << " " << c.pos;
  }
}

// A joined emoji found in the panel is drawn as one glyph of its cell's font, not as its parts
// laid over each other.
TEST(EmojiPanel, JoinedEmojiAreDrawnWhole) {
  if (loadDesignFonts().flagsFamily.isEmpty()) GTEST_SKIP() << "no emoji font on this machine";
  L10nQml l10n;
  l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
  orlind::testing::QmlHarness harness;
  designThemeFor(*harness.window()->engine());
  L10nQml::exposeTo(*harness.window()->engine(), &l10n);
  harness.window()->resize(380, 360);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
EmojiPanel { width: 380; height: 360; searchHint: "Search emoji" }
)")) << harness.error().toStdString();
  harness.click(harness.find("emoji-search-button"));
  QQuickItem* field = harness.find("emoji-search-field");
  ASSERT_TRUE(field->isVisible());
  const struct {
    const char* query;
    const char32_t* emoji;
  } cases[] = {
      {"man beard", U"\U0001F9D4\u200D\u2642\uFE0F"},
      {"rainbow flag", U"\U0001F3F3\uFE0F\u200D\U0001F308"},
      {"heart on fire", U"\u2764\uFE0F\u200D\U0001F525"},
      {"family woman girl", U"\U0001F469\u200D\U0001F469\u200D\U0001F467"},
  };
  for (const auto& c : cases) {
    const QString emoji = QString::fromUcs4(c.emoji);
    SCOPED_TRACE(c.query);
    field->setProperty("text", QString());
    harness.typeText(QString::fromUtf8(c.query));
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] {
      for (int i = 0; i < 12 && !cell; ++i) {
        QQuickItem* at = harness.find("emoji-" + QString::number(i));
        if (at && at->property("modelData").toString() == emoji) cell = at;
      }
      return cell != nullptr;
    }));
    auto* glyph = cell->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(glyph, nullptr);
    QTextLayout layout(glyph->property("text").toString(), glyph->property("font").value<QFont>());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList runs;
    for (const QGlyphRun& run : layout.glyphRuns())
      runs << run.rawFont().familyName() + ":" + QString::number(run.glyphIndexes().size());
    EXPECT_EQ(runs.size(), 1) << runs.join(' ').toStdString();
    EXPECT_TRUE(runs.size() == 1 && runs[0].endsWith(":1")) << runs.join(' ').toStdString();
  }
}

// The search view, in the words of the app's language; without a field there is no backspace.
TEST(EmojiPanel, SearchFindsByTheWordsOfTheAppLanguage) {
  loadDesignFonts();  // as the app does at start, so that the pictures show its emoji
  struct Case {
    const char* language;
    const char* found;
    const char* notFound;
  };
  for (const Case& c : {Case{"en", "red heart", "сердце"}, Case{"uk", "алое серд", "heart"},
                        Case{"de", "Red Heart", "сердце"}}) {
    SCOPED_TRACE(c.language);
    L10nQml l10n;
    l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale(c.language)));
    orlind::testing::QmlHarness harness;
    OrlindTheme* theme = designThemeFor(*harness.window()->engine());
    L10nQml::exposeTo(*harness.window()->engine(), &l10n);
    harness.window()->resize(380, 360);
    ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
EmojiPanel { width: 380; height: 360; searchHint: "Search emoji" }
)")) << harness.error().toStdString();
    EXPECT_FALSE(harness.find("emoji-backspace")->isVisible());
    EXPECT_FALSE(harness.find("emoji-search-field")->isVisible());
    harness.click(harness.find("emoji-search-button"));
    QQuickItem* field = harness.find("emoji-search-field");
    ASSERT_TRUE(field->isVisible());
    EXPECT_TRUE(field->hasActiveFocus());
    harness.typeText(QString::fromUtf8(c.notFound));
    QQuickItem* grid = harness.find("emoji-grid");
    EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return grid->property("count").toInt() == 0; }));
    field->setProperty("text", QString());
    harness.typeText(QString::fromUtf8(c.found));
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return grid->property("count").toInt() == 1; }));
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return harness.find("emoji-0") != nullptr; }));
    EXPECT_EQ(harness.find("emoji-0")->property("modelData").toString(), QString::fromUtf8("\u2764\uFE0F"));
    if (QString(c.language) == "en") {
      for (const bool dark : {false, true}) {
        theme->setDark(dark);
        EXPECT_TRUE(harness.saveCheckedPng(dark ? "emoji-search-dark" : "emoji-search-light",
                                           {"emoji-grid", "emoji-search-field"}));
      }
    }
    // Back leaves the search and shows the categories' emoji again.
    harness.click(harness.find("emoji-search-back"));
    EXPECT_FALSE(harness.find("emoji-search-field")->isVisible());
    EXPECT_EQ(harness.find("emoji-search-field")->property("text").toString(), "");
    EXPECT_TRUE(harness.find("emoji-empty")->isVisible());  // the used emoji, none here
  }
}

// The composer's emoji button over a text field, as the conversation puts it.
class EmojiButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
    designThemeFor(*_harness.window()->engine());
    L10nQml::exposeTo(*_harness.window()->engine(), &_l10n);
    _harness.window()->resize(480, 520);
    ASSERT_TRUE(_harness.loadText(R"(
import QtQuick
import Orlind.Controls
Item {
    TextEdit { id: field; objectName: "field"; x: 20; y: 440; width: 360; height: 40; text: "ab"; focus: true }
    EmojiPopoverButton {
        objectName: "emoji-button"
        x: 400; y: 440; width: 40; height: 40
        controller: field; focusNode: field
        emojiTooltip: "Emoji"; keyboardTooltip: "Keyboard"; searchHint: "Search emoji"
    }
})")) << _harness.error().toStdString();
    _button = _harness.find("emoji-button");
    ASSERT_NE(_button, nullptr);
  }
  bool shown() const { return _button->property("popoverShown").toBool(); }
  bool opening() const { return _button->property("opening").toBool(); }
  bool closing() const { return _button->property("closing").toBool(); }
  void hover(QQuickItem* item) {
    QTest::mouseMove(_harness.window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    orlind::testing::QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(30));
  }
  void hoverAway() {
    QTest::mouseMove(_harness.window(), QPoint(10, 10));
    orlind::testing::QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(30));
  }
  L10nQml _l10n;
  orlind::testing::QmlHarness _harness;
  QQuickItem* _button = nullptr;
};

TEST_F(EmojiButtonTest, HoverOpensAfterItsWaitAndLeavingClosesAfterItsOwn) {
  // Hovering then leaving before the wait is over opens nothing.
  hover(_button);
  EXPECT_TRUE(opening());
  EXPECT_FALSE(shown());
  hoverAway();
  EXPECT_FALSE(opening());
  EXPECT_FALSE(shown());

  // Staying opens it; moving from the button into the panel keeps it open.
  hover(_button);
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return shown(); }));
  QQuickItem* panel = _harness.find("emoji-popover");
  ASSERT_NE(panel, nullptr);
  // The panel's lower right corner sits 8 right of and 6 above the button's upper right.
  const QPointF corner = panel->mapToItem(_button, QPointF(panel->width(), panel->height()));
  EXPECT_EQ(corner, QPointF(_button->width() + 8, -6));
  hover(panel);
  EXPECT_FALSE(closing());
  orlind::testing::QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(600));
  EXPECT_TRUE(shown());

  // Leaving both starts the close wait; it closes and the field has the focus again.
  hoverAway();
  EXPECT_TRUE(closing());
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return !shown(); }));
  EXPECT_TRUE(_harness.find("field")->hasActiveFocus());
}

TEST_F(EmojiButtonTest, APressOpensAtOnceAndAPickGoesInAtTheCursorWithThePanelOpen) {
  QQuickItem* field = _harness.find("field");
  field->setProperty("cursorPosition", 1);
  hover(_button);
  ASSERT_TRUE(opening());
  _harness.click(_button);  // while the open wait runs
  EXPECT_TRUE(shown());
  EXPECT_FALSE(opening());  // its expiry has nothing left to do

  _harness.click(_harness.find("emoji-category-1"));
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return _harness.find("emoji-0") != nullptr; }));
  _harness.click(_harness.find("emoji-0"));
  _harness.click(_harness.find("emoji-1"));
  EXPECT_EQ(field->property("text").toString(), QString::fromUtf8("a\U0001F600\U0001F603b"));
  EXPECT_TRUE(shown());

  // A second press closes it at once; Escape and a press outside close it too.
  _harness.click(_button);
  EXPECT_FALSE(shown());
  EXPECT_TRUE(field->hasActiveFocus());
  _harness.click(_button);
  ASSERT_TRUE(shown());
  _harness.pressKey(Qt::Key_Escape);
  EXPECT_FALSE(shown());
  EXPECT_TRUE(field->hasActiveFocus());
  _harness.click(_button);
  ASSERT_TRUE(shown());
  QTest::mouseClick(_harness.window(), Qt::LeftButton, Qt::NoModifier, QPoint(440, 20));
  EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return !shown(); }));
}

TEST(EmojiButton, WithoutPopoverItTogglesAndShowsTheKeyboardWhileThePanelIsOpen) {
  orlind::testing::QmlHarness harness;
  designThemeFor(*harness.window()->engine());
  harness.window()->resize(100, 100);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Controls
EmojiPopoverButton {
    property int toggles: 0
    width: 40; height: 40
    popover: false
    emojiTooltip: "Emoji"; keyboardTooltip: "Keyboard"
    onToggleAsked: toggles += 1
})")) << harness.error().toStdString();
  QQuickItem* button = harness.root();
  const auto icon = [&] { return QQmlProperty(button, "icon.source").read().toString(); };
  EXPECT_TRUE(icon().contains("mood_outlined")) << icon().toStdString();
  harness.click(button);
  EXPECT_EQ(button->property("toggles").toInt(), 1);
  EXPECT_FALSE(button->property("popoverShown").toBool());
  button->setProperty("panelOpen", true);
  EXPECT_TRUE(icon().contains("keyboard_outlined")) << icon().toStdString();
  harness.click(button);
  EXPECT_EQ(button->property("toggles").toInt(), 2);
  EXPECT_FALSE(button->property("popoverShown").toBool());
}

}  // namespace
}  // namespace orlind::app
