#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeZone>
#include <algorithm>
#include <functional>

#include "chat_page_fixture.h"
#include "features/chats/chat_page_controller.h"
#include "features/message_views/message_parts.h"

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

// The texts of the rows, newest first, as the list shows them.
QStringList rowTexts(const MessageListModel& list) {
  QStringList out;
  for (int r = 0; r < list.rowCount(); ++r)
    out << list.data(list.index(r), MessageListModel::TextRole).toString();
  return out;
}

// What the views are told: a message that arrives or a first page read again comes as
// inserted, removed and changed rows, never as a reset that makes every row anew.
TEST_F(ChatPageArea, ArrivalsAndAFirstPageReadAgainChangeRowsWithoutAReset) {
  receive(60);
  auto page = openPage();
  MessageListModel& list = page->list();
  QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
  ASSERT_EQ(list.count(), 50);

  repo().receive(kPeer, "in 61");
  testing::drain();
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);  // at the newest end
  EXPECT_EQ(inserted[0][2].toInt(), 0);
  EXPECT_EQ(list.count(), 51);

  page->messageArea()->loadOlder();
  testing::drain();
  ASSERT_EQ(list.count(), 61);
  inserted.clear();
  // Read again (as after the repository changed): the older rows go, the newest page stays.
  const QStringList newest = rowTexts(list).mid(0, 50);
  page->messageArea()->loadFirst();
  testing::drain();
  EXPECT_EQ(resets.size(), 0);
  EXPECT_TRUE(inserted.isEmpty());
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 50);
  EXPECT_EQ(removed[0][2].toInt(), 60);
  EXPECT_EQ(rowTexts(list), newest);
  EXPECT_EQ(page->messages().size(), 50);  // the messages of the rows gone went with them
  EXPECT_EQ(resets.size(), 0);
}

// The list model alone: a set of rows replaced by another tells only the rows that came and
// went and keeps the order; rows kept in another order reset it.
TEST(MessageRows, ReplacingTheRowsTellsOnlyWhatChanged) {
  QHash<QString, ChatMessage> messages;
  auto message = [&](const QString& id, int second) {
    ChatMessage m;
    m.id = id;
    m.chatId = "@peer";
    m.text = "text " + id;
    m.sentAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + second, QTimeZone::utc());
    messages.insert(id, m);
    return m;
  };
  MessageListModel list([&](const QString& id) -> const ChatMessage* {
    auto it = messages.constFind(id);
    return it == messages.constEnd() ? nullptr : &*it;
  });
  auto page = [&](const QString& ids) {
    std::vector<ChatMessage> out;
    int second = 0;
    for (const QString& id : ids.split(' ', Qt::SkipEmptyParts))
      out.push_back(message(id, second += 10));
    return out;
  };
  auto shownIds = [&] {
    QStringList out;
    for (const QString& id : list.ids()) out << id;
    return out.join(' ');
  };
  const struct {
    const char* before;
    const char* after;
    int inserts, removes;
    bool reset;
  } cases[] = {
      {"", "a b c", 1, 0, false},           // the first page
      {"a b c", "a b c d", 1, 0, false},    // a newer message
      {"a b c", "b c", 0, 1, false},        // the oldest went
      {"a b c d e", "a c e", 0, 2, false},  // two runs went
      {"a c", "a b c x", 2, 0, false},      // one between, one at the newest end
      {"a b c", "x y", 1, 1, false},        // nothing kept
      {"a b c", "", 0, 1, false},
      {"a b c", "c a b", 0, 0, true},  // kept rows in another order
      {"a b", "a b b", 0, 0, true},    // a repeated id
  };
  for (const auto& c : cases) {
    list.replaceAll(page(c.before));
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    list.replaceAll(page(c.after));
    EXPECT_EQ(resets.size(), c.reset ? 1 : 0) << c.before << " -> " << c.after;
    if (!c.reset) {
      EXPECT_EQ(inserted.size(), c.inserts) << c.before << " -> " << c.after;
      EXPECT_EQ(removed.size(), c.removes) << c.before << " -> " << c.after;
      EXPECT_EQ(shownIds(), QString(c.after)) << c.before;
    }
    EXPECT_EQ(list.count(), static_cast<int>(page(c.after).size()));
  }
}

// The parts a row lacks are no value (undefined to the view, which would make a script
// object of every empty map it reads); the parts it has are there in full.
TEST(MessageRows, APartTheRowLacksIsNoValue) {
  QHash<QString, ChatMessage> messages;
  auto add = [&](const QString& id, const std::function<void(ChatMessage&)>& shape) {
    ChatMessage m;
    m.id = id;
    m.chatId = "@peer";
    m.text = "text " + id;
    m.sentAt =
        QDateTime::fromSecsSinceEpoch(1'700'000'000 + 10 * messages.size(), QTimeZone::utc());
    shape(m);
    messages.insert(id, m);
    return m;
  };
  Attachment file;
  file.kind = AttachmentKind::File;
  file.mimeType = "application/pdf";
  file.fileName = "a.pdf";
  file.size = 2048;
  Attachment photo;
  photo.kind = AttachmentKind::Image;
  photo.mimeType = "image/jpeg";
  photo.width = 1280;
  photo.height = 960;
  const std::vector<ChatMessage> page{
      add("plain", [](ChatMessage&) {}),
      add("file", [&](ChatMessage& m) { m.attachment = file; }),
      add("photo", [&](ChatMessage& m) { m.attachment = photo; }),
      add("liked",
          [](ChatMessage& m) {
            m.reactions = {{"x", 2, true}};
          }),
      add("gone",
          [&](ChatMessage& m) {
            m.deleted = true;
            m.attachment = file;
            m.reactions = {{"x", 1, false}};
          }),
  };
  MessageListModel list([&](const QString& id) -> const ChatMessage* {
    auto it = messages.constFind(id);
    return it == messages.constEnd() ? nullptr : &*it;
  });
  list.replaceAll(page);
  const std::vector<int> parts{MessageListModel::FileRole,       MessageListModel::MediaRole,
                               MessageListModel::ViewOnceRole,   MessageListModel::TransferRole,
                               MessageListModel::VoiceRole,      MessageListModel::VideoNoteRole,
                               MessageListModel::CallRole,       MessageListModel::GroupEventRole,
                               MessageListModel::RichRole,       MessageListModel::LocationRole,
                               MessageListModel::BotButtonsRole, MessageListModel::MeetingRole,
                               MessageListModel::ReactionsRole};
  const struct {
    const char* id;
    std::vector<int> has;
  } cases[] = {
      {"plain", {}},
      {"file", {MessageListModel::FileRole, MessageListModel::TransferRole}},
      {"photo", {MessageListModel::MediaRole, MessageListModel::TransferRole}},
      {"liked", {MessageListModel::ReactionsRole}},
      {"gone", {}},
  };
  for (const auto& c : cases) {
    const QModelIndex row = list.index(list.rowOf(c.id));
    for (int role : parts) {
      const QVariant v = list.data(row, role);
      const bool has = std::find(c.has.begin(), c.has.end(), role) != c.has.end();
      EXPECT_EQ(v.isValid(), has) << c.id << " " << list.roleNames().value(role).toStdString();
      if (has) EXPECT_FALSE(v.toMap().isEmpty() && v.toList().isEmpty()) << c.id;
    }
  }
  EXPECT_EQ(
      list.data(list.index(list.rowOf("file")), MessageListModel::FileRole).toMap().value("name"),
      "a.pdf");
  // What each bubble is made of, in one field, is what its own fields say.
  for (const auto& c : cases) {
    const QModelIndex row = list.index(list.rowOf(c.id));
    QVariantMap fields;
    for (const QByteArray& name : list.roleNames())
      fields.insert(QString::fromLatin1(name), list.data(row, list.roleNames().key(name)));
    EXPECT_EQ(list.data(row, MessageListModel::PartsRole).toInt(), messagePartsOf(fields)) << c.id;
  }
  EXPECT_EQ(list.data(list.index(list.rowOf("photo")), MessageListModel::PartsRole).toInt(),
            MessageParts::Attachment);
  EXPECT_EQ(list.data(list.index(list.rowOf("gone")), MessageListModel::PartsRole).toInt(), 0);
  const QVariantList liked =
      list.data(list.index(list.rowOf("liked")), MessageListModel::ReactionsRole).toList();
  ASSERT_EQ(liked.size(), 1);
  EXPECT_EQ(liked[0].toMap().value("count"), 2);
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
  ASSERT_EQ(chats().find(kPeer)->unread, 3);
  {
    ChatPageController page(wiring(), kPeer);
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
  ChatPageController page(wiring(), kPeer);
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
