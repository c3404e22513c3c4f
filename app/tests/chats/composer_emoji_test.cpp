#include <gtest/gtest.h>

#include <QColor>
#include <QDebug>
#include <QGlyphRun>
#include <QQuickItem>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <algorithm>
#include <functional>

#include "chat_page_screen.h"
#include "shell/settings.h"
#include "design/emoji_recents.h"
#include "design/font_assets.h"
#include "features/chats/chat_page_controller.h"
#include "harness/image_checks.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

class ComposerEmoji : public testing::ChatPageScreen {
 protected:
  // An item of the open panel (the message menu holds a panel of its own, hidden).
  QQuickItem* inPanel(const QString& name) {
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* i) -> QQuickItem* {
      if (i->objectName() == name) return i;
      for (QQuickItem* c : i->childItems()) {
        if (QQuickItem* hit = walk(c)) return hit;
      }
      return nullptr;
    };
    QQuickItem* panel = item("emoji-popover");
    return panel ? walk(panel) : nullptr;
  }
  // The cell of `emoji` in the panel's category `category`, scrolled into view.
  QQuickItem* cellOf(int category, const QString& emoji) {
    _harness->click(inPanel("emoji-category-" + QString::number(category)));
    QQuickItem* grid = inPanel("emoji-grid");
    if (!grid) return nullptr;
    const int at = int(grid->property("model").toStringList().indexOf(emoji));
    if (at < 0) return nullptr;
    QMetaObject::invokeMethod(grid, "positionViewAtIndex", Q_ARG(int, at), Q_ARG(int, 0));
    const QString name = "emoji-" + QString::number(at);
    if (!QmlHarness::waitFor([&] { return inPanel(name) != nullptr; })) return nullptr;
    return inPanel(name);
  }
};

TEST_F(ComposerEmoji, TheButtonOpensThePanelBesideItAndPicksGoInAtTheCursor) {
  loadDesignFonts();  // as the app does at start, so that the pictures show its emoji
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    if (dark) {
      TearDown();
      SetUp();
      _scope.read(settingsProvider).setThemeMode(ThemeMode::Dark);
    }
    open(700, "/chats/" + kDemo);
    ASSERT_TRUE(shows("composer"));
    ASSERT_TRUE(shows("emoji-button"));
    QQuickItem* field = item("composer");
    QQuickItem* button = item("emoji-button");
    // The button is the field's trailing part, inside its box.
    const QPointF fieldRight = field->mapToScene(QPointF(field->width(), 0));
    EXPECT_GE(button->mapToScene(QPointF(0, 0)).x(), fieldRight.x());
    EXPECT_LT(button->mapToScene(QPointF(button->width(), 0)).x(), item("send")->isVisible()
                  ? item("send")->mapToScene(QPointF(0, 0)).x() : _harness->root()->width());

    _harness->click(field);
    _harness->typeText("hello");
    field->setProperty("cursorPosition", 2);
    _harness->click(button);
    ASSERT_TRUE(shows("emoji-popover"));
    QQuickItem* heart = cellOf(1, QString::fromUtf8("\u2764\uFE0F"));
    ASSERT_NE(heart, nullptr);
    _harness->click(heart);
    EXPECT_EQ(field->property("text").toString(), QString::fromUtf8("he\u2764\uFE0Fllo"));
    EXPECT_EQ(controller()->composer()->draftText(), QString::fromUtf8("he\u2764\uFE0Fllo"));
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "composer_emoji_panel_dark" : "composer_emoji_panel_light",
                                         {"emoji-button", "emoji-popover", "composer"}));

    // Closing gives the keyboard back to the text, where the next letters go after the emoji.
    _harness->click(button);
    ASSERT_TRUE(gone("emoji-popover"));
    EXPECT_TRUE(field->hasActiveFocus());
    _harness->typeText("!");
    EXPECT_EQ(field->property("text").toString(), QString::fromUtf8("he\u2764\uFE0F!llo"));
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "composer_emoji_button_dark" : "composer_emoji_button_light",
                                         {"emoji-button", "composer"}));
  }
}

// The composer's panel writes to the profile's record of used emoji, offers skin tones and
// takes a whole emoji away with its backspace.
TEST_F(ComposerEmoji, PicksAreRememberedTonesAreOfferedAndBackspaceTakesWholeEmoji) {
  loadDesignFonts();
  open(700, "/chats/" + kDemo);
  ASSERT_TRUE(shows("composer"));
  QQuickItem* field = item("composer");
  _harness->click(field);
  _harness->typeText("hi");
  _harness->click(item("emoji-button"));
  ASSERT_TRUE(shows("emoji-popover"));
  // Nothing used yet: the first category says so.
  EXPECT_TRUE(inPanel("emoji-empty")->isVisible());

  const QString heart = QString::fromUtf8("\u2764\uFE0F");
  QQuickItem* heartCell = cellOf(1, heart);
  ASSERT_NE(heartCell, nullptr);
  _harness->click(heartCell);
  EXPECT_EQ(_scope.read(emojiRecentsProvider).items(), QStringList{heart});

  // A right click on an emoji with tones offers them; a tone goes in as one emoji.
  QQuickItem* thumbs = cellOf(2, QString::fromUtf8("\U0001F44D"));
  ASSERT_NE(thumbs, nullptr);
  ASSERT_EQ(thumbs->property("modelData").toString(), QString::fromUtf8("\U0001F44D"));
  QTest::mouseClick(_harness->window(), Qt::RightButton, {},
                    thumbs->mapToScene(QPointF(thumbs->width() / 2, thumbs->height() / 2)).toPoint());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return inPanel("emoji-tones") && inPanel("emoji-tones")->isVisible(); }));
  for (const bool dark : {false, true}) {
    _scope.read(settingsProvider).setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      return (inPanel("emoji-tones")->property("color").value<QColor>().lightness() < 80) == dark;
    }));
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "composer_emoji_tones_dark" : "composer_emoji_tones_light",
                                         {"emoji-popover", dark ? "emoji-tone-1" : "emoji-tone-5"}));
  }
  _harness->click(inPanel("emoji-tone-3"));
  const QString toned = QString::fromUtf8("\U0001F44D\U0001F3FD");
  EXPECT_EQ(field->property("text").toString(), "hi" + heart + toned);
  EXPECT_FALSE(inPanel("emoji-tones")->isVisible());
  EXPECT_TRUE(gone("emoji-tones"));
  // The latest of two emoji used as often comes first, and a restart reads the record back.
  EXPECT_EQ(_scope.read(emojiRecentsProvider).items(), (QStringList{toned, heart}));
  EXPECT_EQ(EmojiRecents(_prefs).items(), (QStringList{toned, heart}));
  _harness->click(inPanel("emoji-category-0"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return inPanel("emoji-1") != nullptr; }));
  EXPECT_EQ(inPanel("emoji-0")->property("modelData").toString(), toned);

  // Backspace takes the toned emoji whole, then the heart with its selector.
  ASSERT_TRUE(inPanel("emoji-backspace")->isVisible());
  _harness->click(inPanel("emoji-backspace"));
  EXPECT_EQ(field->property("text").toString(), "hi" + heart);
  _harness->click(inPanel("emoji-backspace"));
  EXPECT_EQ(field->property("text").toString(), "hi");
  EXPECT_EQ(controller()->composer()->draftText(), "hi");
}

// The bubble's text asks for the text face alone; each emoji in it still comes from the colour
// font (the system's fallbacks hold black outlines of these), light and dark.
TEST_F(ComposerEmoji, BubbleTextDrawsEveryEmojiInColour) {
  loadDesignFonts();
  const QStringList emoji{QString::fromUtf8("\U0001F600"), QString::fromUtf8("\U0001F44D"),
                          QString::fromUtf8("\u2764\uFE0F"), QString::fromUtf8("\U0001F602"),
                          QString::fromUtf8("\U0001F60A")};
  std::vector<ChatMessage> seeded;
  for (const QString& e : emoji) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kDemo;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Read;
    m.text = "ok " + e;  // words with it: a lone emoji is drawn as a big one
    seeded.push_back(m);
  }
  repo().seedMessages(kDemo, seeded);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    if (dark) {
      TearDown();
      SetUp();
      repo().seedMessages(kDemo, seeded);
      _scope.read(settingsProvider).setThemeMode(ThemeMode::Dark);
    }
    open(700, "/chats/" + kDemo);
    QStringList texts;
    for (const ChatMessage& m : seeded) texts << "text-" + m.id;
    for (const QString& t : texts) ASSERT_TRUE(shows(t)) << t.toStdString();
    ASSERT_TRUE(_harness->saveCheckedPng(dark ? "bubble_emoji_dark" : "bubble_emoji_light", texts));
    const QImage shot = _harness->lastImage();
    for (int i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(emoji[i].toStdString());
      // An incoming bubble is a grey surface with grey text: only the emoji bring colour.
      const QRect area = orlind::testing::imageRectOf(shot, item(texts[i]));
      int coloured = 0;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
          const QColor c = shot.pixelColor(x, y);
          if (c.hsvSaturation() > 100 && c.value() > 80) ++coloured;
        }
      }
      EXPECT_GT(coloured, 20);
    }
  }
}

// A keycap in a message and in the chat list's preview of it is drawn as the emoji font's
// keycap, one glyph, instead of the text face's digit beside an empty frame. What each text item
// draws is read from its text and its font, laid out as the item lays them out.
TEST_F(ComposerEmoji, KeycapsInABubbleAndInTheChatListAreTheEmojiFontsOwn) {
  const FontAssetsResult fonts = loadDesignFonts();
  if (fonts.flagsFamily.isEmpty()) GTEST_SKIP() << "no emoji font on this machine";
  const QString one = QString::fromUtf8("1\uFE0F\u20E3"), hash = QString::fromUtf8("#\u20E3");
  QFont emojiOnly;
  emojiOnly.setFamilies({fonts.flagsFamily});
  emojiOnly.setPixelSize(20);
  // The runs of what `item` draws: a font's family and the glyphs it draws.
  const auto runsOf = [](const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    QList<QPair<QString, QList<quint32>>> runs;
    for (const QGlyphRun& run : layout.glyphRuns())
      runs.append({run.rawFont().familyName().toLower(), run.glyphIndexes()});
    return runs;
  };
  const auto glyphOf = [&](const QString& keycap) {
    const auto runs = runsOf(keycap, emojiOnly);
    return runs.size() == 1 && runs[0].second.size() == 1 ? runs[0].second[0] : 0u;
  };
  // The emoji font's own keycaps, shaped from the keycaps alone (it has no presentation selector).
  const QList<quint32> keycaps{glyphOf(QString::fromUtf8("1\u20E3")), glyphOf(hash)};
  ASSERT_FALSE(keycaps.contains(0u)) << "the emoji font draws no keycaps";
  const auto checkDrawn = [&](QQuickItem* item) {
    ASSERT_TRUE(item);
    const auto runs =
        runsOf(item->property("text").toString(), item->property("font").value<QFont>());
    QList<quint32> fromEmoji;
    QStringList families;
    for (const auto& [family, glyphs] : runs) {
      families << family;
      if (family == fonts.flagsFamily.toLower()) fromEmoji += glyphs;
    }
    std::sort(fromEmoji.begin(), fromEmoji.end());
    QList<quint32> wanted = keycaps;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(fromEmoji, wanted) << "the emoji font draws other glyphs than its two keycaps";
    // The words and the lone digit come from the text face, and nothing from a third font.
    families.removeDuplicates();
    families.sort();
    EXPECT_EQ(families.join(", ").toStdString(),
              QStringList({fonts.flagsFamily.toLower(), fonts.textFamily.toLower()})
                  .join(", ")
                  .toStdString());
  };

  ChatMessage m;
  m.id = repo().nextMessageId();
  m.chatId = kDemo;
  m.sentAt = repo().nextMessageTime();
  m.status = MessageStatus::Read;
  m.text = "Vote " + one + " or " + hash + " by 5";
  repo().seedMessages(kDemo, {m});
  open(700, "/chats");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    return item("subtitle-" + kDemo) &&
           item("subtitle-" + kDemo)->property("text").toString().endsWith(" by 5");
  }));
  checkDrawn(item("subtitle-" + kDemo));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_list_keycaps", {"subtitle-" + kDemo}));
  router().go("/chats/" + kDemo);
  ASSERT_TRUE(shows("text-" + m.id));
  checkDrawn(item("text-" + m.id));
  // A screen reader reads the keycaps as written.
  EXPECT_EQ(spokenName("text-" + m.id), m.text);
}

TEST_F(ComposerEmoji, SimpleModeHasTheLargerIcon) {
  _scope.read(settingsProvider).setSimpleMode(true);
  open(700, "/chats/" + kDemo);
  ASSERT_TRUE(shows("emoji-button"));
  EXPECT_EQ(item("emoji-button")->property("iconSize").toReal(), 28);
}

// Simple mode's larger microphone and send button stay inside a 640-pixel window, whole, at
// the normal text size and at a large one.
TEST_F(ComposerEmoji, SimpleModesButtonsStayInsideANarrowWindow) {
  SettingsNotifier& settings = _scope.read(settingsProvider);
  settings.setSimpleMode(true);
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    settings.setTextScale(scale);
    open(640, "/chats/" + kDemo);
    const auto inside = [&](const QString& name) {
      QQuickItem* button = item(name);
      if (!button) return false;
      const QRectF r = button->mapRectToScene(button->boundingRect());
      return r.left() >= 0 && r.top() >= 0 && r.right() <= _harness->window()->width() &&
             r.bottom() <= _harness->window()->height();
    };
    ASSERT_TRUE(shows("mic"));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return inside("mic"); }))
        << QDebug::toString(item("mic")->mapRectToScene(item("mic")->boundingRect())).toStdString();
    _harness->click(item("composer"));
    _harness->typeText("hi");
    ASSERT_TRUE(shows("send"));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return inside("send"); }))
        << QDebug::toString(item("send")->mapRectToScene(item("send")->boundingRect())).toStdString();
    _harness->pressKey(Qt::Key_Return);
  }
}

}  // namespace
}  // namespace orlind::app
