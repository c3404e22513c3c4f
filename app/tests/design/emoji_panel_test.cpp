#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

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

}  // namespace
}  // namespace orlind::app
