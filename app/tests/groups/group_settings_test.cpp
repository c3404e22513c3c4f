// The groups-v2 settings section, its reaction palette, the upgrade row and
// the topic editor, on the demo clients: what each change sends (always the
// whole switch set with one field replaced), what sends nothing, failures,
// and the screens in light and dark.

#include <QUrl>

#include "features/chat_list/new_chat_controller.h"
#include "features/groups/group_v2_settings.h"
#include "features/groups/topic_editor.h"
#include "group_pages_fixture.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

// Drives the groups-v2 settings, upgrade and topic editor controllers against demo clients that
// record each request, then checks the records and what the controllers or the loaded pages show.
// A test seeds a group, builds a controller or loads a page, acts on it, and calls step() so that
// pending work finishes before the results are read. Requests are checked through two running
// lists, switchesAsked and topicsAsked, which keep counting across the groups of one test. The
// first tests need no group and check the pure helpers for texts, palette, titles, drop positions
// and ids. The page tests add clicks and saved pictures in both themes.
const L10n& en() {
  static const auto catalogue = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *catalogue;
}

// An empty id makes the General topic and any other id an ordinary one. Emoji and last text stay
// at their defaults, so a test that needs them sets them afterwards.
GroupTopic topic(const QString& id, const QString& title, bool locked = false,
                 bool closed = false) {
  GroupTopic t;
  t.id = id;
  t.title = title;
  t.locked = locked;
  t.closed = closed;
  return t;
}

// Two different non-empty ids, so neither topic can be taken for General. They also do not begin
// with "t" as the editor's provisional ids do.
const QString kNews(32, 'a');
const QString kGear(32, 'b');

// Seconds are cut down to the largest unit that fits, never rounded up: 90 s reads "1 min", 3599 s
// is 59 whole minutes, and 5400 s is "1 h" with the half hour dropped. Zero and negative values
// both read "Off".
TEST(GroupSettingsTexts, SlowModeIsNamedInWholeUnits) {
  const std::vector<std::pair<int, QString>> cases{
      {-5, "Off"},   {0, "Off"},     {1, "1 s"},       {45, "45 s"},  {59, "59 s"},  {60, "1 min"},
      {90, "1 min"}, {300, "5 min"}, {3599, "59 min"}, {3600, "1 h"}, {5400, "1 h"}, {7200, "2 h"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(slowModeText(en(), seconds), text) << seconds;
}

TEST(GroupSettingsTexts, ThePaletteOffersItsChoicesThenExtrasAndKeepsThePickOrder) {
  EXPECT_EQ(paletteOffer({}), paletteChoices());
  ASSERT_EQ(paletteChoices().size(), 32);
  // The heart is already among the 32 choices and the second unicorn repeats the first, so three
  // entries add just one: 32 + 1 = 33.
  const QStringList extra = paletteOffer({"🦄", "❤️", "🦄"});
  EXPECT_EQ(extra.size(), 33);
  EXPECT_EQ(extra.last(), "🦄") << "an emoji beyond the choices shows once, at the end";
  // The standard set is every reaction the core can report, and all of it is offered.
  for (const QString& e : standardReactions())
    EXPECT_TRUE(paletteChoices().contains(e)) << e.toStdString();

  QStringList picked{"🔥", "👍"};
  picked = palettePick(picked, "❤️");
  EXPECT_EQ(picked, (QStringList{"🔥", "👍", "❤️"}));
  picked = palettePick(picked, "🔥");
  EXPECT_EQ(picked, (QStringList{"👍", "❤️"})) << "picking again removes";
  // The first 16 choices fill the palette to its limit. Choice 20 lies outside them, so picking it
  // would be an addition and has to leave the list as it was.
  QStringList full = paletteChoices().mid(0, kMaxPaletteEmojis);
  EXPECT_EQ(palettePick(full, paletteChoices()[20]), full) << "a 17th pick is ignored";
  // A full palette still accepts a pick that is already in it, because that is a removal: 16
  // becomes 15.
  EXPECT_EQ(palettePick(full, full[3]).size(), kMaxPaletteEmojis - 1);
}

// Covers the pure rules the editor builds on. A blank title falls back to "General" for the
// General topic alone; an ordinary topic with no title stays empty, and outer spaces are kept in
// both cases.
TEST(GroupTopicRules, TitlesFirstListsDropsAndProvisionalIds) {
  struct Case {
    GroupTopic topic;
    QString title;
  } cases[] = {
      {GroupTopic{}, "General"},          {topic("", "   "), "General"},
      {topic("", " Lobby "), " Lobby "},  {topic(kNews, ""), ""},
      {topic(kNews, " News "), " News "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(topicTitle(en(), c.topic), c.title) << c.topic.title.toStdString();

  // General is missing here, so it is added in front and one topic becomes two.
  const auto front = editorTopics({topic(kNews, "News")});
  ASSERT_EQ(front.size(), 2u);
  EXPECT_TRUE(isGeneralTopic(front[0]));
  const std::vector<GroupTopic> ordered{topic(kNews, "News"), GroupTopic{}, topic(kGear, "Gear")};
  EXPECT_EQ(editorTopics(ordered), ordered) << "a list that holds General keeps its order";

  // The target is a gap counted while the dragged row is still in the list. Moving down, taking
  // the row out shifts later gaps by one, so row 0 dropped at gap 2 lands at index 1. Moving up
  // shifts nothing, so 2 to 0 stays 0.
  EXPECT_EQ(topicDropIndex(0, 2), 1);
  EXPECT_EQ(topicDropIndex(2, 0), 0);
  EXPECT_EQ(topicDropIndex(1, 3), 2);
  // The time is written in base 36: 36 * 36 + 35 = 1331 gives "10z". The leading "t" and the
  // counter 7 complete "t10z7".
  EXPECT_EQ(provisionalTopicId(36 * 36 + 35, 7), "t10z7");
  // The counter keeps ids apart when two topics are created in the same millisecond.
  EXPECT_NE(provisionalTopicId(1'800'000'000'000, 1), provisionalTopicId(1'800'000'000'000, 2));
}

// Adds seeding and lookup helpers for v2 groups to the page fixture. A refused request is recorded
// like an accepted one, so the expected counts in the tests include failures.
class GroupSettings : public GroupPages {
 protected:
  // A demo group with groups-v2 info of the given switches, the reader an admin or not.
  QString v2Group(const GroupSwitches& s, bool admin, std::vector<GroupTopic> topics = {}) {
    const QString id = groupWith({"u79001234567"});
    GroupV2Info v2;
    v2.chatId = id;
    v2.switches = s;
    v2.amAdmin = admin;
    v2.memberCount = 2;
    v2.topics = std::move(topics);
    // An admin reader is also made the owner; otherwise the other member owns the group. The owner
    // must be known before the seed call below, which puts that id in the member list.
    v2.ownerId = admin ? services().myId.value().value_or("u-me") : QString("u79001234567");
    groupsV2().seed(v2, {v2.ownerId.value(), "u79001234567"});
    // Asks for the info once and lets it arrive, so that v2() and a controller built afterwards
    // find it present.
    services().v2.info(id);
    step();
    return id;
  }
  // Dereferences the info directly, so the group must already have been seeded and loaded. The
  // result refers to live data: copy it before a change if the old values are needed.
  const GroupV2Info& v2(const QString& id) { return *services().v2.info(id); }
  // Needs at least one recorded request, since back() on an empty list is undefined.
  const GroupSwitches& lastAsked() { return groupsV2().switchesAsked.back(); }
  // The id is percent-encoded so that a reserved character in it cannot split the path or start a
  // query.
  QString route(const QString& id) {
    return "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(id));
  }
  // The theme of a page loaded on its own, once its blend has ended.
  void settledTheme(const QString& mode) {
    plainTheme(mode);
    QColor last;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      const QColor c = _harness->root()->property("color").value<QColor>();
      const bool settled = c == last && (mode == "dark" ? c.lightness() < 80 : c.lightness() > 180);
      last = c;
      return settled;
    }));
  }
  // The starting switches of most tests. Join type, slow mode and palette hold definite values, so
  // a request that alters one of them by accident no longer equals the expected set.
  static GroupSwitches chatGroup() {
    GroupSwitches s;
    s.joinType = GroupJoinType::OpenLink;
    s.slowModeS = 30;
    s.reactionPalette = {"🔥"};
    return s;
  }
};

// The cases run in order on one group, each starting from the result of the one before. "history"
// turns off what "to channel" turned on, and "open link" is a real change just because "to chat"
// set Admission. Check these links before reordering or removing a case.
TEST_F(GroupSettings, EachChangeSendsThePresentSwitchesWithOnlyItsFieldsReplaced) {
  const QString id = v2Group(chatGroup(), true);
  GroupV2SectionController c(services(), id);
  step();
  ASSERT_TRUE(c.view().admin);
  using Edit = std::function<void(GroupSwitches&)>;
  // act drives the controller, while expect makes the same edit on a copy of the switches that
  // held before it. An edit must name every field the action is meant to touch, as the two mode
  // cases do.
  struct Case {
    const char* what;
    std::function<void()> act;
    Edit expect;
  } cases[] = {
      // A channel shows newcomers its posts and keeps the join type.
      {"to channel", [&] { c.setMode(true); },
       [](GroupSwitches& s) {
         s.mode = GroupMode::Channel;
         s.historyForNew = true;
       }},
      {"comments", [&] { c.setFlag("commentsOn", true); },
       [](GroupSwitches& s) { s.commentsOn = true; }},
      {"signed", [&] { c.setFlag("signPosts", true); },
       [](GroupSwitches& s) { s.signPosts = true; }},
      {"views", [&] { c.setFlag("viewsOn", true); }, [](GroupSwitches& s) { s.viewsOn = true; }},
      {"history", [&] { c.setFlag("historyForNew", false); },
       [](GroupSwitches& s) { s.historyForNew = false; }},
      // A chat group lets people in one by one and hides the past.
      {"to chat", [&] { c.setMode(false); },
       [](GroupSwitches& s) {
         s.mode = GroupMode::Chat;
         s.historyForNew = false;
         s.joinType = GroupJoinType::Admission;
       }},
      {"open link", [&] { c.setJoin("openLink"); },
       [](GroupSwitches& s) { s.joinType = GroupJoinType::OpenLink; }},
      {"slow mode", [&] { c.chooseSlowMode(3600); }, [](GroupSwitches& s) { s.slowModeS = 3600; }},
      {"palette",
       [&] {
         c.setPalette({"👍", "🎉"});
       },
       [](GroupSwitches& s) {
         s.reactionPalette = QStringList{"👍", "🎉"};
       }},
  };
  for (const auto& k : cases) {
    // Copied by value, because v2() refers to live info that the action is about to change.
    const GroupSwitches before = v2(id).switches;
    const size_t asked = groupsV2().switchesAsked.size();
    k.act();
    // The controller is busy as soon as the call returns, before any reply; step() then lets the
    // request finish.
    EXPECT_TRUE(c.busy()) << k.what;
    step();
    EXPECT_FALSE(c.busy()) << k.what;
    ASSERT_EQ(groupsV2().switchesAsked.size(), asked + 1) << k.what;
    GroupSwitches expected = before;
    k.expect(expected);
    // Comparing whole sets catches a stray change as well as a missing one. After "slow mode", for
    // example, slowModeS must be 3600 and the palette still the single 🔥 of the start.
    EXPECT_EQ(lastAsked(), expected) << k.what;
    EXPECT_EQ(v2(id).switches, expected) << k.what << ": the section shows what the info says";
  }
  EXPECT_EQ(c.view().slowText, "1 h");
  EXPECT_EQ(c.view().paletteText, "👍 🎉");
}

// The step methods return a map that says what to ask before acting. An empty map means there is
// nothing to do, and "key" names the dialog to confirm. Calling them changes nothing on the
// server.
TEST_F(GroupSettings, ChoicesThatChangeNothingSendNothingAndThePublicLinkAsksFirst) {
  GroupSwitches s = chatGroup();
  s.joinType = GroupJoinType::Admission;
  s.reactionPalette = {};
  const QString id = v2Group(s, true);
  GroupV2SectionController c(services(), id);
  step();
  EXPECT_EQ(c.view().paletteText, "Standard set");
  EXPECT_EQ(c.paletteStart(), standardReactions())
      << "an empty palette starts the dialog on the standard set";
  EXPECT_TRUE(c.joinStep("admission").isEmpty()) << "the present join type";
  EXPECT_TRUE(c.joinStep("nonsense").isEmpty());
  EXPECT_EQ(c.joinStep("openLink").value("key").toString(), "gv2-public-warning");
  EXPECT_EQ(c.modeStep(true).value("key").toString(), "gv2-to-channel");
  EXPECT_EQ(c.modeStep(false).value("key").toString(), "gv2-to-chat");
  // Turning topics on needs no confirmation, while turning them off names a dialog.
  EXPECT_FALSE(c.topicsStep(true).value("confirm").toBool());
  EXPECT_EQ(c.topicsStep(false).value("key").toString(), "gv2-topics-off");
  // 30 s, Admission and the empty palette are the present values, so these three calls are no
  // change. The full list of 32 is over the limit of 16, and "unknown" names no switch.
  c.chooseSlowMode(30);
  c.setJoin("admission");
  c.setPalette({});
  c.setPalette(paletteChoices());  // beyond the limit
  c.setFlag("unknown", true);
  step();
  EXPECT_TRUE(groupsV2().switchesAsked.empty());
  const QVariantList slow = c.slowChoices();
  ASSERT_EQ(slow.size(), 7);
  for (const QVariant& row : slow) {
    const QVariantMap m = row.toMap();
    // The checked row is the one whose seconds equal the present 30.
    EXPECT_EQ(m.value("checked").toBool(), m.value("seconds").toInt() == 30)
        << m.value("seconds").toInt();
  }
  EXPECT_TRUE(c.joinChoices()[0].toMap().value("checked").toBool());

  // One change at a time: a second ask while the first runs is dropped.
  c.setFlag("commentsOn", true);
  // Made before step(), while the first request is still running. It is dropped, not queued, so
  // the count below stays at one.
  c.setFlag("viewsOn", true);
  step();
  EXPECT_EQ(groupsV2().switchesAsked.size(), 1u);
}

TEST_F(GroupSettings, AFailedChangeSaysSoAndShowsTheLastInfo) {
  const QString id = v2Group(chatGroup(), true);
  GroupV2SectionController c(services(), id);
  QStringList snacks;
  QObject::connect(&c, &GroupV2SectionController::failed, [&](const QString& k) { snacks << k; });
  step();
  // Arms one refusal, used up by the next change. The user gets a fixed message key, not the
  // reason given here.
  groupsV2().refuseNextChange("offline");
  c.setFlag("commentsOn", true);
  step();
  EXPECT_EQ(snacks, QStringList{"gv2ChangeFailed"});
  EXPECT_FALSE(c.busy());
  // The view is built from the info, which a refused change leaves alone, so the switch falls back
  // to off without being reset.
  EXPECT_FALSE(c.view().commentsOn);
  // A member who is no admin changes nothing, even when asked.
  const QString member = v2Group(chatGroup(), false);
  GroupV2SectionController m(services(), member);
  step();
  EXPECT_FALSE(m.view().admin);
  m.setFlag("commentsOn", true);
  m.setTopicsOn(true);
  step();
  // The one recorded request is the refused one from the admin above. The member's two calls add
  // nothing to either list.
  EXPECT_EQ(groupsV2().switchesAsked.size(), 1u);
  EXPECT_EQ(groupsV2().topicsAsked.size(), 0u);
}

// Turning topics on for a group without any takes two requests: the topic list with General, then
// the switch. The second depends on the first succeeding, so a group is not left with topics on
// and no General.
TEST_F(GroupSettings, TopicsGoOnWithGeneralFirstAndOffOnlyThroughTheSwitch) {
  const QString fresh = v2Group(chatGroup(), true);
  GroupV2SectionController c(services(), fresh);
  step();
  c.setTopicsOn(true);
  step();
  ASSERT_EQ(groupsV2().topicsAsked.size(), 1u);
  EXPECT_EQ(groupsV2().topicsAsked[0], std::vector<GroupTopic>{GroupTopic{}});
  ASSERT_EQ(groupsV2().switchesAsked.size(), 1u);
  EXPECT_TRUE(lastAsked().topicsOn);
  EXPECT_TRUE(c.view().topicsOn);
  EXPECT_EQ(c.view().topicsText, "General");

  // A group that has topics only writes the switch; turning them off too.
  GroupSwitches on = chatGroup();
  on.topicsOn = true;
  const QString held = v2Group(on, true, {GroupTopic{}, topic(kNews, "News")});
  GroupV2SectionController h(services(), held);
  step();
  EXPECT_EQ(h.view().topicsText, "General, News");
  h.setTopicsOn(false);
  step();
  // Still the single list written for the first group: switching off leaves the stored topics
  // alone.
  EXPECT_EQ(groupsV2().topicsAsked.size(), 1u);
  EXPECT_FALSE(lastAsked().topicsOn);

  // When General cannot be set up, the switch is not written.
  const QString failing = v2Group(chatGroup(), true);
  GroupV2SectionController f(services(), failing);
  step();
  groupsV2().refuseNextChange("offline");
  f.setTopicsOn(true);
  step();
  // One switch request from the first group and one from the second. The third group adds none,
  // because its topic request was refused first.
  EXPECT_EQ(groupsV2().switchesAsked.size(), 2u);
  EXPECT_FALSE(f.busy());
}

// The reader is an admin throughout, so server support alone decides whether the mode row shows.
// The open controller follows the change without being rebuilt.
TEST_F(GroupSettings, TheModeSwitchWaitsForTheServer) {
  const QString id = v2Group(chatGroup(), true);
  GroupV2SectionController c(services(), id);
  step();
  EXPECT_TRUE(c.view().showMode);
  groupsV2().setServerSupport(false);
  step();
  EXPECT_FALSE(c.view().showMode);
}

TEST_F(GroupSettings, TheUpgradeOpensTheNewChatOrSaysItFailed) {
  const QString legacy = groupWith({"u79001234567"});
  // Starts on the group's info page, so the location shows whether the upgrade navigated.
  _scope.read(routerProvider).go(route(legacy) + "/info");
  GroupUpgradeController c(services(), legacy);
  QStringList snacks;
  QObject::connect(&c, &GroupUpgradeController::failed, [&](const QString& k) { snacks << k; });
  groupsV2().refuseNextChange("offline");
  c.upgrade();
  EXPECT_TRUE(c.busy());
  step();
  EXPECT_EQ(snacks, QStringList{"gv2ChangeFailed"});
  EXPECT_FALSE(c.busy());
  EXPECT_EQ(location(), route(legacy) + "/info");
  // The armed refusal is spent, so the same controller can try again and succeed.
  c.upgrade();
  step();
  EXPECT_TRUE(snacks.size() == 1);
  EXPECT_TRUE(location().startsWith("/chats/")) << location().toStdString();
  // The old page also starts with "/chats/", so this comparison is what proves that the reader
  // moved to another place.
  EXPECT_NE(location(), route(legacy) + "/info");
  EXPECT_FALSE(c.busy());
}

// Follows one editor from waiting for info through its edits to a refused and then an accepted
// save. Edits change the editor's own list; nothing is sent until save().
TEST_F(GroupSettings, TheEditorWorksOnACopyAndSavesItInOrder) {
  GroupSwitches on = chatGroup();
  on.topicsOn = true;
  GroupTopic news = topic(kNews, "News", false, true);
  news.lastText = "Summit at noon";
  // No General in the info: the editor puts it in front, once the info is there.
  const QString id = groupWith({"u79001234567"});
  TopicEditorController e(services(), id);
  step();
  EXPECT_FALSE(e.ready());
  EXPECT_EQ(e.rows()->count(), 0);
  GroupV2Info info;
  info.chatId = id;
  info.switches = on;
  info.amAdmin = true;
  info.topics = {news, topic(kGear, "Gear")};
  groupsV2().seed(info, {"u-me", "u79001234567"});
  step();
  ASSERT_TRUE(e.ready());
  const auto& rows = e.rows()->rows();
  ASSERT_EQ(rows.size(), 3u);
  // General's row key is "general" although its topic id is empty. Calls such as toggleLock and
  // remove still take the empty id.
  EXPECT_EQ(rows[0].key, "general");
  EXPECT_EQ(rows[0].title, "General");
  EXPECT_EQ(rows[1].subtitle, "Closed");

  // Later info does not reach the open editor.
  GroupV2Info changed = v2(id);
  changed.topics.push_back(topic(QString(32, 'c'), "Late"));
  groupsV2().seed(changed, {"u-me"});
  step();
  EXPECT_EQ(e.rows()->count(), 3);

  // Lock, rename (the preview stays), add two within one millisecond, delete one, reorder.
  e.toggleLock("");
  EXPECT_EQ(e.rows()->at(0).subtitle, "Only admins post");
  // A second toggle takes the lock off again, so General goes into the save unchanged.
  e.toggleLock("");
  // Row 1 is News. The dialog data carries the id that answer() needs to find the topic again.
  const QVariantMap edit = e.openDialog(1);
  EXPECT_EQ(edit.value("id").toString(), kNews);
  // The first argument says whether the topic is General. An ordinary topic needs a name that is
  // not blank, while General may have none.
  EXPECT_FALSE(e.canSave(false, "   "));
  EXPECT_TRUE(e.canSave(true, ""));
  // The name is trimmed to "Notices" when stored. Fields the dialog does not edit, such as the
  // last text, must survive.
  e.answer(1, kNews, "  Notices ", "📣", true, true);
  // Index -1 opens the dialog for a new topic and hands out its id at once. The ids have to differ
  // even though neither topic has been added yet.
  const QString a = e.openDialog(-1).value("id").toString();
  const QString b = e.openDialog(-1).value("id").toString();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.startsWith("t"));
  e.answer(-1, a, "Routes", "", false, false);
  e.answer(-1, b, "Spare", "", false, false);
  e.answer(-1, "tblank", "   ", "", false, false);  // refused: no name
  e.remove(b);
  e.remove("");  // General stays
  // Before the move the list is General, Notices, Gear, Routes, with Spare already removed. Moving
  // index 3 to 0 gives Routes, General, Notices, Gear, so General need not stay first.
  e.move(3, 0);  // Routes to the front
  e.move(9, 0);  // out of range: nothing
  ASSERT_TRUE(e.topics());
  const auto& list = *e.topics();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].title, "Routes");
  EXPECT_TRUE(isGeneralTopic(list[1]));
  EXPECT_EQ(list[2].title, "Notices");
  EXPECT_EQ(list[2].emoji, QString("📣"));
  EXPECT_EQ(list[2].lastText, QString("Summit at noon"));
  EXPECT_TRUE(list[2].locked && list[2].closed);
  EXPECT_EQ(list[3].title, "Gear");

  // A failed save keeps the page and its list; a good one sends it in order and closes.
  int closed = 0;
  QStringList snacks;
  QObject::connect(&e, &TopicEditorController::done, [&] { ++closed; });
  QObject::connect(&e, &TopicEditorController::failed, [&](const QString& k) { snacks << k; });
  groupsV2().refuseNextChange("too many topics");
  // saving() is true before the reply arrives. The refusal must clear it, or the second save could
  // not be told from one still in progress.
  e.save();
  EXPECT_TRUE(e.saving());
  step();
  EXPECT_EQ(snacks, QStringList{"gv2ChangeFailed"});
  EXPECT_FALSE(e.saving());
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(e.topics()->size(), 4u);
  e.save();
  step();
  EXPECT_EQ(closed, 1);
  // The refused attempt is recorded too, so the accepted list is the second entry.
  ASSERT_EQ(groupsV2().topicsAsked.size(), 2u);
  EXPECT_EQ(groupsV2().topicsAsked[1], list);
}

// Removing the last ordinary topic leaves a list of General alone, and saving it does not turn
// topics off.
TEST_F(GroupSettings, SavingWithOnlyGeneralLeftSendsItAlone) {
  GroupSwitches on = chatGroup();
  on.topicsOn = true;
  const QString id = v2Group(on, true, {GroupTopic{}, topic(kNews, "News")});
  TopicEditorController e(services(), id);
  step();
  e.remove(kNews);
  e.save();
  step();
  ASSERT_EQ(groupsV2().topicsAsked.size(), 1u);
  EXPECT_EQ(groupsV2().topicsAsked[0], std::vector<GroupTopic>{GroupTopic{}});
  EXPECT_TRUE(v2(id).switches.topicsOn);
}

TEST_F(GroupSettings, TheSectionOnTheInfoPageInLightAndDark) {
  GroupSwitches s = chatGroup();
  s.mode = GroupMode::Channel;
  s.topicsOn = true;
  s.commentsOn = true;
  const QString id = v2Group(s, true, {GroupTopic{}, topic(kNews, "News")});
  _harness->window()->resize(900, 1500);  // the whole section, down to its last row
  load(route(id) + "/info");
  ASSERT_TRUE(showing("gv2-section"));
  for (const char* row : {"gv2-settings-title", "gv2-mode", "gv2-topics", "gv2-edit-topics",
                          "gv2-join", "gv2-public-badge", "gv2-history", "gv2-comments", "gv2-sign",
                          "gv2-views", "gv2-slow", "gv2-palette"}) {
    // shown() gives back the item or null, so it serves as a yes or no here and as a pointer where
    // isEnabled() is read.
    EXPECT_TRUE(shown(row)) << row;
  }
  EXPECT_FALSE(shown("gv2-kind"));
  EXPECT_FALSE(shown("group-upgrade")) << "a v2 group has nothing to upgrade";
  useTheme("light");
  EXPECT_TRUE(
      _harness->saveCheckedPng("group_v2_section_light", {"gv2-section", "gv2-public-badge"}));
  useTheme("dark");
  EXPECT_TRUE(
      _harness->saveCheckedPng("group_v2_section_dark", {"gv2-section", "gv2-public-badge"}));

  // Turning the channel into a chat group asks first; Cancel sends nothing.
  clickWhenStill("gv2-mode");
  ASSERT_TRUE(showing("gv2-to-chat"));
  clickWhenStill("gv2-cancel");
  ASSERT_TRUE(gone("gv2-to-chat"));
  step();
  // Confirmation comes before the request, so a cancelled dialog leaves no record. This also makes
  // the palette save below the first request of the test.
  EXPECT_TRUE(groupsV2().switchesAsked.empty());
  EXPECT_TRUE(shown("gv2-comments")) << "the switch still shows the channel";

  // The palette: the present pick is chosen, Save is off with nothing picked.
  clickWhenStill("gv2-palette");
  ASSERT_TRUE(showing("gv2-palette-save"));
  useTheme("light");
  EXPECT_TRUE(
      _harness->saveCheckedPng("group_v2_palette_light", {"gv2-palette-🔥", "gv2-palette-save"}));
  useTheme("dark");
  EXPECT_TRUE(
      _harness->saveCheckedPng("group_v2_palette_dark", {"gv2-palette-🔥", "gv2-palette-save"}));
  // 🔥 is the sole present pick, so clicking it empties the palette and disables Save. The next two
  // clicks set the order that is sent.
  clickWhenStill("gv2-palette-🔥");
  EXPECT_FALSE(shown("gv2-palette-save")->isEnabled());
  clickWhenStill("gv2-palette-👍");
  clickWhenStill("gv2-palette-❤️");
  clickWhenStill("gv2-palette-save");
  step();
  ASSERT_EQ(groupsV2().switchesAsked.size(), 1u);
  EXPECT_EQ(lastAsked().reactionPalette, (QStringList{"👍", "❤️"}));

  // Opening the link to everyone warns first; declining sends nothing.
  GroupV2Info closedLink = v2(id);
  closedLink.switches.joinType = GroupJoinType::Admission;
  groupsV2().seed(closedLink, {"u-me", "u79001234567"});
  ASSERT_TRUE(gone("gv2-public-badge"));
  clickWhenStill("gv2-join");
  ASSERT_TRUE(showing("gv2-join-openLink"));
  clickWhenStill("gv2-join-openLink");
  ASSERT_TRUE(showing("gv2-public-warning"));
  clickWhenStill("gv2-cancel");
  step();
  // The one request is still the palette save.
  EXPECT_EQ(groupsV2().switchesAsked.size(), 1u);

  // "Edit topics" opens the editor over the page.
  clickWhenStill("gv2-edit-topics");
  ASSERT_TRUE(showing("topic-editor-list"));
  EXPECT_TRUE(shown("topic-edit-general"));
  clickWhenStill("topics-back");
  ASSERT_TRUE(gone("topic-editor-list"));
}

// A member gets a plain line naming the kind of group and none of the settings, even with topics
// on. A group without v2 info gets the upgrade row.
TEST_F(GroupSettings, AMemberSeesTheKindAndALegacyAdminTheUpgradeRow) {
  GroupSwitches s = chatGroup();
  s.mode = GroupMode::Channel;
  s.topicsOn = true;
  const QString id = v2Group(s, false, {GroupTopic{}, topic(kNews, "News")});
  load(route(id) + "/info");
  ASSERT_TRUE(showing("gv2-kind"));
  EXPECT_FALSE(shown("gv2-section"));
  EXPECT_FALSE(shown("gv2-topics"));
  useTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("group_v2_kind_light", {"gv2-kind"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("group_v2_kind_dark", {"gv2-kind"}));

  const QString legacy = groupWith({"u79001234567"});
  // Moves within the app that is already loaded, so the dark theme set above still applies to the
  // next picture.
  _scope.read(routerProvider).go(route(legacy) + "/info");
  ASSERT_TRUE(showing("group-upgrade"));
  EXPECT_FALSE(shown("gv2-kind"));
  EXPECT_TRUE(_harness->saveCheckedPng("group_upgrade_row_dark", {"group-upgrade"}));
  clickWhenStill("group-upgrade");
  ASSERT_TRUE(showing("gv2-upgrade-dialog"));
  useTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("group_upgrade_dialog_light",
                                       {"gv2-upgrade-dialog", "gv2-confirm"}));
  clickWhenStill("gv2-confirm");
  step();
  // Leaving the info page shows that the upgrade went through. The change of route is waited for,
  // as it may come after step().
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !location().endsWith("/info"); }))
      << location().toStdString();
}

TEST_F(GroupSettings, TheTopicEditorAndItsDialogInLightAndDark) {
  GroupSwitches on = chatGroup();
  on.topicsOn = true;
  GroupTopic gear = topic(kGear, "Gear", true, false);
  gear.emoji = "🧗";
  const QString id = v2Group(on, true, {GroupTopic{}, topic(kNews, "News", false, true), gear});
  // The page is loaded by itself, not through the app's routes, and gets the chat id as a QML
  // string. The theme is therefore set with settledTheme() here.
  const QByteArray qml =
      "import QtQuick\nimport Orlind.Groups\nTopicEditorPage { width: 900; height: 760; "
      "chatId: \"" +
      id.toUtf8() + "\" }\n";
  ASSERT_TRUE(_harness->loadText(qml)) << _harness->error().toStdString();
  ASSERT_TRUE(showing("topic-editor-list"));
  for (const char* key :
       {"topic-edit-general", "topic-lock-toggle-general", "topics-save", "topic-add"}) {
    EXPECT_TRUE(shown(key)) << key;
  }
  EXPECT_FALSE(shown("topic-delete-general")) << "General cannot be deleted";
  // Ordinary topics are keyed by their id, so each row's buttons can be addressed separately.
  EXPECT_TRUE(shown("topic-delete-" + kNews));
  settledTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("topic_editor_light",
                                       {"topic-edit-general", "topic-edit-" + kGear}));
  settledTheme("dark");
  EXPECT_TRUE(
      _harness->saveCheckedPng("topic_editor_dark", {"topic-edit-general", "topic-edit-" + kGear}));

  // A new topic: Save waits for a name; the name stops at 60 characters.
  clickWhenStill("topic-add");
  ASSERT_TRUE(showing("topic-name"));
  EXPECT_TRUE(shown("topic-closed"));
  EXPECT_FALSE(shown("topic-save")->isEnabled());
  // Spaces alone count as no name, so Save must stay off.
  shown("topic-name")->setProperty("text", "   ");
  EXPECT_FALSE(shown("topic-save")->isEnabled());
  // 61 letters are one more than the field may hold, whatever was in it before.
  _harness->typeText(QString(61, 'x'));
  EXPECT_LE(textOf("topic-name").size(), 60);
  shown("topic-name")->setProperty("text", "Routes");
  EXPECT_TRUE(shown("topic-save")->isEnabled());
  settledTheme("light");
  EXPECT_TRUE(_harness->saveCheckedPng("topic_dialog_light",
                                       {"topic-name", "topic-icon-pick", "topic-save"}));
  settledTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("topic_dialog_dark",
                                       {"topic-name", "topic-icon-pick", "topic-save"}));
  clickWhenStill("topic-save");
  ASSERT_TRUE(gone("topic-name"));
  // Three seeded topics and the new one make four rows. The list item updates on its own time,
  // hence the wait.
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return _harness->find("topic-editor-list")->property("count").toInt() == 4; }));

  // General's dialog has no Closed switch and may keep an empty name.
  clickWhenStill("topic-edit-general");
  ASSERT_TRUE(showing("topic-name"));
  EXPECT_FALSE(shown("topic-closed"));
  EXPECT_TRUE(shown("topic-locked"));
  EXPECT_TRUE(shown("topic-save")->isEnabled());
  // Cancelling drops the dialog's values, so General is saved below as it was.
  clickWhenStill("topic-cancel");
  ASSERT_TRUE(gone("topic-name"));

  clickWhenStill("topic-delete-" + kNews);
  clickWhenStill("topics-save");
  step();
  ASSERT_EQ(groupsV2().topicsAsked.size(), 1u);
  // News is gone, the seeded order is kept, and the new topic stands at the end: General, Gear,
  // Routes. Adding and deleting sent nothing themselves, so this is the first topic request.
  const auto& sent = groupsV2().topicsAsked[0];
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(isGeneralTopic(sent[0]));
  EXPECT_EQ(sent[1].title, "Gear");
  EXPECT_EQ(sent[2].title, "Routes");
}

}  // namespace
}  // namespace orlind::app
