// What opening a profile checks, writes, moves and leaves behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "account/attachments.h"
#include "account/device_crypto.h"
#include "account/linking.h"
#include "backup_content.pb.h"
#include "crypto/segments.h"
#include "messenger/base/folders.h"
#include "messenger/engine_fakes.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/history/job.h"
#include "messenger/features/history/vouch.h"
#include "test_support/threads.h"

namespace orlind::messenger::test {
namespace {

namespace fs = std::filesystem;
using test_support::thread_count;
using test_support::thread_count_settled_at;

// Opens real profiles in a temporary folder and checks what is then found on disk, in the store
// and among the running threads. The fixture's config names the same user, device and folder each
// time, so successive opens in a test meet the same profile. Its meta and set_meta helpers open
// the database themselves, so a test ends or closes its messenger before using them. Two cases
// fork a child, to compete for the profile lock and to be killed in the middle of its work.
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  // An unreadable path gives 0, which equals none of the modes expected here, so a missing file
  // fails the check.
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A view over the caller's characters, not a copy: the text has to outlive the use of the span.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class OpenTest : public EngineTest {
 protected:
  // The data folder lies two levels below the temporary one and neither level exists at first, so
  // an open has to make both. The token is a parameter because a parked link account is found by
  // it.
  MessengerConfig config(std::string token = "token") const {
    MessengerConfig c;
    c.data_dir = dir.path() / "app" / "profile";
    c.server_url = "ws://127.0.0.1:1/v1/ws";
    c.user_id = kUser;
    c.device_id = kDevice;
    c.device_token = std::move(token);
    c.store_key = crypto::SecretBytes(crypto::ByteView(store_key().data(), store_key().size()));
    return c;
  }
  std::string hash() const { return profile_hash(kUser, kDevice); }

  std::expected<std::unique_ptr<Messenger>, MessengerError> open(MessengerConfig c,
                                                                 OpenOptions options = {}) {
    // Set here for each open, whatever options the test passed in.
    options.sweep_media = false;
    EngineParts parts;
    parts.dialer = dialer;  // every dial fails; nothing leaves the process
    return MessengerParts::open(std::move(c), std::move(options), std::move(parts));
  }

  // The profile's store, read while no messenger holds it.
  std::optional<std::string> meta(std::string_view key) {
    // Opens the database with the profile's own key, apart from any messenger. A key that was
    // never written comes back as nullopt, which a stored empty value does not.
    auto db = store::Store::open(db_path(config()), store_key());
    EXPECT_TRUE(db.has_value());
    auto value = db->meta(key);
    EXPECT_TRUE(value.has_value());
    if (!*value) return std::nullopt;
    return std::string((*value)->begin(), (*value)->end());
  }
  void set_meta(std::string_view key, std::string_view value) {
    auto db = store::Store::open(db_path(config()), store_key());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->set_meta(key, bytes(value)).has_value());
  }
};

TEST_F(OpenTest, ConfigurationIsCheckedBeforeAnythingIsMade) {
  struct Case {
    std::size_t key_size;
    std::string user, token, text;
  };
  // The first row breaks two rules at once, a short key and an empty user, and its text shows
  // which one is reported.
  const std::vector<Case> cases = {
      // The key is tested first.
      {31, "", "token", "invalid argument: store_key must be 32 bytes"},
      {33, kUser, "token", "invalid argument: store_key must be 32 bytes"},
      {32, "", "token", "invalid argument: user_id and device_token are required"},
      {32, kUser, "", "invalid argument: user_id and device_token are required"},
  };
  for (const auto& c : cases) {
    auto cfg = config(c.token);
    cfg.user_id = c.user;
    // Only the length of this key matters to the check.
    cfg.store_key = crypto::SecretBytes(c.key_size);
    auto opened = open(std::move(cfg));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, MessengerErrorKind::invalid);
    EXPECT_EQ(opened.error().text(), c.text);
    // Not even the outer folder exists after a refusal, so the check ran before any folder was
    // made.
    EXPECT_FALSE(fs::exists(dir.path() / "app"));
  }
}

TEST_F(OpenTest, FirstOpenStoresTheAccountAndLaterOnesReadIt) {
  {
    // The inner scope destroys the messenger, which frees the database for the meta calls below.
    auto first = open(config());
    ASSERT_TRUE(first.has_value()) << first.error().text();
  }
  auto account = meta("account");
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(meta("own_devices_v1"), "fresh");
  // Folders the open made are the user's alone, and so is the database.
  EXPECT_EQ(mode_of(dir.path() / "app"), 0700u);
  EXPECT_EQ(mode_of(config().data_dir), 0700u);
  EXPECT_EQ(mode_of(media_path(config())), 0700u);
  EXPECT_EQ(mode_of(db_path(config())), 0600u);

  // Whatever the device list became is not reset by the next open; tokens come back as
  // text, a byte that is not UTF-8 replaced.
  set_meta("own_devices_v1", "listed");
  // The last byte, 0xFF, can never occur in UTF-8. It comes back as the three bytes EF BF BD, the
  // replacement character.
  set_meta("push_token", "push\xff");
  {
    auto again = open(config());
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(MessengerParts::holders(**again).tokens.push(), "push\xEF\xBF\xBD");
    EXPECT_FALSE(MessengerParts::holders(**again).tokens.voip().has_value());
  }
  // The same account bytes as after the first open: the second one read the account and did not
  // create a new one.
  EXPECT_EQ(meta("account"), account);
  EXPECT_EQ(meta("own_devices_v1"), "listed");
}

TEST_F(OpenTest, AParkedLinkAccountIsTakenOnce) {
  auto linked = account::DeviceCrypto::create(kUser, kDevice);
  account::linking::LinkedAccounts parked;
  // Parked under the device token, so the config below has to carry the same "linked-token" for
  // the open to find it.
  parked.keep("linked-token", account::linking::LinkedAccount{linked.to_pickle(), {}, {}});
  {
    OpenOptions options;
    options.linked = &parked;
    auto first = open(config("linked-token"), std::move(options));
    ASSERT_TRUE(first.has_value()) << first.error().text();
  }
  // The open already took the entry out, so a second take finds nothing.
  EXPECT_FALSE(parked.take("linked-token").has_value());
  auto stored = meta("account");
  ASSERT_TRUE(stored.has_value());
  // The identity is compared through the restored key: an equal Ed25519 key means the parked
  // account was stored and not a newly made one.
  auto restored = account::DeviceCrypto::from_pickle(kUser, kDevice, *stored);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->ed25519_key().bytes, linked.ed25519_key().bytes);
  EXPECT_EQ(meta("own_devices_v1"), "fresh");
}

TEST_F(OpenTest, TheHistoryOfferOfALinkIsTheOneAnOwnDeviceVouchedFor) {
  v1::HistoryOffer offer;
  auto& a = *offer.mutable_archive();
  a.set_blob_id(std::string(32, 'b'));
  a.set_download_token("download-token");
  a.set_size(1000);
  // Derived from the plain size of 1000, so that the two sizes in the offer agree with each other.
  a.set_encrypted_size(crypto::segments::sealed_size(1000));
  a.set_key(std::string(32, 'k'));
  a.set_digest(std::string(32, 'd'));
  offer.set_format(1);
  const std::string encoded = offer.SerializeAsString();
  auto linked = account::DeviceCrypto::create(kUser, kDevice);
  account::linking::LinkedAccounts parked;
  parked.keep("linked-token", account::linking::LinkedAccount{
                                  linked.to_pickle(), {}, {}, crypto::SecretBytes(bytes(encoded))});
  {
    OpenOptions options;
    options.linked = &parked;
    auto first = open(config("linked-token"), std::move(options));
    ASSERT_TRUE(first.has_value()) << first.error().text();
  }
  // The approving device handed it over sealed to this device's link: an offer the service
  // holds later may name this archive, and its key and digest are this one's.
  EXPECT_EQ(meta(history::kVouchedKey), encoded);
  EXPECT_TRUE(meta(history::kJobKey).has_value());
}

TEST_F(OpenTest, AnUnrestorableAccountFailsEveryOpenAndStaysAsItWas) {
  // The messenger is a temporary that is gone at the end of this statement, so set_meta can open
  // the store next.
  ASSERT_TRUE(open(config()).has_value());
  set_meta("account", "not a pickle");
  // The second round shows that the first failure did not quietly put a new account in place of
  // the unreadable one, which would let this open succeed.
  for (int i = 0; i < 2; ++i) {
    auto opened = open(config());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, MessengerErrorKind::storage);
    EXPECT_EQ(opened.error().text(), "stored value failed to decrypt or decode: account");
  }
  EXPECT_EQ(meta("account"), "not a pickle");
}

TEST_F(OpenTest, EarlierNamesMoveWithTheDatabaseLast) {
  const auto data = config().data_dir;
  fs::create_directories(data);
  const std::string old_prefix = "vexon-" + hash(), new_prefix = "orlind-" + hash();
  {
    auto old_db = store::Store::open(data / (old_prefix + ".db"), store_key());
    ASSERT_TRUE(old_db.has_value());
    // The marker tells a moved database from a newly created one, which would have no such value.
    ASSERT_TRUE(old_db->set_meta("marker", bytes("old")).has_value());
  }
  std::ofstream(data / (old_prefix + ".db-side")) << "side";
  // A folder with something in it: its content has to arrive along with it.
  fs::create_directories(data / (old_prefix + "-media") / "item");
  std::ofstream(data / (old_prefix + "-taken")) << "old";
  // The name that the old "-taken" file would move to already exists, so this pair is the conflict
  // case.
  std::ofstream(data / (new_prefix + "-taken")) << "new";
  std::ofstream(data / "unrelated.db") << "x";

  ASSERT_TRUE(open(config()).has_value());
  EXPECT_EQ(meta("marker"), "old");
  EXPECT_TRUE(fs::exists(data / (new_prefix + ".db-side")));
  EXPECT_TRUE(fs::exists(data / (new_prefix + "-media") / "item"));
  EXPECT_FALSE(fs::exists(data / (old_prefix + ".db")));
  EXPECT_FALSE(fs::exists(data / (old_prefix + ".db-side")));
  // A taken name keeps both entries where they were.
  EXPECT_TRUE(fs::exists(data / (old_prefix + "-taken")));
  std::string kept;
  // Reading the content, not just testing that the file exists, shows that the old file did not
  // overwrite the new one.
  std::ifstream(data / (new_prefix + "-taken")) >> kept;
  EXPECT_EQ(kept, "new");
  EXPECT_TRUE(fs::exists(data / "unrelated.db"));
}

TEST_F(OpenTest, AFailedMoveLeavesTheEarlierDatabaseWhereItWas) {
  const auto data = config().data_dir;
  fs::create_directories(data);
  const std::string old_prefix = "vexon-" + hash();
  std::ofstream(data / (old_prefix + ".db")) << "";
  // One byte longer under the new prefix, the name no longer fits: that rename fails,
  // and the database, moved last, stays.
  const std::string too_long = old_prefix + std::string(255 - old_prefix.size(), 'x');
  std::ofstream(data / too_long) << "side";
  // Confirms that the file system took the 255-byte name. Without that file there would be no
  // failing rename to test.
  ASSERT_TRUE(fs::exists(data / too_long));
  // The failed move does not fail the open, which goes on under the new name.
  ASSERT_TRUE(open(config()).has_value());
  EXPECT_TRUE(fs::exists(data / (old_prefix + ".db")));
  EXPECT_TRUE(fs::exists(data / too_long));
}

TEST_F(OpenTest, AFailedOpenStopsEverythingItStarted) {
  const std::size_t threads_before = thread_count();
  // The predicate is never true, so only a stop request ends this worker. If a failed open forgot
  // to ask for the stop, the thread would stay and show in the count.
  auto waiting = [](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
  };
  struct Case {
    std::string refused, text;
  };
  // Refusing "second" leaves "first" to be stopped; refusing the messenger's own thread tests the
  // other start that can fail. The expected text names the thread that was refused, not one that
  // had started.
  for (const auto& c : {Case{"second", "invalid argument: cannot start the history thread"},
                        Case{"orlind-messenger", "invalid argument: cannot start the messenger thread"}}) {
    OpenOptions options;
    options.workers = {{"first", waiting, "cannot start the transfer threads"},
                       {"second", waiting, "cannot start the history thread"}};
    // The name is captured by value, so the callback owns its copy after the options are moved
    // into the open.
    options.refuse_thread = [name = c.refused](std::string_view n) { return n == name; };
    auto opened = open(config(), std::move(options));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), c.text);
    // An ending thread may take a moment to leave the count, so the number is read once it has
    // settled.
    EXPECT_EQ(thread_count_settled_at(threads_before), threads_before) << c.refused;
  }
  // Nothing holds the profile any more: the next open goes through.
  auto opened = open(config());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
}

TEST_F(OpenTest, ASecondOpenOfTheProfileIsRefusedUntilTheFirstCloses) {
  auto first = open(config());
  ASSERT_TRUE(first.has_value()) << first.error().text();
  auto same = config();
  // The path differs as text but leads to the same folder, so a plain comparison of the two
  // strings would let this open through.
  same.data_dir = same.data_dir / ".." / "profile";  // the same folder, spelled otherwise
  for (auto c : {config(), same}) {
    auto second = open(std::move(c));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().text(), "invalid argument: data_dir is in use by another open messenger");
  }
  // Another process is refused by the lock on the file.
  const std::string lock_file = db_path(config()).string() + ".lock";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child has to open the file anew. A flock lock belongs to the open file description, so a
    // descriptor inherited over the fork would share the parent's lock and not compete with it.
    // Exit code 0 means the lock was refused.
    const int fd = ::open(lock_file.c_str(), O_RDWR);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  (*first)->close();
  // The first messenger object still exists here: close() itself gives up the profile, not the
  // destructor.
  auto after_close = open(config());
  EXPECT_TRUE(after_close.has_value());
}

// A child killed while it decrypts a backup into the profile folder, after writing the other
// plain work files of a backup and an adoption: the next opening removes all of them and
// nothing else.
TEST_F(OpenTest, PlainWorkFilesThatAKilledRunLeftGoAtTheNextOpening) {
  const fs::path folder = config().data_dir;
  ASSERT_TRUE(make_private_folder(folder));
  const std::string backup = "orlind-" + hash() + "-backup.";
  const fs::path plain = dir.file("big.plain"), sealed = dir.file("big.sealed");
  const std::vector<std::uint8_t> key(32, 9);
  {
    // 16 MiB make the decryption long enough for the parent to see its part file and kill the
    // child before it is done.
    std::ofstream(plain, std::ios::binary) << std::string(16 << 20, 'h');
    auto sealer = account::attachments::Sealer::open(plain, key, 16 << 20);
    ASSERT_TRUE(sealer);
    auto bytes = sealer->range(0, sealer->sealed_size());
    ASSERT_TRUE(bytes);
    std::ofstream(sealed, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }
  const auto parts = [&] {
    std::vector<fs::path> out;
    const std::string part = backup + "in.packed.part-";
    for (const auto& e : fs::directory_iterator(folder)) {
      // A part file is the fixed prefix plus exactly 16 characters, so the look-alike "part-xyz"
      // in the kept list is not counted.
      const std::string name = e.path().filename().string();
      if (name.starts_with(part) && name.size() == part.size() + 16) out.push_back(e.path());
    }
    return out;
  };
  // Others' files and names that only look alike stay.
  const std::vector<std::string> kept = {
      "orlind-" + profile_hash("someone", 1) + "-backup.in.jsonl", backup + "in.jsonl.old",
      backup + "in.packed.part-xyz", "orlind-" + hash() + "-adopt-1.jsonl.txt"};
  for (const auto& name : kept) std::ofstream(folder / name) << "x";
  const std::vector<std::string> left = {backup + "in.jsonl", backup + "out.packed",
                                         "orlind-" + hash() + "-adopt-1.jsonl"};
  // The kill can land just after a part file was finished or between two runs, which leaves none
  // behind. Such a round is repeated, at most 20 times.
  for (int round = 0; parts().empty(); ++round) {
    ASSERT_LT(round, 20) << "never killed mid-decryption";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Written before the first decryption, so once the parent sees a part file these files exist
      // as well.
      for (const auto& name : left) std::ofstream(folder / name) << "{\"t\":\"header\"}\n";
      // The child never returns into the test; only the parent's signal ends it.
      for (;;)
        (void)account::attachments::decrypt_file_aad(sealed, key, {}, std::nullopt,
                                                     folder / (backup + "in.packed"));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (parts().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // SIGKILL can't be caught, so no destructor or handler in the child gets to remove the files.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    // Waits until the child is really gone, so nothing is still writing when the folder is looked
    // at and the profile opened.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  }
  for (const auto& name : left) ASSERT_TRUE(fs::exists(folder / name)) << name;

  auto opened = open(config());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  EXPECT_TRUE(parts().empty());
  for (const auto& name : left) EXPECT_FALSE(fs::exists(folder / name)) << name;
  // A decryption that did finish leaves "in.packed" under its final name, and that has to go too.
  for (const auto& name : {"in.packed", "in.blob"}) EXPECT_FALSE(fs::exists(folder / (backup + name)));
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

TEST_F(OpenTest, EachOpenAccountKeepsItsOwnPrivateLog) {
  // Two accounts in one data folder, open at once.
  auto other_config = config("token-2");
  // Only the user and the token differ; the folder is shared, so the log names have to differ by
  // account.
  other_config.user_id = "user-2";
  auto first = open(config());
  ASSERT_TRUE(first.has_value()) << first.error().text();
  auto second = open(other_config);
  ASSERT_TRUE(second.has_value()) << second.error().text();
  const auto first_log = log_path(config());
  const auto second_log = log_path(other_config);
  ASSERT_NE(first_log, second_log);
  EXPECT_EQ(mode_of(first_log), 0600u);
  EXPECT_EQ(mode_of(second_log), 0600u);

  (*first)->shared()->diag().write(util::LogArea::store, util::LogLevel::error, "first's line");
  (*second)->shared()->diag().write(util::LogArea::store, util::LogLevel::error, "second's line");
  (*first)->close();
  (*first)->shared()->diag().write(util::LogArea::store, util::LogLevel::error, "after close");
  auto text_of_file = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  // Both files are read while the second messenger is still open, so its line must already be on
  // disk without a close. The write after the first one's close was accepted as a call but must
  // not show up in its file.
  const std::string a = text_of_file(first_log), b = text_of_file(second_log);
  EXPECT_NE(a.find("first's line"), std::string::npos);
  EXPECT_EQ(a.find("second's line"), std::string::npos);
  EXPECT_EQ(a.find("after close"), std::string::npos);
  EXPECT_NE(b.find("second's line"), std::string::npos);
  EXPECT_EQ(b.find("first's line"), std::string::npos);
}

}  // namespace
}  // namespace orlind::messenger::test
