#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <functional>
#include <optional>
#include <utility>

#include "app.h"
#include "chat_page_screen.h"
#include "shell/shared_preferences.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/message_content.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "features/chats/chat_page_controller.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

// The whole root view, signed in, on the demo repository with a manual clock.
class ChatScreens : public testing::ChatPageScreen {
 protected:
  // Finds the demo contact by its handle, as the new-chat screen does.
  QString demoContact() {
    std::optional<QString> id;
    repo().lookupHandle(FakeMessagingRepository::kDemoHandle, [&](auto r) {
      if (r && *r) id = (*r)->userId;
    });
    step(kStep);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return id.has_value(); }));
    return id.value_or(QString());
  }
  void chooseDemoItem(const QString& name) {
    ASSERT_TRUE(shows("demo-menu"));
    _harness->click(item("demo-menu"));
    // The menu lays its entries out after it opens: click once they hold still.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return item(name) && item(name)->height() > 0; })) << name.toStdString();
    clickSettled(name);
    ASSERT_TRUE(gone(name));
  }
};

TEST_F(ChatScreens, AChatStartedWithTheDemoContactShowsInTheList) {
  open(1100, "/chats");
  ASSERT_TRUE(shows("chat-list-empty"));
  ASSERT_TRUE(shows("start-chat"));
  const QString id = demoContact();
  ASSERT_EQ(id, kDemo);
  repo().setPeerName(id, QString("Demo Friend"));
  router().go("/chats/" + id);
  ASSERT_TRUE(shows("composer"));
  typeAndSend("Hello from the demo!");
  ASSERT_TRUE(shows("chat-" + id));
  step(kStep * 2);
  ASSERT_TRUE(shows("status-delivered-m1"));
  EXPECT_EQ(item("chat-title-" + id)->property("text").toString(), "Demo Friend");
  EXPECT_EQ(item("subtitle-" + id)->property("text").toString(), "Hello from the demo!");
  EXPECT_TRUE(item("chat-" + id)->property("current").toBool());
  EXPECT_TRUE(_harness->saveCheckedPng("chats_demo_chat_started", {"chat-" + id, "text-m1"}));
}

// A poll's last line in the list is its question, not the voting help its text ends with.
TEST_F(ChatScreens, TheListShowsAPollByItsQuestion) {
  open(1100, "/chats");
  const QString id = demoContact();
  ChatMessage poll;
  poll.id = repo().nextMessageId();
  poll.poll = ChatPoll{"Lunch?", {"Pizza", "Soup"}, false, {}};
  poll.text = pollFallbackText(*poll.poll, "Vote by reacting with the option number");
  poll.sentAt = repo().nextMessageTime();
  ChatMessage text = poll;
  text.id = repo().nextMessageId();
  text.poll.reset();
  text.text = QString::fromUtf8("\U0001F4CA numbers\nare up this week");
  text.sentAt = repo().nextMessageTime();
  struct Case {
    ChatMessage last;
    QString shown;
  };
  for (const Case& c : {Case{poll, QString::fromUtf8("\U0001F4CA Lunch?")},
                        Case{text, QString::fromUtf8("\U0001F4CA numbers are up this week")}}) {
    repo().seedMessages(id, {c.last});
    _scope.read(chatListProvider).refresh();
    step(kStep);
    EXPECT_TRUE(QmlHarness::waitFor([&] {
      return item("subtitle-" + id) &&
             item("subtitle-" + id)->property("text").toString() == c.shown;
    })) << (item("subtitle-" + id)
                ? item("subtitle-" + id)->property("text").toString().toStdString()
                : "no row");
  }
}

TEST_F(ChatScreens, TestToolsDeliverAnIncomingMessageAndATypedReply) {
  open(1100, "/chats");
  const QString id = demoContact();
  repo().setPeerName(id, QString("Demo Friend"));
  router().go("/chats/" + id);
  ASSERT_TRUE(shows("composer"));
  typeAndSend("Are you there?");
  step(kStep * 2);

  chooseDemoItem("demo-incoming");
  ASSERT_TRUE(shows("text-m2"));
  EXPECT_EQ(item("text-m2")->property("text").toString(), "Hi! This is a test message.");

  chooseDemoItem("demo-typing");
  ASSERT_TRUE(shows("typing-indicator"));
  ASSERT_TRUE(shows("chat-typing"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_peer_typing", {"typing-indicator", "text-m2"}));
  step(2999);
  EXPECT_FALSE(item("text-m3"));
  step(1);
  ASSERT_TRUE(shows("text-m3"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !item("typing-indicator") || !item("typing-indicator")->isVisible(); }));
  // Read at once: the conversation is open and the window has the focus.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !item("unread-" + id) || !item("unread-" + id)->isVisible(); }));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_incoming_and_reply", {"bubble-m1", "text-m3"}));
}

TEST_F(ChatScreens, SendingShowsTheTicksOfEachDeliveryStep) {
  open(700, "/chats/" + kDemo);
  ASSERT_TRUE(shows("chat-empty"));
  EXPECT_TRUE(shows("chat-empty-art"));
  typeAndSend("Tick tock");
  ASSERT_TRUE(shows("status-sending-m1"));
  EXPECT_FALSE(item("send") && item("send")->isVisible());  // the composer was cleared
  step(kStep);
  ASSERT_TRUE(shows("status-sent-m1"));
  step(kStep);
  ASSERT_TRUE(shows("status-delivered-m1"));
  // Offline, a message waits with its clock until the connection returns.
  repo().setConnected(false);
  testing::drain();
  typeAndSend("Later #offline");
  step(kStep * 3);
  ASSERT_TRUE(shows("status-sending-m2"));
  repo().setConnected(true);
  step(kStep);
  ASSERT_TRUE(shows("status-sent-m2"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_delivery_ticks", {"bubble-m1", "status-sent-m2"}));
}

TEST_F(ChatScreens, ALongChatPagesOlderMessagesAndJumpsToOne) {
  // 400 messages through the repository's own operations.
  std::vector<QString> ids;
  open(700, "/chats");
  for (int i = 1; i <= 400; ++i) {
    ids.push_back(repo().receive(kDemo, "Message number " + QString::number(i)).id);
    _clock->advance(1000);
  }
  testing::drain();
  router().go("/chats/" + kDemo);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return controller() && !controller()->messageArea()->loadingFirst(); }));
  ChatPageController* c = controller();
  EXPECT_EQ(c->list().count(), ChatPageController::kPageSize);
  EXPECT_TRUE(c->messageArea()->hasOlder());
  ASSERT_TRUE(shows("text-" + ids.back()));

  // Scrolling to the oldest loaded message fetches the next older page.
  QQuickItem* list = item("messages");
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return c->list().count() >= 2 * ChatPageController::kPageSize; }));
  EXPECT_TRUE(c->messages().contains(ids[400 - 100]));

  // A jump far back loads pages until the message is there and shows it.
  const QString target = ids[10];
  c->messageArea()->jumpTo(target);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return c->messageArea()->highlightId() == target; }));
  ASSERT_TRUE(shows("text-" + target));
  QQuickItem* bubble = item("text-" + target);
  const QPointF inList = bubble->mapToItem(list, QPointF(0, 0));
  EXPECT_GE(inList.y(), -bubble->height());
  EXPECT_LE(inList.y(), list->height());
  EXPECT_TRUE(_harness->saveCheckedPng("chat_jump_to_message", {"text-" + target}));
  // The list never held more than the pages it loaded.
  EXPECT_LE(c->list().count(), 400);
  EXPECT_EQ(c->list().count() % ChatPageController::kPageSize, 0);
}

// A chat that comes in ahead of the others shows, and a deleted one's row goes without a
// script error on the way (its model object is deleted before the row).
TEST_F(ChatScreens, ARowGoesWithItsChatWithoutAScriptError) {
  open(1100, "/chats");
  repo().receive(kDemo, "Already here");
  testing::drain();
  ASSERT_TRUE(shows("chat-" + kDemo));
  // The app's own files' script errors.
  orlind::testing::LoggedLines errors(QStringLiteral("qrc:/"));
  step(kStep);
  std::optional<MessagingResult<QString>> group;
  repo().createGroup("Climbers", {kDemo}, std::nullopt, [&](auto r) { group = r; });
  testing::drain();
  ASSERT_TRUE(group && *group);
  const QString climbers = **group;
  ASSERT_TRUE(shows("chat-" + climbers));
  ASSERT_TRUE(shows("chat-" + kDemo));
  repo().deleteChat(kDemo);
  testing::drain();
  ASSERT_TRUE(gone("chat-" + kDemo));
  ASSERT_TRUE(shows("chat-" + climbers));
  EXPECT_EQ(item("chat-title-" + climbers)->property("text").toString(), "Climbers");
  step(kStep);
  EXPECT_TRUE(errors.lines().isEmpty()) << errors.lines().join("\n").toStdString();
}

// The divider over what was new when the chat opened goes once the person replies, and
// once they looked away after seeing it.
TEST_F(ChatScreens, TheUnreadDividerGoesWithAReplyAndOnceTheChatWasSeen) {
  open(420, "/chats");  // narrow: the list alone, and each chat a page of its own
  const auto openWithOneUnread = [&](const QString& text) {
    // The page that was open goes first: alive, it would read the new message at once.
    QPointer<ChatPageController> was = item("chat-page") ? controller() : nullptr;
    router().go("/chats");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return was.isNull(); }));
    const QString id = repo().receive(kDemo, text).id;
    step(kStep);
    ASSERT_TRUE(shows("unread-" + kDemo));
    router().go("/chats/" + kDemo);
    ASSERT_TRUE(shows("text-" + id));
    ASSERT_TRUE(shows("unread-divider"));
    const QQuickItem* label = item("unread-divider")->childItems().value(0);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), "1 unread message");
  };
  ASSERT_NO_FATAL_FAILURE(openWithOneUnread("Are you coming tonight?"));
  typeAndSend("Yes, on my way");
  ASSERT_TRUE(shows("text-m2"));
  EXPECT_TRUE(gone("unread-divider"));

  ASSERT_NO_FATAL_FAILURE(openWithOneUnread("Bring the map"));
  step(kStep);
  EXPECT_TRUE(shows("unread-divider"));  // seen, and still looked at
  controller()->setWindowFocused(false);
  EXPECT_TRUE(gone("unread-divider"));
}

// Lines that add nothing to the unread count (the peer's timer notice, a call they made that
// was answered, one of ours that was declined) stand among the unread messages: the divider
// still stands above the oldest unread message, opened from the list by a click.
TEST_F(ChatScreens, TheUnreadDividerStandsAboveTheOldestUnreadPastLinesThatCountNone) {
  open(1100, "/chats");
  const QString first = repo().receive(kDemo, "First unread").id;
  std::vector<ChatMessage> lines;
  const auto line = [&](auto fill) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.sentAt = repo().nextMessageTime();
    fill(m);
    lines.push_back(m);
  };
  line([](ChatMessage& m) { m.notice = ChatNotice{ChatNoticeKind::TimerChanged, kDemo}; });
  line([&](ChatMessage& m) {
    m.call = CallRecord{"c1", false, CallOutcome::answered, m.sentAt, 30};
  });
  line([&](ChatMessage& m) {
    m.outgoing = true;
    m.call = CallRecord{"c2", true, CallOutcome::declined, m.sentAt, 0};
  });
  repo().seedMessages(kDemo, lines);
  repo().receive(kDemo, "Second unread");
  step(kStep);
  ASSERT_TRUE(shows("unread-" + kDemo));
  clickSettled("chat-" + kDemo);
  ASSERT_TRUE(shows("unread-divider"));
  const QQuickItem* row = item("unread-divider");
  while (row && !row->objectName().startsWith("message-")) row = row->parentItem();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->objectName().toStdString(), ("message-" + first).toStdString());
  EXPECT_EQ(item("unread-divider")->childItems().value(0)->property("text").toString(),
            "2 unread messages");
}

// A demo repository whose pages of messages wait, while `hold` is set, until the test lets
// them through.
class HeldPagesRepository : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  void listMessages(const QString& chatId, int limit, std::optional<QString> beforeId,
                    Reply<std::vector<ChatMessage>> done) override {
    if (!hold) return FakeMessagingRepository::listMessages(chatId, limit, beforeId, std::move(done));
    held.push_back([this, chatId, limit, beforeId, done] {
      FakeMessagingRepository::listMessages(chatId, limit, beforeId, done);
    });
  }
  void release() {
    hold = false;
    for (auto& answer : std::exchange(held, {})) answer();
  }
  bool hold = false;
  std::vector<std::function<void()>> held;
};

class ChatLoading : public ChatScreens {
 protected:
  void SetUp() override {
    ChatScreens::SetUp();
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingRepositoryHolder>([this]() {
        return std::make_unique<HeldPagesRepository>(_clock);
      });
    });
  }
  HeldPagesRepository& held() { return static_cast<HeldPagesRepository&>(repo()); }
  // The conversation's own spinner (other screens have theirs).
  QQuickItem* spinner() {
    QQuickItem* page = item("chat-page");
    return page ? page->findChild<QQuickItem*>("loading-indicator") : nullptr;
  }
};

TEST_F(ChatLoading, TheSpinnerShowsOnlyForAPageThatTakesAMoment) {
  open(1100, "/chats");
  repo().receive(kDemo, "Already here");
  testing::drain();

  // A page that comes at once: the messages, and never a spinner before them. The spinner
  // waits 300 ms of real time; on a busy machine even a quick page can take longer, so the
  // times are read from the clock rather than assumed.
  constexpr qint64 kSpinnerDelayMs = 300;
  QElapsedTimer since;
  since.start();
  router().go("/chats/" + kDemo);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return spinner() != nullptr; }));
  std::optional<qint64> spunAt;
  if (spinner()->isVisible()) spunAt = since.elapsed();
  QObject::connect(spinner(), &QQuickItem::visibleChanged, [&] {
    if (spinner()->isVisible() && !spunAt) spunAt = since.elapsed();
  });
  ASSERT_TRUE(shows("text-m1"));
  const qint64 cameAt = since.elapsed();
  QTest::qWait(400);
  if (spunAt) EXPECT_GE(*spunAt, kSpinnerDelayMs) << "the spinner came before its delay";
  if (cameAt < kSpinnerDelayMs) EXPECT_FALSE(spunAt) << "a spinner flashed before messages that came at once";

  // A page that keeps the chat waiting: the spinner comes after a moment, and goes with it.
  router().go("/chats");
  ASSERT_TRUE(gone("chat-page"));
  held().hold = true;
  since.restart();
  router().go("/chats/" + kDemo);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !held().held.empty(); }));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return spinner() != nullptr; }));
  EXPECT_TRUE(!spinner()->isVisible() || since.elapsed() >= kSpinnerDelayMs) << "the spinner came before its delay";
  ASSERT_TRUE(QmlHarness::waitFor([&] { return spinner() && spinner()->isVisible(); }, std::chrono::seconds(5)));
  held().release();
  ASSERT_TRUE(shows("text-m1"));
  EXPECT_TRUE(gone("loading-indicator") || !spinner()->isVisible());
}

}  // namespace
}  // namespace orlind::app
