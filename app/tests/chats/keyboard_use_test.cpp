#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>
#include <functional>

#include "chat_page_screen.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::drain;
const QString kDemo = FakeMessagingRepository::kDemoUserId;
const QString kAnn = "u-ann";

// The chat list and the conversation worked by keys alone, on the whole root view: Tab and
// the arrows move, Return and Space press, Escape goes back, and the focus shows.
class KeyboardUse : public testing::ChatPageScreen {
 protected:
  // Two chats, Ann's the newest, and the list shown in a window of that width.
  void openList(int width) {
    repo().setPeerName(kDemo, QString("Demo Friend"));
    repo().receive(kDemo, "Are you there?");
    _clock->advance(1000);
    repo().setPeerName(kAnn, QString("Ann"));
    repo().receive(kAnn, "Lunch at noon?");
    ASSERT_NO_FATAL_FAILURE(open(width, "/chats"));
    ASSERT_TRUE(shows("chat-" + kDemo));
    ASSERT_TRUE(shows("chat-" + kAnn));
  }
  QQuickItem* focused() const { return _harness->window()->activeFocusItem(); }
  QString focusedName() const { return focused() ? focused()->objectName() : QString(); }
  QString location() { return router().location(); }
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    _harness->pressKey(k, mods);
    drain();
  }
  // Presses Tab until the item of that name has the focus; the names passed on the way.
  QStringList tabTo(const QString& name, int bound = 40) {
    QStringList passed;
    for (int i = 0; i < bound && focusedName() != name; ++i) {
      key(Qt::Key_Tab);
      passed << focusedName();
    }
    return passed;
  }
  // The ring drawn around the item while it has the keyboard's focus.
  static bool marked(QQuickItem* item) {
    if (!item) return false;
    std::function<bool(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (i->objectName() == "focus-mark" && i->isVisible()) return true;
      for (QQuickItem* c : i->childItems()) {
        if (walk(c)) return true;
      }
      return false;
    };
    return walk(item);
  }
  bool composerFocused() {
    return QmlHarness::waitFor([&] { return focusedName() == "composer"; });
  }
  // The first shown item in the window that `wanted` picks, or none.
  QQuickItem* shownWhere(const std::function<bool(QQuickItem*)>& wanted) {
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* i) -> QQuickItem* {
      if (!i->isVisible()) return nullptr;
      if (wanted(i)) return i;
      for (QQuickItem* c : i->childItems()) {
        if (QQuickItem* hit = walk(c)) return hit;
      }
      return nullptr;
    };
    return walk(_harness->window()->contentItem());
  }
  // A bubble's text of the open chat that says `text`.
  QQuickItem* bubbleOf(const QString& text) {
    return shownWhere([&](QQuickItem* i) {
      return i->objectName().startsWith("text-") && i->property("text").toString().contains(text);
    });
  }
  bool bubbleSays(const QString& text) {
    return QmlHarness::waitFor([&] { return bubbleOf(text) != nullptr; });
  }
  // Through the list to a chat, a message written and sent, and back, by keys alone.
  void walkByKeys(int width) {
    ASSERT_NO_FATAL_FAILURE(openList(width));
    // Tab reaches the search field, then the chats: the list is one stop, the newest row first.
    const QStringList passed = tabTo("chat-" + kAnn);
    ASSERT_EQ(focusedName(), "chat-" + kAnn) << passed.join(", ").toStdString();
    EXPECT_LT(passed.indexOf("chat-search"), passed.indexOf("chat-" + kAnn))
        << passed.join(", ").toStdString();
    EXPECT_TRUE(marked(focused()));
    EXPECT_TRUE(_harness->saveCheckedPng(QString("chat_list_keyboard_focus_%1").arg(width),
                                         {"chat-" + kAnn}));
    // The rows above the chats are in the same stop: Up reaches them, Down comes back.
    key(Qt::Key_Up);
    EXPECT_EQ(focusedName(), "chat-secretary");
    EXPECT_TRUE(marked(focused()));
    key(Qt::Key_Up);
    EXPECT_EQ(focusedName(), "chat-saved");
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_EQ(focusedName(), "chat-" + kAnn);
    key(Qt::Key_Down);
    ASSERT_EQ(focusedName(), "chat-" + kDemo);
    EXPECT_TRUE(marked(focused()));
    EXPECT_FALSE(marked(item("chat-" + kAnn)));

    key(Qt::Key_Return);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats/" + kDemo; }));
    ASSERT_TRUE(composerFocused()) << focusedName().toStdString();
    _harness->typeText("Hello by keys");
    key(Qt::Key_Return);
    step(kStep);
    EXPECT_TRUE(bubbleSays("Hello by keys"));
    EXPECT_EQ(item("composer")->property("text").toString(), "");
    // Tab leaves the composer as it leaves any field, writing nothing; Shift+Tab comes back.
    key(Qt::Key_Tab);
    EXPECT_NE(focusedName(), "composer");
    EXPECT_EQ(item("composer")->property("text").toString(), "");
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), "composer");

    // Escape leaves the chat; the keys go on in the list, at the row of the chat left.
    key(Qt::Key_Escape);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats"; }));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return focusedName() == "chat-" + kDemo; }))
        << focusedName().toStdString();
    // The message sent made the chat the newest: Ann's is the row under it now.
    key(Qt::Key_Down);
    EXPECT_EQ(focusedName(), "chat-" + kAnn);
    // Space opens the focused row as Return does.
    key(Qt::Key_Space);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats/" + kAnn; }));
    ASSERT_TRUE(composerFocused()) << focusedName().toStdString();
    key(Qt::Key_Escape);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats"; }));
  }
};

TEST_F(KeyboardUse, TheKeysAloneOpenAChatWriteSendAndGoBackBesideTheList) {
  walkByKeys(1000);
}

TEST_F(KeyboardUse, TheKeysAloneOpenAChatWriteSendAndGoBackOnANarrowWindow) {
  walkByKeys(420);
}

// The search field: Return opens what was found first; Down goes to the results, which the
// arrows walk and Return opens.
TEST_F(KeyboardUse, TheSearchFieldOpensWhatItFoundByKeys) {
  ASSERT_NO_FATAL_FAILURE(openList(1000));
  tabTo("chat-search");
  ASSERT_EQ(focusedName(), "chat-search");
  _harness->typeText("Ann");
  ASSERT_TRUE(shows("search-chat-" + kAnn));
  key(Qt::Key_Return);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats/" + kAnn; }));
  ASSERT_TRUE(composerFocused());
  key(Qt::Key_Escape);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats"; }));
  // Back, the keys are in the search again.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return focusedName() == "chat-search"; }))
      << focusedName().toStdString();

  // A word of Ann's message finds it under the messages.
  for (int i = 0; i < 3; ++i) key(Qt::Key_Backspace);
  _harness->typeText("noon");
  QQuickItem* found = nullptr;
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    step(100);
    found = shownWhere([](QQuickItem* i) { return i->objectName().startsWith("search-msg-"); });
    return found != nullptr;
  }));
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), found);
  EXPECT_TRUE(marked(found));
  key(Qt::Key_Up);  // above the first result: the field again
  EXPECT_EQ(focusedName(), "chat-search");
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return location().startsWith("/chats/" + kAnn); }))
      << location().toStdString();
}

// Return presses a focused button or tab, as Space does; a click leaves no ring behind.
TEST_F(KeyboardUse, ReturnPressesTheFocusedTabAndAClickShowsNoRing) {
  ASSERT_NO_FATAL_FAILURE(openList(1000));
  tabTo("chat-tab-unread");
  ASSERT_EQ(focusedName(), "chat-tab-unread");
  EXPECT_TRUE(marked(focused()));
  key(Qt::Key_Return);
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return item("chat-tab-unread")->property("selected").toBool(); }));
  key(Qt::Key_Tab);
  ASSERT_EQ(focusedName(), "chat-tab-personal");
  key(Qt::Key_Space);
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return item("chat-tab-personal")->property("selected").toBool(); }));

  clickSettled("chat-tab-all");
  EXPECT_EQ(focusedName(), "chat-tab-all");
  EXPECT_FALSE(marked(focused()));
}

// An edit or a reply chosen from the message menu: the next keys write in the composer.
TEST_F(KeyboardUse, AfterEditOrReplyTheKeysWriteInTheComposer) {
  const QString theirs = repo().receive(kDemo, "Lunch at noon?").id;
  ASSERT_NO_FATAL_FAILURE(open(1000, "/chats/" + kDemo));
  ASSERT_TRUE(shows("text-" + theirs));
  typeAndSend("See you");
  step(kStep);
  ASSERT_TRUE(bubbleSays("See you"));
  const struct {
    const char* bubble;
    const char* action;
    const char* banner;
    const char* typed;
    const char* expected;
  } cases[] = {
      {"See you", "action-edit", "edit-banner", " there", "See you there"},
      {"Lunch at noon?", "action-reply", "reply-banner", "Yes", "Yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    QQuickItem* bubble = bubbleOf(c.bubble);
    ASSERT_NE(bubble, nullptr);
    const QPointF at = bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2));
    QTest::mouseClick(_harness->window(), Qt::RightButton, Qt::NoModifier, at.toPoint());
    clickSettled(c.action);
    ASSERT_TRUE(shows(c.banner));
    ASSERT_TRUE(composerFocused()) << focusedName().toStdString();
    _harness->typeText(c.typed);
    drain();
    EXPECT_EQ(item("composer")->property("text").toString(), c.expected);
    key(Qt::Key_Escape);  // drops the edit or the reply, and stays in the chat
    EXPECT_TRUE(gone(c.banner));
    EXPECT_EQ(location(), "/chats/" + kDemo);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
  }
}

}  // namespace
}  // namespace orlind::app
