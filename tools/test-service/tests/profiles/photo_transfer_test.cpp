// Profile photos through the service's attachment storage: uploads sized and chunked as the
// service asks, refused uploads that leave nothing behind, downloads that check
// the digest and the picture before a file appears, the mapping of storage failures, and
// the own photo list's replacement and fetch over a real store.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "crypto/random.h"
#include "messenger/features/own_profile.h"
#include "messenger/features/profiles/own_photos.h"
#include "messenger/features/profiles/transfer.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/profiles/records.h"
#include "support/outbox_rows.h"
#include "transfers/transfer_fixture.h"

namespace orlind::testsvc {
namespace {

namespace fs = std::filesystem;
namespace pf = messenger::profiles;
using account::attachments::AttachmentsClient;
using account::attachments::TransferError;

// The bytes are random apart from the three that start a JPEG, so this is no picture that could be
// decoded, yet it passes the type checks met in these tests. Below three bytes the marker does not
// fit and is left out.
crypto::Bytes jpeg(std::size_t size) {
  crypto::Bytes b = crypto::random_bytes(size);
  if (size >= 3) b[0] = 0xFF, b[1] = 0xD8, b[2] = 0xFF;
  return b;
}

class PhotoTransfer : public TransferFixture {
 protected:
  PhotoTransfer() : TransferFixture("orlind-profile-photos") {}

  void SetUp() override {
    TransferFixture::SetUp();
    auto me = service().add_device("+15550007001");
    ASSERT_TRUE(me);
    // A fatal assertion inside a helper returns from that helper alone. The wrapper makes the
    // failure end the set-up too, before a missing context is used.
    ASSERT_NO_FATAL_FAILURE(open_shared(device_config(*me)));
    shared_->listen([this](messenger::Event e) {
      if (std::holds_alternative<messenger::events::LoggedOut>(e)) ++logged_out_;
    });
  }

  fs::path file_of(const std::string& name, const crypto::Bytes& bytes) {
    const auto p = dir_.file(name);
    write_file(p, bytes);
    return p;
  }
  // The width and height are fixed and not taken from the file, so a test can look for 640 in the
  // result whatever bytes it sent.
  std::expected<pf::Uploaded, messenger::MessengerError> upload(const fs::path& p) {
    return pf::upload(*shared_, AttachmentsClient(service().https_url()), p, 640, 480);
  }
  v1::ProfilePhoto photo_of(const pf::Uploaded& up) {
    v1::ProfilePhoto p;
    p.set_photo_id(std::string(16, 'p'));
    *p.mutable_image() = up.image;
    return p;
  }
  // A folder that does not exist counts as empty, because the iterator's error ends the loop
  // before it starts. Entries are counted whatever their name, so a leftover work file shows up as
  // well.
  std::size_t files_in(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it)
      ++n;
    return n;
  }
  // The other tests need a name before they can set photos, since a photo list without a profile
  // is refused. It returns void because ASSERT macros need that.
  void set_profile(const std::string& name) {
    v1::ProfileUpdate p;
    p.set_display_name(name);
    auto db = shared_->db();
    ASSERT_TRUE(messenger::profiles::save_and_publish(*db, shared_->config().user_id, p));
  }

  std::size_t blob_count() {
    std::size_t n = 0;
    EXPECT_TRUE(service().inspect([&](const Hub& hub) { n = hub.blob_count(); }));
    return n;
  }
  // Three things must hold: the blob exists, its upload was finalized, and it has exactly this
  // many bytes. The pointer is used inside the callback and does not leave it.
  bool blob_sealed(const std::string& id, std::uint64_t size) {
    bool ok = false;
    EXPECT_TRUE(service().inspect([&](const Hub& hub) {
      const Blob* b = hub.blob(id);
      ok = b != nullptr && b->finalized && b->data.size() == size;
    }));
    return ok;
  }
  // Both value() calls throw when there is nothing to read, so a test must have set a profile
  // first.
  v1::ProfileUpdate mine() {
    auto db = shared_->db();
    return messenger::my_profile(*db).value().value();
  }
  fs::path own_folder() {
    auto db = shared_->db();
    return pf::user_dir(shared_->media_root(), *db, shared_->config().user_id);
  }
  std::size_t queued() { return testing::outbox_rows(*shared_->db()); }

  // The count is atomic because one test reports failures from two threads, and the listener may
  // run on either.
  std::atomic<int> logged_out_{0};
  pf::PhotoState photos_;
};

TEST_F(PhotoTransfer, UploadsAreSealedAndSizedAndComeBackWhole) {
  struct Case {
    std::size_t plain;
    std::int64_t max_chunk;  // what the service announces
    // Sealing adds 16 bytes for each segment of 65536 bytes or part of one. 65536 is one segment,
    // giving 65552; 65537 needs two, giving 65569; 700,000 needs eleven, so 176 more, giving
    // 700,176.
    std::uint64_t sealed;
  } cases[] = {{65536, 0, 65552}, {65537, 4'194'304, 65569}, {700'000, 300'000, 700'176}};
  for (const auto& c : cases) {
    // A zero in the table stands for a limit of 1,048,576. The last case has 700,176 sealed bytes
    // and a limit of 300,000, so it needs at least three chunks and covers an upload in several
    // parts.
    ASSERT_TRUE(service().set_max_chunk(c.max_chunk == 0 ? 1'048'576 : c.max_chunk));
    const auto plain = jpeg(c.plain);
    auto up = upload(file_of("in.jpg", plain));
    ASSERT_TRUE(up) << up.error().text();
    EXPECT_EQ(up->image.size(), static_cast<std::int64_t>(c.plain));
    EXPECT_EQ(up->image.encrypted_size(), static_cast<std::int64_t>(c.sealed));
    EXPECT_EQ(up->image.width(), 640);
    EXPECT_EQ(up->image.quality(), 4);
    EXPECT_EQ(up->image.segment_size(), 65536);
    EXPECT_EQ(up->image.mime_type(), "image/jpeg");
    EXPECT_EQ(up->image.key().size(), 32u);
    EXPECT_GT(up->expires_at_ms, shared_->now_ms());
    EXPECT_TRUE(blob_sealed(up->image.blob_id(), c.sealed)) << c.plain;

    const fs::path target = dir_.path() / "media" / "profiles" / "x" / "p.jpg";
    // The cases share one target path. Without the removal, the file of the previous case could
    // stand in for a download that wrote nothing.
    fs::remove(target);
    ASSERT_TRUE(pf::download(*shared_, photo_of(*up), target));
    EXPECT_EQ(read_file(target), plain);
    EXPECT_EQ(files_in(target.parent_path()), 1u) << "no work file stays behind";
    // The mask keeps the nine ordinary permission bits. The folder must be open to its owner and
    // to nobody else.
    EXPECT_EQ(fs::status(target.parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
  }
}

TEST_F(PhotoTransfer, ABadDownloadLeavesNoFile) {
  auto good = upload(file_of("in.jpg", jpeg(3000)));
  ASSERT_TRUE(good);
  // This upload succeeds, so the upload step itself does not insist on a JPEG. The check on the
  // download side is what has to stop the PNG.
  auto png = upload(file_of("in.png", crypto::Bytes{0x89, 'P', 'N', 'G', 1, 2, 3, 4}));
  ASSERT_TRUE(png);
  auto flipped = photo_of(*good);
  // One changed bit in the expected digest is enough: the blob, key and token are still right, so
  // the mismatch is found after the content has arrived.
  flipped.mutable_image()->mutable_digest()->at(0) ^= 1;
  auto no_image = photo_of(*good);
  no_image.clear_image();
  auto gone = photo_of(*good);
  gone.mutable_image()->set_blob_id(std::string(32, 'a'));
  struct Case {
    const char* what;
    v1::ProfilePhoto photo;
    std::string error;
  } cases[] = {
      {"another digest", flipped, "invalid argument: the photo is damaged"},
      {"a PNG", photo_of(*png), "invalid argument: the photo is not a JPEG"},
      {"no image", no_image, "no such message"},
      {"a blob the service does not hold", gone, "no such message"},
  };
  const fs::path folder = dir_.path() / "media" / "profiles" / "y";
  for (const auto& c : cases) {
    auto got = pf::download(*shared_, c.photo, folder / "p.jpg");
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().text(), c.error) << c.what;
    // Zero entries means neither the photo nor a partial work file was left, and it also holds if
    // the folder was never made.
    EXPECT_EQ(files_in(folder), 0u) << c.what;
  }
}

TEST_F(PhotoTransfer, APeersTokenTheServiceRefusesFailsTheDownloadAndSignsNobodyOut) {
  auto good = upload(file_of("in.jpg", jpeg(3000)));
  ASSERT_TRUE(good);
  ASSERT_TRUE(service().refuse_bad_download_tokens());
  auto made_up = photo_of(*good);
  made_up.mutable_image()->set_download_token("made-up");
  const fs::path folder = dir_.path() / "media" / "profiles" / "z";
  auto got = pf::download(*shared_, made_up, folder / "p.jpg");
  ASSERT_FALSE(got);
  // The refused token came with the photo record and is not this account's login. The failure is
  // therefore reported as a refused photo, and the two checks below confirm that neither the flag
  // nor the event of a sign-out was set off.
  EXPECT_EQ(got.error().text(), "invalid argument: the server refused the photo");
  EXPECT_EQ(files_in(folder), 0u);
  EXPECT_FALSE(shared_->logged_out.load());
  EXPECT_EQ(logged_out_.load(), 0);
}

TEST_F(PhotoTransfer, StorageFailuresMapToMessengerErrorsAndSignOutOnce) {
  struct Case {
    TransferError error;
    std::string text;
  } cases[] = {
      {TransferError::network("connection reset"), "network error: connection reset"},
      {TransferError::retry(7), "network error: the server is busy, try again in 7 s"},
      {TransferError::of(TransferError::Kind::NotFound), "no such message"},
      {TransferError::of(TransferError::Kind::Rejected),
       "invalid argument: the server refused the photo"},
  };
  // The mapping function can do more than build a text, as the unauthorized case below shows, so
  // the count is checked after these ordinary failures to prove they sign nobody out.
  for (const auto& c : cases) EXPECT_EQ(pf::transfer_error(*shared_, c.error).text(), c.text);
  EXPECT_EQ(logged_out_.load(), 0);

  std::vector<std::thread> two;
  // Two transfers can learn at about the same time that the login is no longer accepted. Both must
  // get the 401 error, but the LoggedOut event may be raised once, not once per thread.
  for (int i = 0; i < 2; ++i)
    two.emplace_back([&] {
      auto e = pf::transfer_error(*shared_, TransferError::of(TransferError::Kind::Unauthorized));
      EXPECT_TRUE(pf::token_rejected(e));
      EXPECT_EQ(e.status, 401);
    });
  for (auto& t : two) t.join();
  EXPECT_TRUE(shared_->logged_out.load());
  EXPECT_EQ(logged_out_.load(), 1);
}

TEST_F(PhotoTransfer, OwnPhotosAreReplacedAndFetched) {
  // The literal is split because a hex escape takes as many hex digits as follow it, and the first
  // letter of "avatar" is one. Joined together, the last byte and that letter would be read as one
  // number.
  const auto avatar = std::string("\xFF\xD8\xFF") + "avatar";
  // The file "x" does not exist, yet the error is about the name, so the profile is checked before
  // the files are opened.
  ASSERT_EQ(pf::set_own_photos(*shared_, photos_, {}, {{.path = "x"}}, avatar).error().text(),
            "invalid argument: set a profile name first");
  ASSERT_NO_FATAL_FAILURE(set_profile("Ann"));
  const auto a = file_of("a.jpg", jpeg(4000)), b = file_of("b.jpg", jpeg(5000));
  int wakes = 0;
  const auto wake = [&] { ++wakes; };
  ASSERT_TRUE(pf::set_own_photos(
      *shared_, photos_, wake,
      {{.path = a.string(), .width = 4, .height = 3, .thumbnail = std::string(513, '\xFF')},
       {.path = b.string(),
        .thumbnail = "\xFF\xD8\xFF"
                     "t"}},
      avatar));
  // Two photos went up but the callback ran once: it marks the change of the list, not each
  // upload.
  EXPECT_EQ(wakes, 1);
  auto first = mine();
  ASSERT_EQ(first.photos_size(), 2);
  EXPECT_EQ(first.avatar_jpeg(), avatar);
  EXPECT_TRUE(first.photos(0).thumbnail().empty()) << "a thumbnail of 513 bytes is dropped";
  EXPECT_EQ(first.photos(1).thumbnail(),
            "\xFF\xD8\xFF"
            "t");
  // Records hold the identifier as raw bytes, while inputs and fetches take it as 32 hex
  // characters, hence the conversion.
  const std::string id0 = pf::hex(first.photos(0).photo_id());
  const std::string id1 = pf::hex(first.photos(1).photo_id());

  // The same list again writes nothing; another order does.
  ASSERT_TRUE(
      pf::set_own_photos(*shared_, photos_, wake, {{.photo_id = id0}, {.photo_id = id1}}, avatar));
  EXPECT_EQ(mine().updated_at_ms(), first.updated_at_ms());
  EXPECT_EQ(wakes, 1);

  // A fetched own photo: the file written at upload, no download needed.
  auto path = pf::fetch_photo(*shared_, photos_, std::nullopt, "  " + id1 + " ");
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(read_file(*path), read_file(b));
  // Its file gone: fetched from the service again.
  fs::remove(*path);
  ASSERT_TRUE(pf::fetch_photo(*shared_, photos_, std::nullopt, id1));
  // The path still comes from the first fetch, so this also shows that the new download lands in
  // the same place as the deleted file.
  EXPECT_EQ(read_file(*path), read_file(b));

  // The blob's identifier must be noted now, because the record is about to lose this photo and
  // its name with it.
  const std::string dropped_blob = first.photos(0).image().blob_id();
  // A photo is removed by leaving it out of the new list. The one that stays is named by its
  // identifier and needs no file.
  ASSERT_TRUE(pf::set_own_photos(*shared_, photos_, wake, {{.photo_id = id1}}, avatar));
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(mine().photos_size(), 1);
  EXPECT_TRUE(service().wait_until(
      [&](const Hub& hub) { return hub.blob(dropped_blob) == nullptr; }, std::chrono::seconds(60)))
      << "a photo that left the list loses its blob in the background";
  EXPECT_FALSE(pf::fetch_photo(*shared_, photos_, std::nullopt, id0))
      << "a removed photo is not found";

  // The texts also fix which check wins. Eleven copies of one identifier are reported as too many,
  // not as a duplicate. The large file has 2,097,153 bytes, one more than 2 MiB.
  struct Refusal {
    std::vector<pf::PhotoInput> inputs;
    std::optional<std::string> avatar;
    std::string text;
  } refusals[] = {
      {std::vector<pf::PhotoInput>(11, {.photo_id = id1}), avatar,
       "invalid argument: at most 10 profile photos"},
      {{{.photo_id = id1}}, std::nullopt, "invalid argument: the avatar is required with photos"},
      {{{.photo_id = id1}},
       std::string("\x89PNG"),
       "invalid argument: avatar must be a JPEG of at most 48 KiB"},
      {{{.photo_id = id1, .path = a.string()}},
       avatar,
       "invalid argument: each photo is either kept (photo_id) or a new file (path)"},
      {{{}}, avatar, "invalid argument: each photo is either kept (photo_id) or a new file (path)"},
      {{{.photo_id = "zz"}}, avatar, "invalid argument: photo_id must be 32 hex characters"},
      {{{.photo_id = id0}}, avatar, "no such message"},
      {{{.photo_id = id1}, {.photo_id = id1}}, avatar, "invalid argument: a photo is listed twice"},
      {{{.path = (dir_.path() / "none.jpg").string()}},
       avatar,
       "invalid argument: the photo file cannot be read"},
      {{{.path = file_of("p.png", {0x89, 'P', 'N', 'G', 0}).string()}},
       avatar,
       "invalid argument: a profile photo must be a JPEG of at most 2 MiB"},
      {{{.path = file_of("big.jpg", jpeg(2'097'153)).string()}},
       avatar,
       "invalid argument: a profile photo must be a JPEG of at most 2 MiB"},
  };
  // The count is taken after the wait for the dropped blob above, so a late background deletion
  // cannot change it while the refusals run.
  const auto blobs = blob_count();
  for (const auto& r : refusals) {
    auto done = pf::set_own_photos(*shared_, photos_, wake, r.inputs, r.avatar);
    ASSERT_FALSE(done) << r.text;
    EXPECT_EQ(done.error().text(), r.text);
  }
  EXPECT_EQ(mine().photos_size(), 1);
  EXPECT_EQ(blob_count(), blobs) << "a refused list uploads nothing";

  // No photos: the avatar goes too, whatever was given.
  ASSERT_TRUE(pf::set_own_photos(*shared_, photos_, wake, {}, avatar));
  EXPECT_EQ(mine().photos_size(), 0);
  EXPECT_TRUE(mine().avatar_jpeg().empty());
}

TEST_F(PhotoTransfer, AFailedUploadInAReplacementUndoesItsFiles) {
  ASSERT_NO_FATAL_FAILURE(set_profile("Ann"));
  const auto before = mine();
  // The fault hits the request that creates an upload, so no blob comes into being and the count
  // at the end must be zero.
  ASSERT_TRUE(service().add_blob_fault({.method = "POST", .status = 400}));
  const std::string avatar =
      "\xFF\xD8\xFF"
      "avatar";
  auto done = pf::set_own_photos(*shared_, photos_, {},
                                 {{.path = file_of("a.jpg", jpeg(4000)).string()},
                                  {.path = file_of("b.jpg", jpeg(4000)).string()}},
                                 avatar);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "invalid argument: the server refused the photo");
  // The serialized records are compared whole, so a changed update time would fail the test just
  // as a changed photo list would.
  EXPECT_EQ(mine().SerializeAsString(), before.SerializeAsString());
  EXPECT_EQ(files_in(own_folder()), 0u);
  EXPECT_EQ(blob_count(), 0u);
}

TEST_F(PhotoTransfer, AnUploadThatStopsMovingOrIsNotConfirmedIsDroppedAndNothingIsPublished) {
  ASSERT_NO_FATAL_FAILURE(set_profile("Ann"));
  const auto before = mine();
  // The baseline is taken after the name was set, so anything that step queued is not mistaken for
  // a published photo list.
  const std::size_t outbox_before = queued();
  const std::string avatar =
      "\xFF\xD8\xFF"
      "avatar";
  const auto photo = file_of("a.jpg", jpeg(4000));
  // The service takes each chunk and stays at the offset it had.
  ASSERT_TRUE(service().add_blob_fault({.method = "PATCH", .times = 4, .stall = true}));
  // Four chunks without progress are one more than an upload puts up with; the last part of this
  // test shows that three are still accepted.
  auto stalled = pf::set_own_photos(*shared_, photos_, {}, {{.path = photo.string()}}, avatar);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().text(), "network error: the upload does not move on");
  // There is no waiting here, unlike for a photo dropped from the list: the blob must already be
  // gone when the failed call returns.
  EXPECT_EQ(blob_count(), 0u) << "the unfinished upload is deleted on the service";
  EXPECT_EQ(mine().SerializeAsString(), before.SerializeAsString());
  EXPECT_EQ(queued(), outbox_before);
  EXPECT_EQ(files_in(own_folder()), 0u);

  // The finalize answer names no digest: nothing says the service holds what was sent.
  ASSERT_TRUE(service().blank_finalize_digest(1));
  // All bytes arrive this time and the failure comes at the very end. It is reported as an invalid
  // argument, not as a network error like the stalled upload.
  auto unconfirmed = pf::set_own_photos(*shared_, photos_, {}, {{.path = photo.string()}}, avatar);
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().text(), "invalid argument: the server did not confirm the photo");
  EXPECT_EQ(blob_count(), 0u) << "the unconfirmed blob is deleted on the service";
  EXPECT_EQ(mine().SerializeAsString(), before.SerializeAsString());
  EXPECT_EQ(queued(), outbox_before);
  EXPECT_EQ(files_in(own_folder()), 0u);

  // Three chunks that go nowhere are within the bound: the bytes are sent again and land.
  ASSERT_TRUE(service().add_blob_fault({.method = "PATCH", .times = 3, .stall = true}));
  ASSERT_TRUE(pf::set_own_photos(*shared_, photos_, {}, {{.path = photo.string()}}, avatar));
  const auto after = mine();
  ASSERT_EQ(after.photos_size(), 1);
  // The photo has 4000 bytes, which fit one segment, so the sealed blob should be 4016 bytes long.
  // A chunk stored twice during the repeats would make it longer.
  EXPECT_TRUE(blob_sealed(after.photos(0).image().blob_id(),
                          static_cast<std::uint64_t>(after.photos(0).image().encrypted_size())));
}

TEST_F(PhotoTransfer, AReplacementWhoseSecondUploadFailsKeepsThePreviousPhotos) {
  ASSERT_NO_FATAL_FAILURE(set_profile("Ann"));
  const std::string avatar =
      "\xFF\xD8\xFF"
      "avatar";
  ASSERT_TRUE(pf::set_own_photos(*shared_, photos_, {},
                                 {{.path = file_of("old.jpg", jpeg(3000)).string()}}, avatar));
  const auto previous = mine();
  const std::string kept_blob = previous.photos(0).image().blob_id();
  const fs::path kept_file = pf::photo_file(own_folder(), previous.photos(0).photo_id());
  // This makes sure the file was there to begin with, so that finding it at the end shows it was
  // kept.
  ASSERT_TRUE(fs::is_regular_file(kept_file));
  const std::size_t outbox_before = queued();

  // Each photo goes up in one chunk: the first new one is taken, the second refused.
  ASSERT_TRUE(service().add_blob_fault({.method = "PATCH", .status = 503, .after = 1}));
  auto done = pf::set_own_photos(*shared_, photos_, {},
                                 {{.photo_id = pf::hex(previous.photos(0).photo_id())},
                                  {.path = file_of("a.jpg", jpeg(4000)).string()},
                                  {.path = file_of("b.jpg", jpeg(5000)).string()}},
                                 avatar);
  ASSERT_FALSE(done);
  // A 503 counts as a network failure, whereas the 400 in the earlier test was reported as a
  // refusal of the photo.
  EXPECT_EQ(done.error().kind, messenger::MessengerErrorKind::network);
  EXPECT_EQ(mine().SerializeAsString(), previous.SerializeAsString());
  EXPECT_EQ(queued(), outbox_before) << "no new profile is published";
  // The first new photo had already been uploaded when the second failed. One remaining file means
  // its local copy was cleared away as well.
  EXPECT_EQ(files_in(own_folder()), 1u);
  EXPECT_TRUE(fs::is_regular_file(kept_file));
  // The deletions run in the background, so the state is waited for. A count of one alone would
  // not say which blob survived, so the kept one is looked up by name.
  EXPECT_TRUE(service().wait_until(
      [&](const Hub& hub) { return hub.blob_count() == 1 && hub.blob(kept_blob) != nullptr; },
      std::chrono::seconds(60)))
      << "both new blobs go, the kept one stays";
}

}  // namespace
}  // namespace orlind::testsvc
