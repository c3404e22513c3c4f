/*
 * Checks how the saved-messages row is worded and how messages are copied into the user's own
 * chat, without opening a window. The row comes straight from a summary, a time and a locale.
 * Copying runs on the demo repository and its clock: each run starts a copy, steps time on, and
 * adds what the callback reports to one shared list, so the expected counts build up from run to
 * run.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "chat_test_support.h"
#include "features/chats/forwarding.h"
#include "features/chats/saved_messages.h"

namespace orlind::app {
namespace {

TEST(SavedMessages, RowSubtitleFollowsTheLastMessage) {
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale("en_US");
  EXPECT_EQ(savedRow(std::nullopt, now, locale).subtitleKind, "hint");

  // A summary with only an id has no last message, so it gets the same hint as no summary at all,
  // and no time.
  ChatSummary empty;
  empty.id = "u1";
  const SavedRowView none = savedRow(empty, now, locale);
  EXPECT_EQ(none.subtitleKind, "hint");
  EXPECT_EQ(none.timeText, "");

  // A photo with a caption counts as text, and its line break becomes a space so that the body
  // fits one line.
  ChatSummary photo = empty;
  photo.lastText = "two\nlines";
  photo.lastKind = AttachmentKind::Image;
  photo.lastAt = now;
  const SavedRowView caption = savedRow(photo, now, locale);
  EXPECT_EQ(caption.subtitleKind, "text");
  EXPECT_EQ(caption.subtitleBody, "two lines");
  EXPECT_FALSE(caption.kindKey.isEmpty());
  EXPECT_FALSE(caption.timeText.isEmpty());
}

TEST(SavedMessages, CopiesGoToTheOwnChatAndTheSnackSaysWhetherAllArrived) {
  testing::DemoRepo demo;
  const ChatMessage a = demo.send("p1", "first");
  const ChatMessage b = demo.send("p1", "second");
  QObject context;
  std::vector<SavedResult> results;
  const auto run = [&](std::vector<ChatMessage> messages, const QString& own) {
    ForwardEnv env;
    env.messages = demo.repo.get();
    env.media = demo.repo.get();
    env.events = demo.repo.get();
    env.context = &context;
    env.clock = demo.clock;
    saveToSaved(env, std::move(messages), own,
                [&](SavedResult r, const ForwardResult&) { results.push_back(r); });
    // The result arrives through a callback, so the copies must finish within these steps, before
    // the caller counts results.
    for (int i = 0; i < 20; ++i) demo.step(FakeMessagingRepository::kStepMs);
  };
  run({a, b}, "me");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results.back(), (SavedResult{"savedToSaved", "me"}));
  const auto saved = demo.ask<std::vector<ChatMessage>>(
      [&](auto done) { demo.repo->listMessages("me", 10, std::nullopt, done); });
  ASSERT_TRUE(saved && saved->size() == 2u);
  EXPECT_EQ((*saved)[0].text, "second");  // newest first
  EXPECT_EQ((*saved)[1].text, "first");

  // A copy that cannot be made (an attachment the service no longer holds) is told apart.
  ChatMessage gone = a;
  gone.id = "no-such-message";
  gone.attachment = Attachment{};
  run({a, gone}, "me");
  ASSERT_EQ(results.size(), 2u);
  // The copy of the first message did arrive, so the result still names the chat to open although
  // it reports a failure.
  EXPECT_EQ(results.back(), (SavedResult{"forwardFailed", "me"}));
  run({gone}, "me");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results.back(), (SavedResult{"forwardFailed", ""}));  // nothing arrived: no way to open it

  // Signed out, or nothing chosen: nothing is sent and nothing is said.
  run({a}, "");
  run({}, "me");
  EXPECT_EQ(results.size(), 3u);
}

}  // namespace
}  // namespace orlind::app
