// The first group screens on the demo repository: picking members, a new
// group or channel with its photo, adding members, and joining by a link
// (pasted, typed, or hostile), their controllers and their pictures in light
// and dark.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "shell/invite_link.h"
#include "shell/phone_format.h"
#include "data/groups/group_providers.h"
#include "data/messaging/chat_state.h"
#include "features/chat_list/new_chat_controller.h"
#include "features/chats/group_event_text.h"
#include "features/groups/group_photo.h"
#include "features/groups/group_screens.h"
#include "features/groups/groups_v2_providers.h"
#include "group_root_view.h"

namespace orlind::app {
namespace {

using testing::drain;
using testing::kStep;

// Fills only the id, the name and the phone; a name of nullopt stands for a contact known by its
// number alone.
Contact contact(const QString& id, std::optional<QString> name, const QString& phone) {
  Contact c;
  c.userId = id;
  c.name = std::move(name);
  c.phone = phone;
  return c;
}

TEST(GroupMemberPicking, SearchChipsAndEmptyTexts) {
  // The three differ in what a search can hold on to: a name and a number, a number only, and for
  // u3 a blank name with no number, so that only the empty query lists it.
  const std::vector<Contact> contacts{contact("u1", QString("Anna"), "+79001234567"),
                                      contact("u2", std::nullopt, "+491512345678"),
                                      contact("u3", QString("  "), "")};
  struct Case {
    const char* query;
    QStringList rows;
  };
  // Queries are trimmed and ignore case: "  ANN " finds Anna. One with digits is compared by its
  // digits alone, so "+7 900" becomes 7900, which stands in 79001234567. "an" holds no digits, and
  // that must not count as an empty number, which would be part of each number and list everyone.
  const Case cases[] = {
      {"", {"u1", "u2", "u3"}},
      {"  ANN ", {"u1"}},
      {"+7 900", {"u1"}},  // digits of the number, whatever the name says
      {"an", {"u1"}},      // letters never match on numbers
      {"49 151", {"u2"}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    // The arguments are the contacts, the ids chosen so far, the ids to leave out, and the search
    // text.
    const PickerView v = pickerView(contacts, {}, {}, c.query);
    QStringList ids;
    for (const PickerRow& r : v.rows) ids << r.id;
    EXPECT_EQ(ids, c.rows) << c.query;
    EXPECT_EQ(v.emptyKey, c.rows.isEmpty() ? "groupNothingFound" : "") << c.query;
  }

  // Chips in the order of choosing; a nameless contact shows its number, an
  // unknown id the "unknown number" text (an empty label).
  const PickerView chosen = pickerView(contacts, {"u2", "gone", "u1"}, {}, "");
  // An id that no contact has still gets its chip, so a choice never drops out of sight. The count
  // is asserted because the lines below index the chips.
  ASSERT_EQ(chosen.chips.size(), 3u);
  EXPECT_EQ(chosen.chips[0].label, formatPhone("+491512345678"));
  EXPECT_EQ(chosen.chips[1].label, "");
  EXPECT_EQ(chosen.chips[2].label, "Anna");
  EXPECT_EQ(chosen.rows[0].subtitle, formatPhone("+79001234567"));
  // Choosing does not reorder the rows: u2 was chosen first but stays second, as in the contacts,
  // and is only checked.
  EXPECT_TRUE(chosen.rows[1].checked);
  // A chosen id is taken out; a new one goes to the end, which keeps the chips in the order of
  // choosing.
  EXPECT_EQ(toggledChoice({"u1", "u2"}, "u1"), QStringList{"u2"});
  EXPECT_EQ(toggledChoice({"u2"}, "u1"), (QStringList{"u2", "u1"}));

  // With an empty search the text tells two cases apart: no contacts at all, and contacts who are
  // all left out because they are in the group already.
  EXPECT_EQ(pickerView({}, {}, {}, "").emptyKey, "groupNoContacts");
  EXPECT_EQ(pickerView(contacts, {}, {"u1", "u2", "u3"}, "").emptyKey, "groupAllContactsInGroup");
}

TEST(GroupPhoto, APictureBecomesASquareJpegAndAnythingElseIsRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The picture is twice as wide as it is high, so a result that merely kept its proportions would
  // fail the size check below.
  QImage wide(1600, 800, QImage::Format_RGB32);
  wide.fill(Qt::darkCyan);
  ASSERT_TRUE(wide.save(dir.filePath("wide.png")));
  auto photo = groupPhotoFromFile(dir.filePath("wide.png"));
  ASSERT_TRUE(photo);
  // Naming the format makes the decoder read the bytes as JPEG, although the source was a PNG.
  const QImage back = QImage::fromData(*photo, "JPEG");
  EXPECT_EQ(back.size(), QSize(kGroupPhotoSide, kGroupPhotoSide));

  QFile text(dir.filePath("notes.png"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("this is no picture");
  text.close();
  // The first has a picture's ending but holds text, so the content decides and not the name; the
  // others are a file that does not exist and no path at all.
  for (const QString& bad : {dir.filePath("notes.png"), dir.filePath("missing.jpg"), QString()}) {
    EXPECT_FALSE(groupPhotoFromFile(bad)) << bad.toStdString();
  }
}

// A demo repository whose group calls can be made to fail.
class ScriptedGroupsRepo : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  // All off at first, so the fixture's groupWith() works as usual; a test sets one just before the
  // call that has to fail.
  bool failCreate = false, failAdd = false, failJoin = false;
  // Counts the calls that reach the repository, failed ones included, which shows whether a
  // controller held a second press back.
  int joins = 0;
  // The failure is reported inside the call, before it returns, so a controller has to cope with
  // an answer that comes while it is still sending.
  void createGroup(const QString& name, const QStringList& ids, const std::optional<QByteArray>& avatar,
                   Reply<QString> done) override {
    if (failCreate) return done(std::unexpected(MessagingError::badState("offline")));
    FakeMessagingRepository::createGroup(name, ids, avatar, std::move(done));
  }
  void addGroupMembers(const QString& chatId, const QStringList& ids, DoneReply done) override {
    if (failAdd) return done(std::unexpected(MessagingError::badState("offline")));
    FakeMessagingRepository::addGroupMembers(chatId, ids, std::move(done));
  }
  void joinByInvite(const QString& link, Reply<QString> done) override {
    ++joins;
    // The failure comes on the next step of the clock, as the demo's join would.
    if (failJoin) {
      // The reply is copied into the scheduled call because this method has returned by then.
      // Until the clock is stepped the controller stays busy, which gives a test time to press
      // twice.
      clock().schedule(kStepMs, [done] { done(std::unexpected(MessagingError::badState("offline"))); });
      return;
    }
    FakeMessagingRepository::joinByInvite(link, std::move(done));
  }
};

// The repository derives from the demo one and inherits its constructors, so the base takes its
// demo path: it builds the repository on the manual clock, finds two contacts and names the first
// one Anna.
class GroupScreens : public testing::GroupRootView<ScriptedGroupsRepo> {
 protected:
  GroupServices& services() { return _scope.read(groupServicesProvider); }
  // The outer optional tells whether an answer came by the end of drain(), the inner result
  // whether it succeeded; in either bad case the link is an empty string.
  QString inviteFor(const QString& chatId) {
    std::optional<MessagingResult<QString>> got;
    repo().groupInviteLink(chatId, false, [&](auto r) { got = r; });
    drain();
    return got && *got ? **got : QString();
  }
  // Present and visible (the base's showing() is only present).
  bool showing(const QString& name) {
    // The item is looked up anew on each try, as it may be created or replaced while waiting.
    return QmlHarness::waitFor([&] {
      QQuickItem* i = shown(name);
      return i && i->isVisible();
    });
  }
};

TEST_F(GroupScreens, AChatGroupNeedsMembersANameAndIsMadeByTheRepository) {
  // Set before the controller is made, so that it finds a server without channels and offers no
  // choice of kind.
  groupsV2().setServerSupport(false);
  NewGroupController c(services(), {});
  drain();
  EXPECT_FALSE(c.offered());
  EXPECT_EQ(c.pickerRows()->count(), 2);
  EXPECT_FALSE(c.canNext());
  c.setKind("channel");  // no kind choice is shown; the kind alone makes no channel
  EXPECT_TRUE(c.canNext());
  // Back to a chat group, which cannot go on with nobody chosen; the steps below therefore depend
  // on the pick.
  c.setKind("chat");
  // A pick checks its row in place and adds its chip; the offered rows stay.
  QSignalSpy rowResets(c.pickerRows(), &QAbstractItemModel::modelReset);
  // The spies start after the contacts have loaded, so they count only what the pick itself
  // causes.
  QSignalSpy rowChanges(c.pickerRows(), &QAbstractItemModel::dataChanged);
  QSignalSpy sizes(&c, &NewGroupController::sizeCountChanged);
  QSignalSpy names(&c, &NewGroupController::nameChanged);
  c.toggle("u79001234567");
  // A reset would make an attached list build all its rows again for one changed check mark.
  EXPECT_EQ(rowResets.count(), 0);
  ASSERT_EQ(rowChanges.count(), 1);
  // The first argument of dataChanged is the top left index of the change; its row tells which
  // contact was touched.
  const PickerRow& picked = c.pickerRows()->at(rowChanges[0][0].toModelIndex().row());
  EXPECT_EQ(picked.id, "u79001234567");
  EXPECT_TRUE(picked.checked);
  ASSERT_EQ(c.pickerChips()->count(), 1);
  EXPECT_EQ(c.pickerChips()->at(0).id, "u79001234567");
  EXPECT_EQ(sizes.count(), 1);
  // The size and the name have signals of their own, so a pick does not make the name's bindings
  // run again.
  EXPECT_EQ(names.count(), 0);
  EXPECT_EQ(c.sizeCount(), 2) << "the creator counts";
  c.next();
  EXPECT_EQ(c.step(), "details");
  c.setName("   ");
  EXPECT_FALSE(c.canCreate());
  // A name that is too long is cut and not refused: 70 letters go in and kNameMax come out.
  c.setName(QString(70, 'x'));
  EXPECT_EQ(c.name().size(), NewGroupController::kNameMax);
  c.setName(" Family ");

  // A failed creation keeps everything and says so; a second try makes it.
  repo().failCreate = true;
  c.create();
  drain();
  EXPECT_EQ(c.error(), "groupCreateFailed");
  EXPECT_EQ(c.selected(), QStringList{"u79001234567"});
  EXPECT_EQ(c.step(), "details");
  // Busy has to be released after a failure, or the second try below would be ignored.
  EXPECT_FALSE(c.busy());
  repo().failCreate = false;
  c.create();
  c.create();  // while busy: nothing
  drain();
  ASSERT_TRUE(location().startsWith("/chats/g%3A")) << location().toStdString();
  // The id's colon is percent-encoded in the route. mid(7) drops "/chats/", so "/chats/g%3Aab"
  // gives "g%3Aab", which decodes to "g:ab".
  const QString chatId = QUrl::fromPercentEncoding(location().mid(7).toUtf8());
  EXPECT_EQ(c.error(), "");
  std::optional<MessagingResult<GroupInfo>> info;
  repo().groupInfo(chatId, [&](auto r) { info = r; });
  drain();
  ASSERT_TRUE(info && *info);
  // The blanks typed around the name are gone by the time the group is made.
  EXPECT_EQ((*info)->name, "Family");
  EXPECT_EQ((*info)->memberCount, 2);

  // Back on the details step returns to the members; on the members step it leaves.
  NewGroupController again(services(), {});
  drain();
  again.toggle("u491512345678");
  again.next();
  // The router's back is used here as the system would use it: the controller takes it to change
  // its step, and the choice of members survives.
  EXPECT_TRUE(_scope.read(routerProvider).back()) << "the system back is held on the details step";
  EXPECT_EQ(again.step(), "members");
  EXPECT_EQ(again.selected(), QStringList{"u491512345678"});
  // The page's own back on the first step has no earlier step to return to, so it changes the
  // route.
  again.back();
  EXPECT_EQ(location(), "/chats/new");
}

TEST_F(GroupScreens, AChannelMayStartEmptyAndIsMadeByTheGroupsV2Client) {
  NewGroupController c(services(), {});
  drain();
  // Whether the server supports channels is learned asynchronously, so the offer is waited for
  // before the kind is set.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return c.offered(); }));
  c.setKind("channel");
  EXPECT_TRUE(c.canNext()) << "a channel may start with nobody";
  c.next();
  EXPECT_EQ(c.sizeCount(), 1);

  QTemporaryDir dir;
  QImage square(100, 100, QImage::Format_RGB32);
  square.fill(Qt::red);
  ASSERT_TRUE(square.save(dir.filePath("a.png")));
  QFile junk(dir.filePath("b.jpg"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("junk");
  junk.close();
  c.pickPhoto(QUrl::fromLocalFile(dir.filePath("a.png")));
  ASSERT_TRUE(c.hasPhoto());
  // A copy, because the next pick could replace the controller's photo and the comparison needs
  // the earlier bytes.
  const QByteArray first = *c.photo();
  c.pickPhoto(QUrl::fromLocalFile(dir.filePath("b.jpg")));
  EXPECT_EQ(c.error(), "photoFailed");
  EXPECT_EQ(*c.photo(), first) << "a failed pick keeps the photo before";

  c.setName("News");
  c.create();
  // Checked before drain(), so it is the start of the new try that clears the error and not its
  // success.
  EXPECT_EQ(c.error(), "") << "a new try clears the old error";
  drain();
  ASSERT_TRUE(location().startsWith("/chats/g%3A")) << location().toStdString();
  const QString chatId = QUrl::fromPercentEncoding(location().mid(7).toUtf8());
  std::vector<GroupV2Info> seen;
  auto feed = groupsV2().watch(chatId, [&](const GroupV2Info& i) { seen.push_back(i); });
  drain();
  // Watching delivers the present state once, without waiting for a change.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].switches.mode, GroupMode::Channel);
  std::optional<MessagingResult<GroupInfo>> info;
  repo().groupInfo(chatId, [&](auto r) { info = r; });
  drain();
  // The repository holds the same bytes the controller prepared; the photo is not encoded a second
  // time on the way.
  EXPECT_EQ((*info)->avatar, first);
}

TEST_F(GroupScreens, AddingMembersOffersOnlyContactsOutsideTheGroup) {
  const QString chatId = groupWith({"u79001234567"});
  AddMembersController c(services(), {{"chatId", chatId}});
  drain();
  // Of the fixture's two contacts one is in the group, which leaves one row.
  ASSERT_EQ(c.pickerRows()->count(), 1);
  EXPECT_EQ(c.pickerRows()->at(0).id, "u491512345678");
  EXPECT_FALSE(c.canAdd());
  c.toggle("u491512345678");

  repo().failAdd = true;
  QStringList failures;
  QObject::connect(&c, &AddMembersController::failed, [&](const QString& k) { failures << k; });
  c.add();
  drain();
  EXPECT_EQ(failures, QStringList{"groupActionFailed"});
  EXPECT_EQ(c.selected(), QStringList{"u491512345678"}) << "the choice stays";
  // With the choice kept and busy released, the same button can simply be pressed again.
  EXPECT_TRUE(c.canAdd());

  repo().failAdd = false;
  c.add();
  drain();
  EXPECT_EQ(location(), chatRoute(chatId) + "/info");
  // A new controller reads the member list after the addition. Both contacts are members now, so
  // nobody is left to offer.
  AddMembersController full(services(), {{"chatId", chatId}});
  drain();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return full.pickerEmpty() == "groupAllContactsInGroup"; }))
      << full.pickerEmpty().toStdString();
}

TEST_F(GroupScreens, JoinLinksInEveryFormReachThePreviewAndHostileOnesNeverTheService) {
  const QString chatId = groupWith({"u79001234567"});
  const QString link = inviteFor(chatId);
  // For a link ending in "/j/abc#xyz", section("/j/", 1) gives "abc#xyz"; cutting at the "#"
  // leaves the token "abc" here and the key "xyz" below.
  const QString token = link.section("/j/", 1).section('#', 0, 0);
  const QString key = link.section('#', 1);
  struct Case {
    QString text;
    bool valid;
  };
  // The accepted forms differ in scheme, host and query, yet all carry the same token and key, and
  // only these two are used. Refused are an empty text, a path that goes on after the token, a key
  // with characters outside its alphabet, a token of 129 letters or with an escaped slash, and
  // other schemes or paths.
  const Case cases[] = {
      {link, true},
      {"orlind://j/" + token + "#" + key, true},
      {"http://other.host/j/" + token + "?utm=1#" + key, true},
      {"www.orlind.app/j/" + token + "#" + key, true},
      {"", false},
      // A link inside other text is taken out of it, in its normal form only.
      {"javascript:alert(1)//orlind.app/j/" + token + "#" + key, true},
      {"https://orlind.app/j/" + token + "/../../chats", false},
      {"https://orlind.app/j/" + token + "#key\"with-quote", false},
      {"https://orlind.app/j/" + token + "#<script>", false},
      {"https://orlind.app/j/" + QString(129, 'a'), false},
      {"https://orlind.app/j/to%2Fken", false},
      {"file:///etc/j/" + token, false},
      {"orlind://g/" + token, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    JoinGroupController join(services(), {{"link", c.text}});
    // Read before the clock moves: a bad link is settled in the constructor, while a good one
    // waits for the repository's answer.
    EXPECT_EQ(join.state(), c.valid ? "loading" : "invalid");
    step();
    EXPECT_EQ(join.state(), c.valid ? "preview" : "invalid");
    if (c.valid) {
      EXPECT_EQ(join.groupName(), "Climbers");
      // The creator and Anna make two, and the creator is the person signed in, hence already a
      // member.
      EXPECT_EQ(join.memberCount(), 2);
      EXPECT_TRUE(join.alreadyMember());
    }
  }
  // A link to no group: the message with a retry, which asks again.
  JoinGroupController gone(services(), {{"link", "https://orlind.app/j/abcdef"}});
  // The link is well formed but its token belongs to no group, so this is known only after the
  // answer, unlike an invalid link.
  step();
  EXPECT_EQ(gone.state(), "notFound");
  gone.load();
  EXPECT_EQ(gone.state(), "loading");
  step();
  EXPECT_EQ(gone.state(), "notFound");
}

TEST_F(GroupScreens, JoiningOpensTheChatAndAFailureKeepsThePreview) {
  const QString chatId = groupWith({"u79001234567"});
  // Taken before leaving, since someone outside the group is given no invite link.
  const QString link = inviteFor(chatId);
  std::optional<Done> left;
  repo().leaveGroup(chatId, [&](Done r) { left = r; });
  drain();
  // The leave must have worked, or the preview would show a member and the join would prove
  // nothing.
  ASSERT_TRUE(left && *left);

  JoinGroupController join(services(), {{"link", link}});
  step();
  ASSERT_EQ(join.state(), "preview");
  EXPECT_FALSE(join.alreadyMember());
  repo().failJoin = true;
  join.join();
  join.join();  // busy: one join only
  EXPECT_TRUE(join.busy());
  // The second press was dropped in the controller and never reached the repository.
  EXPECT_EQ(repo().joins, 1);
  step();
  EXPECT_EQ(join.error(), "groupActionFailed");
  EXPECT_EQ(join.state(), "preview");
  EXPECT_FALSE(join.busy());
  repo().failJoin = false;
  // The same controller tries again from the preview it kept; on success it opens the chat itself.
  join.join();
  step();
  EXPECT_EQ(location(), chatRoute(chatId));
}

TEST_F(GroupScreens, TheLinkFieldOpensOnlyLinksAndSaysWhyNot) {
  JoinByLinkController field(services());
  field.open();
  EXPECT_EQ(field.error(), "groupLinkInvalid");
  field.setText("h");
  EXPECT_EQ(field.error(), "") << "typing removes the error";
  // A known starting place, so that the check after the paste can show that the route did not
  // move.
  _scope.read(routerProvider).go("/chats/new");
  field.pasteText("  see you there  ");
  EXPECT_EQ(field.text(), "see you there");
  EXPECT_EQ(location(), "/chats/new") << "other text only fills the field";
  // The link is found inside the sentence and opened in its normal form, with token AbC_-9 and key
  // k3y in their own case and without the words around it. The field still keeps the whole text.
  field.pasteText("Join my group: orlind://j/AbC_-9#k3y now!");
  EXPECT_EQ(location(), joinLocation("https://orlind.app/j/AbC_-9#k3y"));
  field.pasteText("   ");
  EXPECT_EQ(field.text(), "Join my group: orlind://j/AbC_-9#k3y now!") << "an empty clipboard changes nothing";
}

TEST_F(GroupScreens, ThePagesInLightAndDark) {
  const QString chatId = groupWith({"u79001234567"});
  const QString link = inviteFor(chatId);
  // An ASSERT inside a helper ends only that helper; this wrapper ends the test too when the page
  // fails to load.
  ASSERT_NO_FATAL_FAILURE(load("/chats/new/group"));
  ASSERT_TRUE(showing("group-pick-u79001234567"));
  EXPECT_TRUE(services().offered.offered());
  ASSERT_TRUE(showing("group-kind"));
  clickWhenStill("group-pick-u79001234567");
  ASSERT_TRUE(showing("group-chip-u79001234567"));
  EXPECT_TRUE(_harness->saveCheckedPng("group_new_members_light", {"group-chip-u79001234567", "group-next"}));
  clickWhenStill("group-next");
  ASSERT_TRUE(showing("group-name"));
  ASSERT_TRUE(showing("group-create"));
  const qreal createAt = _harness->find("group-create")->mapToScene(QPointF(0, 0)).y();
  _harness->typeText("Rope team");
  // Nothing is clicked before the typing; the button becoming enabled shows that the text reached
  // the name.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _harness->find("group-create")->isEnabled(); }));
  // Typing the name leaves the button where it was.
  EXPECT_EQ(_harness->find("group-create")->mapToScene(QPointF(0, 0)).y(), createAt);
  EXPECT_TRUE(_harness->saveCheckedPng("group_new_details_light", {"group-photo", "group-name", "group-create"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("group_new_details_dark", {"group-photo", "group-name", "group-create"}));
  clickWhenStill("group-create");
  // The group made at the start has the same kind of route, so it is ruled out to be sure that the
  // new one opened.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return location().startsWith("/chats/g%3A") && location() != chatRoute(chatId); }));

  useTheme("light");
  _scope.read(routerProvider).go(joinLocation(link));
  // The messaging clock moves only by hand, so the loading state stays on screen until step().
  ASSERT_TRUE(showing("join-loading"));
  step();
  ASSERT_TRUE(showing("join-preview"));
  EXPECT_EQ(_harness->find("join-count")->property("text").toString(), "2 members");
  // A screen reader says where the person is and what they would join.
  QAccessible::setActive(true);
  EXPECT_TRUE(_harness->spoken("Join group", QAccessible::Heading));
  EXPECT_TRUE(_harness->spoken(_harness->find("join-name")->property("text").toString()));
  EXPECT_TRUE(_harness->spoken("2 members"));
  EXPECT_TRUE(_harness->saveCheckedPng("group_join_light", {"join-name", "join-button"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("group_join_dark", {"join-name", "join-button"}));
  _scope.read(routerProvider).go("/chats/new/join");
  ASSERT_TRUE(showing("join-error"));
  // Without a link there is nothing to ask for again, so no retry is offered, unlike for a group
  // that was not found.
  EXPECT_FALSE(shown("join-retry"));

  // The theme is still dark from the join pages, hence the dark picture comes first here.
  _scope.read(routerProvider).go(chatRoute(chatId) + "/info/add");
  ASSERT_TRUE(showing("group-pick-u491512345678"));
  EXPECT_FALSE(shown("group-pick-u79001234567")) << "members are not offered";
  clickWhenStill("group-pick-u491512345678");
  EXPECT_TRUE(_harness->saveCheckedPng("group_add_members_dark", {"group-pick-u491512345678", "group-add-confirm"}));
  useTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("group_add_members_light", {"group-pick-u491512345678", "group-add-confirm"}));
  clickWhenStill("group-add-confirm");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == chatRoute(chatId) + "/info"; }));
}

TEST_F(GroupScreens, TheChatHeaderNamesTheGroupWithItsSizeOrWhoTypesAndOpensItsInfo) {
  // groupWith() gives each group the same name, so the cases are told apart by the line under the
  // title.
  const QString team = groupWith({"u79001234567", "u491512345678"});
  const QString channel = groupWith({"u79001234567"});
  GroupV2Info v2;
  v2.chatId = channel;
  v2.switches.mode = GroupMode::Channel;
  // 42 is deliberately not the group's real size of two: the header can get it only from this
  // seeded info.
  v2.memberCount = 42;
  groupsV2().seed(v2, {"u-me", "u79001234567"});
  const QString left = groupWith({"u79001234567"});
  repo().leaveGroup(left, {});
  step();
  struct Case {
    const char* name;
    QString chatId;
    bool typing;
    QString subtitle;  // the size line; "" when the typing line stands in its place
  };
  // The typing case stands last and uses the first group again, so the click after the loop must
  // open that group's info.
  const Case cases[] = {
      {"group", team, false, "3 members"},
      {"channel", channel, false, "42 subscribers"},
      {"left", left, false, "You are no longer a member of this group"},
      {"typing", team, true, ""},
  };
  ASSERT_NO_FATAL_FAILURE(load(chatRoute(team)));
  for (const Case& c : cases) {
    _scope.read(routerProvider).go(chatRoute(c.chatId));
    if (c.typing) repo().peerTyping(c.chatId);
    ASSERT_TRUE(showing("group-header")) << c.name;
    EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("group-title") == "Climbers"; }))
        << c.name << ": " << textOf("group-title").toStdString();
    if (c.typing) {
      EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("chat-typing") == "typing…"; }))
          << c.name;
      // The typing line takes the place of the size and does not stand beside it.
      EXPECT_FALSE(shown("group-member-count")) << c.name;
    } else {
      EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("group-member-count") == c.subtitle; }))
          << c.name << ": " << textOf("group-member-count").toStdString();
      EXPECT_FALSE(shown("chat-typing")) << c.name;
    }
    EXPECT_TRUE(_harness->saveCheckedPng(QString("chat_group_header_") + c.name,
                                         {"group-header", "group-title"}));
  }
  // The header is one button into the group's info.
  clickWhenStill("group-header");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == groupInfoLocation(team); }))
      << location().toStdString();
}

TEST_F(GroupScreens, TheInviteSheetShowsCopiesSharesAndResetsTheLink) {
  const QString chatId = groupWith({"u79001234567"});
  InviteLinkController c(services(), chatId);
  // The controller asks for the link as soon as it is made, so it is loading before drain() brings
  // the answer.
  EXPECT_EQ(c.state(), "loading");
  drain();
  ASSERT_EQ(c.state(), "link");
  const QString first = c.link();
  // Parsing a link already in its normal form gives it back unchanged.
  EXPECT_EQ(parseInviteLink(first), first) << "the link comes in its normal form";
  c.copy();
  EXPECT_EQ(c.notice(), "groupLinkCopied");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), first);
  QStringList shared;
  QObject::connect(&c, &InviteLinkController::shared, [&](const QString& t) { shared << t; });
  c.share("Join my group: " + first);
  // Sharing only hands the text on by a signal; whoever listens does the rest.
  EXPECT_EQ(shared, QStringList{"Join my group: " + first});
  c.toggleQr();
  c.toggleQr();
  EXPECT_FALSE(c.showQr()) << "pressed twice hides the code again";

  c.reset();
  // The notice goes at once, before the new link arrives, since "copied" would otherwise seem to
  // speak of the new one.
  EXPECT_EQ(c.notice(), "") << "a reset clears the notice";
  drain();
  ASSERT_EQ(c.state(), "link");
  EXPECT_NE(c.link(), first);
  JoinGroupController old(services(), {{"link", first}});
  // The preview's answer comes by the clock, so step() is needed here where drain() was enough for
  // the link.
  step();
  EXPECT_EQ(old.state(), "notFound") << "the old link stops working";

  // Someone who is no admin gets no link: the sheet says the action failed.
  std::optional<Done> left;
  repo().leaveGroup(chatId, [&](Done r) { left = r; });
  drain();
  InviteLinkController refused(services(), chatId);
  drain();
  EXPECT_EQ(refused.state(), "failed");
}

TEST_F(GroupScreens, TheInviteSheetInLightAndDark) {
  const QString chatId = groupWith({"u79001234567"});
  ASSERT_NO_FATAL_FAILURE(load("/chats"));
  QQmlComponent component(_harness->window()->engine(), QUrl("qrc:/Orlind/Groups/InviteLinkSheet.qml"));
  // The group info page holds the sheet; here the window's content does.
  std::unique_ptr<QObject> sheet(component.createWithInitialProperties(
      {{"parent", QVariant::fromValue<QObject*>(_harness->window()->contentItem())}}));
  // The pointer owns the sheet; the parent property given above only says where it is shown.
  ASSERT_TRUE(sheet) << component.errorString().toStdString();
  QAccessible::setActive(true);
  // The sheet's function is written in QML and its parameters are passed as QVariant, so the call
  // has to match that or it is not found.
  QMetaObject::invokeMethod(sheet.get(), "ask", Q_ARG(QVariant, chatId), Q_ARG(QVariant, QString("Climbers")));
  ASSERT_TRUE(showing("group-link-text"));
  // A screen reader reads the sheet's title, what the link does and the link itself.
  const QString link = shown("group-link-text")->property("text").toString();
  ASSERT_FALSE(link.isEmpty());
  EXPECT_TRUE(_harness->spoken("Invite link", QAccessible::Heading));
  EXPECT_TRUE(_harness->spoken("Anyone with this link can join the group."));
  EXPECT_TRUE(_harness->spoken(link));
  clickWhenStill("group-link-qr");
  ASSERT_TRUE(showing("group-qr"));
  clickWhenStill("group-link-copy");
  ASSERT_TRUE(showing("group-link-notice"));
  EXPECT_TRUE(_harness->saveCheckedPng("group_invite_sheet_light", {"group-link-text", "group-qr", "group-link-reset"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("group_invite_sheet_dark", {"group-link-text", "group-qr", "group-link-reset"}));
  // Read before the reset, as the only way to recognise that the link on screen later is a new
  // one.
  const QString before = shown("group-link-text")->property("text").toString();
  clickWhenStill("group-link-reset");
  // Resetting asks first, because it makes the links already handed out useless.
  clickWhenStill("group-confirm");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* t = shown("group-link-text");
    // An empty text also differs from the old link, so both conditions are needed to avoid
    // stopping while the new link is still on its way.
    return t && !t->property("text").toString().isEmpty() && t->property("text").toString() != before;
  }));
  // The notice from the earlier copy must not stand beside a link that was never copied.
  EXPECT_FALSE(shown("group-link-notice"));
}

}  // namespace
}  // namespace orlind::app
