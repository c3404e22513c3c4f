// The contact list's names, pictures and order over a real store.
#include "messenger/features/contacts/contact_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger::contacts {
namespace {

using store::testing::bytes;

class ContactList : public ::testing::Test {
 protected:
  // Returns just the ids, in list order. EXPECT is used because ASSERT cannot return from a
  // function with a result; a failed listing is reported and gives an empty vector.
  std::vector<std::string> order() {
    auto list = list_contacts(db, "@me");
    EXPECT_TRUE(list.has_value());
    std::vector<std::string> out;
    if (list) {
      for (const auto& c : *list) out.push_back(c.user_id);
    }
    return out;
  }
  test_support::TempDir dir;
  // Must stay below dir: its initialiser asks dir for the path, and members are built in the order
  // they are declared.
  store::Store db = store::testing::open_ok(dir.file("s.db"));
};

TEST_F(ContactList, NamedFirstByLowerCasedNameThenUnnamedByPhoneOrId) {
  // Set name before address-book name before profile name; a blank set name is no name.
  ASSERT_TRUE(store::contacts(db).set_peer_name("@u1", std::string_view("émile")));
  // Must stay hidden behind the set name, which the name check on the third entry confirms.
  ASSERT_TRUE(store::contacts(db).set_address_book_name("@u1", std::string_view("Zed")));
  ASSERT_TRUE(store::contacts(db).set_address_book_name(
      "@u2", std::string_view("Émile")));  // same text, later id
  ASSERT_TRUE(store::contacts(db).set_profile("@u3", std::string_view("bob"), std::nullopt, 1));
  // An empty set name must not hide the profile name: @u4 counts as Aaron and so leads the list.
  ASSERT_TRUE(store::contacts(db).set_peer_name("@u4", std::string_view("")));
  ASSERT_TRUE(store::contacts(db).set_profile("@u4", std::string_view("Aaron"), std::nullopt, 1));
  ASSERT_TRUE(store::contacts(db).set_phone("@u5", "+15550000002"));  // unnamed: by phone
  // By id @a6 would come before @u5, but its phone ends in 9 against 2, so its place after @u5
  // shows that the phone decides.
  ASSERT_TRUE(store::contacts(db).set_phone("@a6", "+15550000009"));
  ASSERT_TRUE(store::contacts(db).set_custom_avatar(
      "@u0", bytes("mine")));  // unnamed, no phone: by id "@u0"
  // This contact has both a name and a phone and would be listed like the others, but its id is
  // the one passed to list_contacts as the account's own, so it is left out.
  ASSERT_TRUE(store::contacts(db).set_phone("@me", "+15550000001"));  // the account itself
  ASSERT_TRUE(store::contacts(db).set_peer_name("@me", std::string_view("Me")));

  // Lower-cased, the named ones compare as aaron, bob, émile, émile, and the tie goes to the
  // smaller id, @u1. Among the unnamed, a phone's plus sign sorts below the @ of an id, so @u0 is
  // last.
  EXPECT_EQ(order(), (std::vector<std::string>{"@u4", "@u3", "@u1", "@u2", "@u5", "@a6", "@u0"}));
  auto list = list_contacts(db, "@me");
  ASSERT_TRUE(list);
  // Lower case serves only for comparing; the names returned keep their capitals.
  EXPECT_EQ((*list)[0].name, "Aaron");
  EXPECT_EQ((*list)[2].name, "émile");
  EXPECT_EQ((*list)[3].name, "Émile");
  EXPECT_FALSE((*list)[4].name.has_value());
  EXPECT_EQ((*list)[4].phone, "+15550000002");
}

// @p has both pictures and @q only the chosen one, so the test covers the preference and the
// fallback. @p has a name and @q has none, which fixes their order as first and second.
TEST_F(ContactList, TheProfilePictureWinsOverTheChosenOne) {
  ASSERT_TRUE(store::contacts(db).set_custom_avatar("@p", bytes("mine")));
  ASSERT_TRUE(store::contacts(db).set_profile("@p", std::string_view("P"), bytes("theirs"), 1));
  ASSERT_TRUE(store::contacts(db).set_custom_avatar("@q", bytes("mine")));
  auto list = list_contacts(db, "@me");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].avatar, store::testing::bytes_copy("theirs"));
  EXPECT_EQ((*list)[1].avatar, store::testing::bytes_copy("mine"));
}

}  // namespace
}  // namespace orlind::messenger::contacts
