// Which repository serves: the demo without an account, the core-backed one for
// a signed-in account, rebuilt when the account or the server changes.

#include "harness/session_scope.h"
#include "data/messaging/chat_state.h"
#include "harness/demo_scope.h"
#include "data/messaging/messaging_providers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "data/account/account_state.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/read_receipts_sync.h"
#include "data/account/server_urls.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

class RepositoryChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("LOCALAPPDATA", QFile::encodeName(dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
  }
  void TearDown() override {
    scope.disposeAll();
    SharedPreferences::resetForTests();
    qunsetenv("LOCALAPPDATA");
    qunsetenv("XDG_DATA_HOME");
  }
  // The session in use and one of its ports, as a screen takes them: both follow a rebuild.
  MessagingSession& session() { return scope.read(messagingSessionProvider); }
  Done markRead() {
    std::optional<Done> got;
    scope.read(chatListPortProvider)->markRead("u2", [&](Done d) { got = d; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }));
    return got.value_or(Done(std::unexpected(MessagingError{})));
  }

  QTemporaryDir dir;
  orlind::testing::DemoScope scope;
};

TEST_F(RepositoryChoice, TheDemoServesWithoutAnAccount) {
  usePreferences(scope, orlind::testing::openTestPreferences(dir));
  EXPECT_TRUE(session().isDemo());
  EXPECT_TRUE(session().demo());
  EXPECT_FALSE(session().messengerOpening());
}

TEST_F(RepositoryChoice, ASignedInAccountWithoutATokenFailsEveryOperationAndASignOutBringsTheDemo) {
  orlind::testing::signedInProfile(dir, scope);
  ASSERT_FALSE(session().isDemo());
  EXPECT_FALSE(session().demo());
  EXPECT_TRUE(session().messengerOpening());
  const Done read = markRead();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "no device token");
  EXPECT_EQ(read.error().kind, MessagingError::Kind::NoAccount);
  // The chat list's failure is that the keychain holds no account, which it says.
  ChatListNotifier& chats = scope.read(chatListProvider);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !chats.error().isEmpty(); }));
  EXPECT_TRUE(chats.noAccount());

  // Another server: a repository of its own for the same account.
  int rebuilt = 0;
  QObject::connect(&session(), &MessagingSession::changed, [&] { ++rebuilt; });
  scope.read(serverUrlProvider).set("https://other.test");
  EXPECT_EQ(rebuilt, 1);
  EXPECT_FALSE(session().isDemo());
  EXPECT_EQ(markRead().error().message, "no device token");

  std::optional<SecureResult<void>> out;
  scope.read(accountProvider).signOut(false, [&](auto r) { out = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }));
  EXPECT_EQ(rebuilt, 2);
  EXPECT_TRUE(session().isDemo());
  EXPECT_TRUE(markRead());
}

// The read-receipts setting reaches the repository while someone is signed in: at once, on a
// new repository and on every change; signed out nothing is passed.
TEST(ReadReceiptsSyncTest, PassesTheSettingOnChangeAndOnANewRepositoryOnlyWhenSignedIn) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  orlind::testing::DemoScope scope;
  auto holder = demoMessagingRepositoryHolder(scope);
  SettingsNotifier settings(prefs);
  bool signedIn = false;
  orlind::testing::SessionScope ports(*holder);
  ReadReceiptsSync sync(settings, ports.session(), ports.port(serviceLinkPortProvider),
                        [&] { return signedIn; });
  const auto pushed = [&] { return static_cast<FakeMessagingRepository&>(holder->repository()).readReceiptsPushed(); };
  settings.setReadReceipts(false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(pushed());
  signedIn = true;
  holder->rebuild();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return pushed().has_value(); }));
  EXPECT_FALSE(*pushed());
  settings.setReadReceipts(true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return pushed() == std::optional<bool>(true); }));
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
