#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>

#include "chat_page_screen.h"
#include "features/chats/contact_profile.h"
#include "features/chats/screen_warmup.h"
#include "features/message_views/glyph_warmup.h"
#include "shell/screen_spares.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::controllerOf;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

// Opening a conversation on the whole root view: what the page makes for its first frame,
// and what it makes only when asked for.
class ChatPageOpen : public testing::ChatPageScreen {
 protected:
  // A chat of `count` received messages, the page opened on it, once its newest page shows.
  QQuickItem* openChatOf(int count, int width, int height) {
    open(width, "/chats", height);
    for (int i = 1; i <= count; ++i) {
      repo().receive(kDemo, "Message number " + QString::number(i));
      _clock->advance(1000);
    }
    testing::drain();
    router().go("/chats/" + kDemo);
    QQuickItem* list = nullptr;
    const bool shown = QmlHarness::waitFor([&] {
      _clock->advance(kStep);
      list = item("messages");
      return list && list->property("count").toInt() >= ChatPageController::kPageSize;
    });
    return shown ? list : nullptr;
  }
  // Anywhere in the window, shown or not (the overlay's popups included).
  QQuickItem* made(const QString& name) {
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* i) -> QQuickItem* {
      if (i->objectName() == name) return i;
      for (QQuickItem* c : i->childItems()) {
        if (QQuickItem* hit = walk(c)) return hit;
      }
      return nullptr;
    };
    return walk(_harness->window()->contentItem());
  }
  // A person's pointer coming over the chat list, on its way to a row.
  void pointerComes() { QTest::mouseMove(_harness->window(), QPoint(200, 300)); }
  // Waits as long as the window's rest and more, for what must not come without an input.
  static bool comesUnasked(const std::function<bool()>& done) {
    return QmlHarness::waitFor(done, std::chrono::milliseconds(3 * ScreenSpares::kIdleMs));
  }
  // The rows the list has items for, shown or kept for reuse.
  static QList<QQuickItem*> rowsOf(QQuickItem* list) {
    QList<QQuickItem*> rows;
    for (QQuickItem* c : list->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (c->objectName().startsWith("message-")) rows << c;
    }
    return rows;
  }
};

TEST_F(ChatPageOpen, TheListMakesRowsForItsViewNotForTheWholePage) {
  QQuickItem* list = openChatOf(120, 1200, 600);
  ASSERT_NE(list, nullptr);
  // The rows it made while filling the view (and the margin it keeps beyond) took their
  // heights at once: rows without one would have it make every loaded row.
  const QList<QQuickItem*> rows = rowsOf(list);
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_LT(rows.size(), ChatPageController::kPageSize);
  for (QQuickItem* row : rows) {
    if (row->isVisible()) EXPECT_GT(row->height(), 0) << row->objectName().toStdString();
  }
}

TEST_F(ChatPageOpen, WhatThePageShowsOnlyWhenAskedForIsMadeThenAndWorks) {
  const QString a = repo().receive(kDemo, "First of two").id;
  _clock->advance(1000);
  const QString b = repo().receive(kDemo, "Second of two").id;
  open(700, "/chats/" + kDemo);
  ASSERT_TRUE(shows("text-" + b));
  // A page just opened holds none of its menus, sheets, dialogs, pickers and viewers.
  for (const char* name :
       {"message-sheet", "message-popup", "chat-menu-popup", "delete-chat-dialog", "selection-bar",
        "selection-bottom-bar", "selection-save", "chat-search-bar", "forward-picker",
        "timer-sheet", "rename-dialog", "photo-viewer", "video-viewer", "view-once-viewer",
        "attach-desktop-menu", "group-topics"}) {
    EXPECT_EQ(made(name), nullptr) << name;
  }
  // Nor the composer's emoji panel, its video-note recorder (with a media player), the
  // background menu, the recording and dictation rows or the empty and failed states, drawn
  // or not (a popup's content hangs off the page before it is ever shown).
  for (const char* name :
       {"emoji-popover-panel", "video-note-recorder", "chat-background-menu", "dictation-failed",
        "dictation-working", "chat-empty-art", "messages-retry"}) {
    EXPECT_TRUE(_harness->window()->contentItem()->findChildren<QObject*>(name).isEmpty()) << name;
  }

  // Selecting two messages brings the selection's bars; its more button the save sheet,
  // whose entry saves them and ends the selection.
  openMenu(a);
  ASSERT_TRUE(shows("message-popup") || shows("message-sheet"));
  clickSettled("action-select");
  ASSERT_TRUE(shows("selection-bar"));
  ASSERT_TRUE(shows("selection-bottom-bar"));
  clickSettled("select-" + b);
  ASSERT_TRUE(shows("selected-" + b));
  clickSettled("selection-more");
  clickSettled("selection-save");
  EXPECT_TRUE(gone("selection-save"));
  EXPECT_TRUE(gone("selection-bar"));
  EXPECT_FALSE(controller()->selection()->selecting());

  // The search bar comes and goes with the search, and comes back.
  clickSettled("chat-search");
  ASSERT_TRUE(shows("chat-search-bar"));
  clickSettled("chat-search-close");
  ASSERT_TRUE(gone("chat-search-bar"));
  clickSettled("chat-search");
  EXPECT_TRUE(shows("chat-search-bar"));
}

// The chat list compiles the conversation's screen once it has drawn, before any chat is
// opened: the component the screens' loader will ask for, loaded without errors, and only once
// however many frames follow.
TEST_F(ChatPageOpen, TheChatListPreparesTheConversationScreen) {
  open(1200, "/chats");
  QList<ScreenWarmup*> warmups;
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    warmups = _harness->window()->contentItem()->findChildren<ScreenWarmup*>();
    return !warmups.isEmpty() && std::all_of(warmups.begin(), warmups.end(), [](ScreenWarmup* w) {
      return w->component() && !w->component()->isLoading();
    });
  }));
  QList<QQmlComponent*> first;
  for (ScreenWarmup* w : warmups) {
    EXPECT_EQ(w->component()->url(), router().screenUrl("ChatPage"));
    EXPECT_TRUE(w->component()->isReady()) << w->component()->errorString().toStdString();
    first << w->component();
  }
  for (int i = 0; i < 3; ++i) {
    _harness->window()->contentItem()->update();
    QTest::qWait(20);
  }
  for (int i = 0; i < warmups.size(); ++i) EXPECT_EQ(warmups[i]->component(), first[i]);
  // The chat opens on it.
  router().go("/chats/" + kDemo);
  EXPECT_TRUE(shows("chat-page"));
}

// Once it has drawn and someone comes to the window, the chat list draws the letters of the
// conversation's fonts ahead: not among the frames that keep coming (the start's own), nor in a
// window left alone however long it rests; every font it names is a font (a name the theme lacks
// would pass over its letters without a word), each is drawn, and a chat opens after.
TEST_F(ChatPageOpen, TheChatListDrawsTheConversationsLettersAheadOnceSomeoneComesToTheWindow) {
  open(1200, "/chats");
  auto* warmup = _harness->window()->contentItem()->findChild<GlyphWarmup*>("chat-glyph-warmup");
  ASSERT_NE(warmup, nullptr);
  const QVariantList fonts = warmup->fonts();
  ASSERT_GE(fonts.size(), 3);
  for (const QVariant& f : fonts) {
    ASSERT_EQ(f.metaType(), QMetaType::fromType<QFont>()) << f.typeName();
    const QFont font = f.value<QFont>();
    EXPECT_TRUE(font.pixelSize() > 0 || font.pointSizeF() > 0) << font.toString().toStdString();
  }
  int frames = 0;
  const auto counting =
      QObject::connect(_harness->window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
  for (int i = 0; i < 20; ++i) {
    _harness->window()->update();
    QTest::qWait(20);
  }
  QObject::disconnect(counting);
  EXPECT_GE(frames, 10);
  EXPECT_EQ(warmup->warmed(), 0) << "drawn while the window was drawing";
  EXPECT_FALSE(comesUnasked([&] { return warmup->warmed() > 0; })) << "drawn with no one there";
  pointerComes();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return warmup->warmed() == fonts.size(); }));
  router().go("/chats/" + kDemo);
  EXPECT_TRUE(shows("chat-page"));
}

// As the conversation's page made ahead is ready, the chat list makes a message row's parts once,
// unseen, and drops them: nothing of it stays in the window, and a chat opens after.
TEST_F(ChatPageOpen, TheChatListMakesARowsPartsOnceAheadAndKeepsNoneOfThem) {
  open(1200, "/chats");
  QObject* warmup = _harness->window()->contentItem()->findChild<QObject*>("chat-row-warmup");
  ASSERT_NE(warmup, nullptr);
  pointerComes();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return warmup->property("warmed").toBool(); },
                                  std::chrono::seconds(30)));
  const auto leftOver = [&] {
    const auto items = _harness->window()->contentItem()->findChildren<QQuickItem*>();
    return std::any_of(items.begin(), items.end(), [](QQuickItem* i) {
      return i->objectName() == "bubble-" || i->objectName() == "text-" ||
             i->objectName() == "status-read-";
    });
  };
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !leftOver(); }));
  router().go("/chats/" + kDemo);
  EXPECT_TRUE(shows("chat-page"));
}

// Once the chat list has drawn and someone comes to the window (never before, however long the
// window rests), a conversation page is made ahead: hidden,
// in the window under a hidden holder that keeps the focus where it was, and bound to no chat.
// The chat opened next shows on that very page, with its messages alone; the page is never used
// again: a chat opened before the next one is made ahead gets a page made for it as before, the
// first goes, and the page made ahead next is a new one, taken by the chat after, from another chat
// as from the list.
TEST_F(ChatPageOpen, AChatOpensOnThePageMadeAheadOnceSomeoneCameAndTheNextOnAPageOfItsOwn) {
  const QString other = "u-second-friend";
  const QString first = repo().receive(kDemo, "For the first chat").id;
  _clock->advance(1000);
  const QString second = repo().receive(other, "For the second chat").id;
  open(1200, "/chats");
  ScreenSpares& spares = ScreenSpares::of(*_harness->window()->engine());
  const QUrl url = router().screenUrl("ChatPage");
  EXPECT_FALSE(comesUnasked([&] { return spares.holds(url); })) << "made with no one there";
  pointerComes();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return spares.holds(url); }, std::chrono::seconds(30)));
  QPointer<QQuickItem> spare = spares.spareOf(url);
  ASSERT_TRUE(controllerOf(spare));
  EXPECT_TRUE(controllerOf(spare)->chatId().isEmpty());
  EXPECT_EQ(spare->window(), _harness->window());
  ASSERT_TRUE(spare->parentItem());
  EXPECT_FALSE(spare->parentItem()->isVisible());
  EXPECT_FALSE(spare->isVisible());
  QQuickItem* focused = _harness->window()->activeFocusItem();
  EXPECT_FALSE(focused && (focused == spare || spare->isAncestorOf(focused)));
  EXPECT_EQ(item("chat-page"), nullptr);

  // The icon buttons a screen reader meets on the way carry names.
  EXPECT_EQ(spokenName("new-chat"), "New chat");
  router().go("/chats/" + kDemo);
  ASSERT_TRUE(shows("text-" + first));
  for (const auto& [button, name] :
       {std::pair{"chat-back", "Back"}, {"chat-call", "Call"}, {"chat-video-call", "Video call"}})
    EXPECT_EQ(spokenName(button), name) << button;
  EXPECT_EQ(item("chat-page"), spare.data());
  EXPECT_EQ(controllerOf(spare)->chatId(), kDemo);
  EXPECT_EQ(spare->window(), _harness->window());
  EXPECT_EQ(spare->size(), spare->parentItem()->size());
  EXPECT_EQ(made("text-" + second), nullptr);
  EXPECT_FALSE(spares.holds(url));
  const bool composerFocused = item("composer")->hasActiveFocus();

  // Back to the list and on to another chat at once: a page of its own, made as it opens.
  router().go("/chats");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !spare; }));
  router().go("/chats/" + other);
  ASSERT_TRUE(shows("text-" + second));
  QPointer<QQuickItem> own = item("chat-page");
  EXPECT_EQ(controllerOf(own)->chatId(), other);
  EXPECT_EQ(made("text-" + first), nullptr);
  // The page made ahead has the focus where a page made as it opens has it.
  EXPECT_EQ(item("composer")->hasActiveFocus(), composerFocused);

  // The next page made ahead is a new one; the chat opened from this one (asked for its search
  // by the contact page) opens on it.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return spares.holds(url); }, std::chrono::seconds(30)));
  QPointer<QQuickItem> next = spares.spareOf(url);
  EXPECT_NE(next.data(), own.data());
  EXPECT_TRUE(controllerOf(next)->chatId().isEmpty());
  _scope.read(chatSearchRequestProvider).set(QString(kDemo));
  router().go("/chats/" + kDemo);
  ASSERT_TRUE(shows("text-" + first));
  EXPECT_EQ(item("chat-page"), next.data());
  EXPECT_EQ(controllerOf(next)->chatId(), kDemo);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !own; }));
  EXPECT_EQ(made("text-" + second), nullptr);
  EXPECT_TRUE(shows("chat-search-bar"));
}

}  // namespace
}  // namespace orlind::app
