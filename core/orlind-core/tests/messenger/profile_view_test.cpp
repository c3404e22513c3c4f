// The profile view over a real store: who is known, which name and picture show, the own view
// however it is asked for, photo files found on disk, and a stored extra that does not read.
#include "messenger/features/profile_view.h"
#include "messenger/records/profiles/records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "messenger/features/own_profile.h"
#include "messenger/records/bots/bots.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger {
namespace {

namespace fs = std::filesystem;
using store::testing::bytes;
using store::testing::bytes_copy;

const std::string kMe = "@me";

// Borrows the bytes without copying them, so the vector must outlive the span.
std::span<const std::uint8_t> span_of(const store::Bytes& b) {
  return b;
}

class ProfileView : public ::testing::Test {
 protected:
  // Reads viewer anew at each call, so a test can change the phone or the bot mode between two
  // views.
  std::expected<UserProfileView, MessengerError> view(std::optional<std::string> id) {
    return user_profile_view(db, viewer, id);
  }

  test_support::TempDir dir;
  store::Store db = store::testing::open_ok(dir.file("s.db"));
  // The phone has blanks around it on purpose; the own view has to trim them.
  ProfileViewer viewer{.user_id = kMe, .phone = " +15550001111 ", .media_root = dir.file("media")};
};

TEST_F(ProfileView, WhoIsKnownAndWhichNameAndPictureShow) {
  const store::Bytes published = bytes_copy("\xff\xd8\xff published");
  // The blank after the last escape matters: without it the "c" of the word would be read as one
  // more hex digit.
  const store::Bytes chosen = bytes_copy("\xff\xd8\xff chosen");
  ASSERT_TRUE(store::contacts(db).set_phone("@phone", "+15550002222"));
  ASSERT_TRUE(store::contacts(db).set_address_book_name("@names", "Book"));
  // The address book name shows, but the user's own name must still be reported as profile_name.
  ASSERT_TRUE(store::contacts(db).set_profile("@names", "Self", std::nullopt, 7));
  ASSERT_TRUE(store::contacts(db).set_profile("@self", "Self", std::nullopt, 8));
  // The user gets two names at once to show that this one wins over the address book.
  ASSERT_TRUE(store::contacts(db).set_peer_name("@own-name", "Mine"));
  ASSERT_TRUE(store::contacts(db).set_address_book_name("@own-name", "Book"));
  bots::BotInfo bot;
  bot.user_id = "@bot";
  bot.name = "Helper";
  ASSERT_TRUE(bots::save_bots(db, {bot}));
  ASSERT_TRUE(store::contacts(db).set_profile("@both", std::nullopt, span_of(published), 9));
  // A published picture shows before the one chosen locally. The view then says that a chosen one
  // exists but is not the one shown; "@chosen" has no published picture and falls back to it.
  ASSERT_TRUE(store::contacts(db).set_custom_avatar("@both", span_of(chosen)));
  ASSERT_TRUE(store::contacts(db).set_custom_avatar("@chosen", span_of(chosen)));
  // A message in the direct chat is enough to make a user known, even with no contact data. The
  // group message is there so that the store is not empty of other chats when "@stranger" is
  // looked up.
  ASSERT_TRUE(store::messages(db).insert(store::testing::message("m1", "@wrote", 1000)));
  ASSERT_TRUE(store::messages(db).insert(store::testing::message("m2", "g:0011", 1000)));

  struct Case {
    std::string id;
    std::optional<UserProfileView> want;  // none: not found
  } cases[] = {
      // Messages in other chats say nothing of this user.
      {"@stranger", std::nullopt},
      {" @wrote ", UserProfileView{.user_id = "@wrote"}},
      {"@phone", UserProfileView{.user_id = "@phone", .phone = "+15550002222"}},
      {"@names",
       UserProfileView{
           .user_id = "@names", .name = "Book", .profile_name = "Self", .updated_at_ms = 7}},
      {"@self",
       UserProfileView{
           .user_id = "@self", .name = "Self", .profile_name = "Self", .updated_at_ms = 8}},
      {"@own-name", UserProfileView{.user_id = "@own-name", .name = "Mine"}},
      {"@bot", UserProfileView{.user_id = "@bot", .name = "Helper", .is_bot = true}},
      {"@both", UserProfileView{.user_id = "@both",
                                .avatar = published,
                                .updated_at_ms = 9,
                                .my_avatar = false,
                                .has_my_avatar = true}},
      {"@chosen",
       UserProfileView{
           .user_id = "@chosen", .avatar = chosen, .my_avatar = true, .has_my_avatar = true}},
  };
  for (const Case& c : cases) {
    // Names the user in a failure message, since all cases share the same checks.
    SCOPED_TRACE(c.id);
    auto got = view(c.id);
    if (!c.want) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, MessengerErrorKind::not_found);
      // A case that expects no user has no view to compare, so the loop moves on.
      continue;
    }
    ASSERT_TRUE(got) << got.error().text();
    // Compares the whole view, so a field that a case leaves out must have its default value.
    EXPECT_EQ(*got, *c.want);
  }
}

TEST_F(ProfileView, TheOwnViewHoweverItIsAskedFor) {
  // Nothing is stored yet, but the own view still succeeds with id and phone, where an unknown
  // other user would be not found.
  const UserProfileView blank{.user_id = kMe, .phone = "+15550001111"};
  // No id, a blank one, the exact one and one with blanks around it must all lead to the own view.
  for (const auto& id : {std::optional<std::string>(), std::optional<std::string>(" \t"),
                         std::optional<std::string>(kMe), std::optional<std::string>(" @me\n")}) {
    auto got = view(id);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, blank);
  }

  v1::ProfileUpdate p;
  p.set_about("climbing");
  p.set_avatar_jpeg("\xff\xd8\xff mine");
  p.set_updated_at_ms(42);
  ASSERT_TRUE(profiles::save_and_publish(db, kMe, p));
  viewer.bot_mode = true;
  // A phone of blanks alone counts as none, so the expected view has no phone.
  viewer.phone = "  ";
  auto got = view(std::nullopt);
  ASSERT_TRUE(got) << got.error().text();
  // An empty display name shows no name at all.
  EXPECT_EQ(*got, (UserProfileView{.user_id = kMe,
                                   .about = "climbing",
                                   .avatar = bytes_copy("\xff\xd8\xff mine"),
                                   .updated_at_ms = 42,
                                   .is_bot = true}));
}

TEST_F(ProfileView, PhotosNameOnlyTheFilesThatAreThere) {
  v1::ProfileUpdate extra;
  // An empty about text is set on purpose; the view must show no text at all and not an empty one.
  extra.set_about("");
  for (int i = 0; i < 3; ++i) {
    auto* photo = extra.add_photos();
    // The ids are 15 zero bytes and then 1, 2 or 3, which in hex is 31 zeros and the digit. The
    // file names and expected ids below are built from that.
    photo->set_photo_id(std::string(15, '\0') + char(i + 1));
    photo->set_added_at_ms(100 + i);
    // The first photo alone gets a size and a thumbnail, so the other two show the defaults for
    // missing details.
    if (i == 0) {
      photo->mutable_image()->set_width(640);
      photo->mutable_image()->set_height(480);
      photo->set_thumbnail("\xff\xd8\xff thumb");
    }
  }
  const std::string encoded = extra.SerializeAsString();
  ASSERT_TRUE(store::contacts(db).set_profile_extra("@pics", bytes(encoded)));
  // The phone makes the user known in its own right, so the test does not depend on the extra
  // record doing so.
  ASSERT_TRUE(store::contacts(db).set_phone("@pics", "+15550003333"));

  const fs::path folder = profiles::user_dir(viewer.media_root, db, "@pics");
  EXPECT_EQ(folder.parent_path(), viewer.media_root / "profiles");
  EXPECT_EQ(folder.filename().string().size(), 32u);  // the id itself never shows
  EXPECT_NE(folder, profiles::user_dir(viewer.media_root, db, "@other"));
  // Puts a folder where the file of the second photo would be, and in passing creates the parent
  // folder that the first photo's file needs.
  fs::create_directories(folder / (std::string(31, '0') + "2.jpg"));
  const fs::path first = folder / (std::string(31, '0') + "1.jpg");
  std::ofstream(first) << "jpeg";

  auto got = view("@pics");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->about, std::nullopt);
  const std::vector<ProfilePhotoView> want = {
      {.photo_id = std::string(31, '0') + "1",
       .width = 640,
       .height = 480,
       .thumbnail = "\xff\xd8\xff thumb",
       .path = first.string(),
       .added_at_ms = 100},
      // A folder in the file's place is no photo file.
      {.photo_id = std::string(31, '0') + "2", .added_at_ms = 101},
      {.photo_id = std::string(31, '0') + "3", .added_at_ms = 102},
  };
  // Photos without a usable file stay in the list in their order, with an empty path.
  EXPECT_EQ(got->photos, want);
}

TEST_F(ProfileView, GroupsAndUnreadableExtrasAreRefused) {
  // The id has the form of a group, and it is refused as a wrong argument and not reported as an
  // unknown user.
  auto group = view("g:00112233445566778899aabbccddeeff");
  ASSERT_FALSE(group);
  EXPECT_EQ(group.error().text(), "invalid argument: a group has no user profile");

  // The user must be known, or the lookup could end as not found before the broken record matters.
  ASSERT_TRUE(store::contacts(db).set_phone("@broken", "+15550004444"));
  ASSERT_TRUE(store::contacts(db).set_profile_extra("@broken", bytes("\xff\xff\xff")));
  auto broken = view("@broken");
  ASSERT_FALSE(broken);
  // An unreadable record makes the whole view fail with a storage error; it is not shown as a user
  // without photos.
  EXPECT_EQ(broken.error().kind, MessengerErrorKind::storage);
}

}  // namespace
}  // namespace orlind::messenger
