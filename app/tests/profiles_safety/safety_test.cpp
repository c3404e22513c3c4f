// The safety repository's demo form, its error and record conversions, the
// state that sits on it (one user's flag, the blocked list) and the account's
// deletion sequence.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "shell/platform/keychain.h"
#include "harness/demo_scope.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/signed_out_notice.h"
#include "data/messaging/core_messaging_repository.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "data/safety/safety_providers.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "profiles_safety/reply_wait.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::answerOf;
using Blocked = SafetyResult<QList<BlockedContact>>;
using Preview = SafetyResult<QList<ReportPreviewItem>>;

// Counts seconds from a fixed instant, so expected times are exact: at(1) is 1'800'000'001'000 ms,
// the same number the conversion test below feeds in as the core's raw time.
QDateTime at(qint64 s) {
  return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + s * 1000);
}

// ---- conversions --------------------------------------------------------------

TEST(SafetyErrors, MessengerKindsMapToTheScreensKinds) {
  using M = bridge::MessengerErrorKind;
  using S = SafetyErrorKind;
  // Nine messenger kinds fold into three. A closed messenger counts as a network error, while
  // storage and unauthorized land in the general failure along with the server's own.
  const std::pair<M, S> table[] = {
      {M::network, S::network},        {M::closed, S::network},      {M::rateLimited, S::refused},
      {M::tooManyDevices, S::refused}, {M::invalid, S::refused},     {M::server, S::failed},
      {M::notFound, S::failed},        {M::unauthorized, S::failed}, {M::storage, S::failed},
  };
  for (auto [m, s] : table) {
    // The text has to survive the conversion along with the kind, so the whole error is compared.
    // The streamed number tells which row failed.
    const auto e = safetyErrorFrom(bridge::MessengerError{m, 0, "why"});
    EXPECT_EQ(e, (SafetyError{s, "why"})) << int(m);
  }
  // A failure of the bridge itself, or of the messenger's opening, is a network error.
  EXPECT_EQ(safetyErrorFrom(bridge::CorePanic{"boom"}).kind, S::network);
  // The opening's kind is Failed, yet the result is network and not failed: the kind is not
  // carried over by name here, only the message is.
  EXPECT_EQ(
      safetyErrorFromOpening(MessagingError{MessagingError::Kind::Failed, "no store key", {}}),
      (SafetyError{S::network, "no store key"}));
  EXPECT_EQ((SafetyError{S::refused, "no"}).toString(), "SafetyError(SafetyErrorKind.refused, no)");
}

TEST(SafetyRecords, RequestTargetsAndTheCoresForms) {
  // A group's id in these tests is "g:" and 32 more characters. A direct chat's id is the other
  // user's, so target() can fall back to it. For a group it has nobody to return until targetUser
  // names one.
  const QString group = "g:" + QString(32, 'a');
  EXPECT_EQ((ReportRequest{.chatId = "u1"}).target(), "u1");
  EXPECT_EQ((ReportRequest{.chatId = group}).target(), std::nullopt);
  EXPECT_EQ((ReportRequest{.chatId = group, .targetUser = "u2"}).target(), "u2");

  // Every kind and reason reaches the core as the member of the same name.
  for (int k = 0; k < 4; ++k) {
    // The cast ties the test to the declared order: ReportKind(2) has to be contact, and the
    // core's value has to index the name "contact". Reordering either enum alone fails here.
    const auto core = reportRequestToCore({.chatId = "c", .kind = ReportKind(k)});
    const char* kinds[] = {"message", "chat", "contact", "group"};
    EXPECT_STREQ(bridge::WireEnum<bridge::ReportKind>::members[size_t(core.kind)], kinds[k]);
  }
  const char* reasons[] = {"spam",        "harassment", "hate",          "violence", "sexual",
                           "childSafety", "scam",       "impersonation", "illegal",  "other"};
  for (int r = 0; r < 10; ++r) {
    const auto core = reportRequestToCore({.chatId = "c", .reason = ReportReason(r)});
    EXPECT_STREQ(bridge::WireEnum<bridge::ReportReason>::members[size_t(core.reason)], reasons[r]);
  }
  // Sets every field the two forms share to a recognisable value, so a field dropped or swapped in
  // the conversion shows up in the comparison.
  const auto full = reportRequestToCore({.chatId = group,
                                         .targetUser = "u2",
                                         .kind = ReportKind::group,
                                         .reason = ReportReason::other,
                                         .comment = "c",
                                         .messageIds = {"m1"},
                                         .block = true});
  EXPECT_EQ(
      full,
      (bridge::ReportRequest{
          group, "u2", bridge::ReportKind::group, bridge::ReportReason::other, "c", {"m1"}, true}));

  // The core's time is a count of milliseconds and becomes a QDateTime; a missing name stays
  // missing instead of turning into a text.
  EXPECT_EQ(blockedContactFromCore({"u1", 1'800'000'000'000, "Ann", std::nullopt}),
            (BlockedContact{"u1", at(0), "Ann", std::nullopt}));
  // The core's item has one field more than the app's: the second, "u1", is left out of the
  // result.
  EXPECT_EQ(reportPreviewItemFromCore(
                {"m1", "u1", "Ann", false, 1'800'000'001'000, "hi", bridge::AttachmentKind::voice}),
            (ReportPreviewItem{"m1", "Ann", false, at(1), "hi", AttachmentKind::Voice}));
}

// ---- the demo ------------------------------------------------------------------

struct Demo {
  // The repository reads this through its clock callback at the moment it needs the time, so a
  // test moves time by assigning here between calls. The callback holds this object's address, so
  // a Demo must stay where it was built.
  QDateTime now = at(0);
  FakeSafetyRepository repo{nullptr, [this] { return now; }};
  // Hands back the repository's own answer, which after a change is the whole blocked list and not
  // just the entry that changed.
  Blocked set(const QString& id, bool on) {
    return answerOf<Blocked>([&](auto done) { repo.setBlocked(id, on, done); });
  }
  Preview preview(const ReportRequest& r) {
    return answerOf<Preview>([&](auto done) { repo.reportPreview(r, done); });
  }
};

TEST(FakeSafety, BlockingKeepsTheFirstTimeListsNewestFirstAndAlwaysAnnounces) {
  Demo d;
  QSignalSpy changes(&d.repo, &SafetyRepository::changes);
  d.set("u1", true);
  d.now = at(10);
  d.set("u2", true);
  d.now = at(20);
  const auto again = d.set("u1", true);  // already blocked: the earlier time stays
  ASSERT_TRUE(again.has_value());
  // The order proves that the time was kept: had the third call stored at(20), u1 would come
  // before u2 at(10).
  EXPECT_EQ(*again, (QList<BlockedContact>{{"u2", at(10), {}, {}}, {"u1", at(0), {}, {}}}));
  EXPECT_TRUE(d.repo.isBlocked("u1"));
  EXPECT_EQ(*answerOf<Blocked>([&](auto done) { d.repo.refreshBlocked(done); }), *again);

  d.set("u1", false);
  d.set("u3", false);  // nothing to change, still announced
  EXPECT_FALSE(d.repo.isBlocked("u1"));
  // One signal for each of the five calls so far, carrying the id passed in. The repeated block of
  // u1 and the unblock of u3 count too, though neither altered the list.
  QStringList announced;
  for (const auto& c : changes) announced << c.at(0).toString();
  EXPECT_EQ(announced, (QStringList{"u1", "u2", "u1", "u1", "u3"}));

  // Only the signal stops. The call after this still has to answer, because set waits for the
  // reply and fails the test without one.
  d.repo.dispose();
  d.set("u4", true);
  EXPECT_EQ(changes.size(), 5);  // nothing after dispose
}

TEST(FakeSafety, ReportsAreNumberedAndBlockOnlyANamedOrDirectTarget) {
  Demo d;
  const QString group = "g:" + QString(32, 'b');
  // Answers with the report's number, which goes up by one for each report sent to this
  // repository, whether or not it blocks anyone.
  const auto send = [&](const ReportRequest& r) {
    return answerOf<SafetyResult<QString>>([&](auto done) { d.repo.sendReport(r, done); });
  };
  // The block flag is set, but a group without a named user has no target. The report is still
  // filed; neither the group's id nor anything else enters the blocked list.
  EXPECT_EQ(send({.chatId = group, .kind = ReportKind::group, .block = true}), "report-1");
  EXPECT_FALSE(d.repo.isBlocked(group));
  EXPECT_TRUE(answerOf<Blocked>([&](auto done) { d.repo.blocked(done); })->isEmpty());
  EXPECT_EQ(send({.chatId = "u1", .block = false}), "report-2");
  EXPECT_FALSE(d.repo.isBlocked("u1"));
  // The same kind of chat as the first report, now with a named user: the block falls on u2.
  EXPECT_EQ(send({.chatId = group, .targetUser = "u2", .block = true}), "report-3");
  EXPECT_TRUE(d.repo.isBlocked("u2"));
  EXPECT_EQ(d.repo.sentReports().size(), 3);

  EXPECT_TRUE(answerOf<SafetyResult<SafetyDone>>([&](auto done) {
                d.repo.deleteAccount(done);
              }).has_value());
  EXPECT_EQ(d.repo.deletions(), 1);
}

TEST(FakeSafety, APreviewCarriesTheLatestItemsThePickedOnesOrNothingForAContact) {
  Demo d;
  QList<ReportPreviewItem> items;
  // Thirty items, m0 at at(0) to m29 at at(29), oldest first, so an index into the list is also
  // the item's number and its second.
  for (int i = 0; i < 30; ++i)
    items.append({.messageId = "m" + QString::number(i), .sentAt = at(i)});
  d.repo.preparedPreviews["u1"] = items;

  const auto latest = d.preview({.chatId = "u1", .kind = ReportKind::chat});
  ASSERT_TRUE(latest.has_value());
  // Without picks a chat's preview holds at most twenty items: of thirty the first ten fall away,
  // leaving m10 to m29 in their old order.
  EXPECT_EQ(*latest, items.mid(10));
  EXPECT_TRUE(d.preview({.chatId = "u1", .kind = ReportKind::contact})->isEmpty());
  // Picked ones come in the chat's order, whatever the order of the picks; unknown ids are skipped.
  EXPECT_EQ(
      *d.preview({.chatId = "u1", .kind = ReportKind::contact, .messageIds = {"m5", "m2", "x"}}),
      (QList<ReportPreviewItem>{items[2], items[5]}));
  // Fewer items than the limit come back whole.
  d.repo.preparedPreviews["u2"] = items.mid(0, 3);
  EXPECT_EQ(*d.preview({.chatId = "u2", .kind = ReportKind::message}), items.mid(0, 3));
  // A chat with nothing prepared gives an empty preview, not an error.
  EXPECT_TRUE(d.preview({.chatId = "nobody"})->isEmpty());
}

TEST(FakeSafety, APreviewOfDemoMessagesLeavesDeletedOnesOutOldestFirst) {
  // Time moves only when the test advances it, one second after each message, so the messages'
  // sent times do not depend on how fast the test runs.
  auto clock = std::make_shared<ManualSimulationClock>();
  FakeMessagingRepository messages(clock);
  const QString chat = FakeMessagingRepository::kDemoUserId;
  QStringList ids;
  for (int i = 0; i < 25; ++i) {
    const auto m = answerOf<MessagingResult<ChatMessage>>([&](auto done) {
      messages.sendText(chat, "text " + QString::number(i), std::nullopt, done);
    });
    ASSERT_TRUE(m.has_value()) << m.error().message.toStdString();
    ids << m->id;
    clock->advance(1000);
  }
  answerOf<Done>([&](auto done) { messages.deleteMessage(ids.last(), true, done); });
  // The repository is given a pointer to the demo messages and takes its preview from them; Demo
  // passes null there and relies on preparedPreviews.
  FakeSafetyRepository repo(&messages);
  const auto items =
      answerOf<Preview>([&](auto done) { repo.reportPreview({.chatId = chat}, done); });
  ASSERT_TRUE(items.has_value());
  // Of 25 messages the last is deleted, which leaves 0 to 23; the newest twenty of those are 4 to
  // 23. Were the deleted one dropped only after the cut, 19 would remain.
  ASSERT_EQ(items->size(), 20);
  EXPECT_EQ(items->front().messageId, ids[4]);
  EXPECT_EQ(items->back().messageId, ids[23]);
  EXPECT_EQ(items->back().text, "text 23");
  EXPECT_TRUE(items->back().outgoing);
  for (qsizetype i = 1; i < items->size(); ++i)
    EXPECT_LE((*items)[i - 1].sentAt, (*items)[i].sentAt);
}

// ---- state on the repository ----------------------------------------------------

// A demo repository whose answers the test gives: the stored list and the
// service's list wait until answered; `isBlocked` counts its questions.
class ScriptedSafety : public FakeSafetyRepository {
 public:
  // Keeps the callback instead of answering. The index is the order of the calls, so a test can
  // answer a later request before an earlier one, or leave one open.
  void blocked(SafetyReply<QList<BlockedContact>> done) override { loads.push_back(done); }
  void refreshBlocked(SafetyReply<QList<BlockedContact>> done) override {
    refreshes.push_back(done);
  }
  // Counts and then gives the real answer, so a watch behaves as usual while the test sees how
  // often it asked. The method is const, hence the mutable counter.
  bool isBlocked(const QString& id) const override {
    ++questions;
    return FakeSafetyRepository::isBlocked(id);
  }
  // Sends the change signal alone, with no change to the blocked list behind it.
  void changed(const QString& id) { announce(id); }
  std::vector<SafetyReply<QList<BlockedContact>>> loads, refreshes;
  mutable int questions = 0;
};

// The factory points repo at each repository it builds, so after a rebuild h.repo is the new one
// and its counters and stored callbacks start empty. repo is declared before holder so that its
// null initialiser cannot run after the factory has set it.
struct Holder {
  ScriptedSafety* repo = nullptr;
  SafetyRepositoryHolder holder{[this] {
    auto r = std::make_unique<ScriptedSafety>();
    repo = r.get();
    return r;
  }};
};

TEST(IsBlockedWatch, RecomputesForItsOwnUserAndAfterARebuild) {
  Holder h;
  IsBlockedWatch watch(h.holder, "u1");
  QSignalSpy changed(&watch, &IsBlockedWatch::valueChanged);
  EXPECT_FALSE(watch.value());
  // Taken after the first value was read, so only questions caused by the later changes are
  // counted.
  const int asked = h.repo->questions;
  h.repo->FakeSafetyRepository::setBlocked("u2", true, [](auto) {});
  EXPECT_EQ(h.repo->questions, asked);  // another user's change is not ours
  h.repo->FakeSafetyRepository::setBlocked("u1", true, [](auto) {});
  EXPECT_EQ(h.repo->questions, asked + 1);
  EXPECT_TRUE(watch.value());
  EXPECT_EQ(changed.size(), 1);

  h.holder.rebuild();  // a new, empty repository
  EXPECT_FALSE(watch.value());
  EXPECT_EQ(changed.size(), 2);
  // h.repo is the rebuilt repository by now, so this passes only if the watch listens to the new
  // one's signals.
  h.repo->FakeSafetyRepository::setBlocked("u1", true, [](auto) {});
  EXPECT_TRUE(watch.value());
}

TEST(BlockedList, ShowsTheStoredListThenTheServicesAndReloadsOnChanges) {
  Holder h;
  BlockedListNotifier list(h.holder);
  const QList<BlockedContact> local{{"u1", at(0), {}, {}}};
  const QList<BlockedContact> service{{"u2", at(5), "Bo", {}}, {"u1", at(0), {}, {}}};
  // Both requests go out when the notifier is built; the refresh does not wait for the stored
  // list.
  ASSERT_EQ(h.repo->loads.size(), 1);
  ASSERT_EQ(h.repo->refreshes.size(), 1);
  EXPECT_TRUE(list.state().isLoading());
  h.repo->loads[0](local);
  EXPECT_EQ(list.state().value, local);
  h.repo->refreshes[0](service);
  EXPECT_EQ(list.state().value, service);

  // A change reloads the stored list; a failing reload keeps the value, and
  // an overtaken reload's late answer is dropped.
  h.repo->changed("u3");
  h.repo->changed("u3");
  // Guards the indexes below: loads[1] belongs to the first change and is overtaken, loads[2]
  // belongs to the second and is the one that counts.
  ASSERT_EQ(h.repo->loads.size(), 3);
  h.repo->loads[1](local);
  EXPECT_EQ(list.state().value, service);
  // This is the newest reload, so its failure is not dropped as late. The value and the Data state
  // stay because there is already a list to show.
  h.repo->loads[2](std::unexpected(SafetyError{SafetyErrorKind::network, "offline"}));
  EXPECT_EQ(list.state().value, service);
  EXPECT_EQ(list.state().state, AsyncValue<QList<BlockedContact>>::State::Data);
}

TEST(BlockedList, AFailingRefreshKeepsTheLocalListAFailingFirstLoadIsAnError) {
  Holder h;
  BlockedListNotifier list(h.holder);
  const QList<BlockedContact> local{{"u1", at(0), {}, {}}};
  h.repo->loads[0](local);
  h.repo->refreshes[0](std::unexpected(SafetyError{SafetyErrorKind::network, "offline"}));
  EXPECT_EQ(list.state().value, local);
  EXPECT_EQ(list.state().state, AsyncValue<QList<BlockedContact>>::State::Data);

  h.holder.rebuild();  // a new repository starts over; the old one's answers are dropped
  EXPECT_TRUE(list.state().isLoading());
  EXPECT_FALSE(list.state().hasValue());
  ASSERT_EQ(h.repo->loads.size(), 1);
  // After the rebuild there is no earlier value to fall back on, so here the same kind of failure
  // becomes the state's error, held as the text from toString.
  h.repo->loads[0](
      std::unexpected(SafetyError{SafetyErrorKind::refused, "bot accounts cannot do this"}));
  EXPECT_EQ(list.state().state, AsyncValue<QList<BlockedContact>>::State::Error);
  EXPECT_EQ(list.state().error,
            "SafetyError(SafetyErrorKind.refused, bot accounts cannot do this)");
}

// ---- the account's deletion -------------------------------------------------------

struct Deletion {
  // When set, the deletion answers with this error and the demo's own deletion is not run.
  std::optional<SafetyError> refuse;
  // Empty means that the step succeeds; a text is the step's failure message.
  std::optional<QString> signOutFails, forgetFails;
  QStringList steps;
  // Copied at the moment of the deletion, since the flag is down again by the time the test can
  // look.
  bool suppressedDuringDelete = false;
  std::unique_ptr<SignedOutNoticeNotifier> notice;
  std::optional<SafetyResult<SafetyDone>> result;

  // Stands in for the service's deletion. It writes to the enclosing Deletion by reference, so it
  // must not outlive it, and it reads notice, which run creates first.
  class Safety : public FakeSafetyRepository {
   public:
    explicit Safety(Deletion& d) : d(d) {}
    void deleteAccount(SafetyReply<SafetyDone> done) override {
      d.steps << "delete";
      d.suppressedDuringDelete = d.notice->suppressed;
      if (d.refuse) return done(std::unexpected(*d.refuse));
      FakeSafetyRepository::deleteAccount(done);
    }
    Deletion& d;
  };

  // Shows the notice beforehand, so that a hidden one afterwards means the sequence cleared it.
  // The repository is local to this call, so run waits for the result before it returns. Each step
  // records its name before it replies, which means a failing step is listed too.
  SafetyResult<SafetyDone> run(AccountNotifier& account) {
    notice = std::make_unique<SignedOutNoticeNotifier>(account);
    notice->show();
    Safety repo(*this);
    deleteAccountAndSignOut({.safety = &repo,
                             .notice = notice.get(),
                             .signOut =
                                 [this](auto reply) {
                                   steps << "signOut";
                                   reply(signOutFails);
                                 },
                             .secretaryOff =
                                 [this](auto next) {
                                   steps << "secretaryOff";
                                   next();
                                 },
                             .forgetBackup =
                                 [this](auto reply) {
                                   steps << "forget";
                                   reply(forgetFails);
                                 }},
                            [this](SafetyResult<SafetyDone> r) { result = r; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return result.has_value(); }));
    return result.value_or(std::unexpected(SafetyError{}));
  }
};

// The notice needs an account to watch; the sign-out itself is the fixture's step.
class DeletionTest : public ::testing::Test {
 protected:
  void TearDown() override { SharedPreferences::resetForTests(); }
  AccountNotifier& account() { return _account; }

  // The order of the members matters: the preferences live in the directory, the token store uses
  // the keychain, and the account uses the preferences and the token store. Each is built after
  // what it needs and destroyed before it.
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs = orlind::testing::openTestPreferences(_dir);
  MemoryKeychain _keychain;
  SecureTokenStore _tokens{_keychain, ""};
  AccountNotifier _account{_prefs, _tokens};
};

TEST_F(DeletionTest, StepsRunInOrderAndTheNoticeIsClearedWhateverFollowsTheDeletion) {
  struct Case {
    std::optional<QString> forgetFails, signOutFails;
    QStringList steps;
    std::optional<QString> error;
  };
  // A failure to forget the backup key ends the sequence, so signOut is absent from the third row.
  // A failing signOut is the last step, so the second row lists all four. In both, the caller gets
  // the step's message as an error even though the deletion itself went through.
  const Case cases[] = {
      {{}, {}, {"secretaryOff", "delete", "forget", "signOut"}, {}},
      {{}, "keychain locked", {"secretaryOff", "delete", "forget", "signOut"}, "keychain locked"},
      {"no backup key", {}, {"secretaryOff", "delete", "forget"}, "no backup key"},
  };
  for (const auto& c : cases) {
    Deletion d;
    d.forgetFails = c.forgetFails;
    d.signOutFails = c.signOutFails;
    const auto r = d.run(account());
    EXPECT_EQ(d.steps, c.steps);
    EXPECT_TRUE(d.suppressedDuringDelete);
    EXPECT_FALSE(d.notice->suppressed);
    // Holds for the failing rows too: once the deletion has succeeded, the notice is gone whatever
    // the later steps answer.
    EXPECT_FALSE(d.notice->visible());
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, *c.error);
    } else {
      EXPECT_TRUE(r.has_value());
    }
  }
}

TEST_F(DeletionTest, ARefusedDeletionSignsNothingOutAndPassesTheErrorOn) {
  Deletion d;
  d.refuse = SafetyError{SafetyErrorKind::network, "network error: not connected"};
  const auto r = d.run(account());
  // secretaryOff comes before the deletion and so has already run when the refusal arrives; forget
  // and signOut are not reached.
  EXPECT_EQ(d.steps, (QStringList{"secretaryOff", "delete"}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), *d.refuse);
  EXPECT_FALSE(d.notice->suppressed);
  EXPECT_TRUE(d.notice->visible());  // nothing else changed
}

// ---- the provider ----------------------------------------------------------------

TEST(SafetyProvider, DemoOrCoreByTheMessagingRepositoryAndTheOldOneDisposed) {
  // The factory below captures this by reference and reads it on each build, so flipping it has no
  // effect until the messaging repository is rebuilt.
  bool core = false;
  auto clock = std::make_shared<ManualSimulationClock>();
  orlind::testing::DemoScope scope;
  scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, [&](ProviderScope&) {
    return std::make_unique<MessagingRepositoryHolder>(
        [&]() -> std::unique_ptr<MessagingRepository> {
          if (!core) return std::make_unique<FakeMessagingRepository>(clock);
          return std::make_unique<CoreMessagingRepository>(
              MessengerOpening::ready(std::unexpected(bridge::CallError<MessagingError>(
                  MessagingError{MessagingError::Kind::Failed, "no store key", {}}))),
              QStringLiteral("u-1"), clock);
        });
  });
  auto& holder = scope.read(safetyRepositoryProvider);
  // A QPointer turns null when its object is destroyed, which lets the test see the old repository
  // go without touching freed memory.
  QPointer<SafetyRepository> demo(&holder.repository());
  EXPECT_NE(qobject_cast<FakeSafetyRepository*>(demo.data()), nullptr);

  core = true;
  // Only the messaging holder is rebuilt, yet the safety holder must follow. The reference to it
  // stays valid; what repository() returns is a different object afterwards, so it is asked for
  // again.
  scope.read(messagingRepositoryProvider).rebuild();
  EXPECT_TRUE(demo.isNull());
  auto* coreRepo = qobject_cast<CoreSafetyRepository*>(&holder.repository());
  ASSERT_NE(coreRepo, nullptr);
  EXPECT_FALSE(coreRepo->isBlocked("u1"));  // no messenger: nobody is blocked
  // The messenger failed to open, so the call answers with that failure in its converted form
  // instead of staying silent.
  const auto failed = answerOf<Blocked>([&](auto done) { coreRepo->blocked(done); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (SafetyError{SafetyErrorKind::network, "no store key"}));
  scope.disposeAll();
}

}  // namespace
}  // namespace orlind::app
