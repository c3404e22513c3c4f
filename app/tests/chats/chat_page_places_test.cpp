#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>

#include "app.h"
#include "chat_page_screen.h"
#include "shell/secure_syncs.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "design/motion.h"
#include "design/vanish.h"
#include "features/chats/chat_page_controller.h"
#include "features/chat_list/close_people.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
const QString kDemo = FakeMessagingRepository::kDemoUserId;
const QString kMe = "u1";  // the signed-in test profile's own id

// The conversation in the root view, signed in, on the demo repository and a manual clock.
class ChatPagePlaces : public testing::ChatPageScreen {
 protected:
  void start(const QString& location) { open(420, location); }
  void go(const QString& location) {
    router().go(location);
    testing::drain();
  }
  // The snack's action button, when it shows one.
  QQuickItem* snackAction() {
    QQuickItem* t = item("snack-bar-text");
    if (!t || !t->parentItem()) return nullptr;
    for (QQuickItem* c : t->parentItem()->childItems()) {
      if (c != t && c->isVisible() && !c->property("text").toString().isEmpty()) return c;
    }
    return nullptr;
  }
  void setTimer(const QString& chat, int seconds) {
    bool done = false;
    repo().setChatTimer(chat, seconds, [&](Done r) { done = r.has_value(); });
    step(kStep);
    ASSERT_TRUE(done);
    _scope.read(chatListProvider).refresh();
    step(kStep);
  }
};

TEST_F(ChatPagePlaces, TheMenusSaveCopiesIntoSavedMessagesAndItsOpenGoesThere) {
  repo().setPeerName(kDemo, QString("Demo Friend"));
  const QString id = repo().receive(kDemo, "Keep this").id;
  start("/chats/" + kDemo);
  ASSERT_TRUE(shows("text-" + id));

  openMenu(id);
  clickSettled("action-save");
  for (int i = 0; i < 10; ++i) step(kStep);
  ASSERT_TRUE(snackSays("Saved to Saved Messages"));
  std::optional<ChatMessage> copy;
  repo().listMessages(kMe, 10, std::nullopt, [&](MessagingResult<std::vector<ChatMessage>> r) {
    if (r && r->size() == 1) copy = r->front();
  });
  testing::drain();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->text, "Keep this");
  ASSERT_NE(_scope.read(chatListProvider).find(kMe), nullptr);  // the list was reloaded

  QQuickItem* open = snackAction();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->property("text").toString(), "Open");
  _harness->click(open);
  testing::drain();
  EXPECT_EQ(QUrl(router().location()).path(), "/chats/" + kMe);
}

TEST_F(ChatPagePlaces, SavingASelectionThatCannotBeCopiedSaysSoWithoutAnOpenAction) {
  // An attachment the service no longer holds (the message was deleted) cannot be copied.
  ChatMessage lost;
  lost.id = repo().nextMessageId();
  lost.chatId = kDemo;
  lost.sentAt = repo().nextMessageTime();
  lost.attachment = Attachment{};
  lost.deleted = true;
  repo().seedMessages(kDemo, {lost});
  start("/chats/" + kDemo);
  ChatPageController* page = nullptr;
  ASSERT_TRUE(QmlHarness::waitFor([&] { return (page = controller()) && !page->ordered().empty(); }));

  page->selection()->toggle(lost.id);
  page->selection()->save();
  for (int i = 0; i < 10; ++i) step(kStep);
  ASSERT_TRUE(snackSays("Could not forward to one chat"));
  EXPECT_FALSE(page->selection()->selecting());
  EXPECT_EQ(snackAction(), nullptr);
}

TEST_F(ChatPagePlaces, OpeningAOneToOneChatCountsForTheClosePeopleButGroupsAndSavedDoNot) {
  start("/chats/" + kDemo);
  ASSERT_TRUE(shows("composer"));
  for (const QString& chat : {kMe, QString("g:club")}) {
    go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chat)));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return controller() && controller()->chatId() == chat; }));
  }
  go("/chats");
  go("/chats/" + kDemo);
  ASSERT_TRUE(shows("composer"));
  const QHash<QString, int> counts = chatOpenCounts(*_prefs);
  EXPECT_EQ(counts, (QHash<QString, int>{{kDemo, 2}}));
}

TEST_F(ChatPagePlaces, TheHeaderShowsTheTimerBadgeWhoseSheetChangesTheTimer) {
  setTimer(kDemo, 3600);
  start("/chats/" + kDemo);
  ASSERT_TRUE(shows("chat-timer-badge"));
  EXPECT_EQ(item("chat-timer-badge-text")->property("text").toString(), "1 h");

  clickSettled("chat-timer-badge");
  clickSettled("timer-mode-off");
  clickSettled("timer-done");
  for (int i = 0; i < 4; ++i) step(kStep);
  ASSERT_TRUE(gone("chat-timer-badge"));
  ASSERT_NE(_scope.read(chatListProvider).find(kDemo), nullptr);
  EXPECT_EQ(_scope.read(chatListProvider).find(kDemo)->timerS, 0);
}

// A group's admin sets its timer the way a one-to-one chat's is set: from the chat menu.
TEST_F(ChatPagePlaces, AGroupsAdminSetsItsTimerFromTheChatMenu) {
  GroupInfo info;
  info.chatId = "g:hikers";
  info.name = "Hikers";
  info.memberCount = 3;
  info.onlyAdminsCanEdit = true;
  info.myRole = GroupRole::Admin;
  seedGroup(info, "hello");
  start("/chats/" + info.chatId);
  ASSERT_TRUE(shows("chat-menu"));
  ASSERT_TRUE(gone("chat-timer-badge"));

  clickSettled("chat-menu");
  clickSettled("chat-timer");
  clickSettled("timer-mode-send");
  clickSettled("timer-done");
  for (int i = 0; i < 4; ++i) step(kStep);
  ASSERT_TRUE(shows("chat-timer-badge"));
  QQuickItem* snack = item("snack-bar-text");
  EXPECT_FALSE(snack && snack->isVisible()) << snack->property("text").toString().toStdString();
  EXPECT_GT(controller()->header()->timer(), 60) << "after sending";
}

TEST_F(ChatPagePlaces, ABubbleOfADisappearingMessageCountsDownItsLastMinute) {
  setTimer(kDemo, 120);  // after sending
  start("/chats/" + kDemo);
  ChatPageController* page = nullptr;
  ASSERT_TRUE(QmlHarness::waitFor([&] { return (page = controller()) != nullptr; }));
  page->composer()->setDraftText("gone soon");
  page->composer()->send();
  testing::drain();  // the peer's trust is read first
  step(kStep);
  QString id;
  for (const ChatMessage& m : page->ordered()) {
    if (m.text == "gone soon") id = m.id;
  }
  ASSERT_FALSE(id.isEmpty());
  ASSERT_TRUE(shows("timer-glyph-" + id));

  // 60 s left: the ring, then a whole second less at each tick.
  step(60'000);
  ASSERT_TRUE(shows("expiry-ring-" + id));
  step(1000);
  ASSERT_TRUE(shows("expiry-ring-" + id));

  // After reading: the countdown starts once the open chat has read the message.
  setTimer(kDemo, 30);
  const QString read = repo().receive(kDemo, "read me").id;
  ASSERT_TRUE(shows("text-" + read));
  step(kStep);
  ASSERT_TRUE(shows("expiry-ring-" + read));

  // A message without a timer has no mark.
  setTimer(kDemo, 0);
  const QString plain = repo().receive(kDemo, "stays").id;
  ASSERT_TRUE(shows("text-" + plain));
  EXPECT_TRUE(gone("timer-glyph-" + plain));
  EXPECT_TRUE(gone("expiry-ring-" + plain));
}

TEST_F(ChatPagePlaces, TheTitleOfAOneToOneChatOpensItsOwnPageButNotInSavedMessages) {
  repo().setPeerName(kDemo, QString("Demo Friend"));
  repo().receive(kDemo, "hi");
  start("/chats/" + kDemo);
  ASSERT_TRUE(shows("chat-title"));
  clickSettled("chat-title");
  EXPECT_EQ(router().location(), "/chats/" + kDemo + "/profile");
  EXPECT_TRUE(shows("contact-profile"));
  // The avatar is part of the same tap target.
  go("/chats/" + kDemo);
  clickSettled("chat-avatar");
  EXPECT_EQ(router().location(), "/chats/" + kDemo + "/profile");

  go("/chats/" + kMe);
  ASSERT_TRUE(shows("chat-title"));
  clickSettled("chat-title");
  EXPECT_EQ(router().location(), "/chats/" + kMe);
}

// The header of a one-to-one chat shows the peer's photo.
TEST_F(ChatPagePlaces, TheHeaderShowsThePeersPhoto) {
  QImage face(8, 8, QImage::Format_RGB32);
  face.fill(Qt::blue);
  QByteArray jpeg;
  QBuffer out(&jpeg);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly) && face.save(&out, "JPEG"));
  repo().receive(kDemo, "hi");
  repo().setPeerAvatar(kDemo, jpeg);
  _scope.read(chatListProvider).refresh();
  step(kStep);
  start("/chats/" + kDemo);
  ASSERT_TRUE(shows("chat-avatar"));
  QQuickItem* avatar = item("chat-avatar");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return avatar->property("photo").toString().startsWith("data:image/jpeg;base64,"); }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return avatar->property("showsPhoto").toBool(); }));
}

// A chat whose messages may not be kept (a timer here) holds a demand of the secure screen
// while it is shown, and gives it back when it goes; a chat without one holds none.
TEST_F(ChatPagePlaces, AChatThatBlocksSavingHoldsTheSecureDemandWhileShown) {
  SecureDemand& demand = _scope.read(secureDemandProvider);
  repo().receive(kDemo, "hi");
  start("/chats/" + kDemo);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return controller() != nullptr; }));
  testing::drain();
  EXPECT_EQ(demand.count(), 0);
  setTimer(kDemo, 3600);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return demand.count() == 1; })) << demand.count();
  go("/chats");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return demand.count() == 0; })) << demand.count();
}

// A removed disappearing message crumbles into dust while motion is on and leaves the list at
// once; with motion off it fades out first. A removed message without a timer goes at once.
TEST_F(ChatPagePlaces, ARemovedDisappearingMessageVanishes) {
  const QString plain = repo().receive(kDemo, "stays a while").id;
  setTimer(kDemo, 30);
  const QString dusty = repo().receive(kDemo, "dust").id;
  const QString faded = repo().receive(kDemo, "fade").id;
  setMotion(true);
  start("/chats/" + kDemo);
  ChatPageController* page = nullptr;
  ASSERT_TRUE(QmlHarness::waitFor([&] { return (page = controller()) != nullptr; }));
  ASSERT_TRUE(shows("text-" + dusty));
  ASSERT_TRUE(shows("text-" + faded));
  const auto removed = [&](const QString& id) {
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::MessageRemoved;
    e.messageId = id;
    e.chatId = kDemo;
    emit repo().event(e);
  };
  const auto dustCount = [&] {
    int n = 0;
    for (QQuickItem* c : _harness->window()->contentItem()->childItems()) n += qobject_cast<VanishDust*>(c) != nullptr;
    return n;
  };
  const auto loaded = [&](const QString& id) {
    for (const ChatMessage& m : page->ordered()) {
      if (m.id == id) return true;
    }
    return false;
  };

  // What a gone message said shows in no row, nor to a screen reader: the list keeps the rows
  // it gives back for reuse, with their last words in them.
  const auto wordsShown = [&](const QString& words) {
    std::function<bool(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (!i->isVisible()) return false;
      if (i->inherits("QQuickText") && i->property("text").toString() == words) return true;
      for (QQuickItem* c : i->childItems()) {
        if (walk(c)) return true;
      }
      return false;
    };
    return walk(_harness->window()->contentItem());
  };
  ASSERT_TRUE(wordsShown("dust"));

  removed(dusty);
  EXPECT_EQ(dustCount(), 1);
  EXPECT_FALSE(loaded(dusty));
  EXPECT_TRUE(page->messageArea()->fading().isEmpty());
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !wordsShown("dust"); }));

  _scope.read(settingsProvider).setSimpleMode(true);  // simple mode plays no motion
  ASSERT_FALSE(_scope.read(motionEnabledProvider).on());
  removed(faded);
  EXPECT_EQ(page->messageArea()->fading(), QStringList{faded});
  EXPECT_TRUE(loaded(faded)) << "it stays while it fades";
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !loaded(faded) && page->messageArea()->fading().isEmpty(); }));
  EXPECT_LE(dustCount(), 1);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !wordsShown("fade"); }));

  removed(plain);
  EXPECT_FALSE(loaded(plain));
  EXPECT_TRUE(page->messageArea()->fading().isEmpty());
}

// The conversation's notice chips: a peer's reinstall names the peer (never the warning about
// the person's own account), a notice of a screenshot or a deleted account has its words, and
// each chip carries its kind's icon.
TEST_F(ChatPagePlaces, NoticeChipsSayWhatHappenedWithTheirIcons) {
  repo().setPeerName(kDemo, QString("Demo Friend"));
  std::vector<ChatMessage> notices;
  for (const ChatNoticeKind kind : {ChatNoticeKind::IdentityChanged, ChatNoticeKind::ScreenCaptured,
                                    ChatNoticeKind::AccountDeleted}) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.sentAt = repo().nextMessageTime();
    m.notice = ChatNotice{.kind = kind, .actor = kDemo};
    notices.push_back(m);
  }
  repo().seedMessages(kDemo, notices);
  start("/chats/" + kDemo);
  const struct {
    const char* text;
    const char* icon;
  } want[] = {{"Demo Friend reinstalled Orlind or changed phone. Security code changed.", "shield"},
              {"Demo Friend took a screenshot", "screenshot"},
              {"This account was deleted", "person_off"}};
  for (size_t i = 0; i < notices.size(); ++i) {
    const QString chip = "notice-" + notices[i].id;
    ASSERT_TRUE(shows(chip)) << want[i].text;
    EXPECT_TRUE(QmlHarness::waitFor([&] { return item(chip)->property("text").toString() == want[i].text; }))
        << item(chip)->property("text").toString().toStdString();
    EXPECT_TRUE(item(chip)->property("iconSource").toString().startsWith(
        QString("image://icon/chats/icons/%1?").arg(want[i].icon)))
        << item(chip)->property("iconSource").toString().toStdString();
  }
}

}  // namespace
}  // namespace orlind::app
