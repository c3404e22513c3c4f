// The messenger calls' argument bytes as the bridge writes them, checked against the
// table that the core's codec test reads too (messenger_calls.txt): each row's values,
// written with the generated argument writer, give the row's bytes after the handle.
// Every row must be known here and every call here must have its row.

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QStringList>
#include <functional>
#include <map>

#include "bridge/wire_bytes.h"
#include "orlind_bridge_gen/args.h"

namespace orlind::app::bridge {
namespace {

using namespace wire_test;
using Texts = QList<QString>;
using Text = std::optional<QString>;
using Blob = std::optional<QByteArray>;
namespace m = args::messenger;

// One parsed table line. The number is kept for failure messages; the values column is not kept,
// because nothing here reads it and cases() repeats those values by hand.
struct Row {
  int line = 0;
  int id = 0;
  QString key;
  QByteArray args;
};

// "<id> <key> | <values> | <hex>" per line; '#' lines and blank lines are skipped.
QList<Row> readTable(QStringList& problems) {
  // The path is a compile-time macro. If the open fails, atEnd() is true at once, so the caller
  // gets the problem text and an empty list.
  QFile file(QStringLiteral(ORLIND_MESSENGER_CALLS));
  if (!file.open(QIODevice::ReadOnly)) problems << QStringLiteral("cannot open the table");
  QList<Row> rows;
  int no = 0;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    // Counted before the skip below, so that reported numbers match the file even with comments
    // and blank lines in it.
    ++no;
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList parts = line.split(QLatin1Char('|'));
    // value() gives an empty string for a missing part where at() would assert, so a malformed
    // line gets as far as the check below and is reported there.
    const QStringList head = parts.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool isNumber = false;
    Row row{.line = no, .id = head.value(0).toInt(&isNumber), .key = head.value(1), .args = {}};
    // Spaces between bytes are for the reader of the table only: "ff d8" becomes "ffd8". Other
    // whitespace inside the column stays and fails the check below.
    const QByteArray digits = parts.value(parts.size() - 1).remove(QLatin1Char(' ')).toLatin1();
    auto hex = QByteArray::fromHex(digits);
    // fromHex skips characters that are not hex digits and pads an odd count, so only the round
    // trip shows a typo: "0g1" decodes to 01 and comes back as "01", and "abc" comes back as
    // "0abc". An empty column passes, as a call without arguments needs. A '|' inside the values
    // gives four parts and is reported too.
    if (parts.size() != 3 || head.size() != 2 || !isNumber || hex.toHex() != digits.toLower()) {
      problems << QStringLiteral("line %1 is not <id> <key> | <values> | <hex>").arg(no);
      continue;
    }
    row.args = hex;
    rows << row;
  }
  return rows;
}

// What this side knows of a row: the call's number, to be compared with the table's, and a
// function that writes the row's values as arguments.
struct Case {
  int id;
  std::function<void(WireWriter&)> write;
};

// The result converts to an engaged Blob, so b({...}) stands for a present value and Blob{} for an
// absent one.
QByteArray b(std::initializer_list<int> v) {
  return raw(v);
}

// Builds the calls under the same keys as the table, with a suffix after '/' where one call has
// several rows. A map drops a repeated key silently, so each new entry needs a key of its own. A
// changed value here has to be changed in the table's bytes as well.
std::map<QString, Case> cases() {
  // The mark_peer_verified writer captures this by value, because the function objects are called
  // after cases() has returned.
  QByteArray digest;
  // Bytes 0 to 31, all different, so a shifted, reversed or shortened digest cannot give the
  // expected bytes.
  for (int i = 0; i < 32; ++i) digest.append(static_cast<char>(i));
  return {
      // Legacy groups and invite links.
      {"create_group/members",
       {23,
        [](WireWriter& w) {
          // Two members in a fixed order and no avatar; the next entry turns this round, with no
          // members and four avatar bytes.
          m::createGroup(w, "Ropes", {"u-bob", "u-carol"}, Blob{});
        }}},
      {"create_group/avatar",
       {23,
        [](WireWriter& w) {
          m::createGroup(w, "Solo", {}, b({0xff, 0xd8, 0xff, 0xe0}));
        }}},
      {"group_info", {36, [](WireWriter& w) { m::groupInfo(w, "g1"); }}},
      {"update_group/name",
       {139, [](WireWriter& w) { m::updateGroup(w, "g1", Text{"n"}, Blob{}, false, Text{}, {}); }}},
      {"update_group/all",
       {139,
        [](WireWriter& w) {
          // Every optional is engaged here. Text{""} is a present but empty string and the last
          // argument a present false; both must stay distinct from the absent values in
          // update_group/name.
          m::updateGroup(w, "g1", Text{"New"}, b({0xff, 0xd8}), true, Text{""},
                         std::optional<bool>{false});
        }}},
      {"add_group_members",
       {9,
        [](WireWriter& w) {
          // The list order is part of the expected bytes; the entry with no members covers the
          // empty list.
          m::addGroupMembers(w, "g1", {"u-a", "u-b"});
        }}},
      {"add_group_members/none", {9, [](WireWriter& w) { m::addGroupMembers(w, "g1", {}); }}},
      {"remove_group_member", {91, [](WireWriter& w) { m::removeGroupMember(w, "g1", "u-b"); }}},
      {"set_group_admin", {119, [](WireWriter& w) { m::setGroupAdmin(w, "g1", "u-b", true); }}},
      {"leave_group", {61, [](WireWriter& w) { m::leaveGroup(w, "g1"); }}},
      {"group_invite_link", {37, [](WireWriter& w) { m::groupInviteLink(w, "g1", true); }}},
      {"preview_invite",
       {84, [](WireWriter& w) { m::previewInvite(w, "https://orlind.test/j#k1"); }}},
      {"join_by_invite",
       {60, [](WireWriter& w) { m::joinByInvite(w, "https://orlind.test/j#k1"); }}},
      {"upgrade_group_v2", {141, [](WireWriter& w) { m::upgradeGroupV2(w, "g1"); }}},
      // V2 groups and channels.
      {"groups_v2_available", {55, [](WireWriter& w) { m::groupsV2Available(w); }}},
      {"is_group_v2", {58, [](WireWriter& w) { m::isGroupV2(w, "g:2"); }}},
      {"create_group_v2/channel",
       {24, [](WireWriter& w) { m::createGroupV2(w, "News", true, {}, true, Blob{}); }}},
      {"create_group_v2/group",
       {24,
        [](WireWriter& w) {
          // Both flags are the opposite of those in the channel row, and the members and avatar
          // are filled where that row leaves them out.
          m::createGroupV2(w, "Crew", false, {"u-b"}, false, b({0xff, 0xd8, 0xff}));
        }}},
      {"group_v2_info", {43, [](WireWriter& w) { m::groupV2Info(w, "g:2"); }}},
      {"group_v2_add_members",
       {38,
        [](WireWriter& w) {
          m::groupV2AddMembers(w, "g:2", {"u-b", "u-c"});
        }}},
      {"group_v2_remove_members",
       {48, [](WireWriter& w) { m::groupV2RemoveMembers(w, "g:2", {"u-b"}); }}},
      {"group_v2_set_admin",
       {50, [](WireWriter& w) { m::groupV2SetAdmin(w, "g:2", "u-b", false); }}},
      {"group_v2_set_mode", {51, [](WireWriter& w) { m::groupV2SetMode(w, "g:2", true); }}},
      {"group_v2_set_switches",
       {52, [](WireWriter& w) { m::groupV2SetSwitches(w, "g:2", true, false, true, false, 30); }}},
      {"group_v2_set_topics/two",
       {53,
        [](WireWriter& w) {
          // The two topics have opposite locked and closed flags, and each leaves a different text
          // empty, so swapped fields would show. The emoji is two UTF-16 units but four UTF-8
          // bytes, which tells a character count from a byte count.
          m::groupV2SetTopics(w, "g:2", true,
                              {GroupTopicV2{.topicId = "",
                                            .title = "Routes",
                                            .iconEmoji = "🧗",
                                            .locked = true,
                                            .closed = false},
                               GroupTopicV2{.topicId = "t1",
                                            .title = "Gear",
                                            .iconEmoji = "",
                                            .locked = false,
                                            .closed = true}});
        }}},
      {"group_v2_set_topics/off",
       {53, [](WireWriter& w) { m::groupV2SetTopics(w, "g:2", false, {}); }}},
      {"group_v2_topic_messages/topic",
       {54, [](WireWriter& w) { m::groupV2TopicMessages(w, "g:2", Text{"t1"}, Text{}, 500); }}},
      {"group_v2_topic_messages/main",
       {54, [](WireWriter& w) { m::groupV2TopicMessages(w, "g:2", Text{}, Text{}, 500); }}},
      {"group_v2_comments/post",
       {39, [](WireWriter& w) { m::groupV2Comments(w, "g:2", "p1", Text{}, 500); }}},
      {"group_v2_comments/counters",
       {39, [](WireWriter& w) { m::groupV2Comments(w, "g:2", "p1", Text{}, 20); }}},
      {"group_v2_counters", {41, [](WireWriter& w) { m::groupV2Counters(w, "g:2", {"p1"}); }}},
      {"group_v2_mark_seen", {46, [](WireWriter& w) { m::groupV2MarkSeen(w, "g:2", "p1"); }}},
      {"group_v2_react/set", {47, [](WireWriter& w) { m::groupV2React(w, "p1", Text{"👍"}); }}},
      {"group_v2_react/clear", {47, [](WireWriter& w) { m::groupV2React(w, "p1", Text{}); }}},
      {"group_v2_consent", {40, [](WireWriter& w) { m::groupV2Consent(w, "g:2", false); }}},
      {"send_group_v2/post",
       {104, [](WireWriter& w) { m::sendGroupV2(w, "g:2", "hi", Text{}, Text{}, {"u-b"}); }}},
      {"send_group_v2/comment",
       {104, [](WireWriter& w) { m::sendGroupV2(w, "g:2", "re", Text{"p1"}, Text{}, {}); }}},
      {"send_group_v2/topic",
       {104, [](WireWriter& w) { m::sendGroupV2(w, "g:2", "t", Text{}, Text{"t1"}, {}); }}},
      // Profiles, handles and peers.
      {"my_profile", {75, [](WireWriter& w) { m::myProfile(w); }}},
      {"set_my_profile/name",
       {123,
        [](WireWriter& w) { m::setMyProfile(w, Profile{.name = "Alice", .avatar = Blob{}}); }}},
      {"set_my_profile/avatar",
       {123,
        [](WireWriter& w) {
          // The accented letter is one QChar but two bytes in UTF-8, so this name has five
          // characters and six bytes, unlike the plain ASCII "Alice" above.
          m::setMyProfile(w, Profile{.name = "Élise", .avatar = b({0xff, 0xd8})});
        }}},
      {"set_my_profile_photos/two",
       {124,
        [](WireWriter& w) {
          // The first photo is named by its id and the second by a path, each leaving the other
          // field absent. Width and height differ in both, 640 by 480 and 1 by 2, so an exchange
          // of the two is seen. The thumbnail is absent in one and a single byte in the other.
          m::setMyProfilePhotos(w,
                                {ProfilePhotoInput{.photoId = Text{"ph1"},
                                                   .path = Text{},
                                                   .width = 640,
                                                   .height = 480,
                                                   .thumbnail = Blob{}},
                                 ProfilePhotoInput{.photoId = Text{},
                                                   .path = Text{"/tmp/p.jpg"},
                                                   .width = 1,
                                                   .height = 2,
                                                   .thumbnail = b({0xff})}},
                                b({0xff, 0xd8}));
        }}},
      {"set_my_profile_photos/none",
       {124, [](WireWriter& w) { m::setMyProfilePhotos(w, {}, Blob{}); }}},
      {"set_my_about", {122, [](WireWriter& w) { m::setMyAbout(w, "likes tea"); }}},
      {"user_profile/own", {143, [](WireWriter& w) { m::userProfile(w, Text{}); }}},
      {"user_profile/peer", {143, [](WireWriter& w) { m::userProfile(w, Text{"u-b"}); }}},
      {"refresh_profile/own", {90, [](WireWriter& w) { m::refreshProfile(w, Text{}); }}},
      {"refresh_profile/peer", {90, [](WireWriter& w) { m::refreshProfile(w, Text{"u-b"}); }}},
      {"fetch_profile_photo/own",
       {33, [](WireWriter& w) { m::fetchProfilePhoto(w, Text{}, "ph1"); }}},
      {"fetch_profile_photo/peer",
       {33, [](WireWriter& w) { m::fetchProfilePhoto(w, Text{"u-b"}, "ph1"); }}},
      {"my_handle", {74, [](WireWriter& w) { m::myHandle(w); }}},
      {"set_handle", {120, [](WireWriter& w) { m::setHandle(w, "Alice_7"); }}},
      {"check_handle", {15, [](WireWriter& w) { m::checkHandle(w, "Alice_7"); }}},
      {"lookup_handle", {69, [](WireWriter& w) { m::lookupHandle(w, "alice_7"); }}},
      {"phone_hidden", {81, [](WireWriter& w) { m::phoneHidden(w); }}},
      {"set_phone_hidden", {130, [](WireWriter& w) { m::setPhoneHidden(w, true); }}},
      {"set_peer_name/set", {129, [](WireWriter& w) { m::setPeerName(w, "u-b", Text{"Bobby"}); }}},
      {"set_peer_name/remove", {129, [](WireWriter& w) { m::setPeerName(w, "u-b", Text{}); }}},
      {"set_peer_avatar/set",
       {128,
        [](WireWriter& w) {
          // A present avatar; the remove entry passes an absent Blob for the same peer, so the
          // pair covers both states of the optional.
          m::setPeerAvatar(w, "u-b", b({0xff, 0xd8, 0xff}));
        }}},
      {"set_peer_avatar/remove", {128, [](WireWriter& w) { m::setPeerAvatar(w, "u-b", Blob{}); }}},
      // Contacts.
      {"list_contacts", {65, [](WireWriter& w) { m::listContacts(w); }}},
      {"lookup_contacts",
       {68,
        [](WireWriter& w) {
          m::lookupContacts(w, {"+15550007001", "+15550007002"});
        }}},
      {"lookup_contacts/none", {68, [](WireWriter& w) { m::lookupContacts(w, {}); }}},
      // Devices, own-device trust and peer trust.
      {"list_devices", {66, [](WireWriter& w) { m::listDevices(w); }}},
      {"revoke_device", {97, [](WireWriter& w) { m::revokeDevice(w, 0x01020304u); }}},
      {"own_device_trust", {79, [](WireWriter& w) { m::ownDeviceTrust(w); }}},
      {"confirm_own_device", {20, [](WireWriter& w) { m::confirmOwnDevice(w, 7); }}},
      {"import_provision/peers",
       {56,
        [](WireWriter& w) {
          // One peer has only a name and the other only a phone, so each optional is seen both
          // present and absent within a single list.
          m::importProvision(
              w, LinkProvision{
                     .userId = "u-a",
                     .phoneNumber = "+15550007001",
                     .peers = {ProvisionPeer{.userId = "u-b", .name = Text{"Bob"}, .phone = Text{}},
                               ProvisionPeer{
                                   .userId = "u-c", .name = Text{}, .phone = Text{"+15550007003"}}},
                     .backupKey = b({1, 2})});
        }}},
      {"import_provision/bare",
       {56,
        [](WireWriter& w) {
          // The phone number is a plain string and so is empty rather than absent, while the
          // backup key is truly absent. With no peers either, this is the smallest provision
          // tested.
          m::importProvision(
              w,
              LinkProvision{.userId = "u-a", .phoneNumber = "", .peers = {}, .backupKey = Blob{}});
        }}},
      {"peer_trust", {80, [](WireWriter& w) { m::peerTrust(w, "u-b"); }}},
      {"safety_number", {98, [](WireWriter& w) { m::safetyNumber(w, "u-b", true); }}},
      {"mark_peer_verified",
       {70, [digest](WireWriter& w) { m::markPeerVerified(w, "u-b", digest); }}},
      {"clear_peer_verified", {16, [](WireWriter& w) { m::clearPeerVerified(w, "u-b"); }}},
      {"accept_broken", {8, [](WireWriter& w) { m::acceptBroken(w, "u-b", false); }}},
      // Bots.
      {"list_bots", {63, [](WireWriter& w) { m::listBots(w); }}},
      {"delete_bot", {25, [](WireWriter& w) { m::deleteBot(w, "b1"); }}},
      {"list_bot_provisioners", {62, [](WireWriter& w) { m::listBotProvisioners(w); }}},
      // Restore.
      {"start_restore", {135, [](WireWriter& w) { m::startRestore(w); }}},
      {"restore_profile_hint", {94, [](WireWriter& w) { m::restoreProfileHint(w); }}},
      {"adopt_earlier_profiles", {11, [](WireWriter& w) { m::adoptEarlierProfiles(w); }}},
  };
}

// Checks the table and cases() against each other in both directions: the first loop finds rows
// that have no call or differ from it, the last one finds calls that have no row.
TEST(MessengerCalls, EveryRowIsWrittenAsTheTableSays) {
  QStringList problems;
  const auto rows = readTable(problems);
  // Not fatal, so one malformed line does not keep the rows that did parse from being compared.
  EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
  // Fatal, because without rows the last loop would add one failure for each known call and bury
  // the real cause.
  ASSERT_FALSE(rows.isEmpty());
  const auto known = cases();
  QSet<QString> seen;
  for (const Row& row : rows) {
    SCOPED_TRACE(QStringLiteral("line %1: %2").arg(row.line).arg(row.key).toStdString());
    // A repeated key is reported but still compared, so a second row with other bytes fails on its
    // own account too.
    EXPECT_FALSE(seen.contains(row.key)) << "a key twice";
    seen.insert(row.key);
    const auto it = known.find(row.key);
    if (it == known.end()) {
      ADD_FAILURE() << "no call of this side has this row";
      // There is no entry to dereference, so the comparison has to be skipped for this row.
      continue;
    }
    EXPECT_EQ(row.id, it->second.id);
    // Compared as hex text so that a failure prints readable bytes on both sides.
    EXPECT_EQ(hex(written(it->second.write)), hex(row.args));
  }
  // Catches a call added to cases() without a table row, which the loop over the rows cannot
  // notice.
  for (const auto& [key, c] : known)
    EXPECT_TRUE(seen.contains(key)) << key.toStdString() << " has no row";
}

}  // namespace
}  // namespace orlind::app::bridge
