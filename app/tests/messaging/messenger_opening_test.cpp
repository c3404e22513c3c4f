// The steps of the messenger's opening that run before the core: the keychain
// reads, the store key, the data folder, and the refusal without a token.

#include "data/messaging/messenger_opening.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "harness/test_profile.h"
#include "shell/shared_preferences.h"

namespace orlind::app {
namespace {

// Answers from the keychain are queued on the event loop, and handling one may queue the next.
// Several rounds let such a chain finish, while the fixed number keeps a read that stays
// unanswered from hanging the test. Time on a manual clock does not move here.
void drain() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

using KeyResult = std::expected<QByteArray, MessagingError>;

// One keychain and one clock shared by several reads, as over several starts. The result has two
// layers: an empty optional means no answer came during drain(), and the expected inside holds the
// key or the error. The callback writes to a local, so read() is for cases answered within
// drain(); those that wait on the clock keep their own variable.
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
  // The keychain holds text, so the 32 bytes are kept as base64, 44 characters. Comparing with the
  // key handed out shows that the very same key was stored.
  EXPECT_EQ(f.keychain.items["store_key.work"], QString::fromLatin1((*first)->toBase64()));
  const auto again = f.read(".work");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, **first);
  // Still one write after two reads: the second start found the entry and made nothing.
  EXPECT_EQ(f.keychain.writes, 1);

  // An empty suffix gives the bare name "store_key", so this read does not find the entry made for
  // ".work" and makes a second key.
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
  // Each value breaks one condition: decodable text, and exactly 32 bytes once decoded. 16 is well
  // short and 33 is one over, so neither "at least" nor "at most" would pass.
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
    // The entry must survive as it was: a new key in its place could not open a store made under
    // the old one.
    EXPECT_EQ(f.keychain.items["store_key"], c.stored);
    EXPECT_EQ(f.keychain.writes, 0);
  }
  // A read that fails is not the same as an entry that is missing. Taking it for a first start
  // would make a second key while the real one is merely out of reach.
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

// A folder that holds a store made under a key this keychain lacks (another keyring's): no new
// key shadows it, unless the person chose to go on without that keyring; then one key is made
// and the choice is forgotten.
TEST(StoreKey, NoNewKeyIsMadeBesideAStoreOfAnotherKeyUnlessThePersonChoseSo) {
  struct Case {
    const char* name;
    QStringList files;
    bool allowed;
    bool made;
  };
  // Only the file names matter, the files are empty. A name that goes on after ".db" does not
  // count as a store, and the last row differs from the third in the permission alone.
  const std::vector<Case> cases{
      {"empty folder", {}, false, true},
      {"other files only", {"notes.txt", "orlind-ab.db.bak"}, false, true},
      {"a store", {"orlind-0123456789abcdef.db"}, false, false},
      {"a store of the earlier name", {"vexon-0123456789abcdef.db"}, false, false},
      {"a store, fresh start chosen", {"orlind-0123456789abcdef.db"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    for (const QString& name : c.files) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto prefs = orlind::testing::openTestPreferences(dir);
    if (c.allowed) allowFreshStoreKey(*prefs);
    KeyFixture f;
    std::optional<KeyResult> got;
    // The last argument adds the folder to look in and the preferences that hold the permission.
    // KeyFixture::read leaves it out, which is why the tests above meet no such refusal.
    readStoreKey(f.keychain, "", f.clock, [&](KeyResult r) { got = std::move(r); },
                 {dir.path(), prefs});
    drain();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->has_value(), c.made);
    EXPECT_EQ(f.keychain.writes, c.made ? 1 : 0);
    if (!c.made) {
      EXPECT_EQ(got->error().kind, MessagingError::Kind::NoAccount);
    } else {
      EXPECT_EQ(prefs->getBool(kFreshStoreKeyAllowed), std::nullopt) << "the choice counts once";
    }
    // The local handle goes first and the shared state next, both before the temporary folder is
    // removed at the end of the round.
    prefs.reset();
    SharedPreferences::resetForTests();
  }
}

// Fails its first `failures` reads with `fault`, then answers from `items`.
struct FailingFirstKeychain final : Keychain {
  MemoryKeychain items;
  int failures = 0;
  KeychainFault fault = KeychainFault::other;
  QString text;
  int reads = 0;

  void read(const QString& key, QObject* context, Done done) override {
    ++reads;
    // Counts down on each read, also below zero, where the test stays false. With failures = 2,
    // reads 1 and 2 fail and read 3 is the first to reach items.
    if (failures-- > 0)
      return later(context, [done, r = KeychainResult{false, {}, text, fault}] { done(r); });
    items.read(key, context, std::move(done));
  }
  void write(const QString& key, const QString& value, QObject* context, Done done) override {
    items.write(key, value, context, std::move(done));
  }
  void remove(const QString& key, QObject* context, Done done) override {
    items.remove(key, context, std::move(done));
  }
};

// The store key's read waits out a locked device, asking again each second; the fault decides,
// not the text: a locked keyring (the person can unlock or refuse it) fails at once.
TEST(KeychainReads, OnlyALockedDeviceIsAskedAgainEachSecondUntilItAnswers) {
  const QByteArray key(32, '\x07');
  struct Case {
    const char* name;
    KeychainFault fault;
    const char* text;
    bool waited;
  };
  for (const Case c :
       {Case{"device locked", KeychainFault::deviceLocked, "Interaction is not allowed", true},
        Case{"keyring locked", KeychainFault::locked, "keyring locked", false},
        Case{"other, whatever its text", KeychainFault::other, "status -25308 elsewhere", false}}) {
    // The right key lies in the keychain from the start, so the two failures are all that stands
    // between the read and its success.
    FailingFirstKeychain keychain;
    keychain.items.items["store_key"] = QString::fromLatin1(key.toBase64());
    keychain.failures = 2;
    keychain.fault = c.fault;
    keychain.text = QString::fromLatin1(c.text);
    auto clock = std::make_shared<ManualSimulationClock>();
    std::optional<KeyResult> got;
    readStoreKey(keychain, "", clock, [&](KeyResult r) { got = std::move(r); });
    drain();
    if (!c.waited) {
      ASSERT_TRUE(got && !*got) << c.name;
      EXPECT_EQ(got->error().message, QStringLiteral("store key: ") + c.text) << c.name;
      // One read, although a second failure is still in store: the error was passed on without
      // another attempt.
      EXPECT_EQ(keychain.reads, 1) << c.name;
      continue;
    }
    // No answer at all yet, neither key nor error. At 999 there is still one read; at 1000 the
    // second comes and fails; 1000 later the third succeeds. The wait is the same each time, and
    // drain() follows each step because the answers are queued.
    EXPECT_FALSE(got) << c.name;
    clock->advance(999);
    drain();
    EXPECT_EQ(keychain.reads, 1);
    clock->advance(1);
    drain();
    EXPECT_EQ(keychain.reads, 2);
    EXPECT_FALSE(got);
    clock->advance(1000);
    drain();
    ASSERT_TRUE(got && *got) << (got && !*got ? got->error().message.toStdString() : "no answer");
    EXPECT_EQ(**got, key);
    EXPECT_EQ(keychain.reads, 3);
  }
}

// A named profile gets a subfolder, "profile-" and its name; the empty one uses the support folder
// itself.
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
  OpeningInputs in =
      appOpeningInputs(Account{"u1", 1, ""}, "https://a.test", prefs, tokens, storage, clock);
  // Replaces the folder from appOpeningInputs, so that the opening looks at the temporary one.
  in.supportFolder = dir.path();
  auto opening = openMessengerFor(in);
  ASSERT_TRUE(opening.wait(5000));
  ASSERT_FALSE(opening.result()->has_value());
  // The error is a variant, and get_if gives null when it holds another alternative, so the check
  // below also proves that the failure is a MessagingError.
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
    bool tokenAndStore = false;  // a token in the keychain, a store in the data folder
  };
  const std::vector<Case> cases{
      {"no token, no store key yet", MemoryKeychain::Mode::answer, MessagingError::Kind::NoAccount,
       "no device token"},
      {"keychain refuses both", MemoryKeychain::Mode::fail, MessagingError::Kind::Failed,
       "device token: keychain locked"},
      // Not the keychain that holds this account's chats: said before the core is even asked.
      {"a token, but no key for the store here", MemoryKeychain::Mode::answer,
       MessagingError::Kind::NoAccount, "the keychain holds no key for the store here", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    auto prefs = orlind::testing::openTestPreferences(dir);
    auto owned = std::make_unique<MemoryKeychain>();
    // Taken before the pointer moves into storage. The move changes the owner and not the object,
    // so the test can go on setting and counting through this reference.
    MemoryKeychain& keychain = *owned;
    keychain.readMode = c.readMode;
    if (c.tokenAndStore) {
      keychain.items["device_token"] = "token-1";
      QFile store(dir.filePath("orlind-0123456789abcdef.db"));
      ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    }
    SecureStorage storage(std::move(owned));
    SecureTokenStore tokens(storage.keychain(), "");
    OpeningInputs in = appOpeningInputs(Account{"u1", 1, ""}, "https://a.test", prefs, tokens,
                                        storage, std::make_shared<ManualSimulationClock>());
    in.supportFolder = dir.path();
    auto opening = openMessengerFor(in);
    // Checked before wait(), so the reads were started by openMessengerFor itself. If they were
    // asked one after another, the count would be lower here.
    EXPECT_EQ(keychain.reads, 3)
        << "the token, the store key and the account record are asked for before any answers";
    ASSERT_TRUE(opening.wait(5000));
    ASSERT_FALSE(opening.result()->has_value());
    const auto* e = std::get_if<MessagingError>(&opening.result()->error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, c.kind);
    // With both reads refused, the message begins with "device token": the token's failure is
    // reported, not the store key's.
    EXPECT_EQ(e->message, c.message);
    // Lets answers that are still queued arrive, so that a late write would be counted below.
    drain();
    EXPECT_EQ(keychain.writes, 0) << "no store key is made for an opening that cannot go on";
    EXPECT_FALSE(keychain.items.contains("store_key"));
    prefs.reset();
    SharedPreferences::resetForTests();
  }
}

// A keychain whose record names another account of this profile than the one signed in: one set
// aside here for its keyring is returned to (it opens in its own turn), before the store here is
// weighed against this keychain's key and before any key is made; a record the profile does not
// know, or of another shape, changes nothing.
TEST(MessengerOpening, AKeychainHoldingAnAccountSetAsideHereReturnsToIt) {
  // The account signed in is u1 with device 2, and a record is the user and the device number with
  // a space between. "u1 1" is thus another account although the user is the same, while "u1 1
  // extra" and "u1 one" do not parse. An empty asked means that returnTo must not be called.
  struct Case {
    const char* name;
    std::optional<QString> record;
    bool known;  // the profile set that account aside
    std::optional<std::pair<QString, qint64>> asked;
    QString message;
  };
  const QString noKey = "the keychain holds no key for the store here";
  const std::vector<Case> cases{
      {"no record", std::nullopt, true, std::nullopt, noKey},
      {"the account signed in", "u1 2", true, std::nullopt, noKey},
      {"an account set aside", "u1 1", true, std::pair{QString("u1"), qint64(1)},
       "the keychain holds an account of this profile set aside for it"},
      {"an account not set aside", "u9 1", false, std::pair{QString("u9"), qint64(1)}, noKey},
      {"another shape", "u1 1 extra", true, std::nullopt, noKey},
      {"no device", "u1 one", true, std::nullopt, noKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    auto prefs = orlind::testing::openTestPreferences(dir);
    auto owned = std::make_unique<MemoryKeychain>();
    MemoryKeychain& keychain = *owned;
    // The suffix ".work", the folder profile-work and in.profile below belong together; if one
    // differed, the opening would miss the token or the store, and the cases would fail for
    // another reason.
    keychain.items["device_token.work"] = "token-1";
    if (c.record) keychain.items["device_account.work"] = *c.record;
    QDir().mkpath(dir.filePath("profile-work"));
    QFile store(dir.filePath("profile-work/orlind-0123456789abcdef.db"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    SecureStorage storage(std::move(owned));
    SecureTokenStore tokens(storage.keychain(), ".work");
    OpeningInputs in = appOpeningInputs(Account{"u1", 2, ""}, "https://a.test", prefs, tokens,
                                        storage, std::make_shared<ManualSimulationClock>());
    in.supportFolder = dir.path();
    in.profile = "work";
    std::optional<std::pair<QString, qint64>> asked;
    // Notes what was asked and answers whether the profile knows that account. For "u9 1" it is
    // asked and says no, so the opening goes on to the missing key.
    in.returnTo = [&](const QString& user, qint64 device) {
      asked = std::pair{user, device};
      return c.known;
    };
    auto opening = openMessengerFor(in);
    ASSERT_TRUE(opening.wait(5000));
    ASSERT_FALSE(opening.result()->has_value());
    const auto* e = std::get_if<MessagingError>(&opening.result()->error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, MessagingError::Kind::NoAccount);
    EXPECT_EQ(e->message, c.message);
    EXPECT_EQ(asked, c.asked);
    drain();
    EXPECT_EQ(keychain.writes, 0) << "nothing is made or rewritten";
    prefs.reset();
    SharedPreferences::resetForTests();
  }
}

}  // namespace
}  // namespace orlind::app
