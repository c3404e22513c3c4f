/*
 * Sends LoggedOut events through a demo repository to a LoggedOutWatcher and checks whether the
 * notice shows, whether the account is signed out and what stays in the keychain and preferences.
 * A change of account rebuilds the repository, and the watcher has to keep hearing events from the
 * new one. The sign-out finishes later than the event that starts it, so the tests run the event
 * loop before they read the account.
 */
#include "data/signed_out_notice.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "harness/qt_harness.h"
#include "harness/session_scope.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

const Account kAlice{"user-alice", 7, "+4915112345678"};

// The watcher over a demo repository that the test makes speak, with the
// account in a memory keychain. The repository is rebuilt on every change
// of account, as the app does.
class SignedOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::openTestPreferences(_dir);
    _tokens = std::make_unique<SecureTokenStore>(_keychain, "");
    _account = std::make_unique<AccountNotifier>(_prefs, *_tokens);
    auto clock = std::make_shared<ManualSimulationClock>();
    // This runs again on each rebuild; the captured clock is shared by all repositories it makes.
    _repos = std::make_unique<MessagingRepositoryHolder>(
        [clock]() {
          return std::make_unique<FakeMessagingRepository>(clock);
        });
    // The holder is the context object, so the connection ends with it and the account can outlive
    // it in TearDown.
    QObject::connect(_account.get(), &AccountNotifier::accountChanged, _repos.get(),
                     [this] { _repos->rebuild(); });
    _notice = std::make_unique<SignedOutNoticeNotifier>(*_account);
    _ports = std::make_unique<orlind::testing::SessionScope>(*_repos);
    _watcher = std::make_unique<LoggedOutWatcher>(_ports->session(), *_account, *_notice);
  }
  void TearDown() override {
    // Users go before what they use: the watcher works on the session, and the session scope is
    // built on the repository holder.
    _watcher.reset();
    _ports.reset();
    _repos.reset();
    SharedPreferences::resetForTests();
  }

  void signIn() {
    bool done = false;
    _account->signIn(kAlice, "tok", [&](SecureResult<void> r) { done = r.has_value(); });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  }
  void loggedOut() {
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::LoggedOut;
    emit _repos->repository().event(e);
  }
  // Lets every queued reply (and the replies they queue) run.
  void settle() {
    // A marker posted behind the queued events runs after them. Each further round covers replies
    // queued during the round before, so chains up to four deep are finished.
    for (int round = 0; round < 4; ++round) {
      bool ran = false;
      QMetaObject::invokeMethod(
          qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
      ASSERT_TRUE(QmlHarness::waitFor([&] { return ran; }));
    }
  }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  MemoryKeychain _keychain;
  std::unique_ptr<SecureTokenStore> _tokens;
  std::unique_ptr<AccountNotifier> _account;
  std::unique_ptr<MessagingRepositoryHolder> _repos;
  std::unique_ptr<orlind::testing::SessionScope> _ports;
  std::unique_ptr<SignedOutNoticeNotifier> _notice;
  std::unique_ptr<LoggedOutWatcher> _watcher;
};

TEST_F(SignedOutTest, RemoteLogOutSignsOutKeepingTheDeviceAndShowsTheNotice) {
  signIn();
  // Kept for comparing addresses only; it must not be used once the account has changed.
  auto* before = &_repos->repository();
  loggedOut();
  // The notice is up as soon as the event returns, before the sign-out has finished.
  EXPECT_TRUE(_notice->visible());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_account->signedIn(); }));
  EXPECT_NE(&_repos->repository(), before);
  EXPECT_EQ(_keychain.items.value("device_token"), "tok");
  EXPECT_EQ(_prefs->getString("account_previous_user_id"), kAlice.userId);
  EXPECT_EQ(_prefs->getInt("account_previous_device_id"), kAlice.deviceId);
  EXPECT_EQ(_prefs->getString("account_previous_phone"), kAlice.phone);

  // Signing in again hides it without a tap, and a later log-out reaches the
  // watcher through the new repository.
  signIn();
  EXPECT_FALSE(_notice->visible());
  loggedOut();
  EXPECT_TRUE(_notice->visible());
  _notice->dismiss();
  EXPECT_FALSE(_notice->visible());
}

TEST_F(SignedOutTest, LogOutsThatFindNoAccountOrAreSuppressedDoNothing) {
  struct Case {
    const char* name;
    bool signedIn;
    bool suppressed;
  };
  // The order of the cases matters: nothing in the loop signs out, so the signed-out case has to
  // run first.
  for (const Case c : {Case{"signed out", false, false}, Case{"account deletion", true, true}}) {
    if (c.signedIn && !_account->signedIn()) signIn();
    _notice->suppressed = c.suppressed;
    // Counted after the sign-in, so that keychain removals made by signing in do not matter.
    const int removes = _keychain.removes;
    loggedOut();
    // There is no result to wait for, so a sign-out started by mistake gets the time to show
    // itself.
    settle();
    EXPECT_FALSE(_notice->visible()) << c.name;
    EXPECT_EQ(_account->signedIn(), c.signedIn) << c.name;
    EXPECT_EQ(_keychain.removes, removes) << c.name;
    EXPECT_FALSE(_prefs->contains("account_previous_user_id")) << c.name;
  }
}

TEST_F(SignedOutTest, TwoLogOutsInARowSignOutOnce) {
  signIn();
  // Created after signIn, so it counts the changes made by the log-outs alone: three events must
  // give one.
  QSignalSpy changed(_account.get(), &AccountNotifier::accountChanged);
  loggedOut();
  loggedOut();  // before the first sign-out has finished
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_account->signedIn(); }));
  loggedOut();  // after it: no account any more
  settle();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(_notice->visible());
  EXPECT_EQ(_prefs->getString("account_previous_user_id"), kAlice.userId);
}

}  // namespace
}  // namespace orlind::app
