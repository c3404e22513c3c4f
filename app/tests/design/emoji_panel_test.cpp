#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "core/shared_preferences.h"
#include "design/design_types.h"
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
