/*
 * Runs the actions a user takes on a notification (reply, mark read, an unknown kind) against a
 * fake repository and checks how each ends. Every action reports once through a callback into its
 * own shared result, since it may finish after the call that started it has returned. The test
 * moves a simulated clock, which decides whether a reply is delivered or runs out of time. While
 * an action runs it is counted, and that count alone is enough to hold the background link.
 */
#include <gtest/gtest.h>

#include "shell/message_notifier.h"
#include "shell/simulation_clock.h"
#include "data/account/no_message_notifier.h"
#include "demo/fake_messaging_repository.h"
#include "data/notifications/notification_actions.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// Keeps the chats whose notifications were cancelled and ignores the rest. Its cancel does not
// call the completion callback, so these tests also show that an action's result does not wait for
// it.
class CancelRecorder final : public MessageNotifier {
 public:
  void show(const LocalNotification&, std::function<void()>) override {}
  void remove(const LocalNotification&, std::function<void()>) override {}
  void forgetChat(const QString&, std::function<void()>) override {}
  void update(const QString&, const QString&, const QString&, std::function<void()>) override {}
  void cancel(const QString& chat, std::function<void()>) override { cancelled << chat; }
  void clearAll(std::function<void()>) override {}
  void requestPermission(std::function<void(bool)> done) override { done(false); }
  std::optional<QString> launchPeer() const override { return std::nullopt; }
  QStringList cancelled;
};

// Empty means "not reported yet", which has to stay distinct from a reported false.
struct Outcome {
  std::optional<bool> result;
};

TEST(NotificationActions, ReplyReadAndTheirEnds) {
  auto clock = std::make_shared<ManualSimulationClock>();
  FakeMessagingRepository repo(clock);
  CancelRecorder notifier;
  QStringList log;
  auto run = [&](NotificationAction a) {
    auto out = std::make_shared<Outcome>();
    runNotificationAction(repo, repo, repo, notifier, clock, std::move(a), [out](bool ok) { out->result = ok; },
                          [&](const QString& l) { log << l; });
    return out;
  };
  // Moves the clock just until the result is there, so that simulated time does not run on into
  // the following steps.
  auto settle = [&](const std::shared_ptr<Outcome>& out, int stepMs) {
    return QmlHarness::waitFor([&] {
      if (!out->result) clock->advance(stepMs);
      return out->result.has_value();
    });
  };

  // A reply delivered within the wait: true, and the action held the link meanwhile.
  auto delivered = run({"reply", "u1", "  on my way "});
  EXPECT_EQ(notificationActionsRunning(), 1);
  EXPECT_TRUE(backgroundLinkHeld(std::nullopt, false, false));
  ASSERT_TRUE(settle(delivered, FakeMessagingRepository::kStepMs));
  EXPECT_EQ(delivered->result, true);
  EXPECT_EQ(notificationActionsRunning(), 0);
  EXPECT_FALSE(backgroundLinkHeld(std::nullopt, false, false));
  // No answer and a plain false both leave the link free; each of the three conditions is enough
  // by itself to hold it.
  EXPECT_FALSE(backgroundLinkHeld(false, false, false));
  EXPECT_TRUE(backgroundLinkHeld(true, false, false));
  EXPECT_TRUE(backgroundLinkHeld(std::nullopt, true, false));
  EXPECT_TRUE(backgroundLinkHeld(std::nullopt, false, true));

  // Offline: the reply is not confirmed within 45 s; the chat's notifications go anyway.
  repo.setConnected(false);
  auto late = run({"reply", "u2", "later"});
  // Stops one millisecond short of the limit; the single millisecond added next is what ends the
  // wait.
  clock->advance(kReplyDeliveryWaitMs - 1);
  EXPECT_FALSE(late->result.has_value());
  clock->advance(1);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return late->result.has_value(); }));
  EXPECT_EQ(late->result, false);
  repo.setConnected(true);

  // A refused send is logged and reported as not done.
  auto refused = run({"reply", "g:team", "hi"});
  ASSERT_TRUE(QmlHarness::waitFor([&] { return refused->result.has_value(); }));
  EXPECT_EQ(refused->result, false);
  // One entry in the whole log so far: the reply that ran out of time above reported false but
  // wrote nothing.
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].startsWith("notifications: reply failed ("));

  // Marking read, an empty reply and an unknown kind are done at once.
  for (const NotificationAction& a : {NotificationAction{"read", "u3", ""}, NotificationAction{"reply", "u4", "   "},
                                      NotificationAction{"snooze", "u5", ""}}) {
    auto out = run(a);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return out->result.has_value(); })) << a.kind.toStdString();
    EXPECT_EQ(out->result, true) << a.kind.toStdString();
  }
  // Each of the six actions cancelled its own chat exactly once and in order, including the late
  // reply, the refused one and the unknown kind.
  EXPECT_EQ(notifier.cancelled, (QStringList{"u1", "u2", "g:team", "u3", "u4", "u5"}));
  EXPECT_EQ(notificationActionsRunning(), 0);
}

}  // namespace
}  // namespace orlind::app
