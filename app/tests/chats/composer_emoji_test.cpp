#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>
#include <functional>

#include "chat_page_screen.h"
#include "core/settings.h"
#include "design/font_assets.h"
#include "features/chats/chat_page_controller.h"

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
    _harness->click(inPanel("emoji-category-3"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return inPanel("emoji-0") != nullptr; }));
    _harness->click(inPanel("emoji-0"));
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

TEST_F(ComposerEmoji, SimpleModeHasTheLargerIcon) {
  _scope.read(settingsProvider).setSimpleMode(true);
  open(700, "/chats/" + kDemo);
  ASSERT_TRUE(shows("emoji-button"));
  EXPECT_EQ(item("emoji-button")->property("iconSize").toReal(), 28);
}

}  // namespace
}  // namespace orlind::app
