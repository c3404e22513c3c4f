// Users, trust records, contacts and profiles.

#include <set>
#include <thread>

#include "labels/labels.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace orlind::store {
namespace {

using testing::bytes_copy;
using testing::RawDb;

// What a read returns for a user without a contact row: the name asked for and nothing else.
ContactRow empty_row(std::string peer) {
  ContactRow r;
  r.peer = std::move(peer);
  return r;
}

// Rows are found by a tag computed from the user's name with the store's keys, so raw SQL in these
// tests has to go through where() to reach one user's row.
class Users : public testing::StoreFixture {
 protected:
  // SQLite's hex() gives upper case, so the computed digits are raised to match. The leading space
  // lets the clause be appended directly to a statement.
  std::string where(const std::string& user) {
    return " WHERE hex(tag) = upper('" + util::to_hex(store.keys().tag(user)) + "')";
  }
  // The col argument may be any SQL expression, such as "name IS NULL", which reads as "1" or "0".
  // It looks at the stored bytes, without opening the seal.
  std::string column(const std::string& user, const std::string& col) {
    return RawDb(path).one("SELECT " + col + " FROM contacts" + where(user));
  }
  // A failed read is recorded and gives a default row, so the comparison that follows fails too
  // instead of crashing.
  ContactRow row(const std::string& user) {
    auto r = store::contacts(store).row(user);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : ContactRow{};
  }
  // What subsystem 9 writes: a record sealed under its table and the user.
  void put_record(const std::string& table, std::string_view ad, const std::string& user,
                  std::string_view value) {
    RawDb db(path);
    // The seal covers the table's label followed by the user, so the value opens only when read
    // for that same pair.
    auto sealed = store.keys().seal(std::string(ad) + user, value);
    const auto tag = store.keys().tag(user);
    db.set_blob("INSERT OR REPLACE INTO " + table + " (tag, data) VALUES (X'" + util::to_hex(tag) +
                    "', ?1)",
                sealed);
  }
};

// A user without a row is an ordinary empty result in each of these reads, not an error.
TEST_F(Users, UnknownUserReadsEmpty) {
  EXPECT_EQ(row("nobody"), empty_row("nobody"));
  EXPECT_EQ(store::users(store).record("nobody").value(), std::nullopt);
  EXPECT_EQ(store::users(store).trust("nobody").value(), std::nullopt);
  EXPECT_EQ(store::contacts(store).profile_extra("nobody").value(), std::nullopt);
  EXPECT_EQ(store::contacts(store).phone_and_name("nobody").value(),
            (std::pair<std::optional<std::string>, std::optional<std::string>>()));
}

TEST_F(Users, UserAndTrustRecordsOpenUnderTheirOwnUser) {
  put_record("users", labels::ad_users, "alice", "devices");
  put_record("trust", labels::ad_trust, "alice", "verified");
  EXPECT_EQ(store::users(store).record("alice").value(), bytes_copy("devices"));
  EXPECT_EQ(store::users(store).trust("alice").value(), bytes_copy("verified"));
  RawDb db(path);
  // The bytes are a valid seal for the same user, but made under the label of the users table, so
  // reading them as a trust record must fail.
  db.exec("UPDATE trust SET data = (SELECT data FROM users)");
  EXPECT_EQ(store::users(store).trust("alice").error(), StoreError::corrupt("trust"));
  // One byte is too short to be a sealed value. The error says "user", not the table's name.
  db.exec("UPDATE users SET data = X'00'");
  EXPECT_EQ(store::users(store).record("alice").error(), StoreError::corrupt("user"));
}

// A record sealed away from the handle, on a thread of its own while the handle writes, is
// written as set_user writes it; bytes sealed for another user, or by the sealer of another
// handle (even one of the same keys), are refused and write nothing.
TEST_F(Users, ARecordSealedBesideTheHandleIsWrittenOnlyForItsUserAndHandle) {
  const UserSealer sealer = store::users(store).sealer();
  ASSERT_TRUE(store::users(store).made(sealer));
  std::vector<SealedUser> sealed;
  // Only this thread touches the vector until the join, so it needs no lock. Meanwhile the test's
  // own thread keeps writing another user through the handle.
  std::thread beside([&] {
    for (int i = 0; i < 50; ++i) sealed.push_back(sealer.seal("alice", bytes_copy("v" + std::to_string(i))));
  });
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(store::users(store).set_record("carol", bytes_copy("c" + std::to_string(i))));
  beside.join();
  // Written in sealing order, each replacing the one before, so "v49" is what remains.
  for (const auto& s : sealed) ASSERT_TRUE(store::users(store).set_sealed("alice", s).value());
  EXPECT_EQ(store::users(store).record("alice").value(), bytes_copy("v49"));
  EXPECT_EQ(store::users(store).record("carol").value(), bytes_copy("c49"));
  // Every seal took a nonce of its own.
  std::set<Bytes> distinct;
  // Compares the 24 bytes that follow the first one. Fifty seals must give fifty different values,
  // or the set comes out smaller than the list.
  for (const auto& s : sealed) distinct.insert(Bytes(s.sealed.begin() + 1, s.sealed.begin() + 25));
  EXPECT_EQ(distinct.size(), sealed.size());

  // A refusal is a successful call with the value false, not an error, and bob must still have no
  // record afterwards.
  EXPECT_FALSE(store::users(store).set_sealed("bob", sealed.front()).value());
  EXPECT_EQ(store::users(store).record("bob").value(), std::nullopt);

  testing::TempDir other_dir;
  // Opened with the default fill byte, so it has the same root key as the fixture's store. What
  // sets the foreign sealer apart is the handle it came from.
  Store other = testing::open_ok(other_dir.file("s.db"));
  const UserSealer foreign = store::users(other).sealer();
  EXPECT_FALSE(store::users(store).made(foreign));
  EXPECT_FALSE(
      store::users(store).set_sealed("alice", foreign.seal("alice", bytes_copy("x"))).value());
  EXPECT_EQ(store::users(store).record("alice").value(), bytes_copy("v49"));
}

TEST_F(Users, EachUpsertTouchesOnlyItsColumns) {
  ASSERT_TRUE(store::contacts(store).set_phone("alice", "+100"));
  // Names are stored without the surrounding blanks, as the expected row below shows: "Al", "Alice
  // A." and "Alice".
  ASSERT_TRUE(store::contacts(store).set_peer_name("alice", "  Al \t"));
  ASSERT_TRUE(store::contacts(store).set_address_book_name("alice", " Alice A. ").value());
  ASSERT_TRUE(store::contacts(store).set_profile("alice", " Alice ", bytes_copy("pic"), 77));
  ASSERT_TRUE(store::contacts(store).set_custom_avatar("alice", bytes_copy("mine")));
  ASSERT_TRUE(store::contacts(store).set_profile_extra("alice", bytes_copy("extra")));
  ASSERT_TRUE(store::contacts(store).set_link_speed("alice", 3).value());
  ASSERT_TRUE(store::contacts(store).set_bot_seen("alice", 500));

  // In field order: peer, phone, name, address book name, profile name, profile picture, profile
  // time, link speed, bot seen and own picture. The profile extra is not part of the row and is
  // read on its own.
  const ContactRow want{"alice",           "+100", "Al", "Alice A.", "Alice",
                        bytes_copy("pic"), 77,     3,    500,        bytes_copy("mine")};
  EXPECT_EQ(row("alice"), want);
  EXPECT_EQ(store::contacts(store).profile_extra("alice").value(), bytes_copy("extra"));
  EXPECT_EQ(store::contacts(store).phone_and_name("alice").value(),
            (std::pair<std::optional<std::string>, std::optional<std::string>>("+100", "Al")));

  // Blank or absent values store NULL and leave the rest alone.
  ASSERT_TRUE(store::contacts(store).set_peer_name("alice", "   "));
  // Checked in the raw column, because a sealed empty text would be a different stored state from
  // NULL.
  EXPECT_EQ(column("alice", "name IS NULL"), "1");
  ASSERT_TRUE(store::contacts(store).set_peer_name("alice", std::nullopt));
  // Name and picture are cleared together, yet the time still moves to 88.
  ASSERT_TRUE(store::contacts(store).set_profile("alice", " ", Bytes{}, 88));
  ASSERT_TRUE(store::contacts(store).set_custom_avatar("alice", Bytes{}));
  ASSERT_TRUE(store::contacts(store).set_profile_extra("alice", std::nullopt));
  ContactRow cleared = want;
  cleared.name.reset();
  cleared.profile_name.reset();
  cleared.avatar.reset();
  cleared.my_avatar.reset();
  cleared.profile_at = 88;
  EXPECT_EQ(row("alice"), cleared);
  EXPECT_EQ(column("alice", "avatar IS NULL AND profile_name IS NULL AND my_avatar IS NULL"), "1");
  EXPECT_EQ(store::contacts(store).profile_extra("alice").value(), std::nullopt);

  // An empty phone is kept as a sealed empty text.
  ASSERT_TRUE(store::contacts(store).set_phone("alice", ""));
  // Unlike the names, an empty phone reads back as present and empty, not as absent.
  EXPECT_EQ(row("alice").phone, "");
}

TEST_F(Users, AddressBookNameChangesOnlyWhenDifferent) {
  // Clearing a name that was never set is no change, and must not create a contact row as a side
  // effect.
  EXPECT_FALSE(store::contacts(store).set_address_book_name("alice", std::nullopt).value());
  EXPECT_FALSE(store::contacts(store).set_address_book_name("alice", " ").value());
  EXPECT_EQ(RawDb(path).one("SELECT COUNT(*) FROM contacts"), "0");
  EXPECT_TRUE(store::contacts(store).set_address_book_name("alice", "Al").value());
  // Sealing the same text again would take a new nonce and give other bytes, so equal bytes show
  // that nothing was written.
  const std::string stored = column("alice", "hex(ab_name)");
  EXPECT_FALSE(store::contacts(store).set_address_book_name("alice", " Al ").value());
  EXPECT_EQ(column("alice", "hex(ab_name)"), stored);  // not even resealed
  EXPECT_TRUE(store::contacts(store).set_address_book_name("alice", "Alice").value());
  // Removing an existing name does count as a change.
  EXPECT_TRUE(store::contacts(store).set_address_book_name("alice", std::nullopt).value());
  EXPECT_EQ(row("alice").ab_name, std::nullopt);
}

TEST_F(Users, LinkSpeedAndBotSeen) {
  ASSERT_TRUE(store::contacts(store).set_peer_name("alice", "A"));
  // Seven is outside the known classes and reads as 0. The setter compares with what is read, not
  // with the raw column, so setting 0 next reports no change.
  RawDb(path).exec("UPDATE contacts SET link_speed = 7");
  EXPECT_EQ(row("alice").link_speed, 0);
  EXPECT_FALSE(store::contacts(store).set_link_speed("alice", 0).value());
  EXPECT_TRUE(store::contacts(store).set_link_speed("alice", 1).value());
  EXPECT_FALSE(store::contacts(store).set_link_speed("alice", 1).value());
  // A class without a meaning is kept as unknown, and repeating it is no change.
  EXPECT_TRUE(store::contacts(store).set_link_speed("alice", 9).value());
  EXPECT_EQ(column("alice", "link_speed"), "0");
  // The 9 is turned into 0 before the comparison, and 0 is already stored.
  EXPECT_FALSE(store::contacts(store).set_link_speed("alice", 9).value());

  ASSERT_TRUE(store::contacts(store).set_bot_seen("bob", 900));
  EXPECT_EQ(row("bob").bot_seen, 900);
  const std::string peer = column("bob", "hex(peer)");
  // The larger time wins: after 900, a late 100 leaves 900 in place.
  ASSERT_TRUE(store::contacts(store).set_bot_seen("bob", 100));
  EXPECT_EQ(row("bob").bot_seen, 900);
  EXPECT_NE(column("bob", "hex(peer)"), peer);  // resealed all the same
}

// The user's own picture for a contact is only a fallback, and gives way as soon as the contact's
// profile picture is there.
TEST_F(Users, ShownAvatarPrefersTheProfilePicture) {
  ContactRow r;
  EXPECT_EQ(r.shown_avatar(), std::nullopt);
  r.my_avatar = bytes_copy("mine");
  EXPECT_EQ(r.shown_avatar(), bytes_copy("mine"));
  r.avatar = bytes_copy("theirs");
  EXPECT_EQ(r.shown_avatar(), bytes_copy("theirs"));
}

TEST_F(Users, KnownPeersAreChatsAndContactsOnceInByteOrder) {
  insert(testing::message("1", "zed", 1));
  insert(testing::message("2", "amy", 2));
  // The peer with the "g:" prefix has a chat but is left out of the known peers.
  insert(testing::message("3", "g:group", 3));
  ASSERT_TRUE(store::contacts(store).set_peer_name("zed", "Z"));
  ASSERT_TRUE(store::contacts(store).set_phone("Bob", "+1"));
  // "zed" has both a chat and a contact row but is listed once. "Bob" comes first because upper
  // case letters sort below lower case ones by byte value.
  EXPECT_EQ(store::contacts(store).known_peers().value(),
            (std::vector<std::string>{"Bob", "amy", "zed"}));
  auto all = store::contacts(store).all();
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].phone, "+1");
  // A peer known only from a chat still gets an entry, with only the peer filled in.
  EXPECT_EQ((*all)[1], empty_row("amy"));
  EXPECT_EQ((*all)[2].name, "Z");
}

TEST_F(Users, ContactPeerOfAnotherRowIsRefused) {
  ASSERT_TRUE(store::contacts(store).set_peer_name("alice", "A"));
  ASSERT_TRUE(store::contacts(store).set_peer_name("bob", "B"));
  RawDb db(path);
  // Both rows now hold bob's sealed peer, so alice's row carries a name that does not belong to
  // its tag. Both listings fail as a whole rather than showing bob twice or dropping a row.
  db.exec("UPDATE contacts SET peer = (SELECT peer FROM contacts" + where("bob") + ")" +
          where("alice"));
  EXPECT_EQ(store::contacts(store).known_peers().error(), StoreError::corrupt("contact"));
  EXPECT_EQ(store::contacts(store).all().error(), StoreError::corrupt("contact"));
}

TEST_F(Users, IdentifierThatIsNotTextIsNeverWritten) {
  ASSERT_TRUE(store::contacts(store).set_peer_name("alice", "A"));
  // Split in two literals because a hex escape takes as many hex digits as follow, and the "b"
  // would be read as one of them.
  const std::string bad =
      "bo\xff"
      "b";
  EXPECT_EQ(store::contacts(store).set_peer_name(bad, "B").error(), StoreError::corrupt("contact"));
  EXPECT_EQ(store::contacts(store).set_bot_seen(bad, 5).error(), StoreError::corrupt("contact"));
  EXPECT_EQ(store::contacts(store).set_address_book_name(bad, "B").error(),
            StoreError::corrupt("contact"));
  // Only alice's row exists: none of the refused calls left one behind.
  EXPECT_EQ(RawDb(path).one("SELECT COUNT(*) FROM contacts"), "1");
  // So the listing of everyone else keeps working.
  EXPECT_EQ(store::contacts(store).known_peers().value(), std::vector<std::string>{"alice"});
}

TEST_F(Users, SealedColumnsReportTheirLabel) {
  struct Case {
    const char* column;
    const char* label;
  };
  // The label in an error is wording of its own, not always the column's name: ab_name is reported
  // as "address book name".
  const Case cases[] = {{"phone", "phone"},
                        {"name", "name"},
                        {"ab_name", "address book name"},
                        {"profile_name", "profile name"},
                        {"avatar", "avatar"},
                        {"my_avatar", "own picture"}};
  for (const auto& c : cases) {
    // The previous case left a damaged column in alice's row, which would fail first and hide the
    // label under test.
    RawDb(path).exec("DELETE FROM contacts");
    ASSERT_TRUE(store::contacts(store).set_phone("alice", "+1"));
    // A value sealed for another user's row does not open here.
    ASSERT_TRUE(store::contacts(store).set_phone("bob", "+2"));
    RawDb(path).exec(std::string("UPDATE contacts SET ") + c.column +
                     " = (SELECT phone FROM contacts" + where("bob") + ")" + where("alice"));
    EXPECT_EQ(store::contacts(store).row("alice").error(), StoreError::corrupt(c.label))
        << c.column;
  }
  // The row still has the damaged own picture of the last case. The error names the profile extra,
  // so that read does not depend on the rest of the row.
  RawDb(path).exec("UPDATE contacts SET profile_extra = X'01'" + where("alice"));
  EXPECT_EQ(store::contacts(store).profile_extra("alice").error(),
            StoreError::corrupt("profile extra"));
  // A read-then-write refuses without writing.
  EXPECT_FALSE(store::contacts(store).set_link_speed("alice", 2));
  // These check the call itself, not its value: the result is an error, which differs from the
  // false that means no change.
  EXPECT_FALSE(store::contacts(store).set_address_book_name("alice", "x"));
}

}  // namespace
}  // namespace orlind::store
