// Polls, checklists and contact cards end to end on the real core and the test
// service, between two app instances through their screens: a poll is created,
// voted on, the vote withdrawn and given again, closed, with the results on both
// sides; each side writes a checklist and ticks it while the other watches; a
// shared card writes to its account; after both restart all of it is still there.
// The second instance is this program run again as a child (app_instance.h).

#include <gtest/gtest.h>

#include <QQuickItem>

#include "app_instance.h"
#include "features/chats/chat_page_controller.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::ChatApp;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr char kChildVariable[] = "ORLIND_E2E_RICH_PEER";
const QString kMine = QStringLiteral("+15550007801");
const QString kTheirs = QStringLiteral("+15550007802");

QString textOf(ChatApp& app, const QString& name) {
  QQuickItem* i = app.harness().find(name);
  return i ? i->property("text").toString() : QString();
}
bool says(ChatApp& app, const QString& name, const QString& text) {
  return QmlHarness::waitFor([&] { return app.visible(name) && textOf(app, name) == text; }, 60s);
}
// The open conversation's controller, or none.
ChatPageController* pageOf(ChatApp& app) {
  QQuickItem* page = app.harness().find("chat-page");
  if (!page) return nullptr;
  for (QObject* c : page->children())
    if (auto* pc = qobject_cast<ChatPageController*>(c)) return pc;
  return nullptr;
}

// The id of the message this instance stored whose payload `which` accepts.
QString idWhere(ChatApp& app, const std::function<bool(const ChatMessage&)>& which) {
  QString id;
  QmlHarness::waitFor(
      [&] {
        for (const ChatMessage& m : app.added)
          if (which(m)) id = m.id;
        return !id.isEmpty();
      },
      60s);
  return id;
}
QString pollId(ChatApp& app, bool outgoing) {
  return idWhere(app, [&](const ChatMessage& m) { return m.poll && m.outgoing == outgoing; });
}
QString listId(ChatApp& app, bool outgoing) {
  return idWhere(app, [&](const ChatMessage& m) { return m.checklist && m.outgoing == outgoing; });
}
QString cardId(ChatApp& app, bool outgoing) {
  return idWhere(app, [&](const ChatMessage& m) { return m.contact && m.outgoing == outgoing; });
}

// Writes a checklist through the chat menu's sheet and ticks its first item.
void writeAndTickChecklist(ChatApp& app, const QString& title, const QStringList& items) {
  app.click("chat-menu");
  app.click("chat-checklist");
  ASSERT_TRUE(app.shows("checklist-sheet-body"));
  app.type("checklist-title", title);
  for (int i = 0; i < items.size(); ++i) app.type("checklist-item-" + QString::number(i), items[i]);
  app.click("checklist-send");
  ASSERT_TRUE(app.gone("checklist-sheet-body"));
  const QString id = listId(app, true);
  ASSERT_FALSE(id.isEmpty());
  ASSERT_TRUE(says(app, "todo-progress-" + id, "0 of 2 done"));
  app.click("todo-" + id + "-0");
  ASSERT_TRUE(says(app, "todo-progress-" + id, "1 of 2 done"));
}

// The second instance, run by the parent test below.
TEST(RichEndToEndPeerApp, VotesTicksAndSeesTheCardsAsTheSecondApp) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "run by RichEndToEnd as its second app";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  ChatApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  const QString other = testing::registerAsPeerApp(app, kTheirs);
  ASSERT_FALSE(other.isEmpty());
  ASSERT_NO_FATAL_FAILURE(app.openChat(other));

  // Someone else's open poll: no results before voting.
  const QString poll = pollId(app, false);
  ASSERT_FALSE(poll.isEmpty());
  ASSERT_TRUE(app.shows("poll-card-" + poll));
  EXPECT_TRUE(says(app, "poll-total-" + poll, "No votes yet"));
  app.click("poll-" + poll + "-1");
  ASSERT_TRUE(says(app, "poll-total-" + poll, "1 vote"));
  EXPECT_TRUE(app.harness().saveCheckedPng("rich_e2e_second_voted", {"poll-card-" + poll}));
  tellParent("voted");

  ASSERT_EQ(fromParent(), QString("withdraw"));
  app.click("poll-" + poll + "-1");
  ASSERT_TRUE(says(app, "poll-total-" + poll, "No votes yet"));
  app.click("poll-" + poll + "-0");
  ASSERT_TRUE(says(app, "poll-total-" + poll, "1 vote"));
  tellParent("moved");

  ASSERT_EQ(fromParent(), QString("closed"));
  ASSERT_TRUE(says(app, "poll-total-" + poll, QString::fromUtf8("1 vote · Poll closed")));
  app.click("poll-" + poll + "-1");  // a closed poll takes no taps
  EXPECT_TRUE(says(app, "poll-total-" + poll, QString::fromUtf8("1 vote · Poll closed")));
  EXPECT_TRUE(app.harness().saveCheckedPng("rich_e2e_second_closed", {"poll-card-" + poll}));

  // Each side writes a list and ticks it; the other's progress follows.
  ASSERT_NO_FATAL_FAILURE(writeAndTickChecklist(app, "Food", {"Bread", "Eggs"}));
  tellParent("listed");
  const QString theirList = listId(app, false);
  ASSERT_FALSE(theirList.isEmpty());
  ASSERT_TRUE(says(app, "todo-progress-" + theirList, "1 of 2 done"));
  app.click("todo-" + theirList + "-1");  // not this side's list: nothing changes
  EXPECT_TRUE(says(app, "todo-progress-" + theirList, "1 of 2 done"));
  tellParent("looked");
  ASSERT_EQ(fromParent(), QString("ticked again"));
  ASSERT_TRUE(says(app, "todo-progress-" + theirList, "2 of 2 done"));

  // The first app shared this account's own card: no "Message" on it here.
  ASSERT_EQ(fromParent(), QString("card"));
  const QString card = cardId(app, false);
  ASSERT_FALSE(card.isEmpty());
  ASSERT_TRUE(app.shows("contact-" + card));
  EXPECT_FALSE(app.visible("contact-message-" + card));
  EXPECT_TRUE(app.harness().saveCheckedPng("rich_e2e_second_card", {"contact-" + card}));
  tellParent("card seen");

  ASSERT_EQ(fromParent(), QString("restart"));
  app.close();
  ASSERT_NO_FATAL_FAILURE(app.start("/chats/" + other));
  EXPECT_TRUE(says(app, "poll-total-" + poll, QString::fromUtf8("1 vote · Poll closed")));
  EXPECT_TRUE(says(app, "todo-progress-" + theirList, "2 of 2 done"));
  EXPECT_TRUE(app.shows("contact-" + card));
  EXPECT_TRUE(app.harness().saveCheckedPng("rich_e2e_second_after_restart", {"poll-card-" + poll}));
  tellParent("kept");
}

class RichEndToEnd : public testing::TwoAppTest {
 protected:
  RichEndToEnd() : TwoAppTest(kChildVariable, "RichEndToEndPeerApp.*", {kMine, kTheirs}) {}
};

TEST_F(RichEndToEnd, APollAChecklistAndACardGoBothWaysAndOutliveARestart) {
  ChatApp app(_service.value("http"));
  QString other;
  ASSERT_NO_FATAL_FAILURE(startIntroduced(app, kMine, kTheirs, other));
  ASSERT_EQ(app.lookUp(kTheirs), other);
  ASSERT_NO_FATAL_FAILURE(app.openChat(other));

  // The poll from the chat menu's sheet.
  app.click("chat-menu");
  app.click("chat-poll");
  ASSERT_TRUE(app.shows("poll-sheet-body"));
  app.type("poll-question", "Lunch?");
  app.type("poll-option-0", "Pizza");
  app.type("poll-option-1", "Soup");
  app.click("poll-send");
  ASSERT_TRUE(app.gone("poll-sheet-body"));
  const QString poll = pollId(app, true);
  ASSERT_FALSE(poll.isEmpty());
  ASSERT_TRUE(app.shows("poll-card-" + poll));

  ASSERT_EQ(fromChild(), QString("voted"));
  ASSERT_TRUE(says(app, "poll-total-" + poll, "1 vote"));
  EXPECT_TRUE(app.harness().saveCheckedPng("rich_e2e_first_voted", {"poll-card-" + poll}));
  toChild("withdraw");
  ASSERT_EQ(fromChild(), QString("moved"));
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    auto* page = pageOf(app);
    if (!page || !page->messages().contains(poll)) return false;
    const ChatMessage m = page->messages().value(poll);
    return m.poll && m.poll->votes.size() == 1 && m.poll->votes[0].option == 0 && m.poll->votes[0].voter == other;
  }, 60s));
  app.click("poll-menu-" + poll);
  app.click("poll-close");
  ASSERT_TRUE(says(app, "poll-total-" + poll, QString::fromUtf8("1 vote · Poll closed")));
  toChild("closed");

  ASSERT_EQ(fromChild(), QString("listed"));
  ASSERT_NO_FATAL_FAILURE(writeAndTickChecklist(app, "Trip", {"Tent", "Map"}));
  const QString theirList = listId(app, false);
  ASSERT_FALSE(theirList.isEmpty());
  ASSERT_TRUE(says(app, "todo-progress-" + theirList, "1 of 2 done"));
  const QString myList = listId(app, true);
  ASSERT_EQ(fromChild(), QString("looked"));
  app.click("todo-" + myList + "-1");
  ASSERT_TRUE(says(app, "todo-progress-" + myList, "2 of 2 done"));
  toChild("ticked again");

  // The card of the second app's account, picked in the share sheet.
  app.click("chat-menu");
  app.click("chat-contact");
  ASSERT_TRUE(app.shows("contact-share-sheet-body"));
  app.click("contact-share-" + other);
  ASSERT_TRUE(app.gone("contact-share-sheet-body"));
  const QString card = cardId(app, true);
  ASSERT_FALSE(card.isEmpty());
  ASSERT_TRUE(app.shows("contact-message-" + card));
  EXPECT_TRUE(app.harness().saveCheckedPng("rich_e2e_first_card", {"contact-" + card}));
  toChild("card");
  ASSERT_EQ(fromChild(), QString("card seen"));
  // "Message" opens the chat with the card's account.
  app.click("contact-message-" + card);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.where().startsWith("/chats/" + other + "?"); }, 60s))
      << app.where().toStdString();
  ASSERT_TRUE(app.shows("composer"));

  toChild("restart");
  app.close();
  ASSERT_NO_FATAL_FAILURE(app.start("/chats/" + other));
  EXPECT_TRUE(says(app, "poll-total-" + poll, QString::fromUtf8("1 vote · Poll closed")));
  EXPECT_TRUE(says(app, "todo-progress-" + myList, "2 of 2 done"));
  EXPECT_TRUE(says(app, "todo-progress-" + theirList, "1 of 2 done"));
  EXPECT_TRUE(app.shows("contact-" + card));
  EXPECT_TRUE(app.harness().saveCheckedPng("rich_e2e_first_after_restart", {"poll-card-" + poll}));
  ASSERT_EQ(fromChild(), QString("kept"));
  expectChildPassed();
}
#endif

}  // namespace
}  // namespace orlind::app
