#include <gtest/gtest.h>

#include <QSignalSpy>

#include "chat_page_fixture.h"
#include "features/chats/chat_page_controller.h"

namespace orlind::app {
namespace {

// The message list of a conversation: paging, jumps, the unread divider, live events.
class ChatPageArea : public testing::ChatPageFixture {};

TEST_F(ChatPageArea, FirstPageOlderPagesAndTheirEnd) {
  receive(100);  // exactly two pages
  auto page = openPage();
  EXPECT_FALSE(page->messageArea()->loadingFirst());
  EXPECT_EQ(page->list().count(), 50);
  EXPECT_TRUE(page->messageArea()->hasOlder());
  page->messageArea()->loadOlder();
  page->messageArea()->loadOlder();  // a second call while one loads does nothing
  testing::drain();
  EXPECT_EQ(page->list().count(), 100);
  EXPECT_TRUE(page->messageArea()->hasOlder());
  page->messageArea()->loadOlder();
  testing::drain();
  EXPECT_FALSE(page->messageArea()->hasOlder());  // the empty page ends it
  const auto ordered = page->ordered();
  EXPECT_EQ(ordered.front().text, "in 1");
  EXPECT_EQ(ordered.back().text, "in 100");
  // Rows are newest first.
  EXPECT_EQ(page->list().data(page->list().index(0), MessageListModel::TextRole).toString(),
            "in 100");
}

TEST_F(ChatPageArea, AJumpStartedDuringARunningLoadWaitsForItInsteadOfCountingIt) {
  const auto ids = receive(50 * 21 + 10);
  auto page = openPage();
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  // 21 older pages are needed; the one running when the jump starts is not a try.
  page->messageArea()->loadOlder();
  ASSERT_TRUE(page->messageArea()->loadingOlder());
  page->messageArea()->jumpTo(ids[5]);
  for (int i = 0; i < 30 && page->messageArea()->highlightId().isEmpty() && snacks.isEmpty(); ++i)
    testing::drain();
  EXPECT_EQ(page->messageArea()->highlightId(), ids[5]);
  EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(ChatPageArea, AJumpGivesUpAfterTwentyPagesOrAtTheOldest) {
  const auto ids = receive(50 * 22 + 5);
  auto page = openPage();
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  page->messageArea()->jumpTo(ids[0]);
  for (int i = 0; i < 40 && snacks.isEmpty(); ++i) testing::drain();
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "replyNotFound");
  EXPECT_EQ(page->list().count(), 50 * 21);

  snacks.clear();
  page->messageArea()->jumpTo("m-unknown");
  for (int i = 0; i < 40 && snacks.isEmpty(); ++i) testing::drain();
  EXPECT_EQ(snacks.size(), 1);
}

TEST_F(ChatPageArea, UnreadDividerStandsAboveTheOldestUnreadIncomingMessage) {
  // Three unread among five incoming: above the third newest, and no scroll.
  auto ids = receive(2);
  repo().markRead(kPeer);
  testing::drain();
  for (const QString& id : receive(3)) ids.push_back(id);
  ASSERT_EQ(services().chats.find(kPeer)->unread, 3);
  {
    ChatPageController page(services(), kPeer);
    QSignalSpy scrolls(&page, &ChatPageController::scrollRequested);
    testing::drain();
    EXPECT_EQ(page.messageArea()->unreadAnchorId(), ids[2]);
    EXPECT_EQ(page.messageArea()->unreadAtOpen(), 3);
    EXPECT_TRUE(scrolls.isEmpty());
  }
  // More unread than the page holds: above the page's oldest incoming, scrolled to.
  repo().markRead(kPeer);
  testing::drain();
  const auto many = receive(60);
  ChatPageController page(services(), kPeer);
  QSignalSpy scrolls(&page, &ChatPageController::scrollRequested);
  testing::drain();
  EXPECT_EQ(page.messageArea()->unreadAnchorId(), many[10]);
  EXPECT_EQ(page.messageArea()->unreadAtOpen(), 60);
  ASSERT_EQ(scrolls.size(), 1);
  EXPECT_EQ(scrolls[0][1].toDouble(), 0.8);
}

TEST_F(ChatPageArea, EventsUpdateTheListAndCountNewMessagesBelow) {
  receive(3);
  auto page = openPage();
  page->messageArea()->onScrolled(79);
  EXPECT_TRUE(page->messageArea()->atBottom());
  page->messageArea()->onScrolled(80);
  EXPECT_FALSE(page->messageArea()->atBottom());
  repo().receive(kPeer, "new one");
  testing::drain();
  EXPECT_EQ(page->messageArea()->newBelow(), 1);
  page->composer()->draftText();
  page->composer()->setDraftText("mine");
  page->composer()->send();
  testing::drain();
  EXPECT_EQ(page->messageArea()->newBelow(), 1);  // own messages do not count
  page->messageArea()->onScrolled(0);
  EXPECT_EQ(page->messageArea()->newBelow(), 0);

  // A status change of a message not loaded changes nothing.
  const int rows = page->list().count();
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageStatusChanged;
  e.chatId = kPeer;
  e.messageId = "m-not-loaded";
  emit repo().event(e);
  EXPECT_EQ(page->list().count(), rows);

  repo().peerTyping(kPeer);
  testing::drain();
  EXPECT_TRUE(page->messageArea()->peerTyping());
  repo().receive(kPeer, "stops typing");
  testing::drain();
  EXPECT_FALSE(page->messageArea()->peerTyping());
}

TEST_F(ChatPageArea, ReconcileDropsMessagesDeletedElsewhereButKeepsPendingOwnOnes) {
  receive(4);
  auto page = openPage();
  repo().setConnected(false);
  page->composer()->setDraftText("pending");
  page->composer()->send();
  testing::drain();
  const auto ordered = page->ordered();
  const QString gone = ordered[1].id;
  const QString pending = ordered.back().id;
  // Deleted on this device only: the chat changes and the page reconciles.
  repo().deleteMessage(gone, false);
  testing::drain();
  testing::drain();
  EXPECT_FALSE(page->messages().contains(gone));
  EXPECT_TRUE(page->messages().contains(pending));
}

TEST_F(ChatPageArea, EachValueTellsOnlyItsOwnChange) {
  receive(3);
  auto page = openPage();
  MessageArea& area = *page->messageArea();
  QSignalSpy atBottom(&area, &MessageArea::atBottomChanged);
  QSignalSpy newBelow(&area, &MessageArea::newBelowChanged);
  QSignalSpy loading(&area, &MessageArea::loadingFirstChanged);
  QSignalSpy highlight(&area, &MessageArea::highlightIdChanged);
  area.onScrolled(10);  // still at the bottom
  EXPECT_EQ(atBottom.count(), 0);
  area.onScrolled(200);
  area.onScrolled(300);
  EXPECT_EQ(atBottom.count(), 1);
  repo().receive(kPeer, "new one");
  testing::drain();
  EXPECT_EQ(newBelow.count(), 1);
  EXPECT_EQ(highlight.count(), 0);
  area.onScrolled(0);
  EXPECT_EQ(atBottom.count(), 2);
  EXPECT_EQ(newBelow.count(), 2);
  area.onScrolled(0);
  area.scrolledToBottom();  // nothing new below any more
  EXPECT_EQ(atBottom.count(), 2);
  EXPECT_EQ(newBelow.count(), 2);
  EXPECT_EQ(loading.count(), 0);
}

}  // namespace
}  // namespace orlind::app
