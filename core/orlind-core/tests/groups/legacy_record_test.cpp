/*
 * Checks how a group is keyed, written as JSON, kept in the store and queried from there. A group
 * id becomes a chat key, and a Group saved under that key carries a record whose bytes are the
 * serialized state, which load parses again. Group rows and chats are separate: the fixture's put
 * writes the row, while add_chat inserts a message so that the chat exists for shared_groups to
 * visit. Tests overwrite a row by putting to the same key again, so the order of calls within a
 * test matters.
 */
#include "messenger/records/groups/legacy_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/tables.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::messenger::groups {
namespace {

using Ids = std::vector<std::string>;

// Sixteen bytes from 0 to 15. Each needs a leading zero in hex, and the first is a NUL, so code
// that drops zeros or treats the id as a C string fails.
std::string counting_id() {
  std::string id;
  for (int i = 0; i < 16; ++i) id.push_back(static_cast<char>(i));
  return id;
}

TEST(LegacyChatId, WritesLowercaseAndParsesOnlyWellFormedIds) {
  const std::string chat = chat_id(counting_id());
  EXPECT_EQ(chat, "g:000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(group_id(chat), counting_id());
  // Writing does not check the length, so one byte or none still gives a key; parsing insists on
  // 32 digits.
  EXPECT_EQ(chat_id(std::string(1, '\xab')), "g:ab");
  EXPECT_EQ(chat_id(""), "g:");
  // Uppercase digits parse to the same id, so two texts can name one group, but chat_id writes
  // only the lowercase one.
  EXPECT_EQ(group_id("g:000102030405060708090A0B0C0D0E0F"), counting_id());
  // In order: 31 digits, 33 digits, another prefix, a letter outside hex, no digits, and a "+0"
  // pair that common number parsers would take as 0.
  for (const std::string& bad : std::vector<std::string>{chat.substr(0, 33), chat + "0", "h:" + chat.substr(2),
                          "g:00010203040506070809za0b0c0d0e0f", std::string("g:"),
                          std::string("g:+0010203040506070809a0b0c0d0e0f")})
    EXPECT_FALSE(group_id(bad)) << bad;
}

// Sets neither roles nor an actor, so validate would refuse this state. Saving and loading do not
// depend on those rules. Repeated users are added as given.
v1::GroupState state_of(const Ids& users) {
  v1::GroupState s;
  s.set_group_id(counting_id());
  s.set_version(3);
  s.set_name("crew");
  for (const auto& u : users) s.add_members()->set_user_id(u);
  return s;
}

RowBytes bytes_of(const std::string& s) { return RowBytes(s.begin(), s.end()); }

TEST(LegacyGroupRecord, WritesCompactlyInKeyOrderAndReadsBack) {
  // An absent base and empty pending and signature lists are left out of the text, while joining
  // is written even when false.
  GroupRecord bare{{1, 2}, std::nullopt, false, {}, {}};
  EXPECT_EQ(bare.to_json(), R"({"state":[1,2],"joining":false})");
  auto back = GroupRecord::from_json(bare.to_json());
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->base);
  EXPECT_TRUE(back->pending.empty());
  EXPECT_TRUE(back->signature.empty());

  // An engaged but empty base is written as [] and so stays distinct from an absent one. Each
  // pending entry is a pair of byte arrays.
  GroupRecord full{{255}, RowBytes{}, true, {{{7}, {8, 9}}}, {0, 64}};
  EXPECT_EQ(full.to_json(),
            R"({"state":[255],"base":[],"joining":true,"pending":[[[7],[8,9]]],"signature":[0,64]})");
  auto again = GroupRecord::from_json(full.to_json());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->to_json(), full.to_json());
}

TEST(LegacyGroupRecord, ReaderIsLenientOnLayoutAndStrictOnContent) {
  // A null base reads as absent, joining may be missing, and unknown keys are skipped.
  for (std::string_view ok : {R"({"state":[1],"base":null,"joining":false})",
                              R"( { "extra" : {"a":1}, "state" : [ 1 ] } )"}) {
    auto r = GroupRecord::from_json(ok);
    ASSERT_TRUE(r) << ok;
    EXPECT_FALSE(r->base);
    EXPECT_EQ(r->state, RowBytes{1});
  }
  // Strictness covers a missing or repeated state, bytes outside 0 to 255, wrong types, trailing
  // text, pending entries that are not pairs, and cut-off or empty input.
  for (std::string_view bad :
       {R"({"joining":false})", R"({"state":[1],"state":[2]})", R"({"state":[256]})",
        R"({"state":[-1]})", R"({"state":"AQ=="})", R"({"state":[1],"joining":"no"})",
        R"({"state":[1]} x)", R"({"state":[1],"pending":[[[1]]]})",
        R"({"state":[1],"pending":[[[1],[2],[3]]]})", R"([)", ""})
    EXPECT_FALSE(GroupRecord::from_json(bad)) << bad;
}

class LegacyGroupStore : public ::testing::Test {
 protected:
  // Declared before store because members are built in order and destroyed in reverse: the
  // directory must exist when the store opens and outlive it.
  test_support::TempDir dir;
  store::Store store = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));
  const std::string chat = chat_id(counting_id());

  // The record's bytes and the parsed state must come from the same message. A failed ASSERT here
  // leaves only this helper, not the calling test.
  void put(const std::string& chat_key, const v1::GroupState& s, bool joining = false) {
    Group g{chat_key, {bytes_of(s.SerializeAsString()), std::nullopt, joining, {}, {}}, s};
    ASSERT_TRUE(g.save(store));
  }
  // Goes past Group::save, so a row can hold text that the record reader rejects.
  void put_text(const std::string& chat_key, std::string_view text) {
    ASSERT_TRUE(store::groups(store).set_record(chat_key, util::as_bytes(text)));
  }
  void add_chat(const std::string& chat_key) {
    // The id is built from the chat key so that messages of different chats do not share one.
    store::StoredMessage m;
    m.id = "m-" + chat_key;
    m.peer = chat_key;
    m.sent_at = 1;
    m.text = "hi";
    ASSERT_TRUE(store::messages(store).insert(m));
  }
};

TEST_F(LegacyGroupStore, LoadsWhatWasSavedAndReportsDamagedRowsUntouched) {
  // The result has two layers: the outer one tells whether reading worked, the inner one whether a
  // row exists. A missing row is a success with nothing in it.
  EXPECT_FALSE(*Group::load(store, chat));
  put(chat, state_of({"me", "bob", "me"}));
  auto g = Group::load(store, chat);
  ASSERT_TRUE(g && *g);
  EXPECT_EQ((*g)->state.name(), "crew");
  EXPECT_EQ((*g)->member_ids(), (Ids{"me", "bob", "me"}));

  put_text(chat, R"({"state":[1],"state":[1]})");
  auto dup = Group::load(store, chat);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "stored value failed to decrypt or decode: group");
  // This is valid record JSON, but three 0xff bytes are an unfinished varint, so the failure comes
  // one step later and names the state.
  put_text(chat, R"({"state":[255,255,255]})");
  auto undecodable = Group::load(store, chat);
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().message(), "stored value failed to decrypt or decode: group state");
  // The damaged row is still there as it was.
  EXPECT_EQ(**store::groups(store).record(chat), bytes_of(R"({"state":[255,255,255]})"));
}

TEST_F(LegacyGroupStore, JoiningCountsNobodyButKeepsTheList) {
  auto s = state_of({"me", "bob"});
  s.mutable_members(1)->set_role(7);
  put(chat, s, /*joining=*/true);
  auto g = **Group::load(store, chat);
  EXPECT_FALSE(g.is_member("me"));
  EXPECT_EQ(g.member_ids(), (Ids{"me", "bob"}));
  EXPECT_EQ(role_of(g.state.members(), "bob"), Role::member);
  EXPECT_EQ(*addressees(store, chat, "me"), Ids{});
  // Without a chat the empty answer below would prove nothing about joining.
  add_chat(chat);
  EXPECT_EQ(*shared_groups(store, "me", "bob"), Ids{});

  // With the same list and joining off, bob is addressed and the own user left out; a user who is
  // not listed gets no addressees.
  put(chat, s);
  EXPECT_EQ(*addressees(store, chat, "me"), Ids{"bob"});
  EXPECT_EQ(*addressees(store, chat, "carol"), Ids{});
}

TEST_F(LegacyGroupStore, SharedGroupsInChatOrderAndFailOnADamagedRow) {
  auto other = counting_id();
  // The first byte becomes 0x78, so this key starts with "g:78" and sorts after the other, which
  // starts with "g:00".
  other[0] = 'x';
  const std::string chat2 = chat_id(other), chat3 = "g:" + std::string(32, 'c');
  add_chat(chat);
  add_chat("bob");
  add_chat(chat2);
  add_chat(chat3);  // a group chat without a row is skipped
  put(chat, state_of({"me", "bob"}));
  put(chat2, state_of({"me", "bob", "carol"}));
  EXPECT_EQ(*shared_groups(store, "me", "bob"), (Ids{chat, chat2}));
  EXPECT_EQ(*shared_groups(store, "me", "carol"), Ids{chat2});
  EXPECT_EQ(*shared_groups(store, "me", "dave"), Ids{});
  // One unreadable row fails the whole query, although the first group is intact, rather than
  // giving a shorter list.
  put_text(chat2, "not json");
  EXPECT_FALSE(shared_groups(store, "me", "bob"));
}

}  // namespace
}  // namespace orlind::messenger::groups
