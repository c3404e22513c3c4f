#include <gtest/gtest.h>

#include "chat_test_support.h"
#include "data/messaging/message_models.h"

namespace orlind::app {
namespace {

using testing::DemoRepo;
using S = MessageStatus;
constexpr int kStep = FakeMessagingRepository::kStepMs;
const QString kPeer = FakeMessagingRepository::kDemoUserId;

TEST(FakeRepository, DeliveryStepsFollowTheSimulatedService) {
  struct Case {
    const char* name;
    QString chat;
    QString text;
    std::vector<S> afterEachStep;  // status after 1, 2, 3 steps
  };
  const std::vector<Case> cases{
      {"plain text", kPeer, "hello", {S::Sent, S::Delivered, S::Delivered}},
      {"#fail fails", kPeer, "x #fail", {S::Failed, S::Failed, S::Failed}},
      {"own chat is read at once", FakeMessagingRepository::kMyId, "note", {S::Read, S::Read, S::Read}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoRepo d;
    const ChatMessage m = d.send(c.chat, c.text);
    EXPECT_EQ(m.status, S::Sending);
    for (S want : c.afterEachStep) {
      d.step(kStep);
      EXPECT_EQ(d.status(c.chat, m.id), want);
    }
  }
}

TEST(FakeRepository, FailedMessageRetriesThroughSentAndDelivered) {
  DemoRepo d;
  const ChatMessage m = d.send(kPeer, "boom #fail");
  d.step(kStep);
  ASSERT_EQ(d.status(kPeer, m.id), S::Failed);
  d.askDone([&](auto done) { d.repo->retry(m.id, done); });
  EXPECT_EQ(d.status(kPeer, m.id), S::Sending);
  d.step(kStep);
  EXPECT_EQ(d.status(kPeer, m.id), S::Sent);
  d.step(kStep);
  EXPECT_EQ(d.status(kPeer, m.id), S::Delivered);
}

TEST(FakeRepository, OfflineSendWaitsForTheConnection) {
  DemoRepo d;
  d.repo->setConnected(false);
  const ChatMessage m = d.send(kPeer, "later");
  d.step(kStep * 5);
  EXPECT_EQ(d.status(kPeer, m.id), S::Sending);
  d.repo->setConnected(true);
  d.step(kStep - 1);
  EXPECT_EQ(d.status(kPeer, m.id), S::Sending);
  d.step(1);
  EXPECT_EQ(d.status(kPeer, m.id), S::Sent);
  // Both changes were announced, in order.
  std::vector<bool> flags;
  for (const auto& e : d.events) {
    if (e.kind == MessagingEvent::Kind::ConnectionChanged) flags.push_back(e.connected);
  }
  EXPECT_EQ(flags, (std::vector<bool>{false, true}));
}

TEST(FakeRepository, TimerRangeAndExpiryRules) {
  DemoRepo d;
  for (int bad : {3, -1, 31536001}) {
    const Done r = d.askDone([&](auto done) { d.repo->setChatTimer(kPeer, bad, done); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, MessagingError::Kind::BadArgument);
    EXPECT_EQ(r.error().message, "timer out of range: " + QString::number(bad));
  }
  ASSERT_TRUE(d.askDone([&](auto done) { d.repo->setChatTimer(kPeer, 30, done); }));
  const ChatMessage shortTimer = d.send(kPeer, "a");
  EXPECT_EQ(shortTimer.expiresInS, 30);
  EXPECT_FALSE(shortTimer.expiresAt);  // starts on reading

  ASSERT_TRUE(d.askDone([&](auto done) { d.repo->setChatTimer(kPeer, 3600, done); }));
  const ChatMessage longTimer = d.send(kPeer, "b");
  ASSERT_TRUE(longTimer.expiresAt);
  EXPECT_EQ(*longTimer.expiresAt, longTimer.sentAt.addSecs(3600));

  ASSERT_TRUE(d.askDone([&](auto done) { d.repo->setChatTimer(kPeer, 5, done); }));
  const ChatMessage in = d.repo->receive(kPeer, "c");
  EXPECT_FALSE(in.expiresAt);
  d.askDone([&](auto done) { d.repo->markRead(kPeer, done); });
  EXPECT_EQ(*d.message(kPeer, in.id)->expiresAt, d.clock->now().addSecs(5));
  ASSERT_TRUE(d.askDone([&](auto done) { d.repo->setChatTimer(kPeer, 0, done); }));
}

TEST(FakeRepository, PagesAreNewestFirstAndStopAtTheCursor) {
  DemoRepo d;
  d.fill(kPeer, 120);
  auto page = [&](std::optional<QString> before) {
    return *d.ask<std::vector<ChatMessage>>(
        [&](auto done) { d.repo->listMessages(kPeer, 50, before, done); });
  };
  const auto first = page(std::nullopt);
  ASSERT_EQ(first.size(), 50u);
  EXPECT_EQ(first.front().text, "n 120");
  EXPECT_EQ(first.back().text, "n 71");
  const auto second = page(first.back().id);
  EXPECT_EQ(second.front().text, "n 70");
  const auto third = page(page(second.back().id).back().id);
  EXPECT_TRUE(third.empty());
  // An unknown cursor reads from the newest end.
  EXPECT_EQ(page(QString("nope")).front().text, "n 120");
}

TEST(FakeRepository, SearchIsTrimmedCaseBlindAndCapped) {
  DemoRepo d;
  d.fill(kPeer, 60);
  auto search = [&](const QString& q) {
    return *d.ask<std::vector<ChatMessage>>(
        [&](auto done) { d.repo->searchMessages(q, std::nullopt, done); });
  };
  EXPECT_TRUE(search("   ").empty());
  const auto hits = search("  N ");
  ASSERT_EQ(hits.size(), 50u);
  EXPECT_EQ(hits.front().text, "n 60");
}

TEST(FakeRepository, ReceiveCountsUnreadAndEndsTyping) {
  DemoRepo d;
  d.repo->peerTyping(kPeer);
  testing::drain();
  d.repo->receive(kPeer, "hi");
  d.repo->receive(kPeer, "again");
  testing::drain();
  std::vector<bool> typing;
  for (const auto& e : d.events) {
    if (e.kind == MessagingEvent::Kind::TypingChanged) typing.push_back(e.typing);
  }
  EXPECT_EQ(typing, (std::vector<bool>{true, false}));
  auto chats = *d.ask<std::vector<ChatSummary>>([&](auto done) { d.repo->listChats(done); });
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].unread, 2);
  EXPECT_EQ(*chats[0].lastText, "again");
  EXPECT_FALSE(chats[0].lastStatus);
  EXPECT_FALSE(chats[0].typing);

  // Typing clears itself after 6 s, once.
  d.events.clear();
  d.repo->peerTyping(kPeer);
  d.step(5999);
  d.repo->peerTyping(kPeer);  // starts the 6 s again
  d.step(5999);
  d.step(1);
  int offs = 0;
  for (const auto& e : d.events) offs += e.kind == MessagingEvent::Kind::TypingChanged && !e.typing;
  EXPECT_EQ(offs, 1);
}

TEST(FakeRepository, EditDeleteAndReactRules) {
  DemoRepo d;
  const ChatMessage mine = d.send(kPeer, "mine");
  const ChatMessage theirs = d.repo->receive(kPeer, "theirs");
  EXPECT_EQ(d.askDone([&](auto done) { d.repo->editMessage("m999", "x", done); }).error().message,
            "no message m999");
  EXPECT_EQ(d.askDone([&](auto done) { d.repo->editMessage(theirs.id, "x", done); }).error().message,
            "only own messages can be edited");
  EXPECT_EQ(d.askDone([&](auto done) { d.repo->deleteMessage(theirs.id, true, done); }).error().message,
            "only own messages can be deleted for everyone");
  ASSERT_TRUE(d.askDone([&](auto done) { d.repo->editMessage(mine.id, "edited", done); }));
  EXPECT_EQ(d.message(kPeer, mine.id)->text, "edited");
  EXPECT_TRUE(d.message(kPeer, mine.id)->editedAt);

  d.askDone([&](auto done) { d.repo->react(theirs.id, QString("👍"), done); });
  d.askDone([&](auto done) { d.repo->react(theirs.id, QString("❤️"), done); });
  auto reactions = d.message(kPeer, theirs.id)->reactions;
  ASSERT_EQ(reactions.size(), 1u);  // one reaction per person
  EXPECT_EQ(reactions[0], (Reaction{"❤️", 1, true}));

  d.askDone([&](auto done) { d.repo->deleteMessage(mine.id, true, done); });
  EXPECT_TRUE(d.message(kPeer, mine.id)->deleted);
  EXPECT_TRUE(d.message(kPeer, mine.id)->text.isEmpty());
  d.askDone([&](auto done) { d.repo->deleteMessage(theirs.id, false, done); });
  EXPECT_FALSE(d.message(kPeer, theirs.id));
}

TEST(FakeRepository, HandlesFollowTheServiceRules) {
  DemoRepo d;
  struct Case {
    QString input, handle, reason;
  };
  const std::vector<Case> cases{
      {"@News_Desk", "news_desk", ""},      {"abc", "abc", "company_only"},
      {"abcd", "abcd", "reward_only"},      {"news_bot", "news_bot", "bot_only"},
      {"a__b_c", "a__b_c", "invalid"},      {"1abc", "1abc", "invalid"},
      {"ends_", "ends_", "invalid"},        {"support", "support", "reserved_role"},
      {QString(33, 'a'), QString(33, 'a'), "too_long"},
      {FakeMessagingRepository::kDemoHandle, FakeMessagingRepository::kDemoHandle, "taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    auto r = d.ask<HandleResult>([&](auto done) { d.repo->checkHandle(c.input, done); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->handle, c.handle);
    EXPECT_EQ(r->reason, c.reason);
    EXPECT_EQ(r->ok, c.reason.isEmpty());
  }
  auto demo = d.ask<std::optional<HandleMatch>>(
      [&](auto done) { d.repo->lookupHandle(" @Demo_Friend ", done); });
  ASSERT_TRUE(demo && *demo);
  EXPECT_EQ((*demo)->userId, kPeer);

  ASSERT_TRUE(d.ask<HandleResult>([&](auto done) { d.repo->setHandle("my_name", done); })->ok);
  EXPECT_FALSE(*d.ask<std::optional<HandleMatch>>([&](auto done) { d.repo->lookupHandle("my_name", done); }));
  auto cleared = d.ask<HandleResult>([&](auto done) { d.repo->setHandle("", done); });
  EXPECT_TRUE(cleared->ok);
  EXPECT_TRUE(cleared->handle.isEmpty());
}

TEST(FakeRepository, ContactLookupAndListing) {
  DemoRepo d;
  auto matches = d.ask<std::vector<ContactMatch>>(
      [&](auto done) { d.repo->lookupContacts({"+49 151 2345", "+1 555 0100"}, done); });
  ASSERT_EQ(matches->size(), 1u);
  EXPECT_EQ((*matches)[0].userId, "u491512345");
  auto contacts = d.ask<std::vector<Contact>>([&](auto done) { d.repo->listContacts(done); });
  ASSERT_EQ(contacts->size(), 1u);
  EXPECT_EQ((*contacts)[0].phone, "+49 151 2345");
}

TEST(FakeRepository, BrokenTrustHoldsSendsUntilAccepted) {
  DemoRepo d;
  const ChatMessage first = d.send(kPeer, "first");
  d.step(kStep * 2);
  auto number = d.ask<SafetyNumber>([&](auto done) { d.repo->safetyNumber(kPeer, false, done); });
  ASSERT_EQ(number->groups.size(), 12);
  EXPECT_FALSE(*d.ask<bool>([&](auto done) { d.repo->markVerified(kPeer, "wrong", done); }));
  ASSERT_TRUE(*d.ask<bool>([&](auto done) { d.repo->markVerified(kPeer, number->fingerprint, done); }));

  EXPECT_EQ(d.repo->addPeerDevice(kPeer), 2);
  testing::drain();
  EXPECT_EQ(*d.ask<VerifiedState>([&](auto done) { d.repo->peerTrust(kPeer, done); }),
            VerifiedState::Broken);
  auto page = *d.ask<std::vector<ChatMessage>>(
      [&](auto done) { d.repo->listMessages(kPeer, 10, std::nullopt, done); });
  // The device line, then the broken line, newest first.
  ASSERT_GE(page.size(), 3u);
  EXPECT_EQ(page[0].notice->kind, ChatNoticeKind::VerificationBroken);
  EXPECT_EQ(page[1].notice->kind, ChatNoticeKind::DeviceAdded);

  auto refused = d.ask<ChatMessage>([&](auto done) { d.repo->sendText(kPeer, "x", std::nullopt, done); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, MessagingError::Kind::VerificationBroken);
  EXPECT_EQ(refused.error().message, "VerificationBrokenException(" + kPeer + ")");

  d.askDone([&](auto done) { d.repo->acceptBroken(kPeer, true, done); });
  const ChatMessage after = d.send(kPeer, "after");
  d.step(kStep * 2);
  EXPECT_EQ(d.status(kPeer, after.id), S::Delivered);
  EXPECT_EQ(d.status(kPeer, first.id), S::Delivered);
}

TEST(FakeRepository, MessageQueuedWhileBrokenIsDeliveredAfterAcceptance) {
  DemoRepo d;
  d.send(kPeer, "hello");
  d.step(kStep * 2);
  auto number = d.ask<SafetyNumber>([&](auto done) { d.repo->safetyNumber(kPeer, false, done); });
  d.ask<bool>([&](auto done) { d.repo->markVerified(kPeer, number->fingerprint, done); });
  // Sent before the break, delivered after it: held back.
  const ChatMessage queued = d.send(kPeer, "queued");
  d.repo->addPeerDevice(kPeer);
  d.step(kStep * 3);
  EXPECT_EQ(d.status(kPeer, queued.id), S::Sending);
  d.askDone([&](auto done) { d.repo->acceptBroken(kPeer, true, done); });
  d.step(kStep * 2);
  EXPECT_EQ(d.status(kPeer, queued.id), S::Delivered);
}

TEST(FakeRepository, GroupChatsAreRefusedAndDisposeStopsEverything) {
  DemoRepo d;
  auto r = d.ask<ChatMessage>([&](auto done) { d.repo->sendText("g:0011", "x", std::nullopt, done); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "not a member of g:0011");

  const ChatMessage m = d.send(kPeer, "bye");
  d.events.clear();
  d.repo->dispose();
  d.step(kStep * 4);
  EXPECT_TRUE(d.events.empty());
  EXPECT_EQ(d.clock->pending(), 0u);
  (void)m;
}

TEST(MessageModels, ChatIdsAndTimerSteps) {
  EXPECT_TRUE(isGroupChatId("g:"));
  EXPECT_FALSE(isGroupChatId("G:abc"));
  EXPECT_FALSE(isSavedChatId("", QString()));
  EXPECT_FALSE(isSavedChatId("u1", std::nullopt));
  EXPECT_TRUE(isSavedChatId("u1", QString("u1")));
  EXPECT_EQ(nearestTimerStep(timerStepsAfterSending(), 0), 0);
  EXPECT_EQ(timerStepsAfterSending()[nearestTimerStep(timerStepsAfterSending(), 90)], 120);
  EXPECT_EQ(nearestTimerStep({}, 90), 0);
  ChatMessage m;
  m.id = "m1";
  m.text = QString(150, 'x');
  m.attachment = Attachment{};
  EXPECT_EQ(replyPreviewOf(m).text.size(), 100);
  m.deleted = true;
  EXPECT_TRUE(replyPreviewOf(m).text.isEmpty());
  EXPECT_FALSE(replyPreviewOf(m).kind);
}

}  // namespace
}  // namespace orlind::app
