// Joining a first-generation group by its invite link, on a real store: the link and card
// readers refuse every malformed or hostile form, the joiner keeps the group as being joined
// and asks the card's admins, and an admin's new invite goes into the next state.
#include "messenger/pipelines/groups/legacy_join.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "content.pb.h"
#include "messenger/pipelines/groups/invite_cards.h"
#include "messenger/pipelines/groups/invite_links.h"
#include "messenger/pipelines/groups/join_requests.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::messenger::groups {
namespace {

using Ids = std::vector<std::string>;

// Thirty-two equal bytes, the only key length a link or card accepts.
const std::string kKey(32, '\x5a');
// The key as a link writes it: url-safe base64 without padding, 43 characters.
std::string key_text() { return util::to_base64url(util::as_bytes(kKey)); }

// Several spellings of one link must give the same id and key: either web scheme, the app's own
// scheme or none, white space around the text, slashes after the id, and one "=" that completes
// the key to 44 characters.
TEST(InviteLinks, AcceptedFormsGiveTheIdAndKey) {
  const std::string k = key_text();
  ASSERT_EQ(k.size(), 43u);
  const std::string forms[] = {
      "https://orlind.app/j/ab#" + k,
      "  http://orlind.app/j/ab#" + k + "\n",
      "orlind://j/ab#" + k,
      "orlind.app/j/ab#" + k,
      "https://orlind.app/j/ab///#" + k,
      "https://orlind.app/j/ab# " + k + "=",  // padded key, spaces around it
  };
  for (const auto& text : forms) {
    auto link = parse_invite_link(text);
    ASSERT_TRUE(link) << text;
    EXPECT_EQ(link->invite_id, "ab") << text;
    EXPECT_EQ(link->key.as_text(), kKey) << text;
  }
  // Sixty-four characters is the longest id accepted; the next test refuses 65.
  const std::string long_id(64, 'Z');
  auto longest = parse_invite_link("orlind://j/" + long_id + "#" + k);
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->invite_id, long_id);
}

// Each text differs from an accepted link in one respect where possible, so a parser that grows
// more lenient fails on the matching entry. Scheme, host and path are compared exactly, letter
// case included.
TEST(InviteLinks, HostileAndMalformedTextsAreRefused) {
  const std::string k = key_text();
  std::string stray = k;  // the last character's unused bits set
  // 43 characters hold 258 bits for 256 bits of key, so the last character has two spare low bits.
  // 'B' has the value 1, which sets one of them. Refusing it leaves a key just one unpadded
  // spelling.
  stray.back() = 'B';
  // Entries with a NUL are built from std::string and a char, since a plain literal would end at
  // the NUL and test a shorter text. The entry ending in "%3D" is again 43 characters long, so its
  // length alone does not give it away.
  const std::string texts[] = {
      "",
      "HTTPS://orlind.app/j/ab#" + k,
      "https://ORLIND.APP/j/ab#" + k,
      "https://evil.example/j/ab#" + k,
      "https://orlind.app.evil.example/j/ab#" + k,
      "https://orlind.app/j/ab",                       // no key at all
      "https://orlind.app/j/#" + k,                    // no id
      "https://orlind.app/j/" + std::string(65, 'a') + "#" + k,
      "https://orlind.app/j/a.b#" + k,
      "https://orlind.app/j/../../v1/accounts#" + k,   // a path, not an id
      "https://orlind.app/j/ab?x=1#" + k,
      "https://orlind.app/j/a%2Fb#" + k,
      "https://orlind.app/j/ab#" + k.substr(0, 42),    // 31 bytes
      "https://orlind.app/j/ab#" + k + "AA",           // 33 bytes
      "https://orlind.app/j/ab#" + k + "==",           // padding that completes nothing
      "https://orlind.app/j/ab#" + stray,
      "https://orlind.app/j/ab#" + util::to_base64(util::as_bytes(std::string(32, '\xfb'))),
      "https://orlind.app/j/ab#" + k + "#" + k,
      "orlind://g2/ab#" + k,
      // Look-alike hosts and paths.
      "https://orlind.app@evil.example/j/ab#" + k,
      "https://evil.example/orlind.app/j/ab#" + k,
      "https://orl\xc4\xb1nd.app/j/ab#" + k,
      "https://orlind.app/J/ab#" + k,
      "//orlind.app/j/ab#" + k,
      // Percent-encoding is not decoded, so it can smuggle nothing in.
      "https://orlind.app/j/ab%23" + k,
      "https://orlind.app%2Fj/ab#" + k,
      "https://orlind.app/j/%61b#" + k,
      "https://orlind.app/j/ab#" + k.substr(0, 40) + "%3D",
      // NUL, white space and line breaks inside the id or the key.
      std::string("https://orlind.app/j/a") + '\0' + "b#" + k,
      std::string("https://orlind.app/j/ab#") + k.substr(0, 20) + '\0' + k.substr(20),
      std::string("https://orlind.app/j/ab#") + k + '\0',
      "https://orlind.app/j/a b#" + k,
      "https://orlind.app/j/ab\n#" + k,
      "https://orlind.app/j/ab#" + k.substr(0, 20) + " " + k.substr(20),
      // Oversized keys and ids, and a key of nothing.
      "https://orlind.app/j/ab#" + std::string(1 << 20, 'A'),
      "https://orlind.app/j/" + std::string(1 << 20, 'a') + "#" + k,
      "https://orlind.app/j/ab#",
      "https://orlind.app/j/ab#====",
  };
  // The failing text is printed, because the loop gives no other hint of which entry was accepted.
  for (const auto& text : texts) EXPECT_FALSE(parse_invite_link(text)) << text;
}

// Seals one good card and opens it, then damages one thing at a time. Some variants fail to
// decrypt, while others decrypt well and must be refused for their contents.
TEST(InviteCards, OnlyAnIntactCardWithAGroupIdOpens) {
  v1::GroupInviteCard card;
  card.set_group_id(std::string(16, 'g'));
  card.set_name("Climbers");
  card.set_member_count(3);
  card.add_admin_user_ids("alice");
  const auto key = util::as_bytes(kKey);
  const auto sealed = seal_card(key, card);
  auto opened = open_card(sealed, key);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->name(), "Climbers");
  EXPECT_EQ(opened->admin_user_ids(0), "alice");

  // A single changed bit makes a key of the right length that still opens nothing.
  std::string other_key = kKey;
  other_key[0] ^= 1;
  auto flipped = sealed;
  // The last byte belongs to the authentication tag, so the decryption itself rejects this blob.
  flipped.back() ^= 1;
  auto other_format = sealed;
  // The format byte is looked at before the cipher, so the untouched ciphertext behind it does not
  // help.
  other_format[0] = 2;
  v1::GroupInviteCard short_id = card;
  // This card is sealed correctly with the right key; only the check for a 16-byte group id can
  // refuse it.
  short_id.set_group_id(std::string(15, 'g'));
  // Sealed bytes that are no card at all.
  v1::GroupInviteCard empty;
  // The 40-byte piece is one byte short of the 41 that format byte, nonce and tag need, even for
  // an empty card.
  const std::vector<crypto::Bytes> broken = {
      {},
      crypto::Bytes(sealed.begin(), sealed.begin() + 40),
      flipped,
      other_format,
      seal_card(key, short_id),
      seal_card(key, empty),
  };
  for (std::size_t i = 0; i < broken.size(); ++i) EXPECT_FALSE(open_card(broken[i], key)) << i;
  EXPECT_FALSE(open_card(sealed, util::as_bytes(other_key)));
  // A key of 16 bytes has to give no card, not reach the cipher with a wrong length.
  EXPECT_FALSE(open_card(sealed, util::as_bytes(kKey.substr(0, 16))));
}

TEST(InviteCards, NamesAndPhotosAreCleaned) {
  // White space goes first and the cut to 64 comes after; the other way round, the two leading
  // spaces would use up places and leave 62 letters.
  EXPECT_EQ(card_name("  " + std::string(70, 'n') + " \t"), std::string(64, 'n'));
  EXPECT_EQ(card_name("   "), "");
  const std::string jpeg = "\xff\xd8\xff\xe0";
  // A photo is kept unchanged when it starts with ff d8 ff, has at least one byte more, and is not
  // too large. The cases below each miss one of these: 60004 bytes, a wrong third byte, nothing
  // after the three bytes, and no bytes.
  EXPECT_EQ(card_photo(jpeg), jpeg);
  EXPECT_EQ(card_photo(jpeg + std::string(60000, 'x')), std::nullopt);
  EXPECT_EQ(card_photo("\xff\xd8\xfe\xe0"), std::nullopt);
  EXPECT_EQ(card_photo("\xff\xd8\xff"), std::nullopt);
  EXPECT_EQ(card_photo(""), std::nullopt);
}

// Holds one store that plays the joiner's device and, in some tests, an admin's device, depending
// on the LocalActor passed in. Tests write a group row with put_group, make an opened card with
// invite, and compare row before and after to see whether anything was stored.
class LegacyJoin : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  store::Store store = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));
  const LocalActor me{"me", 1, std::string(32, 'k')};
  const std::string gid = std::string(16, '\x71');
  const std::string chat = chat_id(gid);

  void put_group(const std::vector<std::pair<std::string, int>>& members, bool joining = false,
                 std::string invite_owner = "") {
    v1::GroupState s;
    s.set_group_id(gid);
    // Starting at 7 tells a kept group from the placeholder of a new joiner, which has version 0,
    // and from a commit, which gives 8.
    s.set_version(7);
    s.set_name("crew");
    for (const auto& [id, role] : members) {
      auto* m = s.add_members();
      m->set_user_id(id);
      m->set_role(role);
    }
    // Without an owner the state carries no invite at all. The id "old" differs from the "inv42"
    // that the cards use, so tests that admit someone must set the invite themselves.
    if (!invite_owner.empty()) {
      s.set_invite_id("old");
      s.set_invite_key(kKey);
      s.set_invite_owner_user_id(std::move(invite_owner));
    }
    const std::string b = s.SerializeAsString();
    Group g{chat, {RowBytes(b.begin(), b.end()), std::nullopt, joining, {}, {}}, s};
    ASSERT_TRUE(g.save(store));
  }

  // Goes through describe_invite as a real join would, so the name is cleaned and already_member
  // is worked out from the stored row. The admin list is passed as given, including the own id and
  // empty ones, for queue_join to filter.
  OpenedInvite invite(const Ids& admins) {
    v1::GroupInviteCard card;
    card.set_group_id(gid);
    card.set_name("  crew  ");
    for (const auto& a : admins) card.add_admin_user_ids(a);
    auto opened = describe_invite(store, me.user_id, "inv42",
                                  crypto::SecretBytes(util::as_bytes(kKey)), card);
    EXPECT_TRUE(opened);
    return opened ? std::move(*opened) : OpenedInvite{};
  }

  // Returns the raw bytes, so comparing two calls notices any change to the row, including its
  // joining flag. nullopt means that the chat has no row.
  std::optional<std::string> row() {
    auto r = store::groups(store).record(chat);
    EXPECT_TRUE(r);
    if (!r || !*r) return std::nullopt;
    return std::string((*r)->begin(), (*r)->end());
  }
};

TEST_F(LegacyJoin, AJoinerKeepsAPlaceholderAndAsksTheCardsAdmins) {
  // After the own id and the empty one are left out, a0 to a149 remain: 150 candidates, more than
  // are asked at once.
  Ids admins = {"me", "", "a0"};
  for (int i = 1; i < 150; ++i) admins.push_back("a" + std::to_string(i));
  const auto opened = invite(admins);
  EXPECT_EQ(opened.name, "crew");
  EXPECT_FALSE(opened.already_member);
  auto queued = queue_join(store, me.user_id, opened, std::nullopt);
  ASSERT_TRUE(queued);
  // The inner optional is the refusal text, so an empty one means that the request was queued.
  EXPECT_EQ(*queued, std::nullopt);

  // Nothing but the card is known yet, so the row is a placeholder: no members, version 0, marked
  // as joining, and closed to edits by non-admins.
  auto g = **Group::load(store, chat);
  EXPECT_TRUE(g.record.joining);
  EXPECT_EQ(g.state.version(), 0u);
  EXPECT_EQ(g.state.members_size(), 0);
  EXPECT_EQ(g.state.name(), "crew");
  EXPECT_TRUE(g.state.only_admins_can_edit());

  auto item = **store::outbox(store).item(1);
  EXPECT_EQ(item.peer_user_id, chat);
  ASSERT_EQ(item.recipients.size(), kMaxAdminsAsked);
  EXPECT_EQ(item.recipients.front(), "a0");
  // The first hundred usable ids are taken in card order, a0 to a99.
  EXPECT_EQ(item.recipients.back(), "a99");
  // The request is meant for the admins alone, so the joiner's other devices get no copy.
  EXPECT_FALSE(item.sync_own_devices);
  EXPECT_TRUE(item.urgent);
  v1::Content content;
  ASSERT_TRUE(content.ParseFromArray(item.content.data(), static_cast<int>(item.content.size())));
  ASSERT_TRUE(content.has_group_join_request());
  EXPECT_EQ(content.group_join_request().group_id(), gid);
  EXPECT_EQ(content.group_join_request().invite_id(), "inv42");
  EXPECT_EQ(content.group_join_request().invite_key(), kKey);

  // The request an admin's device gets with that key admits; one with another key does not.
  put_group({{"o", 2}});
  {
    // put_group has replaced the joiner's placeholder with the owner's view of the group; the
    // invite from the card is added here so that the request can match it.
    auto g2 = **Group::load(store, chat);
    auto s = g2.state;
    s.set_invite_id("inv42");
    s.set_invite_key(kKey);
    const std::string b = s.SerializeAsString();
    Group admin_view{chat, {RowBytes(b.begin(), b.end()), std::nullopt, false, {}, {}}, s};
    ASSERT_TRUE(admin_view.save(store));
  }
  const LocalActor owner{"o", 1, std::string(32, 'o')};
  auto request = content.group_join_request();
  // Only one bit of the key is wrong. This request goes first, because the good one changes the
  // group and would leave "me" a member already.
  request.mutable_invite_key()->back() ^= 1;
  auto refused = on_join_request(store, owner, 10, "me", request);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->outbox_queued);
  auto admitted = on_join_request(store, owner, 10, "me", content.group_join_request());
  ASSERT_TRUE(admitted);
  EXPECT_TRUE(admitted->outbox_queued);
  EXPECT_EQ((**Group::load(store, chat)).member_ids(), (Ids{"o", "me"}));
}

// The own user and an empty id are no one to ask. The refusal comes back as a value, and neither a
// placeholder row nor an outbox entry may stay behind, or the chat would wait for an answer that
// cannot come.
TEST_F(LegacyJoin, NoAdminToAskKeepsNothing) {
  auto none = queue_join(store, me.user_id, invite({"me", ""}), std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "the group has no admin to ask");
  EXPECT_EQ(row(), std::nullopt);
  EXPECT_EQ(*store::outbox(store).item(1), std::nullopt);
}

TEST_F(LegacyJoin, AKeptGroupIsMarkedAsItIs) {
  // Left earlier: the state no longer lists the own user.
  put_group({{"o", 2}, {"x", 0}});
  const auto opened = invite({"o"});
  EXPECT_FALSE(opened.already_member);
  // Joining again only sets the flag on a row that exists: version 7 and its members stay, where a
  // placeholder would have thrown away the known state.
  ASSERT_TRUE(queue_join(store, me.user_id, opened, std::nullopt));
  auto g = **Group::load(store, chat);
  EXPECT_TRUE(g.record.joining);
  EXPECT_EQ(g.state.version(), 7u);
  EXPECT_EQ(g.member_ids(), (Ids{"o", "x"}));
  // While joining the own user is no member, even once listed.
  put_group({{"o", 2}, {"me", 0}}, /*joining=*/true);
  // The flag outweighs the member list, so a user who is still waiting can open the link again and
  // repeat the request.
  EXPECT_FALSE(invite({"o"}).already_member);
  put_group({{"o", 2}, {"me", 0}});
  EXPECT_TRUE(invite({"o"}).already_member);
}

// A new invite is an ordinary commit: the version goes from 7 to 8, the own user signs it, and
// every member is sent the state.
TEST_F(LegacyJoin, AnAdminsNewInviteIsTheNextState) {
  put_group({{"o", 2}, {"me", 1}, {"x", 0}}, false, "me");
  const std::string key(32, 'n');
  auto done = commit_invite(store, me, 900, chat, "fresh", util::as_bytes(key));
  ASSERT_TRUE(done);
  auto* committed = std::get_if<InviteCommitted>(&*done);
  ASSERT_TRUE(committed);
  EXPECT_TRUE(committed->refresh);  // the replaced invite was this account's
  EXPECT_FALSE(committed->events.empty());
  auto g = **Group::load(store, chat);
  EXPECT_EQ(g.state.version(), 8u);
  EXPECT_EQ(g.state.invite_id(), "fresh");
  EXPECT_EQ(g.state.invite_key(), key);
  EXPECT_EQ(g.state.invite_owner_user_id(), "me");
  EXPECT_EQ(g.state.actor_user_id(), "me");
  ASSERT_EQ(g.state.changes_size(), 1);
  EXPECT_EQ(g.state.changes(0).kind(), kInviteLinkChanged);
  EXPECT_EQ(g.state.changes(0).target_user_ids_size(), 0);
  // The own user is among the recipients, as in the other commits to the whole member list.
  EXPECT_EQ((**store::outbox(store).item(1)).recipients, (Ids{"o", "me", "x"}));

  put_group({{"o", 2}, {"me", 1}}, false, "o");
  auto other = commit_invite(store, me, 900, chat, "fresh", util::as_bytes(key));
  ASSERT_TRUE(other);
  // The replaced invite was o's, so there is nothing of this account's to refresh. std::get throws
  // if the commit was refused, which also fails the test.
  EXPECT_FALSE(std::get<InviteCommitted>(*other).refresh);
}

// Each refusal must leave the group row byte for byte as it was and queue nothing.
TEST_F(LegacyJoin, InviteRefusalsChangeNothing) {
  const std::string key(32, 'n');
  struct Case {
    std::vector<std::pair<std::string, int>> members;
    bool joining;
    std::string refusal;
  };
  // Role 3 is refused like role 0, so the admin check names roles 1 and 2 and does not accept any
  // higher number. In the third case the role would do, but a group still being joined does not
  // count as membership.
  const Case cases[] = {
      {{{"o", 2}, {"me", 0}}, false, "only admins share the invite link"},
      {{{"o", 2}, {"me", 3}}, false, "only admins share the invite link"},
      {{{"o", 2}, {"me", 1}}, true, "not a member of this group"},
      {{{"o", 2}}, false, "not a member of this group"},
  };
  for (const auto& c : cases) {
    put_group(c.members, c.joining);
    const auto before = row();
    auto done = commit_invite(store, me, 900, chat, "fresh", util::as_bytes(key));
    ASSERT_TRUE(done);
    ASSERT_TRUE(std::holds_alternative<JoinRefusal>(*done));
    EXPECT_EQ(std::get<JoinRefusal>(*done), c.refusal);
    EXPECT_EQ(row(), before);
  }
  // Checked once after the loop: had any case queued something, it would be the first outbox row.
  EXPECT_EQ(*store::outbox(store).item(1), std::nullopt);
  // A chat that has no group row is a JoinRefusal too, not a store error.
  auto absent = commit_invite(store, me, 900, chat_id(std::string(16, 'z')), "f", util::as_bytes(key));
  ASSERT_TRUE(absent);
  EXPECT_EQ(std::get<JoinRefusal>(*absent), "");
}

// A chat id that names a second-generation group keeps its mirror row as it is: neither a
// card nor a new link may treat it as a legacy group.
TEST_F(LegacyJoin, ASecondGenerationGroupIsRefused) {
  // The own user is the owner here, so role and membership cannot be the cause of the refusals;
  // only the mark set by add_v2_chat can.
  put_group({{"o", 2}, {"me", 2}});
  ASSERT_TRUE(group_log::add_v2_chat(store, chat));
  const auto before = row();
  auto joined = queue_join(store, me.user_id, invite({"o"}), std::nullopt);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, "this is not a first-generation group");
  const std::string key(32, 'n');
  auto link = commit_invite(store, me, 900, chat, "fresh", util::as_bytes(key));
  ASSERT_TRUE(link);
  EXPECT_EQ(std::get<JoinRefusal>(*link), "this is not a first-generation group");
  // One comparison covers both calls, as neither may touch the row.
  EXPECT_EQ(row(), before);
  EXPECT_EQ(*store::outbox(store).item(1), std::nullopt);
}

TEST_F(LegacyJoin, ABotIsNotAdmitted) {
  put_group({{"me", 2}});
  {
    // The invite is made to match the request in full, so that being a bot is the only reason left
    // to drop it.
    auto g = **Group::load(store, chat);
    auto s = g.state;
    s.set_invite_id("inv42");
    s.set_invite_key(kKey);
    const std::string b = s.SerializeAsString();
    Group with_invite{chat, {RowBytes(b.begin(), b.end()), std::nullopt, false, {}, {}}, s};
    ASSERT_TRUE(with_invite.save(store));
  }
  // Must come before the request: the admitting side learns from its own contacts table that the
  // sender is a bot, since the request says nothing about it.
  ASSERT_TRUE(store::contacts(store).set_bot_seen("robot", 5));
  v1::GroupJoinRequest r;
  r.set_group_id(gid);
  r.set_invite_id("inv42");
  r.set_invite_key(kKey);
  const auto before = row();
  auto a = on_join_request(store, me, 10, "robot", r);
  ASSERT_TRUE(a);
  // Dropped quietly, like a request with a wrong key: a successful result with nothing queued.
  EXPECT_FALSE(a->outbox_queued);
  EXPECT_EQ(row(), before);
}

}  // namespace
}  // namespace orlind::messenger::groups
