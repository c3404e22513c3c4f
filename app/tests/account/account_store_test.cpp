#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "data/account/account_notifier.h"
#include "harness/test_profile.h"
#include "keyring_support.h"
#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"

namespace orlind::app {
namespace {

using orlind::testing::awaitReply;
using orlind::testing::filesHolding;
using Done = SecureResult<void>;
using Previous = SecureResult<std::optional<PreviousDevice>>;

const Account kAlice{"user-alice", 7, "+4915112345678"};
const QString kToken = QStringLiteral("device-token-3f9a1c");

// The account side of one app run: preferences, keychain, token store and notifier.
struct AppRun {
  AppRun(const QString& iniPath, const QString& prefix, const QString& suffix) {
    SharedPreferences::resetForTests();
    SharedPreferences::setPrefix(prefix);
    prefs = SharedPreferences::open(std::make_unique<QSettings>(iniPath, QSettings::IniFormat));
    keychain = systemKeychain();
    tokens = std::make_unique<SecureTokenStore>(*keychain, suffix);
    account = std::make_unique<AccountNotifier>(prefs, *tokens);
  }
  ~AppRun() { prefs->reload(); }

  Done signIn(const Account& a, const QString& token) {
    return *awaitReply<Done>([&](auto done) { account->signIn(a, token, done); });
  }
  Done signOut(bool keep) {
    return *awaitReply<Done>([&](auto done) { account->signOut(keep, done); });
  }
  Previous previous(const QString& phone) {
    return *awaitReply<Previous>([&](auto done) { account->previousDevice(phone, done); });
  }
  std::optional<QString> token() {
    auto r =
        *awaitReply<SecureResult<std::optional<QString>>>([&](auto done) { tokens->read(done); });
    EXPECT_TRUE(r.has_value()) << r.error().message.toStdString();
    return r.value_or(std::nullopt);
  }

  std::shared_ptr<SharedPreferences> prefs;
  std::unique_ptr<Keychain> keychain;
  std::unique_ptr<SecureTokenStore> tokens;
  std::unique_ptr<AccountNotifier> account;
};

class AccountStoreTest : public ::testing::Test {
 protected:
  void TearDown() override { SharedPreferences::resetForTests(); }
  std::unique_ptr<AppRun> run(const QString& prefix = "orlind.", const QString& suffix = "") {
    return std::make_unique<AppRun>(_dir.path() + "/p.ini", prefix, suffix);
  }
  QTemporaryDir _dir;
};

TEST_F(AccountStoreTest, BuildReadsTheAccountOnlyWhenBothIdsArePresent) {
  struct Case {
    const char* name;
    std::optional<QString> user;
    std::optional<qint64> device;
    std::optional<QString> phone;
    std::optional<Account> want;
  };
  const Case cases[] = {
      {"empty store", {}, {}, {}, {}},
      {"user id alone", "u1", {}, "+1", {}},
      {"device id alone", {}, 3, "+1", {}},
      {"no phone", "u1", 3, {}, Account{"u1", 3, ""}},
      {"all three", "u1", 3, "+15550001111", Account{"u1", 3, "+15550001111"}},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    auto prefs = orlind::testing::openTestPreferences(dir);
    if (c.user) prefs->setString("account_user_id", *c.user);
    if (c.device) prefs->setInt("account_device_id", *c.device);
    if (c.phone) prefs->setString("account_phone", *c.phone);
    MemoryKeychain keychain;
    SecureTokenStore tokens(keychain, "");
    AccountNotifier n(prefs, tokens);
    EXPECT_EQ(n.account(), c.want) << c.name;
    EXPECT_EQ(keychain.reads, 0) << "the build reads no secret";
  }
}

TEST_F(AccountStoreTest, SignInWaitsForAKeychainThatHasNotAnsweredYet) {
  // An unlock prompt the person has not answered yet: the sign-in waits, and
  // nothing of the account is written or published meanwhile.
  auto prefs = orlind::testing::openTestPreferences(_dir);
  MemoryKeychain keychain;
  keychain.writeMode = MemoryKeychain::Mode::silent;
  SecureTokenStore tokens(keychain, "");
  AccountNotifier n(prefs, tokens);
  bool answered = false;
  n.signIn(kAlice, kToken, [&](Done) { answered = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(n.signedIn());
  EXPECT_FALSE(prefs->contains("account_user_id"));
  EXPECT_FALSE(prefs->contains("account_phone"));
  EXPECT_TRUE(keychain.items.isEmpty());
}

TEST_F(AccountStoreTest, SignInKeepsTheTokenInTheKeychainAcrossARestart) {
  REQUIRE_KEYRING("unlocked");
  {
    auto app = run();
    QSignalSpy changed(app->account.get(), &AccountNotifier::accountChanged);
    ASSERT_TRUE(app->signIn(kAlice, kToken).has_value());
    EXPECT_EQ(app->account->account(), kAlice);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(app->tokens->key(), "device_token");
  }
  auto app = run();  // new app objects over the same files and keyring
  EXPECT_EQ(app->account->account(), kAlice);
  EXPECT_EQ(app->token(), kToken);
  // The secret is only in the encrypted keyring, in no file in the clear.
  EXPECT_EQ(filesHolding(qEnvironmentVariable("HOME"), kToken.toUtf8()), QStringList());
  EXPECT_EQ(filesHolding(_dir.path(), kToken.toUtf8()), QStringList());
}

TEST_F(AccountStoreTest, PlainSignOutDeletesTheTokenAndAnyKeptDevice) {
  REQUIRE_KEYRING("unlocked");
  auto app = run();
  ASSERT_TRUE(app->signIn(kAlice, kToken).has_value());
  ASSERT_TRUE(app->signOut(true).has_value());
  ASSERT_TRUE(app->signIn(kAlice, kToken).has_value());
  ASSERT_TRUE(app->signOut(true).has_value());
  // A plain sign-out after a keeping one forgets the kept device too.
  ASSERT_TRUE(app->signOut(false).has_value());
  EXPECT_FALSE(app->account->signedIn());
  EXPECT_EQ(app->token(), std::nullopt);
  for (const char* key :
       {"account_user_id", "account_device_id", "account_phone", "account_previous_user_id",
        "account_previous_device_id", "account_previous_phone"}) {
    EXPECT_FALSE(app->prefs->contains(key)) << key;
  }
  EXPECT_EQ(app->previous(kAlice.phone).value(), std::nullopt);
}

TEST_F(AccountStoreTest, KeptDeviceComesBackOnlyForTheSamePhoneText) {
  REQUIRE_KEYRING("unlocked");
  {
    auto app = run();
    ASSERT_TRUE(app->signIn(kAlice, kToken).has_value());
    ASSERT_TRUE(app->signOut(true).has_value());
    EXPECT_FALSE(app->account->signedIn());
    EXPECT_FALSE(app->prefs->contains("account_user_id"));
  }
  auto app = run();  // the kept device survives a restart
  EXPECT_FALSE(app->account->signedIn());
  EXPECT_EQ(app->previous(kAlice.phone).value(), (PreviousDevice{7, kToken}));
  // The same number written differently is another text: no match, memory kept.
  for (const char* other : {"+49 151 12345678", "004915112345678", "", "+4915112345679"}) {
    EXPECT_EQ(app->previous(other).value(), std::nullopt) << other;
  }
  EXPECT_EQ(app->previous(kAlice.phone).value(), (PreviousDevice{7, kToken}));

  // Any sign-in forgets the kept device; its token is replaced by the new one.
  const Account bob{"user-bob", 2, "+15550001111"};
  ASSERT_TRUE(app->signIn(bob, "bob-token").has_value());
  EXPECT_FALSE(app->prefs->contains("account_previous_user_id"));
  EXPECT_FALSE(app->prefs->contains("account_previous_device_id"));
  EXPECT_FALSE(app->prefs->contains("account_previous_phone"));
  EXPECT_EQ(app->token(), "bob-token");
}

// An account whose keyring the person gave up on waits, across restarts, for a keyring that
// holds it: the profile returns only to an account set aside here, setting aside the one signed
// in meanwhile, and a sign-in as an account set aside ends its wait. Service texts with spaces
// or line breaks cannot split the kept list.
TEST_F(AccountStoreTest, AnAccountSetAsideForItsKeyringComesBackOnlyAsItWas) {
  REQUIRE_KEYRING("unlocked");
  const Account odd{"user odd\nuser-bob 9 +1", 4, "+1 555\n0"};
  const Account fresh{"user-alice", 8, kAlice.phone};
  {
    auto app = run();
    ASSERT_TRUE(app->signIn(kAlice, kToken).has_value());
    app->account->setAsideForItsKeyring();
    ASSERT_TRUE(app->signOut(true).has_value());
    ASSERT_TRUE(app->signIn(odd, "odd-token").has_value());
    app->account->setAsideForItsKeyring();
    ASSERT_TRUE(app->signIn(fresh, "fresh-token").has_value());
  }
  auto app = run();
  EXPECT_EQ(app->account->account(), fresh);
  EXPECT_EQ(app->account->setAside(), (QList<Account>{odd, kAlice}));
  struct Case {
    const char* name;
    QString user;
    qint64 device;
  };
  for (const Case& c :
       {Case{"never set aside", "user-bob", 9}, Case{"the one signed in", "user-alice", 8},
        Case{"another device of it", "user-alice", 6}, Case{"half a line", "user odd", 4}}) {
    EXPECT_FALSE(app->account->returnTo(c.user, c.device)) << c.name;
    EXPECT_EQ(app->account->account(), fresh) << c.name;
  }
  QSignalSpy changed(app->account.get(), &AccountNotifier::accountChanged);
  ASSERT_TRUE(app->account->returnTo(kAlice.userId, kAlice.deviceId));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(app->account->account(), kAlice);
  EXPECT_EQ(app->account->setAside(), (QList<Account>{fresh, odd}));
  ASSERT_TRUE(app->signIn(odd, "odd-token").has_value());
  EXPECT_EQ(app->account->setAside(), (QList<Account>{fresh}));
}

TEST_F(AccountStoreTest, KeepingSignOutWithNobodySignedInDiscardsTheKeptDevice) {
  REQUIRE_KEYRING("unlocked");
  auto app = run();
  ASSERT_TRUE(app->signIn(kAlice, kToken).has_value());
  ASSERT_TRUE(app->signOut(true).has_value());
  ASSERT_TRUE(app->signOut(true).has_value());
  EXPECT_EQ(app->previous(kAlice.phone).value(), std::nullopt);
  EXPECT_EQ(app->token(), std::nullopt);
}

TEST_F(AccountStoreTest, KeptDeviceWithoutItsTokenIsNotOffered) {
  REQUIRE_KEYRING("unlocked");
  auto app = run();
  ASSERT_TRUE(app->signIn(kAlice, kToken).has_value());
  ASSERT_TRUE(app->signOut(true).has_value());
  ASSERT_TRUE(awaitReply<Done>([&](auto done) { app->tokens->remove(done); })->has_value());
  EXPECT_EQ(app->previous(kAlice.phone).value(), std::nullopt);
}

TEST_F(AccountStoreTest, TwoProfilesKeepSeparateAccountsAndTokens) {
  REQUIRE_KEYRING("unlocked");
  const Account work{"user-work", 3, "+4930123456"};
  {
    auto home = run("orlind.", "");
    ASSERT_TRUE(home->signIn(kAlice, kToken).has_value());
  }
  {
    auto other = run("orlind.work.", ".work");
    EXPECT_FALSE(other->account->signedIn());
    EXPECT_EQ(other->tokens->key(), "device_token.work");
    EXPECT_EQ(other->token(), std::nullopt);
    ASSERT_TRUE(other->signIn(work, "work-token").has_value());
    ASSERT_TRUE(other->signOut(false).has_value());
  }
  auto home = run("orlind.", "");
  EXPECT_EQ(home->account->account(), kAlice);
  EXPECT_EQ(home->token(), kToken);
}

// Without a keychain nothing is signed in and no secret lands anywhere else.
void expectNoFallback(const QString& mode, const QString& ini) {
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(std::make_unique<QSettings>(ini, QSettings::IniFormat));
  auto keychain = systemKeychain();
  SecureTokenStore tokens(*keychain, "");
  AccountNotifier account(prefs, tokens);
  QSignalSpy changed(&account, &AccountNotifier::accountChanged);

  auto signedIn = awaitReply<Done>([&](auto done) { account.signIn(kAlice, kToken, done); });
  ASSERT_TRUE(signedIn.has_value())
      << "the keychain gave no answer in time (" << mode.toStdString() << ")";
  ASSERT_FALSE(signedIn->has_value());
  EXPECT_FALSE(signedIn->error().message.isEmpty());
  EXPECT_FALSE(signedIn->error().message.contains(kToken));
  // The person is told which of the two it is: nothing to reach, or a keyring to unlock.
  EXPECT_EQ(signedIn->error().fault,
            mode == "none" ? KeychainFault::missing : KeychainFault::locked)
      << signedIn->error().message.toStdString();
  EXPECT_FALSE(account.signedIn());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(prefs->contains("account_user_id"));
  prefs->reload();
  EXPECT_EQ(filesHolding(qEnvironmentVariable("HOME"), kToken.toUtf8()), QStringList());
  EXPECT_EQ(filesHolding(QFileInfo(ini).absolutePath(), kToken.toUtf8()), QStringList());

  // With no service at all a read fails too: it is not taken for "no token".
  // (A locked keyring with nothing in it may well answer "no such item".)
  if (mode == "none") {
    auto read = awaitReply<SecureResult<std::optional<QString>>>([&](auto d) { tokens.read(d); });
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->has_value());
  }
}

TEST(NoSecretService, SignInFailsAndKeepsNoSecret) {
  REQUIRE_KEYRING("none");
  QTemporaryDir dir;
  expectNoFallback("none", dir.path() + "/p.ini");
  SharedPreferences::resetForTests();
}

TEST(NoSecretService, PlainSignOutFailsAndStaysSignedIn) {
  REQUIRE_KEYRING("none");
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  prefs->setString("account_user_id", kAlice.userId);
  prefs->setInt("account_device_id", kAlice.deviceId);
  auto keychain = systemKeychain();
  SecureTokenStore tokens(*keychain, "");
  AccountNotifier account(prefs, tokens);
  auto out = awaitReply<Done>([&](auto done) { account.signOut(false, done); });
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(out->has_value());
  // The token could not be deleted, so the account is not dropped over it.
  EXPECT_TRUE(account.signedIn());
  EXPECT_TRUE(prefs->contains("account_user_id"));
  SharedPreferences::resetForTests();
}

TEST(LockedKeychain, SignInFailsAndKeepsNoSecret) {
  REQUIRE_KEYRING("locked");
  QTemporaryDir dir;
  expectNoFallback("locked", dir.path() + "/p.ini");
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
