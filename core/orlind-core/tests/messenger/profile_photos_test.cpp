// The own profile's photo list over a real store, with a saving step that writes the
// profile where the store keeps it.
#include "messenger/features/profile_photos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messenger/records/profile_stub.h"
#include "profile.pb.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger {
namespace {

using Ids = std::vector<std::string>;

// Without an image the photo has no blob id, so its removal leaves nothing to delete on the server
// side of the list.
v1::ProfilePhoto photo(const std::string& id, bool image = true) {
  v1::ProfilePhoto p;
  p.set_photo_id(id);
  if (image) p.mutable_image()->set_blob_id("blob-" + id);
  return p;
}

ProfilePhotoInput keep(const std::string& id) {
  return {id};
}
// An entry without an id stands for a new photo and takes the next unused upload; an entry from
// keep() refers to a photo already stored.
const ProfilePhotoInput kNew{};

Ids ids_of(const std::vector<v1::ProfilePhoto>& photos) {
  Ids out;
  for (const auto& p : photos) out.push_back(p.photo_id());
  return out;
}

class ProfilePhotos : public ::testing::Test {
 protected:
  // dir is declared before db, so the store is destroyed first and its file is not removed while
  // still open.
  test_support::TempDir dir;
  store::Store db = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));
  int saves = 0;
  bool fail_save = false;
  // Stands in for saving and publishing. It writes first and fails afterwards, so a failing case
  // leaves the new profile in the store and the code under test has to put the old one back.
  SaveProfile save = [this](store::Store& st, const std::string& own,
                            const v1::ProfileUpdate& p) -> std::expected<void, MessengerError> {
    EXPECT_EQ(own, "me");
    ++saves;
    const std::string bytes = p.SerializeAsString();
    ORLIND_TRY_MAP(MessengerError::from, st.set_meta("my_profile", util::as_bytes(bytes)));
    if (fail_save) return std::unexpected(MessengerError::network("publish failed"));
    return {};
  };

  // Writes straight to the store without going through save, so the count in saves covers the
  // calls made by the code under test.
  void stored(const Ids& ids, const std::string& avatar, std::int64_t updated) {
    v1::ProfileUpdate p;
    p.set_display_name("Me");
    for (const auto& id : ids) *p.add_photos() = photo(id, id != "plain");
    p.set_avatar_jpeg(avatar);
    p.set_updated_at_ms(updated);
    const std::string bytes = p.SerializeAsString();
    ASSERT_TRUE(db.set_meta("my_profile", util::as_bytes(bytes)));
  }
  // Unwraps both the read result and the optional profile without a check, so a profile must have
  // been stored before.
  v1::ProfileUpdate profile() { return **my_profile(db); }
  // The default time of 5000 lies behind the 9000 the tests store.
  auto run(const std::vector<v1::ProfilePhoto>& up, const std::vector<ProfilePhotoInput>& req,
           const std::string& avatar, std::int64_t now = 5000) {
    return set_profile_photos(db, up, req, avatar, now, "me", save);
  }
};

TEST_F(ProfilePhotos, ChangesSaveTheNewOrderAndHandBackWhatLeft) {
  stored({"a", "b", "plain"}, "AV", 9000);
  // Unchanged: nothing written.
  auto same = run({}, {keep("a"), keep("b"), keep("plain")}, "AV");
  ASSERT_TRUE(same);
  // The result has two layers: an error means refusal, an empty optional means nothing changed,
  // and a list holds the photos that left, which may be empty.
  EXPECT_FALSE(*same);
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(profile().updated_at_ms(), 9000);

  // Reordered, one new photo (the second upload is not used), "plain" dropped; a clock behind
  // the stored time still moves it forward.
  auto changed = run({photo("n"), photo("extra")}, {keep("b"), kNew, keep("a")}, "AV", 100);
  ASSERT_TRUE(changed && *changed);
  // Photos in the stored list but not in the request are handed back. The unused upload is neither
  // stored nor reported.
  EXPECT_EQ(ids_of(**changed), Ids{"plain"});
  EXPECT_TRUE(removed_blob_ids(**changed).empty()) << "a photo without image has no blob";
  const auto now = profile();
  EXPECT_EQ(ids_of({now.photos().begin(), now.photos().end()}), (Ids{"b", "n", "a"}));
  // The clock says 100 and the stored time is 9000, so the new time is 9000 + 1. At 20000 in the
  // next step the clock is ahead and is taken as it is.
  EXPECT_EQ(profile().updated_at_ms(), 9001);

  // Only the avatar changes: saved, nothing removed; the clock ahead wins.
  auto avatar = run({}, {keep("b"), keep("n"), keep("a")}, "NEW", 20000);
  ASSERT_TRUE(avatar && *avatar);
  EXPECT_TRUE((*avatar)->empty());
  EXPECT_EQ(profile().avatar_jpeg(), "NEW");
  EXPECT_EQ(profile().updated_at_ms(), 20000);

  // An empty request removes them all, with their blobs.
  auto all = run({}, {}, "NEW");
  ASSERT_TRUE(all && *all);
  // The photos come back in their stored order, and their blob ids follow the same order.
  EXPECT_EQ(ids_of(**all), (Ids{"b", "n", "a"}));
  EXPECT_EQ(removed_blob_ids(**all), (Ids{"blob-b", "blob-n", "blob-a"}));
  EXPECT_EQ(profile().photos_size(), 0);
}

TEST_F(ProfilePhotos, RefusalsAndFailuresLeaveTheProfileAsItWas) {
  // Even an empty request is refused while no profile is stored.
  auto none = run({}, {}, "AV");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "invalid argument: set a profile name first");

  stored({"a", "b"}, "AV", 9000);
  const std::string before = profile().SerializeAsString();
  struct Case {
    const char* what;
    std::vector<v1::ProfilePhoto> up;
    std::vector<ProfilePhotoInput> req;
    bool fail_save;
    std::string text;
  };
  // Too few uploads are an error, while the test above shows that one too many is ignored.
  const Case cases[] = {
      {"unknown photo", {}, {keep("a"), keep("zz")}, false, "no such message"},
      {"missing upload",
       {},
       {keep("a"), kNew},
       false,
       "invalid argument: one uploaded photo per new entry"},
      {"publish fails after the write", {}, {keep("b")}, true, "publish failed"},
  };
  for (const auto& c : cases) {
    fail_save = c.fail_save;
    auto r = run(c.up, c.req, "AV");
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().text().find(c.text), std::string::npos)
        << c.what << ": " << r.error().text();
    // In the last case save has already stored the list with just "b", so equality here proves
    // that the old profile was written back.
    EXPECT_EQ(profile().SerializeAsString(), before) << c.what;
  }
}

}  // namespace
}  // namespace orlind::messenger
