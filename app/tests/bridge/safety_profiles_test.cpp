// The core-backed safety and profile repositories on the real core and the
// test service: blocking and unblocking a peer (list, flag, change notices,
// the service's list), the core's refusals as the screens' error kinds, a
// report's preview and sending, and the own profile's about text.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "bridge/core_loader.h"
#include "data/profiles/profile_repository.h"
#include "data/safety/safety_repository.h"
#include "profiles_safety/reply_wait.h"
#include "bridge_service.h"

namespace orlind::app {
namespace {

using bridge::testing::waitFor;
using testing::answerOf;
using namespace std::chrono_literals;

// Gives each test its own service process, data folder and messenger, opened for the first of two
// registered devices. Both repositories sit on that one messenger, so a block made through the
// safety repository also reaches the profile repository as a change notice. The second device is
// only an address to block, write to and report: no messenger is opened for it.
class CoreRepositories : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before ensureCore, because the loader takes the library's folder from this variable.
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    auto loaded = bridge::ensureCore();
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(loaded.result()->has_value());
    ASSERT_TRUE(service.ready());
    // Checked before indexing: the list holds only the devices read from the service's start
    // lines.
    ASSERT_EQ(service.devices.size(), 2);
    me = service.devices[0];
    peer = service.devices[1];
    QString failure;
    messenger = bridge::testing::openMessenger(service, me, dir.path(), &failure);
    ASSERT_TRUE(messenger) << failure.toStdString();
    safety = std::make_unique<CoreSafetyRepository>(MessengerOpening::ready(messenger));
    profiles = std::make_unique<CoreProfileRepository>(MessengerOpening::ready(messenger));
  }
  // The repositories were built over the messenger, so they go before the fixture's own reference
  // to it. The service and the data folder are members and outlive all three.
  void TearDown() override {
    safety.reset();
    profiles.reset();
    messenger.reset();
  }

  SafetyResult<QList<BlockedContact>> setBlocked(const QString& id, bool on) {
    return answerOf<SafetyResult<QList<BlockedContact>>>(
        [&](auto done) { safety->setBlocked(id, on, done); });
  }
  // Asks for the list without changing it, so a test can check that setBlocked altered more than
  // its own answer.
  SafetyResult<QList<BlockedContact>> stored() {
    return answerOf<SafetyResult<QList<BlockedContact>>>([&](auto done) { safety->blocked(done); });
  }

  bridge::testing::BridgeService service{
      {QStringLiteral("+15550007501"), QStringLiteral("+15550007502")}};
  bridge::testing::ServiceDevice me, peer;
  QTemporaryDir dir;
  std::shared_ptr<bridge::Messenger> messenger;
  std::unique_ptr<CoreSafetyRepository> safety;
  std::unique_ptr<CoreProfileRepository> profiles;
};

TEST_F(CoreRepositories, BlockingAPeerListsFlagsAndAnnouncesItUntilUnblocked) {
  // Both spies are attached before the block. A notice that arrives while setBlocked is still
  // being answered is therefore recorded, and the later waits find it.
  QSignalSpy changes(safety.get(), &SafetyRepository::changes);
  QSignalSpy profileChanges(profiles.get(), &ProfileRepository::changes);
  const auto empty = stored();
  // The text after << is evaluated only when the assertion fails, so error() is never read from a
  // result that holds a value.
  ASSERT_TRUE(empty.has_value()) << empty.error().toString().toStdString();
  EXPECT_TRUE(empty->isEmpty());
  EXPECT_FALSE(safety->isBlocked(peer.userId));

  const auto blocked = setBlocked(peer.userId, true);
  ASSERT_TRUE(blocked.has_value()) << blocked.error().toString().toStdString();
  ASSERT_EQ(blocked->size(), 1);
  EXPECT_EQ(blocked->front().userId, peer.userId);
  EXPECT_TRUE(blocked->front().blockedAt.isValid());
  EXPECT_TRUE(safety->isBlocked(peer.userId));
  // The flag must belong to one account: a check for a non-empty list would pass the line above
  // and fail here.
  EXPECT_FALSE(safety->isBlocked(me.userId));
  // The core announces the peer's chat; both repositories pass it on.
  EXPECT_TRUE(waitFor([&] { return changes.contains(QVariantList{peer.userId}); }, 60s));
  EXPECT_TRUE(waitFor([&] { return profileChanges.contains(QVariantList{peer.userId}); }, 60s));

  const auto fromService = answerOf<SafetyResult<QList<BlockedContact>>>(
      [&](auto done) { safety->refreshBlocked(done); });
  ASSERT_TRUE(fromService.has_value()) << fromService.error().toString().toStdString();
  ASSERT_EQ(fromService->size(), 1);
  EXPECT_EQ(fromService->front().userId, peer.userId);

  const auto unblocked = setBlocked(peer.userId, false);
  ASSERT_TRUE(unblocked.has_value());
  EXPECT_TRUE(unblocked->isEmpty());
  EXPECT_FALSE(safety->isBlocked(peer.userId));
  // A fresh read, so the removal must hold beyond the list that setBlocked returned.
  EXPECT_TRUE(stored()->isEmpty());
}

TEST_F(CoreRepositories, TheCoresRefusalsReachCallersAsRefused) {
  // The own account, an empty id and a "g:" id of 34 characters must all fail alike. The
  // comparison covers the message as well as the kind, so rewording it in the core breaks this
  // test.
  for (const QString& id : {me.userId, QString(), QStringLiteral("g:") + QString(32, 'a')}) {
    const auto r = setBlocked(id, true);
    ASSERT_FALSE(r.has_value()) << id.toStdString();
    EXPECT_EQ(r.error(), (SafetyError{SafetyErrorKind::refused,
                                      "invalid argument: not an account that can be blocked"}));
  }
  ReportRequest tooMany{.chatId = peer.userId, .kind = ReportKind::message};
  // Ids "0" to "50" make 51. No message was sent under them, yet the expected error is about their
  // number.
  for (int i = 0; i < 51; ++i) tooMany.messageIds << QString::number(i);
  const auto preview = answerOf<SafetyResult<QList<ReportPreviewItem>>>(
      [&](auto done) { safety->reportPreview(tooMany, done); });
  ASSERT_FALSE(preview.has_value());
  EXPECT_EQ(preview.error(), (SafetyError{SafetyErrorKind::refused,
                                          "invalid argument: too many messages for one report"}));
}

TEST_F(CoreRepositories, AReportPreviewsTheChatAndIsSentWithItsBlock) {
  // The data folder is new, so without this message the chat would have nothing to preview.
  auto sent = messenger->sendText(peer.userId, QStringLiteral("a message to report"), std::nullopt);
  ASSERT_TRUE(sent.wait(30000));
  ASSERT_TRUE(sent.result()->has_value());
  const QString id = (**sent.result()).id;

  // The same request is previewed and then sent. Its block flag accounts for the final isBlocked
  // check, as this test never calls setBlocked.
  const ReportRequest chat{.chatId = peer.userId,
                           .kind = ReportKind::chat,
                           .reason = ReportReason::scam,
                           .comment = QStringLiteral("not nice"),
                           .block = true};
  const auto items = answerOf<SafetyResult<QList<ReportPreviewItem>>>(
      [&](auto done) { safety->reportPreview(chat, done); });
  ASSERT_TRUE(items.has_value()) << items.error().toString().toStdString();
  ASSERT_EQ(items->size(), 1);
  EXPECT_EQ(items->front().messageId, id);
  EXPECT_TRUE(items->front().outgoing);
  // The reporter's own message is marked as outgoing and carries no sender name.
  EXPECT_EQ(items->front().senderName, std::nullopt);
  EXPECT_EQ(items->front().text, QStringLiteral("a message to report"));
  // A report on the contact previews no messages, even though the chat now holds one.
  const auto contact = answerOf<SafetyResult<QList<ReportPreviewItem>>>([&](auto done) {
    safety->reportPreview(ReportRequest{.chatId = peer.userId, .kind = ReportKind::contact}, done);
  });
  ASSERT_TRUE(contact.has_value());
  EXPECT_TRUE(contact->isEmpty());

  const auto reportId =
      answerOf<SafetyResult<QString>>([&](auto done) { safety->sendReport(chat, done); });
  ASSERT_TRUE(reportId.has_value()) << reportId.error().toString().toStdString();
  EXPECT_FALSE(reportId->isEmpty());
  EXPECT_TRUE(safety->isBlocked(peer.userId));
}

TEST_F(CoreRepositories, TheOwnProfileCarriesTheAboutTextSet) {
  // The about text goes with a named profile.
  auto named = messenger->setMyProfile(bridge::Profile{QStringLiteral("Ann"), std::nullopt});
  // The name must be stored before setAbout runs, so the test waits for this answer first.
  ASSERT_TRUE(named.wait(30000));
  ASSERT_TRUE(named.result()->has_value());
  const auto set = answerOf<ProfileResult<ProfileDone>>(
      [&](auto done) { profiles->setAbout(QStringLiteral("on the test service"), done); });
  ASSERT_TRUE(set.has_value()) << set.error().message.toStdString();
  // No id means the own profile, which the userId check below confirms.
  const auto mine = answerOf<ProfileResult<UserProfile>>(
      [&](auto done) { profiles->profile(std::nullopt, done); });
  ASSERT_TRUE(mine.has_value()) << mine.error().message.toStdString();
  EXPECT_EQ(mine->userId, me.userId);
  EXPECT_EQ(mine->about, QStringLiteral("on the test service"));
  // Setting the about text must leave the name given earlier in place.
  EXPECT_EQ(mine->displayName, QStringLiteral("Ann"));
  EXPECT_FALSE(mine->bot);
  // Only an answer without an error is expected here; what the refresh brings for the peer is not
  // checked.
  const auto queued = answerOf<ProfileResult<ProfileDone>>(
      [&](auto done) { profiles->refresh(peer.userId, done); });
  EXPECT_TRUE(queued.has_value()) << queued.error().message.toStdString();
}

}  // namespace
}  // namespace orlind::app
