// The steps of the messenger's opening that run before the core: the keychain
// reads, the store key, the data folder, and the refusal without a token.

#include "data/messaging/messenger_opening.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "core/shared_preferences.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

void drain() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

using KeyResult = std::expected<QByteArray, MessagingError>;

struct KeyFixture {
  MemoryKeychain keychain;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  std::optional<KeyResult> read(const QString& suffix) {
    std::optional<KeyResult> got;
    readStoreKey(keychain, suffix, clock, [&](KeyResult r) { got = std::move(r); });
    drain();
    return got;
  }
};

TEST(StoreKey, AFirstStartMakes32RandomBytesAndTheNextReadsThemBack) {
  KeyFixture f;
  const auto first = f.read(".work");
  ASSERT_TRUE(first && *first) << (first && !*first ? first->error().message.toStdString() : "");
  EXPECT_EQ((*first)->size(), 32);
  ASSERT_TRUE(f.keychain.items.contains("store_key.work"));
  EXPECT_EQ(f.keychain.items["store_key.work"], QString::fromLatin1((*first)->toBase64()));
  const auto again = f.read(".work");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, **first);
  EXPECT_EQ(f.keychain.writes, 1);

  const auto other = f.read("");
  ASSERT_TRUE(other && *other);
  EXPECT_NE(**other, **first) << "each profile has a key of its own";
  EXPECT_TRUE(f.keychain.items.contains("store_key"));
}

TEST(StoreKey, ADamagedOrUnreachableEntryFailsAndIsNeverReplaced) {
  struct Case {
    const char* name;
    QString stored;
  };
  const std::vector<Case> cases{
      {"not base64", "%%%not-base64%%%"},
      {"too short", QString::fromLatin1(QByteArray(16, 7).toBase64())},
      {"too long", QString::fromLatin1(QByteArray(33, 7).toBase64())},
      {"not Latin-1", QString::fromUtf8("ключ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyFixture f;
    f.keychain.items["store_key"] = c.stored;
    const auto got = f.read("");
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    EXPECT_EQ(f.keychain.items["store_key"], c.stored);
    EXPECT_EQ(f.keychain.writes, 0);
  }
  KeyFixture unreadable;
  unreadable.keychain.readMode = MemoryKeychain::Mode::fail;
  const auto r = unreadable.read("");
  ASSERT_TRUE(r && !*r);
  EXPECT_EQ(r->error().message, "store key: keychain locked");
  KeyFixture unwritable;
  unwritable.keychain.writeMode = MemoryKeychain::Mode::fail;
  const auto w = unwritable.read("");
  ASSERT_TRUE(w && !*w) << "a key that could not be kept must not key a store";
}

TEST(KeychainReads, ALockedKeychainIsAskedAgainEachSecondUntilItAnswers) {
  auto clock = std::make_shared<ManualSimulationClock>();
  int asked = 0;
  int lockedFor = 2;
  auto read = [&](SecureReply<std::optional<QString>> done) {
    ++asked;
    if (lockedFor-- > 0) return done(std::unexpected(SecureStorageError{"errSecInteractionNotAllowed (-25308)"}));
    done(std::optional<QString>("secret"));
  };
  std::optional<SecureResult<std::optional<QString>>> got;
  readWhenUnlocked(read, clock, [&](auto r) { got = r; });
  EXPECT_FALSE(got);
  clock->advance(999);
  EXPECT_EQ(asked, 1);
  clock->advance(1);
  EXPECT_EQ(asked, 2);
  clock->advance(1000);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, "secret");

  // Any other failure is the caller's at once.
  got.reset();
  readWhenUnlocked([](auto done) { done(std::unexpected(SecureStorageError{"no secret service"})); }, clock,
                   [&](auto r) { got = r; });
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error().message, "no secret service");
}

TEST(MessengerOpening, TheDataFolderFollowsTheAppProfile) {
  EXPECT_EQ(messengerDataFolder("/s", "work"), "/s/profile-work");
  EXPECT_EQ(messengerDataFolder("/s", ""), "/s");
}

TEST(MessengerOpening, WithoutADeviceTokenTheOpeningFailsBeforeTheCore) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  SecureStorage storage(std::make_unique<MemoryKeychain>());
  SecureTokenStore tokens(storage.keychain(), "");
  auto clock = std::make_shared<ManualSimulationClock>();
  OpeningInputs in = appOpeningInputs(Account{"u1", 1, ""}, "https://a.test", prefs, tokens, storage, clock);
  in.supportFolder = dir.path();
  auto opening = openMessengerFor(in);
  ASSERT_TRUE(opening.wait(5000));
  ASSERT_FALSE(opening.result()->has_value());
  const auto* e = std::get_if<MessagingError>(&opening.result()->error());
  ASSERT_NE(e, nullptr);
  // Its own kind: the screens say that the keychain holds no account, and what to do.
  EXPECT_EQ(e->kind, MessagingError::Kind::NoAccount);
  EXPECT_EQ(e->message, "no device token");
  prefs.reset();
  SharedPreferences::resetForTests();
}

TEST(MessengerOpening, BothKeychainItemsAreAskedAtOnceAndTheTokensAnswerDecides) {
  struct Case {
    const char* name;
    MemoryKeychain::Mode readMode;
    MessagingError::Kind kind;
    QString message;
  };
  const std::vector<Case> cases{
      {"no token, no store key yet", MemoryKeychain::Mode::answer, MessagingError::Kind::NoAccount,
       "no device token"},
      {"keychain refuses both", MemoryKeychain::Mode::fail, MessagingError::Kind::Failed,
       "device token: keychain locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    auto prefs = orlind::testing::openTestPreferences(dir);
    auto owned = std::make_unique<MemoryKeychain>();
    MemoryKeychain& keychain = *owned;
    keychain.readMode = c.readMode;
    SecureStorage storage(std::move(owned));
    SecureTokenStore tokens(storage.keychain(), "");
    OpeningInputs in = appOpeningInputs(Account{"u1", 1, ""}, "https://a.test", prefs, tokens, storage,
                                        std::make_shared<ManualSimulationClock>());
    in.supportFolder = dir.path();
    auto opening = openMessengerFor(in);
    EXPECT_EQ(keychain.reads, 2) << "the token and the store key are asked for before either answers";
    ASSERT_TRUE(opening.wait(5000));
    ASSERT_FALSE(opening.result()->has_value());
    const auto* e = std::get_if<MessagingError>(&opening.result()->error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, c.kind);
    EXPECT_EQ(e->message, c.message);
    drain();
    EXPECT_EQ(keychain.writes, 0) << "no store key is made for an opening that cannot go on";
    EXPECT_TRUE(keychain.items.isEmpty());
    prefs.reset();
    SharedPreferences::resetForTests();
  }
}

}  // namespace
}  // namespace orlind::app
