/*
 * Checks which stored source a person's shown name comes from, and how a stored group event
 * becomes the view that is displayed. Each test fills a fresh store through the contacts table and
 * the own profile, then calls name_of or event_view. Both return a result around an optional, so
 * the outer dereference takes the result and the inner optional says whether there is anything to
 * show.
 */
#include "messenger/records/groups/group_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile.pb.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::messenger::groups {
namespace {

using Ids = std::vector<std::string>;

class GroupTexts : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  store::Store store = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));

  // The own name is read from a serialized ProfileUpdate under the "my_profile" key, so the test
  // has to write that same form.
  void set_own_name(const std::string& name) {
    v1::ProfileUpdate p;
    p.set_display_name(name);
    ASSERT_TRUE(store.set_meta("my_profile", util::as_bytes(p.SerializeAsString())));
  }
};

// Sources are added from weakest to strongest, so each step shows the new one winning: phone, then
// address book name, then the name the peer gave. An empty own display name counts as no name.
TEST_F(GroupTexts, NamesComeFromTheFirstKnownSource) {
  EXPECT_EQ(*name_of(store, "me", "me"), std::nullopt);
  set_own_name("Me Myself");
  EXPECT_EQ(*name_of(store, "me", "me"), "Me Myself");
  set_own_name("");
  EXPECT_EQ(*name_of(store, "me", "me"), std::nullopt);

  EXPECT_EQ(*name_of(store, "me", "bob"), std::nullopt);
  ASSERT_TRUE(store::contacts(store).set_phone("bob", "+15550100"));
  EXPECT_EQ(*name_of(store, "me", "bob"), "+15550100");
  ASSERT_TRUE(store::contacts(store).set_address_book_name("bob", "Robert"));
  EXPECT_EQ(*name_of(store, "me", "bob"), "Robert");
  ASSERT_TRUE(store::contacts(store).set_peer_name("bob", "Bobby"));
  EXPECT_EQ(*name_of(store, "me", "bob"), "Bobby");
}

TEST_F(GroupTexts, EventViewNamesEveryoneAndSkipsUnshownKinds) {
  ASSERT_TRUE(store::contacts(store).set_peer_name("bob", "Bobby"));
  set_own_name("Me");
  store::StoredGroupEvent added{2, "me", {"bob", "stranger"}, std::nullopt, {}};
  auto v = *event_view(store, "me", added);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind, 1);
  EXPECT_EQ(v->actor, "me");
  EXPECT_EQ(v->actor_name, "Me");
  EXPECT_EQ(v->targets, (Ids{"bob", "stranger"}));
  // Names stay index-aligned with targets: an unknown person gives an empty string, not a shorter
  // list.
  EXPECT_EQ(v->target_names, (Ids{"Bobby", ""}));

  // An event with an empty actor has neither actor nor actor name in its view.
  store::StoredGroupEvent renamed{5, "", {}, std::string("New name"), {}};
  auto r = *event_view(store, "me", renamed);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, 4);
  EXPECT_FALSE(r->actor);
  EXPECT_FALSE(r->actor_name);
  EXPECT_EQ(r->new_name, "New name");

  // View kinds are numbered apart from stored kinds (2 gives 1, 5 gives 4, 13 gives 9), and these
  // stored kinds have no view at all.
  for (int kind : {0, 10, 11, 12, 14, -1}) {
    store::StoredGroupEvent e{kind, "me", {}, std::nullopt, {}};
    EXPECT_FALSE(*event_view(store, "me", e)) << kind;
  }
  store::StoredGroupEvent upgraded{13, "bob", {"x"}, std::nullopt, {}};
  EXPECT_EQ((*event_view(store, "me", upgraded))->kind, 9);
}

}  // namespace
}  // namespace orlind::messenger::groups
