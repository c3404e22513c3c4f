// The history job record: its stored form and hostile readings, its progress, and the
// compare-and-write that keeps a replaced job from coming back.
#include "messenger/features/history/job.h"

#include <gtest/gtest.h>

#include <fstream>

#include "backup_content.pb.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/features/history/listeners.h"
#include "messenger/features/history/start.h"
#include "messenger/features/history/vouch.h"
#include "store/store_test_support.h"
#include "test_support/context.h"
#include "util/clock.h"

namespace orlind::messenger::history {
namespace {

// A receiving job halfway through its download, 50 of 100 bytes. The sizes agree with each other:
// 84 plain bytes and 16 added by sealing make 100. The tests change copies of it, so altering a
// value here shifts what several of them expect.
Job sample() {
  Job j;
  j.id = "0123456789abcdef";
  j.direction = Direction::receive;
  j.stage = Stage::downloading;
  j.blob_id = std::string(32, 'a');
  j.token = "tok";
  j.key = std::vector<std::uint8_t>(32, 7);
  j.digest = std::vector<std::uint8_t>(32, 9);
  j.size = 100;
  j.plain = 84;
  j.offset = 50;
  j.chats = 2;
  j.messages = 5;
  j.expires_at_ms = 1000;
  return j;
}

TEST(HistoryJob, StoredFormReadsBackAndToleratesOnlyWhatItMay) {
  const Job j = sample();
  // The key order matters to the checks below: the text must open with id, direction and stage,
  // and close with a null error and from_server, which are written even when they hold nothing of
  // note.
  const std::string text = to_text(j);
  EXPECT_TRUE(text.starts_with(
      R"({"id":"0123456789abcdef","direction":"Receive","stage":"Downloading","blob_id":)"));
  EXPECT_NE(text.find(R"("error":null,"from_server":false})"), std::string::npos);
  EXPECT_EQ(from_text(text), j);

  // Leaves out imported, error and from_server and adds a key the record does not have. Both are
  // tolerated: the missing ones read as zero, none and false, and the stranger is ignored.
  const std::string bare =
      R"({"id":"0123456789abcdef","direction":"Send","stage":"Done","blob_id":"b","token":"t",)"
      R"("key":[],"digest":[],"size":1,"plain":1,"offset":1,"chats":0,"messages":0,"expires_at_ms":5,"extra":1})";
  auto loaded = from_text(bare);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->imported, 0u);
  EXPECT_FALSE(loaded->error);
  EXPECT_FALSE(loaded->from_server);

  std::string no_expiry = text;
  // 21 is the length of the removed text with its comma, so what remains is still valid JSON and
  // the refusal comes from the missing expiry. Unlike the three fields above, this one is
  // required.
  no_expiry.replace(no_expiry.find(R"("expires_at_ms":1000,)"), 21, "");
  std::string bad_stage = text;
  bad_stage.replace(bad_stage.find("Downloading"), 11, "Resting");
  std::string twice = text;
  // Position 1 is just after the opening brace. An unknown key is accepted once, as the case above
  // shows, so it is the repetition that gets this text refused.
  twice.insert(1, R"("note":1,"note":2,)");
  // The last entry is one valid record followed by another: text left over after the first object
  // also makes the reading fail.
  for (const auto& t :
       {no_expiry, bad_stage, twice, std::string("{"), std::string("[1]"), text + text})
    EXPECT_FALSE(from_text(t)) << t;
}

TEST(HistoryJob, ProgressFollowsDirectionAndStage) {
  struct Case {
    Direction d;
    Stage s;
    std::uint64_t size, offset, plain, imported;
    double progress;
  };
  // Sending gives offset / size, held at 1.0 when the offset runs past the size (400 of 200) and 0
  // when the size is 0. Receiving gives the download the first 0.7 and the import the other 0.3:
  // 100 of 200 bytes is 0.35, and 50 of 100 plain bytes imported is 0.7 + 0.15 = 0.85. Waiting
  // stays at 0 whatever the offset, and done is 1.0 even with sizes of zero.
  const Case cases[] = {
      {Direction::send, Stage::uploading, 0, 0, 0, 0, 0.0},
      {Direction::send, Stage::uploading, 200, 50, 0, 0, 0.25},
      {Direction::send, Stage::failed, 200, 400, 0, 0, 1.0},
      {Direction::receive, Stage::waiting, 200, 100, 0, 0, 0.0},
      {Direction::receive, Stage::downloading, 200, 100, 0, 0, 0.35},
      {Direction::receive, Stage::failed, 200, 100, 0, 0, 0.35},
      {Direction::receive, Stage::importing, 200, 200, 0, 0, 0.7},
      {Direction::receive, Stage::importing, 200, 200, 100, 50, 0.85},
      {Direction::receive, Stage::done, 0, 0, 0, 0, 1.0},
  };
  for (const auto& c : cases) {
    // The fields progress depends on in these cases are all overwritten, so the sample's own sizes
    // do not leak into the result.
    Job j = sample();
    j.direction = c.d;
    j.stage = c.s;
    j.size = c.size;
    j.offset = c.offset;
    j.plain = c.plain;
    j.imported = c.imported;
    EXPECT_DOUBLE_EQ(j.status().progress, c.progress) << static_cast<int>(c.s);
  }
}

// Gives each test a fresh store in a temporary directory, a clock that moves by hand and a list of
// the statuses heard, so a test can tell a write that was announced from one that was dropped.
class HistoryJobStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = store::Store::open(dir.file("db"), store::testing::root_key(4));
    ASSERT_TRUE(store);
    MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = "http://127.0.0.1:1";
    config.user_id = "@me";
    config.device_id = 1;
    // The context gets a pointer to the fixture's clock, not a copy of it, so the clock has to
    // live at least as long as the context.
    shared = test_support::context(std::move(config), std::move(*store), {.clock = &clock});
    listeners.listen([this](const Status& s) { heard.push_back(s); });
  }
  // Stands in for a work file the worker would have left. The stream is a temporary that closes at
  // the end of the statement, so the file is on disk before the next check looks for it.
  void touch(const Job& j, std::string_view name) {
    std::ofstream(file(*shared, j.id, name)) << "x";
  }
  // Reads the stored job afresh on each call, so a test compares against what was written and not
  // against its own copy. The handle to the store is released on return.
  std::optional<Job> current() {
    auto db = shared->db();
    return *load(*db);
  }

  // Members are destroyed in reverse order, so the clock and the directory, declared first,
  // outlive the context that uses them. The directory must also precede the media state, whose
  // initializer takes its path.
  util::ManualClock clock;
  store::testing::TempDir dir;
  // Whose wake-ups a job that begins raises, for the history worker, and who hears its status.
  media::MediaState media{dir.path() / "media", {}};
  Listeners listeners;
  std::shared_ptr<Shared> shared;
  std::vector<Status> heard;
};

TEST_F(HistoryJobStore, SaveWritesOnlyTheCurrentJobAndFailDropsItsFiles) {
  Job first = sample();
  // Beginning a job announces it once and raises one wake-up, as the next two checks show.
  ASSERT_TRUE(begin(*shared, listeners, media, first));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(media.wake_count(), 1u);

  // A newer job replaces it: the old one's files go and a late save of it writes nothing.
  touch(first, kInSealed);
  Job second = sample();
  second.id = "fedcba9876543210";
  second.blob_id = std::string(32, 'b');
  ASSERT_TRUE(begin(*shared, listeners, media, second));
  EXPECT_FALSE(std::filesystem::exists(file(*shared, first.id, kInSealed)));
  touch(first, kInPlain);
  // From here on, first is a stale copy: the store already holds the second job under another id.
  first.offset = 99;
  // The result has two layers. The outer one says whether the store worked; the inner one says
  // whether this job was still the current one and so was written. A replaced job is therefore no
  // error, just false.
  auto stale = save(*shared, listeners, first);
  ASSERT_TRUE(stale);
  EXPECT_FALSE(*stale);
  // The stale save also removes the file recreated above, so a worker that finishes late leaves
  // nothing behind for a job that no longer exists.
  EXPECT_FALSE(std::filesystem::exists(file(*shared, first.id, kInPlain)));
  EXPECT_EQ(current(), second);
  // Still two, one for each begin: a save that wrote nothing must not announce anything either.
  EXPECT_EQ(heard.size(), 2u);

  touch(second, kInSealed);
  // Failing the current job stores the stage and the reason's word, announces them and deletes its
  // files in one call.
  auto failed = fail(*shared, listeners, second, FailReason::damaged);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(*failed);
  EXPECT_FALSE(std::filesystem::exists(file(*shared, second.id, kInSealed)));
  ASSERT_TRUE(current());
  EXPECT_EQ(current()->stage, Stage::failed);
  EXPECT_EQ(current()->error, "damaged");
  EXPECT_EQ(heard.back().error, "damaged");
}

// A receiving job stored as ended and the vouch for its archive forgotten are one write: a
// failure between them leaves both as they were, so no crash there keeps an ended job's
// archive open to a new offer.
TEST_F(HistoryJobStore, AnEndedJobForgetsItsVouchInTheSameWrite) {
  const Job job = sample();
  ASSERT_TRUE(begin(*shared, listeners, media, job));
  v1::HistoryOffer offer;
  // The vouch is looked up by blob id, so the offer needs no other field here.
  offer.mutable_archive()->set_blob_id(job.blob_id);
  {
    auto db = shared->db();
    ASSERT_TRUE(vouch(*db, offer));
    // A temporary trigger belongs to one connection and makes deleting the vouch row fail. In
    // SQLite this kind of abort undoes just the failing statement, so a job row already written in
    // the same transaction goes back to its old value only if save rolls the whole transaction
    // back.
    ASSERT_TRUE(db->connection().exec(
        "CREATE TEMP TRIGGER keep_vouch BEFORE DELETE ON meta WHEN OLD.k = 'history_vouched' "
        "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END"));
  }
  Job done = job;
  done.stage = Stage::done;
  // Here the outer result is the error, unlike the stale save above, which succeeds with false
  // inside.
  EXPECT_FALSE(save(*shared, listeners, done));
  EXPECT_EQ(current(), job);
  {
    auto db = shared->db();
    EXPECT_TRUE(vouched(*db, job.blob_id).value());
    ASSERT_TRUE(db->connection().exec("DROP TRIGGER keep_vouch"));
  }
  // The same job value is saved again unchanged: the failed attempt left the stored job current,
  // so a plain retry is enough to finish both writes.
  auto saved = save(*shared, listeners, done);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(*saved);
  EXPECT_EQ(current()->stage, Stage::done);
  auto db = shared->db();
  EXPECT_FALSE(vouched(*db, job.blob_id).value());
}

TEST_F(HistoryJobStore, StartUpSweepTakesOnlyOldFilesOfOtherJobs) {
  namespace fs = std::filesystem;
  // Three jobs separate the two conditions: this one is old but excluded by its id, the next is
  // old and unprotected and must go, and the third is unprotected but too fresh to be taken.
  const Job keep = sample();
  Job old = sample();
  old.id = "1111111111111111";
  Job young = sample();
  young.id = "2222222222222222";
  touch(keep, kInSealed);
  touch(old, kOutPlain);
  touch(young, kOutPlain);
  // Taken from the file system's own clock, since the times it is compared with are file times,
  // which the fixture's manual clock does not move.
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(file(*shared, keep.id, kInSealed), an_hour_ago);
  fs::last_write_time(file(*shared, old.id, kOutPlain), an_hour_ago);
  // A link named like a work file is never followed: what it points at stays.
  std::ofstream(dir.file("elsewhere")) << "keep me";
  const Job linked = [] {
    Job j = sample();
    j.id = "3333333333333333";
    return j;
  }();
  fs::create_symlink(dir.file("elsewhere"), file(*shared, linked.id, kInPlain));

  // Only the work file names are ours; what a crash leaves of an opened archive is too.
  const std::string prefix = file(*shared, old.id, kInPlain).filename().string();
  // Cutting the file's suffix off its name leaves the part that the old job's work files share, so
  // the names below differ from real ones just after that point.
  const std::string base = prefix.substr(0, prefix.size() - kInPlain.size());
  // The flag says whether the file stays. A partial file goes when its ending is sixteen hex
  // digits and stays when it is "xyz". The last name has "short" in place of the job id, so it
  // does not count as a work file at all.
  const std::vector<std::pair<std::string, bool>> named = {
      {base + "in.jsonl.part-00112233445566ff", false},
      {base + "in.jsonl.part-xyz", true},
      {base + "in.jsonl.bak", true},
      {base + "notes", true},
      {prefix.substr(0, prefix.find(old.id)) + "short.in.jsonl", true},
  };
  for (const auto& [name, stays] : named) {
    std::ofstream(dir.file(name)) << "x";
    // All of these are an hour old, well past the ten minutes given to the sweep, so the name
    // alone decides which of them stay.
    fs::last_write_time(dir.file(name), an_hour_ago);
  }

  sweep_files(*shared, keep.id, std::chrono::minutes(10));
  for (const auto& [name, stays] : named) EXPECT_EQ(fs::exists(dir.file(name)), stays) << name;
  EXPECT_TRUE(fs::exists(file(*shared, keep.id, kInSealed)));
  EXPECT_FALSE(fs::exists(file(*shared, old.id, kOutPlain)));
  EXPECT_TRUE(fs::exists(file(*shared, young.id, kOutPlain)));
  EXPECT_TRUE(fs::exists(dir.file("elsewhere")));
  // Paths are only ever made from job ids this module makes.
  EXPECT_EQ(file(*shared, "../../etc", kInPlain).parent_path(), dir.path());
}

TEST_F(HistoryJobStore, TransferErrorsRetryOrEndTheJob) {
  using account::attachments::TransferError;
  using K = TransferError::Kind;
  // In each row just one of delay and reason is set: an error either postpones the job or ends it.
  struct Case {
    TransferError e;
    std::optional<std::chrono::milliseconds> delay;
    std::optional<std::string> reason;
  };
  // A server's wait is taken in seconds and capped at a minute: 5 becomes 5000 ms, while 600
  // becomes 60000 ms and not 600000. A network failure, which brings no wait of its own, gives
  // 8000 ms for this job.
  const Case cases[] = {
      {TransferError::network("down"), std::chrono::milliseconds(8000), std::nullopt},
      {TransferError::retry(5), std::chrono::milliseconds(5000), std::nullopt},
      {TransferError::retry(600), std::chrono::milliseconds(60000), std::nullopt},
      {TransferError::of(K::NotFound), std::nullopt, "expired"},
      {TransferError::of(K::Unauthorized), std::nullopt, "signed_out"},
      {TransferError::of(K::Rejected), std::nullopt, "refused"},
  };
  for (const auto& c : cases) {
    Job j = sample();
    // A new id makes begin replace the job of the previous row, which may have ended with an
    // error.
    j.id = random_hex();
    ASSERT_TRUE(begin(*shared, listeners, media, j));
    auto r = on_error(*shared, listeners, j, c.e);
    ASSERT_TRUE(r);
    // An empty delay inside a successful result means that the job has ended and there is nothing
    // to wait for.
    EXPECT_EQ(*r, c.delay);
    EXPECT_EQ(current()->error, c.reason);
  }
}

// The words are what the record keeps and the app is told, so a stored job of any reason
// reads back as that reason; a word no reason has (one an earlier build wrote) reads as none.
TEST_F(HistoryJobStore, AFailedJobKeepsItsReasonsWordAndReadsBackTheReason) {
  const std::pair<FailReason, std::string_view> cases[] = {
      {FailReason::expired, "expired"}, {FailReason::signed_out, "signed_out"},
      {FailReason::refused, "refused"}, {FailReason::damaged, "damaged"},
      {FailReason::account, "account"}, {FailReason::timeout, "timeout"},
      {FailReason::storage, "storage"}, {FailReason::other, "other"},
  };
  for (const auto& [reason, word] : cases) {
    Job j = sample();
    j.id = random_hex();
    ASSERT_TRUE(begin(*shared, listeners, media, j));
    // The word has to come out the same in the stored record and in the status sent to listeners,
    // so both are checked below before it is turned back into the reason.
    ASSERT_TRUE(fail(*shared, listeners, j, reason));
    const auto stored = current();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->error, std::optional<std::string>(word));
    EXPECT_EQ(heard.back().error, std::optional<std::string>(word));
    EXPECT_EQ(stored->failure(), reason) << word;
  }
  Job earlier = sample();
  earlier.stage = Stage::failed;
  // Matching is exact: a capital letter or a trailing space is enough for a word to name no
  // reason.
  for (const std::string word : {"unauthorized", "Damaged", "expired ", ""}) {
    earlier.error = word;
    EXPECT_EQ(earlier.failure(), std::nullopt) << word;
  }
  earlier.error.reset();
  EXPECT_EQ(earlier.failure(), std::nullopt);
}

TEST_F(HistoryJobStore, OffersAreCheckedBeforeAnyJobChanges) {
  // Builds an offer that passes every check and then applies the edit, so each bad case below
  // differs from an accepted offer just in what its edit touches.
  const auto offer = [](auto edit) {
    v1::HistoryOffer o;
    o.set_format(1);
    auto* a = o.mutable_archive();
    a->set_blob_id(std::string(32, 'c'));
    a->set_download_token("t");
    a->set_key(std::string(32, 'k'));
    a->set_digest(std::string(32, 'd'));
    // One byte more than 65536, so the archive takes two segments. Each adds 16 bytes when sealed,
    // hence the 32 below; the bad case with 16 would fit a single segment.
    a->set_size(65537);
    a->set_encrypted_size(65537 + 32);
    edit(o);
    return o;
  };
  ASSERT_TRUE(receive(*shared, listeners, media, offer([](auto&) {}), false));
  const auto job = current();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->stage, Stage::waiting);
  // The clock is the fixture's manual one and does not move during the test, so the expiry can be
  // compared exactly.
  EXPECT_EQ(job->expires_at_ms, shared->clock().wall_ms() + kDefaultLifetimeMs);
  // The same offer again starts nothing new.
  ASSERT_TRUE(receive(*shared, listeners, media, offer([](auto&) {}), false));
  EXPECT_EQ(current()->id, job->id);

  // A blob id must be 32 hex digits: one too short, one ending in "g" and one shaped like a path
  // are refused. This matters before anything is stored, as the last check in the loop compares
  // the whole job.
  const std::vector<std::function<void(v1::HistoryOffer&)>> bad = {
      [](auto& o) { o.clear_archive(); },
      [](auto& o) { o.set_format(2); },
      [](auto& o) { o.mutable_archive()->set_blob_id(std::string(31, 'c')); },
      [](auto& o) { o.mutable_archive()->set_blob_id(std::string(31, 'c') + "g"); },
      [](auto& o) { o.mutable_archive()->set_blob_id("../../../../etc/passwd00000000000"); },
      [](auto& o) { o.mutable_archive()->set_download_token(""); },
      [](auto& o) { o.mutable_archive()->set_key(std::string(31, 'k')); },
      [](auto& o) { o.mutable_archive()->set_digest(""); },
      [](auto& o) { o.mutable_archive()->set_encrypted_size(65537 + 16); },
      [](auto& o) {
        // 104857600 is 1600 segments of 65536 bytes, and the sealed size adds 16 for each. The two
        // sizes agree, so the refusal is for the size itself.
        o.mutable_archive()->set_size(104'857'600);
        o.mutable_archive()->set_encrypted_size(104'857'600 + 16 * 1600);
      },
      [](auto& o) {
        // Again the sizes agree, as one empty segment still seals to 16 bytes. An archive of no
        // bytes is refused all the same.
        o.mutable_archive()->set_size(0);
        o.mutable_archive()->set_encrypted_size(16);
      },
  };
  for (const auto& edit : bad) {
    auto r = receive(*shared, listeners, media, offer(edit), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, MessengerErrorKind::invalid);
    EXPECT_EQ(current(), job);
  }
}

}  // namespace
}  // namespace orlind::messenger::history
