// The messenger calls' argument bytes, checked against the table that the app's
// bridge test reads too (messenger_calls.txt): each row's values, built here as the
// generated function struct, encode to the row's bytes after the handle, and the
// row's bytes decode back into the same call. Every row must be known here and
// every call here must have its row, so neither side can drop one unnoticed.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orlind_ffi_gen/functions.h"

namespace orlind::ffi {
namespace {

using Bytes = wire::Bytes;
using Texts = std::vector<std::string>;
using Text = std::optional<std::string>;
using Blob = std::optional<Bytes>;

// One line of the table after parsing, before it is matched by key with a call built in this test.
struct Row {
  // The line number in the file, with comments and blank lines counted, so a failure message
  // points at the right place.
  int line = 0;
  int id = 0;
  std::string key;  // core name, then "/case" when a function has several rows
  Bytes args;
};

// Prints lower-case digits without spaces. Both sides of a comparison go through it, so spacing in
// the table does not matter and a mismatch is readable.
std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto v : b) {
    // The high half comes first: 0xd8 prints as d, then 8.
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

// Nothing returned means the text is malformed, while an empty text gives an empty list, which is
// the right value for a call without arguments.
std::optional<Bytes> from_hex(const std::string& text) {
  // Spaces are dropped before digits are paired, so the table may group bytes freely.
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  if (digits.size() % 2 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    // Upper-case digits give -1 as well, so the table has to be written in lower case.
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "d8" this is 13 * 16 + 8 = 216.
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Strips spaces alone. Tabs and carriage returns stay, and in the hex column they make from_hex
// refuse the row.
std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  // Without this, a blank text would go on to substr with a start past the end, which throws.
  if (a == std::string::npos) return {};
  // The last position is inclusive, hence the + 1: in "  ab " the first is 2 and the last is 3,
  // giving a length of 2.
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// "<id> <key> | <values> | <hex>" per line; '#' lines and blank lines are skipped.
std::vector<Row> read_table(std::string& problems) {
  std::ifstream in(ORLIND_MESSENGER_CALLS);
  // The macro has to expand to a string literal, as it is joined to the neighbouring ones here. If
  // the file does not open, the loop reads nothing and the caller gets no rows and this problem
  // text.
  if (!in) problems += "cannot open " ORLIND_MESSENGER_CALLS "\n";
  std::vector<Row> rows;
  std::string line;
  // The counter grows for skipped lines too, so it stays equal to the line number in the file.
  for (int no = 1; std::getline(in, line); ++no) {
    // The empty check comes first because the next test looks at the first character.
    if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
    // Splitting at the first and the last bar lets the readable values in the middle contain bars
    // of their own.
    const auto bar1 = line.find('|'), bar2 = line.rfind('|');
    std::istringstream head(line.substr(0, bar1));
    Row row{.line = no, .id = 0, .key = {}, .args = {}};
    // Equal positions mean one bar or none, which is malformed. A row with both bars and nothing
    // after the last one is valid and has no argument bytes.
    auto args = bar1 == bar2 ? std::nullopt : from_hex(trimmed(line.substr(bar2 + 1)));
    // A bad row is noted and skipped, so one run reports all the malformed lines together.
    if (!(head >> row.id >> row.key) || !args) {
      problems += "line " + std::to_string(no) + " is not <id> <key> | <values> | <hex>\n";
      continue;
    }
    row.args = *args;
    rows.push_back(row);
  }
  return rows;
}

// One call of the table as this side builds it.
struct Case {
  // Taken from the generated struct, to be compared with the number in the table's row.
  int id;
  std::string name;                               // the function's name in the definition
  std::function<Bytes()> encoded;                 // the arguments after the handle
  std::function<Bytes(const Bytes&)> round_trip;  // decoded from handle + bytes, encoded again
};

// The handle's bytes are the 8 of its id; a live id lets the decoder look it up.
class Handle {
 public:
  // The pooled pointer is null because the tests never call the messenger; decoding needs the id
  // to be registered, not an object behind it.
  Handle() : id_(pool_of<objects::Messenger>().insert(nullptr)) {}
  // Gives back the reference that insert created. Pass a Handle by reference, since a copy would
  // release the same id a second time.
  ~Handle() { pool_of<objects::Messenger>().release(id_); }
  std::uint64_t id() const { return id_; }

 private:
  std::uint64_t id_;
};

// Turns a builder of one generated function struct into a type-free Case, so calls with different
// arguments fit in one map. F supplies the id, the name, and the overloads of encode and decode.
template <typename F>
Case make(std::function<F()> build, const Handle& handle) {
  // The lambdas keep the number and not the Handle, so the Handle has to live as long as the cases
  // made from it.
  const std::uint64_t id = handle.id();
  return Case{
      .id = F::id,
      .name = std::string(F::name),
      .encoded =
          [build] {
            // The struct is built anew on each call and encoded whole, handle included; the first
            // 8 bytes are then cut off because the table holds arguments alone.
            wire::Encoder out;
            encode(out, build());
            const auto& all = out.bytes();
            return Bytes(all.begin() + 8, all.end());  // a default handle writes id 0
          },
      .round_trip =
          [id](const Bytes& args) {
            // Puts the live id in front of the row's bytes, which gives the full argument list
            // that the decoder expects.
            wire::Encoder with_handle;
            with_handle.raw(id);
            with_handle.append(args.data(), args.size());
            // Decoding gives back one reference of the id at the end, as a call does.
            pool_of<objects::Messenger>().retain(id);
            F call;
            wire::Decoder in(with_handle.bytes());
            decode(in, call);
            // Decoding stops after the last field, so this check is what refuses extra bytes
            // behind it.
            in.end();
            // Encoding the decoded call again shows that no argument was lost or changed, without
            // comparing the fields one by one.
            wire::Encoder again;
            encode(again, call);
            const auto& all = again.bytes();
            return Bytes(all.begin() + 8, all.end());
          },
  };
}

// Returns a finished Bytes, so passing the result to an optional argument makes it present, in
// contrast to Blob{}.
Bytes b(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

// Builds the expected calls by key. The part before a slash must be the function's name, as the
// test compares it with the generated one.
std::map<std::string, Case> cases(const Handle& h) {
  using namespace fn;
  // The 32 bytes run from 00 to 1f and all differ, so a lost or moved byte changes the encoding.
  Bytes digest;
  for (int i = 0; i < 32; ++i) digest.push_back(static_cast<std::uint8_t>(i));
  std::map<std::string, Case> c;
  // emplace keeps the first entry when a key comes twice, so each key has to be used once in the
  // list below.
  auto add = [&]<typename F>(const std::string& key, std::function<F()> build) {
    c.emplace(key, make<F>(std::move(build), h));
  };
// F cannot be deduced from a lambda, so it is named explicitly. Arguments go in as designated
// initializers and must follow the order of the struct's fields; commas inside braces survive
// because __VA_ARGS__ puts them back. The self field stays at its default, which encodes as handle
// id 0, and the lambda copies locals such as digest because it runs after this function has
// returned.
#define CALL(key, F, ...) \
  add.template operator()<F>(key, [=] { return F{.self = {}, __VA_ARGS__}; })
  // Legacy groups and invite links.
  CALL("create_group/members", Messenger_create_group, .a1 = "Ropes",
       .a2 = Texts{"u-bob", "u-carol"}, .a3 = Blob{});
  // The opposite of the row before it: an empty list with a present image, where that one has two
  // members and no image.
  CALL("create_group/avatar", Messenger_create_group, .a1 = "Solo", .a2 = Texts{},
       .a3 = b({0xff, 0xd8, 0xff, 0xe0}));
  CALL("group_info", Messenger_group_info, .a1 = "g1");
  // Just the name is present; the other optional arguments are absent and take one flag byte each.
  CALL("update_group/name", Messenger_update_group, .a1 = "g1", .a2 = Text{"n"}, .a3 = Blob{},
       .a4 = false, .a5 = Text{}, .a6 = std::optional<bool>{});
  // Text{""} and a present false differ from absent values: an empty text takes a flag and a zero
  // count, five bytes, where Text{} takes one byte. The two update rows keep "set to empty" apart
  // from "leave alone".
  CALL("update_group/all", Messenger_update_group, .a1 = "g1", .a2 = Text{"New"},
       .a3 = b({0xff, 0xd8}), .a4 = true, .a5 = Text{""}, .a6 = std::optional<bool>{false});
  CALL("add_group_members", Messenger_add_group_members, .a1 = "g1", .a2 = Texts{"u-a", "u-b"});
  // An empty list is written as its count of zero, not left out.
  CALL("add_group_members/none", Messenger_add_group_members, .a1 = "g1", .a2 = Texts{});
  CALL("remove_group_member", Messenger_remove_group_member, .a1 = "g1", .a2 = "u-b");
  CALL("set_group_admin", Messenger_set_group_admin, .a1 = "g1", .a2 = "u-b", .a3 = true);
  CALL("leave_group", Messenger_leave_group, .a1 = "g1");
  CALL("group_invite_link", Messenger_group_invite_link, .a1 = "g1", .a2 = true);
  CALL("preview_invite", Messenger_preview_invite, .a1 = "https://orlind.test/j#k1");
  CALL("join_by_invite", Messenger_join_by_invite, .a1 = "https://orlind.test/j#k1");
  CALL("upgrade_group_v2", Messenger_upgrade_group_v2, .a1 = "g1");
  // V2 groups and channels.
  CALL("groups_v2_available", Messenger_groups_v2_available);
  CALL("is_group_v2", Messenger_is_group_v2, .a1 = "g:2");
  CALL("create_group_v2/channel", Messenger_create_group_v2, .a1 = "News", .a2 = true,
       .a3 = Texts{}, .a4 = true, .a5 = Blob{});
  CALL("create_group_v2/group", Messenger_create_group_v2, .a1 = "Crew", .a2 = false,
       .a3 = Texts{"u-b"}, .a4 = false, .a5 = b({0xff, 0xd8, 0xff}));
  CALL("group_v2_info", Messenger_group_v2_info, .a1 = "g:2");
  CALL("group_v2_add_members", Messenger_group_v2_add_members, .a1 = "g:2",
       .a2 = Texts{"u-b", "u-c"});
  CALL("group_v2_remove_members", Messenger_group_v2_remove_members, .a1 = "g:2",
       .a2 = Texts{"u-b"});
  CALL("group_v2_set_admin", Messenger_group_v2_set_admin, .a1 = "g:2", .a2 = "u-b", .a3 = false);
  CALL("group_v2_set_mode", Messenger_group_v2_set_mode, .a1 = "g:2", .a2 = true);
  // The switches alternate between true and false, so two neighbours exchanged on one side would
  // change the bytes.
  CALL("group_v2_set_switches", Messenger_group_v2_set_switches, .a1 = "g:2", .a2 = true,
       .a3 = false, .a4 = true, .a5 = false, .a6 = 30u);
  // The two topics are opposites: one has no id but an icon and is locked, the other has an id but
  // no icon and is closed. A field crossed with its neighbour shows in at least one of them.
  CALL("group_v2_set_topics/two", Messenger_group_v2_set_topics, .a1 = "g:2", .a2 = true,
       .a3 = std::vector<GroupTopicV2>{
           {.topic_id = "",
            .title = "Routes",
            .icon_emoji = "🧗",
            .locked = true,
            .closed = false},
           {.topic_id = "t1", .title = "Gear", .icon_emoji = "", .locked = false, .closed = true}});
  CALL("group_v2_set_topics/off", Messenger_group_v2_set_topics, .a1 = "g:2", .a2 = false,
       .a3 = std::vector<GroupTopicV2>{});
  CALL("group_v2_topic_messages/topic", Messenger_group_v2_topic_messages, .a1 = "g:2",
       .a2 = Text{"t1"}, .a3 = Text{}, .a4 = 500u);
  // Differs from the row above in the second argument alone, absent here and "t1" there.
  CALL("group_v2_topic_messages/main", Messenger_group_v2_topic_messages, .a1 = "g:2", .a2 = Text{},
       .a3 = Text{}, .a4 = 500u);
  CALL("group_v2_comments/post", Messenger_group_v2_comments, .a1 = "g:2", .a2 = "p1", .a3 = Text{},
       .a4 = 500u);
  // Only the last number differs from the previous row: 20 is 14 00 00 00, while 500 is f4 01 00
  // 00 and needs its second byte.
  CALL("group_v2_comments/counters", Messenger_group_v2_comments, .a1 = "g:2", .a2 = "p1",
       .a3 = Text{}, .a4 = 20u);
  CALL("group_v2_counters", Messenger_group_v2_counters, .a1 = "g:2", .a2 = Texts{"p1"});
  CALL("group_v2_mark_seen", Messenger_group_v2_mark_seen, .a1 = "g:2", .a2 = "p1");
  CALL("group_v2_react/set", Messenger_group_v2_react, .a1 = "p1", .a2 = Text{"👍"});
  // Clearing sends an absent text, not an empty one.
  CALL("group_v2_react/clear", Messenger_group_v2_react, .a1 = "p1", .a2 = Text{});
  CALL("group_v2_consent", Messenger_group_v2_consent, .a1 = "g:2", .a2 = false);
  // Of the three rows of this function, one leaves both optional texts absent, one fills the third
  // argument and one the fourth. These neighbours have the same type, so exchanging them would
  // otherwise go unnoticed.
  CALL("send_group_v2/post", Messenger_send_group_v2, .a1 = "g:2", .a2 = "hi", .a3 = Text{},
       .a4 = Text{}, .a5 = Texts{"u-b"});
  CALL("send_group_v2/comment", Messenger_send_group_v2, .a1 = "g:2", .a2 = "re", .a3 = Text{"p1"},
       .a4 = Text{}, .a5 = Texts{});
  CALL("send_group_v2/topic", Messenger_send_group_v2, .a1 = "g:2", .a2 = "t", .a3 = Text{},
       .a4 = Text{"t1"}, .a5 = Texts{});
  // Profiles, handles and peers.
  CALL("my_profile", Messenger_my_profile);
  CALL("set_my_profile/name", Messenger_set_my_profile,
       .a1 = Profile{.name = "Alice", .avatar = Blob{}});
  // The accented letter takes two bytes, so this five-letter name is written with a count of 6.
  CALL("set_my_profile/avatar", Messenger_set_my_profile,
       .a1 = Profile{.name = "Élise", .avatar = b({0xff, 0xd8})});
  // One photo has an id and no path, the other a path and no id, which covers both states of each
  // optional field inside a list.
  CALL(
      "set_my_profile_photos/two", Messenger_set_my_profile_photos,
      .a1 =
          std::vector<ProfilePhotoInput>{
              {.photo_id = "ph1", .path = Text{}, .width = 640, .height = 480, .thumbnail = Blob{}},
              {.photo_id = Text{},
               .path = "/tmp/p.jpg",
               .width = 1,
               .height = 2,
               .thumbnail = b({0xff})}},
      .a2 = b({0xff, 0xd8}));
  CALL("set_my_profile_photos/none", Messenger_set_my_profile_photos,
       .a1 = std::vector<ProfilePhotoInput>{}, .a2 = Blob{});
  CALL("set_my_about", Messenger_set_my_about, .a1 = "likes tea");
  CALL("user_profile/own", Messenger_user_profile, .a1 = Text{});
  CALL("user_profile/peer", Messenger_user_profile, .a1 = Text{"u-b"});
  CALL("refresh_profile/own", Messenger_refresh_profile, .a1 = Text{});
  CALL("refresh_profile/peer", Messenger_refresh_profile, .a1 = Text{"u-b"});
  CALL("fetch_profile_photo/own", Messenger_fetch_profile_photo, .a1 = Text{}, .a2 = "ph1");
  CALL("fetch_profile_photo/peer", Messenger_fetch_profile_photo, .a1 = Text{"u-b"}, .a2 = "ph1");
  CALL("my_handle", Messenger_my_handle);
  CALL("set_handle", Messenger_set_handle, .a1 = "Alice_7");
  CALL("check_handle", Messenger_check_handle, .a1 = "Alice_7");
  CALL("lookup_handle", Messenger_lookup_handle, .a1 = "alice_7");
  CALL("phone_hidden", Messenger_phone_hidden);
  CALL("set_phone_hidden", Messenger_set_phone_hidden, .a1 = true);
  CALL("set_peer_name/set", Messenger_set_peer_name, .a1 = "u-b", .a2 = Text{"Bobby"});
  CALL("set_peer_name/remove", Messenger_set_peer_name, .a1 = "u-b", .a2 = Text{});
  CALL("set_peer_avatar/set", Messenger_set_peer_avatar, .a1 = "u-b", .a2 = b({0xff, 0xd8, 0xff}));
  CALL("set_peer_avatar/remove", Messenger_set_peer_avatar, .a1 = "u-b", .a2 = Blob{});
  // Contacts.
  CALL("list_contacts", Messenger_list_contacts);
  CALL("lookup_contacts", Messenger_lookup_contacts, .a1 = Texts{"+15550007001", "+15550007002"});
  CALL("lookup_contacts/none", Messenger_lookup_contacts, .a1 = Texts{});
  // Devices, own-device trust and peer trust.
  CALL("list_devices", Messenger_list_devices);
  // Four different bytes make the byte order visible: they are written as 04 03 02 01.
  CALL("revoke_device", Messenger_revoke_device, .a1 = 0x01020304u);
  CALL("own_device_trust", Messenger_own_device_trust);
  CALL("confirm_own_device", Messenger_confirm_own_device, .a1 = 7u);
  // One peer lacks a phone and the other a name, so the flags inside the nested list are seen in
  // both states.
  CALL("import_provision/peers", Messenger_import_provision,
       .a1 = LinkProvision{.user_id = "u-a",
                           .phone_number = "+15550007001",
                           .peers = {{.user_id = "u-b", .name = "Bob", .phone = Text{}},
                                     {.user_id = "u-c", .name = Text{}, .phone = "+15550007003"}},
                           .backup_key = b({1, 2})});
  CALL(
      "import_provision/bare", Messenger_import_provision,
      .a1 = LinkProvision{.user_id = "u-a", .phone_number = "", .peers = {}, .backup_key = Blob{}});
  CALL("peer_trust", Messenger_peer_trust, .a1 = "u-b");
  CALL("safety_number", Messenger_safety_number, .a1 = "u-b", .a2 = true);
  // The one call with a longer binary argument; its 32 bytes travel behind their count.
  CALL("mark_peer_verified", Messenger_mark_peer_verified, .a1 = "u-b", .a2 = digest);
  CALL("clear_peer_verified", Messenger_clear_peer_verified, .a1 = "u-b");
  CALL("accept_broken", Messenger_accept_broken, .a1 = "u-b", .a2 = false);
  // Bots.
  CALL("list_bots", Messenger_list_bots);
  CALL("delete_bot", Messenger_delete_bot, .a1 = "b1");
  CALL("list_bot_provisioners", Messenger_list_bot_provisioners);
  // Restore.
  CALL("start_restore", Messenger_start_restore);
  CALL("restore_profile_hint", Messenger_restore_profile_hint);
  CALL("adopt_earlier_profiles", Messenger_adopt_earlier_profiles);
#undef CALL
  return c;
}

TEST(MessengerCalls, EveryRowEncodesAndDecodesAsTheTableSays) {
  std::string problems;
  const auto rows = read_table(problems);
  EXPECT_EQ(problems, "");
  // Stops the test here when no row was read, which would otherwise be reported again for every
  // call.
  ASSERT_FALSE(rows.empty());
  // Declared before the cases so that it is destroyed after them, as their lambdas use its id.
  const Handle handle;
  const auto known = cases(handle);
  // Collects the keys of all rows, to find duplicates now and calls without a row at the end.
  std::set<std::string> seen;
  for (const Row& row : rows) {
    SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.key);
    EXPECT_TRUE(seen.insert(row.key).second) << "a key twice";
    auto it = known.find(row.key);
    // The row is reported and the loop goes on, so one unknown key does not hide later mismatches.
    if (it == known.end()) {
      ADD_FAILURE() << "no call of this side has this row";
      continue;
    }
    const Case& c = it->second;
    EXPECT_EQ(row.id, c.id) << "the row's id is not " << c.name << "'s";
    // The name is the key up to the slash: "update_group/all" gives "update_group". Without a
    // slash find returns npos and substr takes the whole key.
    EXPECT_EQ("Messenger::" + row.key.substr(0, row.key.find('/')), c.name);
    EXPECT_EQ(hex(c.encoded()), hex(row.args));
    // Catching the failure here ties it to its row and lets the remaining rows run; uncaught, it
    // would end the test.
    try {
      EXPECT_EQ(hex(c.round_trip(row.args)), hex(row.args));
    } catch (const wire::DecodeFailure& e) {
      ADD_FAILURE() << "the row's bytes do not decode: " << e.what();
    }
  }
  // The reverse direction: a call built here whose row is gone from the table fails.
  for (const auto& [key, c] : known) EXPECT_TRUE(seen.contains(key)) << key << " has no row";
}

// Every argument list is refused when it is cut short or runs on: a call with missing
// or extra bytes never reaches a body.
TEST(MessengerCalls, ACutOrLengthenedRowIsRefused) {
  std::string problems;
  const auto rows = read_table(problems);
  const Handle handle;
  const auto known = cases(handle);
  for (const Row& row : rows) {
    auto it = known.find(row.key);
    // A row without a call is skipped silently because the test above already reports it.
    if (it == known.end()) continue;
    SCOPED_TRACE(row.key);
    // The handle is added in front of every cut, so it is always whole and just the arguments are
    // short. A call without arguments has no shorter form and goes straight to the lengthened
    // case.
    for (std::size_t cut = 0; cut < row.args.size(); ++cut) {
      const Bytes shorter(row.args.begin(), row.args.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_THROW((void)it->second.round_trip(shorter), wire::DecodeFailure) << cut << " bytes";
    }
    Bytes longer = row.args;
    // A zero byte could pass for a valid flag or boolean, yet with no field left to read it must
    // still be refused.
    longer.push_back(0);
    EXPECT_THROW((void)it->second.round_trip(longer), wire::DecodeFailure);
  }
  // The pool got back every reference the decoding took, even when it failed.
  EXPECT_EQ(pool_of<objects::Messenger>().count(handle.id()), 1);
}

}  // namespace
}  // namespace orlind::ffi
