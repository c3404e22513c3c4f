// The profile building blocks over a real store and real files: names of photo folders and
// files, the contact's extra record and its comparison, the pruning of photo files, and a
// hostile full profile of a contact, which is stored only once cleaned.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "messenger/records/profiles/profiles.h"
#include "messenger/records/profiles/records.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger::profiles {
namespace {

namespace fs = std::filesystem;

// Repeats one character to the 16 bytes of a photo id, so the tests can name photos by a letter.
v1::ProfilePhoto photo(char id, std::string thumbnail = {}) {
  v1::ProfilePhoto p;
  p.set_photo_id(std::string(16, id));
  p.set_thumbnail(std::move(thumbnail));
  return p;
}

TEST(ProfileHex, WritesAndReadsPhotoIds) {
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty.
  EXPECT_EQ(hex(std::string("\x00\x0A\xFF", 3)), "000aff");
  EXPECT_EQ(hex(std::string()), "");
  const std::string id = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\x01\x23\x45\x67\x89\xAB\xCD\xEF";
  // Blanks at the ends and both letter cases are accepted. The plus sign, the letter g and the
  // inner blank stand in texts of exactly 32 characters, so those rows are refused for their
  // content and not for their length.
  struct Case {
    std::string text;
    std::optional<std::string> id;
  } cases[] = {
      {"0123456789abcdef0123456789ABCDEF", id},
      {" \t0123456789AbCdEf0123456789abcdef\n", id},
      {"0123456789abcdef0123456789abcde", std::nullopt},    // 31 digits
      {"0123456789abcdef0123456789abcdef0", std::nullopt},  // 33
      {"+123456789abcdef0123456789abcdef", std::nullopt},
      {"0123456789abcdef0123456789abcdeg", std::nullopt},
      {"0123456789abcdef 123456789abcdef", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(unhex_id(c.text), c.id) << c.text;
}

TEST(ProfileFiles, FolderNamesHideTheUserAndDependOnTheStore) {
  test_support::TempDir dir;
  store::Store a = store::testing::open_ok(dir.file("a.db"), 1);
  store::Store b = store::testing::open_ok(dir.file("b.db"), 2);
  const fs::path media = dir.path() / "media";
  const auto folder = user_dir(media, a, "@bob");
  EXPECT_EQ(folder.parent_path(), media / "profiles");
  const std::string name = folder.filename().string();
  // The name is 32 lower-case hex digits, so the user id cannot be read from a folder listing.
  EXPECT_EQ(name.size(), 32u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The name must be the same at each call, or photo files saved earlier would not be found again.
  // The same user in another store gets another folder.
  EXPECT_EQ(user_dir(media, a, "@bob"), folder);
  EXPECT_NE(user_dir(media, a, "@carol"), folder);
  EXPECT_NE(user_dir(media, b, "@bob"), folder);
  // user_dir() just works out the path; whoever writes a file has to create the folder.
  EXPECT_FALSE(fs::exists(folder));
  // The file is named by the hex form of the id: 16 bytes of AB give 32 digits and then the
  // ending.
  EXPECT_EQ(photo_file(folder, std::string(16, '\xAB')),
            folder / "abababababababababababababababab.jpg");
}

TEST(ProfileExtra, ComparesAboutAndPhotoIdsWithThumbnailsInOrder) {
  auto profile = [](std::string about, std::vector<v1::ProfilePhoto> photos) {
    v1::ProfileUpdate p;
    p.set_about(std::move(about));
    for (auto& ph : photos) *p.add_photos() = std::move(ph);
    return p;
  };
  // Has the same id and empty thumbnail as the plain photo 'a' and differs in image and time
  // alone, which must not count as a change.
  auto with_image = photo('a');
  with_image.mutable_image()->set_blob_id("other");
  with_image.set_added_at_ms(9);
  struct Case {
    const char* what;
    v1::ProfileUpdate a, b;
    bool differs;
  } cases[] = {
      {"same", profile("hi", {photo('a'), photo('b')}), profile("hi", {photo('a'), photo('b')}),
       false},
      {"another about", profile("hi", {}), profile("ho", {}), true},
      {"same photos in another order", profile("", {photo('a'), photo('b')}),
       profile("", {photo('b'), photo('a')}), true},
      {"one photo more", profile("", {photo('a')}), profile("", {photo('a'), photo('b')}), true},
      {"another thumbnail", profile("", {photo('a', "x")}), profile("", {photo('a', "y")}), true},
      {"only the image and times", profile("", {photo('a')}), profile("", {with_image}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(extra_differs(c.a, c.b), c.differs) << c.what;

  v1::ProfileUpdate full = profile("about", {photo('a')});
  full.set_display_name("Ann");
  full.set_updated_at_ms(5);
  full.set_bot(true);
  // The extra record keeps the about text and the photos. Name, time and the bot mark are set here
  // to show that they are dropped, and a profile with neither text nor photos gives no record at
  // all.
  const auto bytes = extra_bytes(full);
  ASSERT_TRUE(bytes);
  v1::ProfileUpdate back;
  ASSERT_TRUE(back.ParseFromString(*bytes));
  EXPECT_EQ(back.about(), "about");
  EXPECT_EQ(back.photos_size(), 1);
  EXPECT_TRUE(back.display_name().empty());
  EXPECT_EQ(back.updated_at_ms(), 0);
  EXPECT_FALSE(back.bot());
  EXPECT_FALSE(extra_bytes(profile("", {})));
}

// A store with a media folder for the user "@bob". Members are set up in the order they are
// declared, so dir has to stay before media and db, which take their paths from it.
class ProfileStore : public ::testing::Test {
 protected:
  // apply_full_profile() is given the store but no folder, so the store has to know the media root
  // for dropped photos to lose their files.
  ProfileStore() { db.set_media_root(media); }
  fs::path file_of(char id) { return photo_file(user_dir(media, db, "@bob"), std::string(16, id)); }
  // The folder is created first because user_dir() does not do it and the stream would otherwise
  // fail to open.
  void touch(char id) {
    fs::create_directories(file_of(id).parent_path());
    std::ofstream(file_of(id)) << "jpeg";
  }

  test_support::TempDir dir;
  fs::path media = dir.path() / "media";
  store::Store db = store::testing::open_ok(dir.file("s.db"));
};

// A file goes when its photo is in the old list but not in the new one. Here 'a' and 'c' left and
// 'b' stayed. 'm' checks that a missing file does no harm, and 'z' that an unlisted file is left
// alone.
TEST_F(ProfileStore, PruneDeletesOnlyTheFilesOfPhotosThatLeft) {
  for (char id : {'a', 'b', 'c', 'z'}) touch(id);
  Photos old_list, second;
  for (char id : {'a', 'b', 'c', 'm'}) *old_list.Add() = photo(id);  // 'm' has no file
  *second.Add() = photo('b');
  prune(media, db, "@bob", old_list, second);
  EXPECT_FALSE(fs::exists(file_of('a')));
  EXPECT_TRUE(fs::exists(file_of('b')));
  EXPECT_FALSE(fs::exists(file_of('c')));
  EXPECT_TRUE(fs::exists(file_of('z'))) << "a file of no old photo stays";
  // An empty new list removes the last photo's file, but the folder itself stays.
  prune(media, db, "@bob", second, {});
  EXPECT_FALSE(fs::exists(file_of('b')));
  EXPECT_TRUE(fs::is_directory(file_of('b').parent_path()));
}

TEST_F(ProfileStore, StoredExtraOfNoneIsEmptyAndOfGarbageIsADecodeError) {
  auto none = stored_extra(db, "@bob");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->photos_size(), 0);
  // Each of these bytes says that another one follows, so the number at the start never ends and
  // parsing must fail.
  const std::string junk = "\xFF\xFF\xFF";
  ASSERT_TRUE(store::contacts(db).set_profile_extra("@bob", store::testing::bytes(junk)));
  auto bad = stored_extra(db, "@bob");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "stored value failed to decrypt or decode: profile extra");
}

TEST_F(ProfileStore, AHostileProfileIsCleanedBeforeItIsStored) {
  v1::ProfileUpdate p;
  p.set_updated_at_ms(10);
  // A direction override and leading blanks come before the name. Both are stripped and the rest
  // is cut to 64 characters: the 7 of "Mallory" and 57 of the 100 letters.
  p.set_display_name("\u202E  Mallory" + std::string(100, 'm'));
  // The picture starts like a PNG and not like a JPEG, and no avatar is stored for it.
  p.set_avatar_jpeg("\x89PNG....");
  p.mutable_avatar()->set_blob_id("x");
  // The direction marks vanish and the two line breaks become one blank, which gives "hi there".
  p.set_about("\u2066hi\u2069\n\nthere");
  // The ids run from 'a' to 'l', so none of them is the stored 'q'. Without an image none of the
  // twelve photos is kept.
  for (int i = 0; i < 12; ++i) *p.add_photos() = photo(static_cast<char>('a' + i));  // no images
  // Both the file and the stored record of 'q' are needed, because pruning goes by the old list
  // and not by what lies in the folder.
  touch('q');
  v1::ProfileUpdate before;
  *before.add_photos() = photo('q');
  ASSERT_TRUE(
      store::contacts(db).set_profile_extra("@bob", store::testing::bytes(*extra_bytes(before))));

  auto changed = engine::apply_full_profile(db, "@bob", p);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  auto row = store::contacts(db).row("@bob");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->profile_name, "Mallory" + std::string(57, 'm'));
  EXPECT_FALSE(row->avatar);
  EXPECT_EQ(row->profile_at, 10);
  auto extra = stored_extra(db, "@bob");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->about(), "hi there");
  EXPECT_EQ(extra->photos_size(), 0);
  EXPECT_FALSE(fs::exists(file_of('q'))) << "the photo the profile dropped loses its file";

  // The same profile again, or an older one, changes nothing.
  auto again = engine::apply_full_profile(db, "@bob", p);
  // The stored time is now 10, the same as in the profile, so applying it a second time reports no
  // change.
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

}  // namespace
}  // namespace orlind::messenger::profiles
