// Transfer rows, their job records and the live transfer map.

#include "store/store_test_support.h"
#include "store/tables.h"

namespace orlind::store {
namespace {

using testing::RawDb;

// The path follows from the id, so row("m") has "/media/m" and a test can tell whose job it got
// back. The offset and the upload id are left at their defaults.
TransferRow row(std::string id, MediaQuality q = MediaQuality::Standard, bool upload = true,
                std::uint8_t cls = 5) {
  TransferRow r;
  r.message_id = std::move(id);
  r.quality = q;
  r.upload = upload;
  r.transfer_class = cls;
  r.job.peer_user_id = "alice";
  r.job.size = 1000;
  r.job.path = "/media/" + r.message_id;
  return r;
}

std::vector<std::string> ids(const std::vector<TransferRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.message_id);
  return out;
}

class Transfers : public testing::StoreFixture {
 protected:
  void put(const TransferRow& r) {
    auto added = store::transfers(store).put(r);
    ASSERT_TRUE(added) << added.error().message();
    ASSERT_TRUE(*added);
  }
  // A failed read is recorded as a test failure and gives an empty list, so a caller using at(0)
  // then throws instead of reading past the end.
  std::vector<TransferRow> uploads() {
    auto list = store::transfers(store).all(true);
    EXPECT_TRUE(list) << list.error().message();
    return list ? *list : std::vector<TransferRow>{};
  }
};

// Each id names its class and its place in the insertion order. Class 1 comes out ahead of class 3
// although its rows went in second and fourth, and within a class the earlier row leads. The
// download shares class 1 but belongs to the other list.
TEST_F(Transfers, QueueOrderIsClassThenRowNumber) {
  put(row("c3-first", MediaQuality::Standard, true, 3));
  put(row("c1-second", MediaQuality::Standard, true, 1));
  put(row("c3-third", MediaQuality::Standard, true, 3));
  put(row("c1-fourth", MediaQuality::Standard, true, 1));
  put(row("download", MediaQuality::Standard, false, 1));
  EXPECT_EQ(ids(uploads()),
            (std::vector<std::string>{"c1-second", "c1-fourth", "c3-first", "c3-third"}));
  EXPECT_EQ(ids(store::transfers(store).all(false).value()), std::vector<std::string>{"download"});
}

TEST_F(Transfers, SameFileQueuesOnceUntilItFails) {
  TransferRow first = row("m", MediaQuality::Hd);
  put(first);
  TransferRow other = first;
  other.job.path = "/elsewhere";
  // The same message, quality and direction is already queued and has not failed, so put reports
  // false and the stored path stays "/media/m".
  EXPECT_FALSE(store::transfers(store).put(other).value());
  auto list = uploads();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].job.path, "/media/m");
  EXPECT_FALSE(list[0].failed);

  // Upload and download of the same file are two rows; so is another quality.
  put(row("m", MediaQuality::Hd, false));
  put(row("m", MediaQuality::Low, true));
  EXPECT_EQ(store::transfers(store).of("m").value().size(), 3u);

  // Once the row is marked failed, the same put succeeds. It takes a new, higher row number, which
  // places it behind the rows of its class queued meanwhile, and it carries the new path with the
  // failed mark cleared.
  TransferRow failed = list[0];
  failed.failed = true;
  ASSERT_TRUE(store::transfers(store).update(failed));
  EXPECT_TRUE(store::transfers(store).put(other).value());
  auto again = store::transfers(store).of("m").value();
  // Three rows share the message id, so the wanted one is picked by direction and quality.
  auto it = std::find_if(again.begin(), again.end(), [](const TransferRow& r) {
    return r.upload && r.quality == MediaQuality::Hd;
  });
  ASSERT_NE(it, again.end());
  EXPECT_GT(it->n, list[0].n);
  EXPECT_FALSE(it->failed);
  EXPECT_EQ(it->job.path, "/elsewhere");
}

TEST_F(Transfers, ProgressIsSavedAndResumedFrom) {
  put(row("m"));
  // Read back rather than built by hand, so that it carries the row number the store gave it.
  TransferRow r = uploads().at(0);
  EXPECT_EQ(r.job.offset, 0u);
  EXPECT_FALSE(r.job.upload_id);
  r.job.offset = 640;
  r.job.upload_id = "up-1";
  r.job.upload_token = "tok";
  r.wifi_only = true;
  r.transfer_class = 2;
  ASSERT_TRUE(store::transfers(store).update(r));
  auto path = this->path;
  store = testing::open_ok(path);  // a restart
  EXPECT_EQ(uploads().at(0), r);
  EXPECT_EQ(r.clone(), r);
  // Updating a row number that does not exist is a success, not an error.
  TransferRow gone = r;
  gone.n = 999;
  EXPECT_TRUE(store::transfers(store).update(gone));
}

TEST_F(Transfers, OutOfRangeColumnsReadClamped) {
  put(row("a", MediaQuality::Standard, true, 1));
  put(row("b", MediaQuality::Standard, true, 1));
  // The raw connection sets values that put was never given: class 0 reads as 1, class 12 as 9,
  // and quality 7 as Standard.
  RawDb db(path);
  db.exec("UPDATE transfers SET class = 0 WHERE message_id = 'a'");
  db.exec("UPDATE transfers SET class = 12, quality = 7 WHERE message_id = 'b'");
  auto list = uploads();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].transfer_class, 1);
  EXPECT_EQ(list[1].transfer_class, 9);
  EXPECT_EQ(list[1].quality, MediaQuality::Standard);  // sealed with 2, so it opens

  db.exec("UPDATE transfers SET quality = 7 WHERE message_id = 'a'");
  put(row("c", MediaQuality::Hd));
  // This job was sealed as Hd. The changed column no longer agrees with the seal, so the read
  // fails instead of falling back to a default.
  db.exec("UPDATE transfers SET quality = 0 WHERE message_id = 'c'");
  EXPECT_EQ(store::transfers(store).of("c").error(), StoreError::corrupt("transfer"));
}

TEST_F(Transfers, JobBoundToItsRowsMessageQualityAndDirection) {
  put(row("m", MediaQuality::Hd, true));
  put(row("n", MediaQuality::Hd, true));
  RawDb db(path);
  // Flipping the direction moves the row into the download list, where its job, sealed as an
  // upload, must not open.
  db.exec("UPDATE transfers SET upload = 0 WHERE message_id = 'm'");
  const auto want = StoreError::corrupt("transfer");
  EXPECT_EQ(store::transfers(store).all(false).error(), want);
  EXPECT_EQ(want.message(), "stored value failed to decrypt or decode: transfer");
  // One bad row fails the whole list.
  db.exec("UPDATE transfers SET upload = 1 WHERE message_id = 'm'");
  // Two bytes cannot be a sealed job. The row of "n" is still intact, yet the upload list gives an
  // error rather than that row alone.
  db.exec("UPDATE transfers SET job = X'0102' WHERE message_id = 'm'");
  EXPECT_EQ(store::transfers(store).all(true).error(), want);
}

TEST_F(Transfers, JobJsonReading) {
  struct Case {
    const char* json;
    bool reads;
  };
  // Optional fields may be missing or null, unknown fields are skipped, and a plain array is read
  // in field order. A missing, repeated, negative or wrongly typed field fails the whole text, as
  // do trailing characters and empty input.
  const Case cases[] = {
      {R"({"peer_user_id":"a","offset":1,"size":2,"path":"p"})", true},
      {R"({ "peer_user_id" : "a", "upload_id": null, "upload_token": null, "offset":1,
           "size":2, "path":"p", "later": [1, {"x": 2}] })",
       true},
      {R"(["a","u","t",1,2,"p"])", true},
      {R"({"peer_user_id":"a","size":2,"path":"p"})", false},
      {R"({"peer_user_id":"a","offset":1,"offset":1,"size":2,"path":"p"})", false},
      {R"({"peer_user_id":"a","offset":-1,"size":2,"path":"p"})", false},
      {R"({"peer_user_id":"a","offset":1,"size":2,"path":"p"} x)", false},
      {R"({"peer_user_id":1,"offset":1,"size":2,"path":"p"})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto job = TransferJob::from_json(c.json);
    EXPECT_EQ(job.has_value(), c.reads) << c.json;
    if (job) {
      // Whatever was accepted must survive being written and read again, including the array form,
      // which is written back as an object.
      EXPECT_EQ(TransferJob::from_json(job->to_json()), job) << c.json;
    }
  }
  auto plain = TransferJob::from_json(R"({"peer_user_id":"a","offset":1,"size":2,"path":"p"})");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->upload_id);
  EXPECT_FALSE(plain->upload_token);
  // The expected text pins the field order as well as the names.
  TransferJob full{"a", "u", "t", 5, 9, "/p"};
  EXPECT_EQ(
      full.to_json(),
      R"({"peer_user_id":"a","upload_id":"u","upload_token":"t","offset":5,"size":9,"path":"/p"})");
}

TEST_F(Transfers, JobThatIsNotTextIsNeverWritten) {
  // Written as JSON, such a path would come back as another file.
  TransferRow r = row("m");
  // The byte 0xff never occurs in UTF-8, and 0xc3 below is a lead byte without its continuation.
  r.job.path = "/media/\xff.jpg";
  EXPECT_EQ(store::transfers(store).put(r).error(), StoreError::corrupt("transfer"));
  EXPECT_TRUE(uploads().empty());
  put(row("m"));
  TransferRow saved = uploads().at(0);
  TransferRow bad = saved;
  bad.job.upload_token = "\xc3";
  EXPECT_EQ(store::transfers(store).update(bad).error(), StoreError::corrupt("transfer"));
  // The refused update left the earlier row exactly as it was.
  EXPECT_EQ(uploads().at(0), saved);
}

TEST_F(Transfers, PathFollowsTheMediaRoot) {
  TransferRow r = row("m");
  r.job.path = "/old/home/orlind-abc-media/m/file.jpg";
  put(r);
  EXPECT_EQ(uploads().at(0).job.path, r.job.path);
  // Both roots end in the same folder name. What follows that folder, "m/file.jpg", is kept and
  // the part before it is replaced, with no update of the row in between.
  store.set_media_root("/new/place/orlind-abc-media");
  EXPECT_EQ(uploads().at(0).job.path, "/new/place/orlind-abc-media/m/file.jpg");
}

}  // namespace
}  // namespace orlind::store
