// The group event sentences and the group info page's rules: which rows a
// role sees, the member order, the actions on a member, and what an edit sends.

#include <gtest/gtest.h>

#include "shell/phone_format.h"
#include "features/chats/group_event_text.h"
#include "features/groups/group_info.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

// Feeds tables of hand-built events, groups and members to plain functions and compares the
// sentences, flags and orders that come back; no window, repository or event loop takes part. The
// small builders below make the inputs, each row is then run in a loop, and its text or name is
// added to the failure so the row can be found. Sentences are checked in English through one
// catalogue, looked up on first use and kept for the rest of the process. Apart from that
// catalogue the tests share nothing, so they can run in any order.
const L10n& en() {
  static const auto catalogue = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *catalogue;
}

// The group's name goes in as `value` and lands in `e.name`, which is what Created and Renamed
// quote. Target ids and the admin flag are not parameters: they keep their defaults here, and the
// second test sets them on the finished event.
GroupEvent event(GroupEventKind kind, std::optional<QString> actor, std::optional<QString> actorName,
                 QStringList names = {}, std::optional<QString> value = std::nullopt) {
  GroupEvent e;
  e.kind = kind;
  e.actor = std::move(actor);
  e.actorName = std::move(actorName);
  e.targetNames = std::move(names);
  e.name = std::move(value);
  return e;
}

TEST(GroupEventTexts, EveryKindForOwnAndOthersEvents) {
  using K = GroupEventKind;
  // The reader's own id. An actor with this id reads as "You" even when the event carries a name
  // for him, as in the row that gives "Me" and expects "You added Bob".
  const std::optional<QString> me = QString("u-me");
  struct Case {
    GroupEvent e;
    const char* text;
  };
  // Names are trimmed first and judged blank afterwards. With no actor id and no usable name the
  // event is the reader's own, so the blank name in the "You removed" row changes nothing; with
  // the id "u1" and an empty name it is "Someone". Blank targets keep their place in the list,
  // giving "A, Someone and C", and an empty list reads as one "Someone".
  const Case cases[] = {
      {event(K::Created, std::nullopt, std::nullopt, {}, QString(" Team ")), "You created the group “Team”"},
      {event(K::Created, QString("u1"), QString("Anna"), {}, QString("Team")), "Anna created the group “Team”"},
      {event(K::MembersAdded, QString("u-me"), QString("Me"), {"Bob"}), "You added Bob"},
      {event(K::MembersAdded, QString("u1"), QString(" Anna "), {"Bob", "Cleo"}), "Anna added Bob and Cleo"},
      {event(K::MemberRemoved, std::nullopt, QString("  "), {"A", "", "C"}), "You removed A, Someone and C"},
      {event(K::MemberRemoved, QString("u1"), QString("Anna"), {}), "Anna removed Someone"},
      {event(K::MemberLeft, std::nullopt, std::nullopt), "You left the group"},
      {event(K::MemberLeft, QString("u1"), QString("")), "Someone left the group"},
      {event(K::Renamed, std::nullopt, std::nullopt, {}, QString("  ")), "You renamed the group to “”"},
      {event(K::Renamed, QString("u1"), QString("Anna"), {}, QString("New")), "Anna renamed the group to “New”"},
      {event(K::AvatarChanged, std::nullopt, std::nullopt), "You changed the group photo"},
      {event(K::AvatarChanged, QString("u1"), QString("Anna")), "Anna changed the group photo"},
      {event(K::DescriptionChanged, std::nullopt, std::nullopt), "You changed the group description"},
      {event(K::DescriptionChanged, QString("u1"), QString("Anna")), "Anna changed the group description"},
      {event(K::AdminsChanged, std::nullopt, std::nullopt, {"Bob"}), "You changed admin rights: Bob"},
      {event(K::AdminsChanged, QString("u1"), QString("Anna"), {"Bob"}), "Anna changed admin rights: Bob"},
      {event(K::JoinedByLink, std::nullopt, std::nullopt), "You joined via invite link"},
      {event(K::JoinedByLink, QString("u1"), QString("Anna")), "Anna joined via invite link"},
      {event(K::Upgraded, std::nullopt, std::nullopt), "You moved the group to a new chat"},
      {event(K::Upgraded, QString("u1"), QString("Anna")), "Anna moved the group to a new chat"},
      // A name alone, without the own id known, is someone else's event.
      {event(K::MemberLeft, std::nullopt, QString("Anna")), "Anna left the group"},
      // Names that look like markup or slots stay the text they are.
      {event(K::MembersAdded, QString("u1"), QString("<b>{actor}</b>"), {"{names}", "<img src=x>"}),
       "<b>{actor}</b> added {names} and <img src=x>"},
  };
  // The expected texts hold curly quotes, which take several bytes each in a char literal, so they
  // are decoded as UTF-8 before the comparison.
  for (const Case& c : cases) EXPECT_EQ(groupEventText(en(), c.e, me), QString::fromUtf8(c.text)) << c.text;

  // Without the own id known, an actor id alone does not make the event the person's own.
  EXPECT_EQ(groupEventText(en(), event(K::MemberLeft, QString("u-me"), QString("Me")), std::nullopt),
            "Me left the group");
  // An actor id with no name beside it must not fall into the "You" case, which needs both the id
  // and the name to be absent.
  EXPECT_EQ(groupEventText(en(), event(K::MemberLeft, QString("u-me"), std::nullopt), std::nullopt),
            "Someone left the group");
  EXPECT_EQ(joinGroupNames(en(), {}), "Someone");

  // The form QML carries survives the trip; a map that is no event reads safely.
  const GroupEvent full = event(K::Renamed, QString("u1"), QString("Anna"), {"B"}, QString("New"));
  EXPECT_EQ(groupEventFromMap(groupEventMap(full)).kind, full.kind);
  // Compares the sentences as well as the kinds, so an actor, name or value lost on the way
  // through the map would show.
  EXPECT_EQ(groupEventText(en(), groupEventFromMap(groupEventMap(full)), me), groupEventText(en(), full, me));
  // A kind that is out of range, negative, not a number or absent falls back to AvatarChanged.
  // These maps carry no actor either, so the sentence is the reader's own; a number where the list
  // of names belongs is read without harm to it.
  for (const QVariantMap& hostile : {QVariantMap{{"kind", 99}}, QVariantMap{{"kind", -3}}, QVariantMap{{"kind", "x"}},
                                     QVariantMap{{"targetNames", 5}}}) {
    EXPECT_EQ(groupEventText(en(), groupEventFromMap(hostile), me), "You changed the group photo");
  }
  // The colon is percent-encoded, so the chat id stays one segment of the path.
  EXPECT_EQ(groupInfoLocation("g:abc"), "/chats/g%3Aabc/info");
}

// The own account among the targets is "you", with or without a profile name of its own (a
// fresh account has none, and its name reaches this side empty).
TEST(GroupEventTexts, TheOwnAccountAsATargetIsYou) {
  using K = GroupEventKind;
  const std::optional<QString> me = QString("u-me");
  // Ids pair with names by position: names {"Bob", ""} with ids {"u2", "u-me"} give "Bob and you".
  // The event is taken by value, changed and handed back, so the calls can be nested inside a
  // table row.
  auto about = [](GroupEvent e, QStringList targets) {
    e.targets = std::move(targets);
    return e;
  };
  // The flag has three states. Unset gives the neutral "changed admin rights", true gives "made …
  // an admin" and false "removed … as admin".
  auto granting = [](GroupEvent e, bool admin) {
    e.admin = admin;
    return e;
  };
  struct Case {
    GroupEvent e;
    const char* text;
  };
  // An id equal to the reader's wins over whatever name stands beside it, so both "" and "Me" turn
  // into "you". In a join by link the first target is the subject and the actor is passed over:
  // actor "u-me" with target " Dave " reads "Dave joined". The first test's joins have no targets,
  // and there the actor is the joiner.
  const Case cases[] = {
      {about(event(K::MembersAdded, QString("u1"), QString("+15550001"), {""}), {"u-me"}), "+15550001 added you"},
      {about(event(K::MembersAdded, QString("u1"), QString("Anna"), {"Me"}), {"u-me"}), "Anna added you"},
      {about(event(K::MemberRemoved, QString("u1"), QString("Anna"), {""}), {"u-me"}), "Anna removed you"},
      {about(event(K::MembersAdded, QString("u1"), QString("Anna"), {"Bob", ""}), {"u2", "u-me"}),
       "Anna added Bob and you"},
      {about(event(K::AdminsChanged, QString("u1"), QString("Anna"), {""}), {"u-me"}), "Anna changed admin rights: you"},
      // A change of admins says whether the right was given or taken, once the line knows.
      {granting(about(event(K::AdminsChanged, QString("u1"), QString("Anna"), {""}), {"u-me"}), true),
       "Anna made you an admin"},
      {granting(about(event(K::AdminsChanged, QString("u1"), QString("Anna"), {""}), {"u-me"}), false),
       "Anna removed you as admin"},
      {granting(about(event(K::AdminsChanged, std::nullopt, std::nullopt, {"Bob"}), {"u2"}), true),
       "You made Bob an admin"},
      {granting(about(event(K::AdminsChanged, QString("u-me"), QString("Me"), {"Bob"}), {"u2"}), false),
       "You removed Bob as admin"},
      // Another's id is no "you", nor is a target without an id.
      {about(event(K::MembersAdded, QString("u1"), QString("Anna"), {"", "Cleo"}), {"u2"}), "Anna added Someone and Cleo"},
      // A join by link is the joiner's line, whichever admin's device let them in.
      {about(event(K::JoinedByLink, QString("u-me"), QString("Me"), {" Dave "}), {"u4"}),
       "Dave joined via invite link"},
      {about(event(K::JoinedByLink, QString("u1"), QString("Anna"), {"Me"}), {"u-me"}),
       "You joined via invite link"},
      {about(event(K::JoinedByLink, QString("u1"), QString("Anna"), {""}), {"u4"}),
       "Someone joined via invite link"},
  };
  for (const Case& c : cases) EXPECT_EQ(groupEventText(en(), c.e, me), QString::fromUtf8(c.text)) << c.text;
  // Unknown own id: nobody is "you".
  EXPECT_EQ(groupEventText(en(), cases[0].e, std::nullopt), "+15550001 added Someone");
  // The ids survive the trip through QML's form.
  EXPECT_EQ(groupEventFromMap(groupEventMap(cases[3].e)), cases[3].e);
  // Whole events are compared, not their sentences. An unset admin flag has to come back unset: if
  // it came back false, a neutral line would turn into "removed as admin".
  for (const Case& c : cases) EXPECT_EQ(groupEventFromMap(groupEventMap(c.e)), c.e) << c.text;
  // A slash, question mark or hash left as it is would split the path or start a query or
  // fragment. Encoded, the leading dots are just part of a longer segment and do not climb out of
  // "/chats".
  EXPECT_EQ(groupInfoLocation("../x?y#z"), "/chats/..%2Fx%3Fy%23z/info");
}

// `isMe` is not worked out from the id, so a row for the reader has to pass both "u-me" and true.
GroupMember member(const QString& id, GroupRole role, std::optional<QString> name = std::nullopt,
                   bool isMe = false, std::optional<QString> phone = std::nullopt) {
  GroupMember m;
  m.id = id;
  m.role = role;
  m.name = std::move(name);
  m.isMe = isMe;
  m.phone = std::move(phone);
  return m;
}

// Reduces a member list to its ids in order, so one comparison covers who is listed, in what order
// and how many.
QStringList ids(const std::vector<GroupMember>& list) {
  QStringList out;
  for (const GroupMember& m : list) out << m.id;
  return out;
}

// The reader's role is written only into his own entry among the four members, the first one; the
// builder leaves the group's `myRole` alone.
GroupInfo group(GroupRole myRole, bool left = false) {
  GroupInfo g;
  g.chatId = "g:1";
  g.name = "Team";
  g.left = left;
  g.members = {member("u-me", myRole, QString("Me"), true), member("o", GroupRole::Owner, QString("Olga")),
               member("a", GroupRole::Admin, QString("Ann")), member("m", GroupRole::Member, QString("max"))};
  // Entry 1 is "o", built as the owner. When the reader is the owner that entry steps down to
  // admin, so the group keeps a single owner.
  if (myRole == GroupRole::Owner) g.members[1].role = GroupRole::Admin;
  return g;
}

TEST(GroupInfoRules, SectionsPerRoleAndKind) {
  const std::optional<QString> me = QString("u-me");
  GroupV2Info chat;
  chat.chatId = "g:1";
  // Seven differs from the four members listed by group(), so the expected count tells which
  // source was used: 4 from the list, 7 from the v2 record.
  chat.memberCount = 7;
  GroupV2Info channel = chat;
  channel.switches.mode = GroupMode::Channel;
  struct Case {
    const char* name;
    GroupInfo info;
    std::optional<GroupV2Info> v2;
    bool simple;
    // Rows fill these by position, and the loop below checks them in the same order. A flag added
    // in the middle shifts the values of each row without a compile error, since the neighbours
    // are bool too.
    bool admin, edit, v2Section, upgrade, privacy, onlyAdmins, members, hidden;
    const char* countKey;
    int count;
  };
  // The reader is still listed as an admin here, so the row shows that having left outweighs the
  // role: the admin, edit and v2 rows go although a v2 record is passed, while the member list and
  // its count stay.
  GroupInfo left = group(GroupRole::Admin, true);
  GroupInfo openEdit = group(GroupRole::Member);
  // The same plain member twice, with this one switch reversed, so the difference in `canEdit`
  // between the two rows can come from nothing else.
  openEdit.onlyAdminsCanEdit = false;
  GroupInfo closedEdit = openEdit;
  closedEdit.onlyAdminsCanEdit = true;
  // For the legacy owner, simple mode takes away the only-admins row and nothing else. The upgrade
  // row belongs to admins of groups without a v2 record. The channel's subscriber loses the member
  // list and gets a different count key, but keeps the v2 section and the privacy row.
  const Case cases[] = {
      {"legacy owner", group(GroupRole::Owner), std::nullopt, false, true, true, false, true, true, true, true, false,
       "groupMemberCount", 4},
      {"legacy owner, simple", group(GroupRole::Owner), std::nullopt, true, true, true, false, true, true, false, true,
       false, "groupMemberCount", 4},
      {"legacy admin", group(GroupRole::Admin), std::nullopt, false, true, true, false, true, true, true, true, false,
       "groupMemberCount", 4},
      {"member, open editing", openEdit, std::nullopt, false, false, true, false, false, true, false, true, false,
       "groupMemberCount", 4},
      {"member, admins edit", closedEdit, std::nullopt, false, false, false, false, false, true, false, true, false,
       "groupMemberCount", 4},
      {"left", left, chat, false, false, false, false, false, false, false, true, false, "groupMemberCount", 7},
      {"v2 chat admin", group(GroupRole::Admin), chat, false, true, true, true, false, true, true, true, false,
       "groupMemberCount", 7},
      {"channel subscriber", closedEdit, channel, false, false, false, true, false, true, false, false,
       true, "gv2SubscriberCount", 7},
  };
  for (const Case& c : cases) {
    // The sixth argument is the server's upgrade offer, on for the whole table. The last is the
    // channel's own member list, left out here.
    const GroupInfoView v = groupInfoView(en(), c.info, c.v2, me, c.simple, true, std::nullopt);
    EXPECT_EQ(v.admin, c.admin) << c.name;
    // One column serves both flags: in these cases the admin rows show exactly when the reader
    // counts as an admin.
    EXPECT_EQ(v.showAdminRows, c.admin) << c.name;
    EXPECT_EQ(v.canEdit, c.edit) << c.name;
    EXPECT_EQ(v.showV2Section, c.v2Section) << c.name;
    EXPECT_EQ(v.showUpgrade, c.upgrade) << c.name;
    EXPECT_EQ(v.showPrivacy, c.privacy) << c.name;
    EXPECT_EQ(v.showOnlyAdmins, c.onlyAdmins) << c.name;
    EXPECT_EQ(v.showMembers, c.members) << c.name;
    EXPECT_EQ(v.hidden, c.hidden) << c.name;
    EXPECT_EQ(v.countKey, c.countKey) << c.name;
    EXPECT_EQ(v.count, c.count) << c.name;
    // A hidden list is emptied in the view too, although the group passed in still has its four
    // members.
    EXPECT_EQ(v.members.empty(), c.hidden) << c.name;
  }
  // The upgrade row needs the server's offer.
  EXPECT_FALSE(groupInfoView(en(), group(GroupRole::Owner), std::nullopt, me, false, false, std::nullopt).showUpgrade);
  // The description row: shown with a description, or to who may write one.
  GroupInfo described = closedEdit;
  // Blanks count as no description. This copy comes from the group where the reader may not edit,
  // so neither reason for the row holds.
  described.description = "  ";
  EXPECT_FALSE(groupInfoView(en(), described, std::nullopt, me, false, true, std::nullopt).showDescription);
  EXPECT_TRUE(groupInfoView(en(), openEdit, std::nullopt, me, false, true, std::nullopt).showDescription);
  described.description = " about ";
  EXPECT_TRUE(groupInfoView(en(), described, std::nullopt, me, false, true, std::nullopt).showDescription);
}

TEST(GroupInfoRules, MemberOrderV2RolesAndTheChannelList) {
  const std::optional<QString> me = QString("u-me");
  GroupInfo g;
  // The owner and the admin have names that would sort late, and the reader is "Zz", so the
  // expected order can only come from owner, admins and reader being placed ahead of the sort by
  // name.
  g.members = {member("z", GroupRole::Member, QString("zed")), member("b", GroupRole::Member, QString("Bob")),
               member("p", GroupRole::Member, std::nullopt, false, QString("+79001234567")),
               member("n", GroupRole::Member), member("u-me", GroupRole::Member, QString("Zz"), true),
               member("a", GroupRole::Admin, QString("yuri")), member("o", GroupRole::Owner, QString("zoe"))};
  const GroupInfoView legacy = groupInfoView(en(), g, std::nullopt, me, false, false, std::nullopt);
  // "+7 ..." < "bob" < "unknown number" < "zed" by code units.
  EXPECT_EQ(ids(legacy.members), (QStringList{"o", "a", "u-me", "p", "b", "n", "z"}));
  // The shown name falls back step by step: the reader is "You" whatever his profile says, then
  // comes the name, then the formatted phone, then "Unknown number".
  EXPECT_EQ(groupMemberName(en(), g.members[2]), formatPhone("+79001234567"));
  EXPECT_EQ(groupMemberName(en(), g.members[3]), "Unknown number");
  EXPECT_EQ(groupMemberName(en(), g.members[4]), "You");

  // Roles come from the v2 info once its owner is known.
  GroupV2Info v2;
  // "o" and "a" hold roles in the plain group info but not in this record, so they drop among the
  // ordinary members and sort as "zoe" and "yuri", after "unknown number".
  v2.ownerId = "b";
  v2.adminIds = {"b", "z"};
  v2.memberCount = 7;
  EXPECT_EQ(ids(groupInfoView(en(), g, v2, me, false, false, std::nullopt).members),
            (QStringList{"b", "z", "u-me", "p", "n", "a", "o"}));
  // `adminIds` is still filled, but without an owner the record's roles are not used at all and
  // the order from the plain group info returns.
  v2.ownerId.reset();
  EXPECT_EQ(ids(groupInfoView(en(), g, v2, me, false, false, std::nullopt).members), ids(legacy.members));

  // A channel's admin sees the own member and those the channel's list names.
  v2.switches.mode = GroupMode::Channel;
  v2.amAdmin = true;
  // The channel's list filters and does not order: "z", "p" come out as "p", "z" by name. The
  // reader is added though not listed, and "stranger" is dropped because the group has no member
  // entry for him.
  const GroupInfoView channel = groupInfoView(en(), g, v2, me, false, false, QStringList{"z", "p", "stranger"});
  EXPECT_EQ(ids(channel.members), (QStringList{"u-me", "p", "z"}));
  EXPECT_TRUE(channel.showAdminNote);
  // The count comes from the v2 record, not from the three members shown.
  EXPECT_EQ(channel.membersCount, 7);
  // An empty list does not mean that nobody is left to show: no filter is applied and all the
  // group's members stay.
  EXPECT_EQ(groupInfoView(en(), g, v2, me, false, false, QStringList{}).members.size(), g.members.size());
}

TEST(GroupInfoRules, MemberActionsAdminLimitAndEdits) {
  const std::optional<QString> me = QString("u-me");
  GroupV2Info byOwner;
  byOwner.ownerId = "u-me";
  GroupV2Info byOther;
  byOther.ownerId = "o";
  struct Case {
    const char* name;
    GroupInfo info;
    std::optional<GroupV2Info> v2;
    GroupMember target;
    // `makeAdmin` is only the direction of the change, true for a target who is no admin yet, and
    // says nothing about permission. The plain member's row expects it true while `setAdmin` is
    // false, so the two have to be read together.
    bool setAdmin, makeAdmin, remove;
  };
  const GroupMember plain = member("m", GroupRole::Member);
  const GroupMember admin = member("a", GroupRole::Admin);
  const GroupMember owner = member("o", GroupRole::Owner);
  // Without a v2 record an admin may change admin rights; with one, only its owner may, and an
  // unknown owner counts as someone else. Removing needs just an admin who has not left, and the
  // owner cannot be removed. `byOwner` lists no admins, yet its row expects no promotion, so the
  // direction follows the role of the member passed in.
  const Case cases[] = {
      {"legacy admin on a member", group(GroupRole::Admin), std::nullopt, plain, true, true, true},
      {"legacy admin on an admin", group(GroupRole::Admin), std::nullopt, admin, true, false, true},
      {"nobody touches the owner", group(GroupRole::Admin), std::nullopt, owner, false, false, false},
      {"v2 owner", group(GroupRole::Owner), byOwner, admin, true, false, true},
      {"v2 admin, not the owner", group(GroupRole::Admin), byOther, plain, false, true, true},
      {"v2 owner unknown", group(GroupRole::Admin), GroupV2Info{}, plain, false, true, true},
      {"plain member", group(GroupRole::Member), std::nullopt, plain, false, true, false},
      {"left admin", group(GroupRole::Admin, true), std::nullopt, plain, false, true, false},
  };
  for (const Case& c : cases) {
    const MemberActions a = memberActions(c.info, c.target, c.v2, me);
    EXPECT_EQ(a.setAdmin, c.setAdmin) << c.name;
    EXPECT_EQ(a.makeAdmin, c.makeAdmin) << c.name;
    EXPECT_EQ(a.remove, c.remove) << c.name;
  }

  GroupV2Info full;
  // Ids 0 to 48 make 49 admins, one below the limit. The id added next is the fiftieth and reaches
  // it.
  for (int i = 0; i < 49; ++i) full.adminIds << QString("a%1").arg(i);
  EXPECT_FALSE(adminLimitReached(full));
  full.adminIds << "owner";
  EXPECT_TRUE(adminLimitReached(full));

  GroupInfo g;
  g.name = "Team";
  // Input is trimmed before it is compared: " Team " equals the present name, and a blank
  // description equals having none. Both fields stay unset, which means there is nothing to send.
  const GroupEdit same = groupEdit(g, " Team ", "  ");
  EXPECT_FALSE(same.name || same.description);
  const GroupEdit both = groupEdit(g, " New ", " about ");
  EXPECT_EQ(both.name, QString("New"));
  EXPECT_EQ(both.description, QString("about"));
  g.description = "about";
  const GroupEdit cleared = groupEdit(g, "Team", "");
  EXPECT_FALSE(cleared.name);
  // Set but empty, which asks for the description to be erased. Unset would mean leaving it alone,
  // as with the name above.
  EXPECT_EQ(cleared.description, QString());
}

}  // namespace
}  // namespace orlind::app
