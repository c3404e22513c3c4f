/*
 * Feeds GroupCallViewModel hand-made snapshots through show() and reads back what would be drawn:
 * the layer that is up, the banner of a chat, the rows of the stage. Presses go the other way and
 * end as strings in the fake backend's calls list, in order, or as a key in the refused signal.
 * Microphone and camera state come from the snapshot, so a test has to show() the new state before
 * it presses again. The last test needs no model and checks the names and pictures of members and
 * the group directly.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "calls/ui/group_call_names.h"
#include "calls/ui/group_call_view.h"
#include "calls/peer_identity.h"
#include "data/messaging/message_models.h"
#include "data/router.h"
#include "group_calls/fake_group_call_backend.h"
#include "harness/qt_harness.h"
#include "l10n/l10n_base.h"
#include "l10n/l10n_lookup.h"

namespace orlind::app::calls {
namespace {

using testing::FakeGroupCallBackend;

// Three participants by default, below the limit: a call counts as full from five on. The chat is
// the same for each snapshot, so phase and id tell the calls apart.
GroupCallSnapshot call(const QString& phase, const QString& id, int participants = 3) {
  GroupCallSnapshot s;
  s.phase = phase;
  s.callIdHex = id;
  s.chatId = "group-1";
  s.participants = participants;
  return s;
}

// Asks in order of precedence, so if two layers were up at once only the first would be named.
QString layers(const GroupCallViewModel& m) {
  return m.incomingShown() ? "incoming" : m.pageShown() ? "page" : m.barShown() ? "bar" : "none";
}

TEST(GroupCallHost, ANewCallAndAnsweringBringThePageUp) {
  FakeGroupCallBackend backend;
  GroupCallViewModel host(backend);
  EXPECT_EQ(layers(host), "none");

  host.show(call("active", "aa01"));
  EXPECT_EQ(layers(host), "page");
  host.minimise();
  EXPECT_EQ(layers(host), "bar");
  // Same id, so this is a mere update and must not undo the minimising; bb02 further down is a new
  // id and does.
  host.show(call("active", "aa01"));
  EXPECT_EQ(layers(host), "bar") << "the same call stays minimised";

  // A ringing call while the earlier page is minimised: its card, then the page once answered.
  host.show(call("ringing", "bb02"));
  EXPECT_EQ(layers(host), "incoming");
  // If this press were remembered, bb02 would come up as the bar once answered instead of on its
  // page.
  host.minimise();
  EXPECT_EQ(layers(host), "incoming") << "a ringing call has no page to minimise";
  host.show(call("active", "bb02"));
  EXPECT_EQ(layers(host), "page");

  host.show(call("idle", ""));
  EXPECT_EQ(layers(host), "none");
  // After the idle phase the next call comes up on its page.
  host.minimise();
  host.show(call("active", "cc03"));
  EXPECT_EQ(layers(host), "page");

  // Without a chat, nothing of the call is drawn.
  auto orphan = call("active", "dd04");
  orphan.chatId.clear();
  host.show(orphan);
  EXPECT_EQ(layers(host), "none");
}

TEST(GroupCallHost, BackMinimisesThePageThroughTheRouter) {
  FakeGroupCallBackend backend;
  GroupCallViewModel host(backend);
  AppRouter router{[] { return RedirectInputs{true, true, false, false, false}; }, [](const QString&) {}};
  host.setRouter(&router);
  EXPECT_FALSE(host.holdsBack());
  host.show(call("ringing", "aa01"));
  EXPECT_FALSE(host.holdsBack()) << "a ringing call does not take back presses";
  host.show(call("active", "aa01"));
  EXPECT_TRUE(host.holdsBack());

  // The press enters through the router, not the host, which shows that setRouter() tied the two
  // together.
  EXPECT_TRUE(router.back());
  EXPECT_EQ(layers(host), "bar");
  EXPECT_FALSE(host.holdsBack());
  // The condition never holds, so this waits out the 20 ms and lets queued events run before back
  // is pressed again.
  orlind::testing::QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(20));
  // Minimised: the host lets the router handle back.
  EXPECT_FALSE(host.back());
  host.restore();
  EXPECT_TRUE(host.holdsBack());
  EXPECT_TRUE(host.back());
  EXPECT_EQ(layers(host), "bar");

  // A host without a router works on.
  GroupCallViewModel alone(backend);
  // Without a router holdsBack() is false although the page is up, yet back() still takes the
  // press.
  alone.show(call("active", "aa01"));
  EXPECT_FALSE(alone.holdsBack());
  EXPECT_TRUE(alone.back());
}

TEST(GroupCallHost, IncomingCardJoinsUnlessFull) {
  struct Case {
    const char* what;
    int participants;
    bool video;
    bool cameraGranted;
    QStringList calls;
  };
  // A missing camera permission turns a video join into a voice join; only the count refuses. The
  // limit checked below is participants > 4, so 5 is the first full count.
  for (const Case& k : std::vector<Case>{
           {"voice call", 3, false, true, {"join voice"}},
           {"video call with the camera", 3, true, true, {"join video"}},
           {"video call without the camera", 3, true, false, {"join voice"}},
           {"four others: full", 5, false, true, {}},
       }) {
    SCOPED_TRACE(k.what);
    FakeGroupCallBackend backend;
    backend.granted = k.cameraGranted;
    GroupCallViewModel host(backend);
    auto s = call("ringing", "aa01", k.participants);
    s.video = k.video;
    host.show(s);
    EXPECT_EQ(host.full(), k.participants > 4);
    QStringList refused;
    // Connected before accept(), as a signal emitted earlier would be lost.
    QObject::connect(&host, &GroupCallViewModel::refused,
                     [&](const QString& key) { refused << key; });
    host.accept();
    EXPECT_EQ(backend.calls, k.calls);
    // A press is never left unanswered: what does not join says why.
    EXPECT_EQ(refused, k.calls.isEmpty() ? QStringList{"groupCallFull"} : QStringList{});
  }
  FakeGroupCallBackend backend;
  GroupCallViewModel host(backend);
  host.accept();
  host.decline();
  EXPECT_TRUE(backend.calls.isEmpty()) << "no call: nothing to answer";
  host.show(call("ringing", "aa01"));
  host.decline();
  EXPECT_EQ(backend.calls, QStringList({"decline"}));
}

TEST(GroupCallHost, ControlsAskTheBackend) {
  FakeGroupCallBackend backend;
  GroupCallViewModel page(backend);
  auto s = call("active", "aa01");
  page.show(s);
  page.toggleMic();
  // The press only asks; the snapshot with micOn false is what turns the next toggle into "mic
  // on".
  s.micOn = false;
  page.show(s);
  page.toggleMic();
  page.cameraPressed();
  s.cameraOn = true;
  page.show(s);
  page.cameraPressed();
  s.cameraOn = false;
  page.show(s);
  // The camera is off again, so the press asks to turn it on, and without the permission that ends
  // as "camera refused".
  backend.granted = false;
  page.cameraPressed();
  page.retryMic();
  page.openSettings();
  page.leave();
  EXPECT_EQ(backend.calls, QStringList({"mic off", "mic on", "camera on", "camera off", "camera refused", "retry mic",
                                        "settings", "leave"}));
}

TEST(GroupCallBanner, ShowsAHeardCallUntilItIsFullOrJoined) {
  FakeGroupCallBackend backend;
  GroupCallViewModel m(backend);
  EXPECT_FALSE(m.bannerFor("group-1").shown) << "nothing heard";
  // The model was built before these entries and is not told of them, so bannerFor() has to ask
  // the backend anew each time.
  backend.heard["group-1"] = {"group-1", QByteArray::fromHex("aa01"), 4, false};
  backend.heard["group-2"] = {"group-2", QByteArray::fromHex("bb02"), 5, true};
  auto one = m.bannerFor("group-1");
  EXPECT_TRUE(one.shown);
  EXPECT_EQ(one.count, 4);
  EXPECT_FALSE(one.full);
  // A full call keeps its banner and is marked full: at 5 joining is refused, at 4 it still goes
  // through.
  EXPECT_TRUE(m.bannerFor("group-2").full);
  EXPECT_FALSE(m.bannerFor("").shown);

  QStringList refused;
  QObject::connect(&m, &GroupCallViewModel::refused, [&](const QString& key) { refused << key; });
  m.joinHeard("group-2");
  EXPECT_TRUE(backend.calls.isEmpty()) << "a full call is not joined";
  EXPECT_EQ(refused, QStringList{"groupCallFull"});
  m.joinHeard("group-1");
  EXPECT_EQ(backend.calls, QStringList({"join heard aa01 voice"}));

  // In the call of chat 1: its banner hides, chat 2 still shows its own.
  m.show(call("active", "aa01"));
  EXPECT_FALSE(m.bannerFor("group-1").shown);
  EXPECT_TRUE(m.bannerFor("group-2").shown);
}

TEST(GroupCallStage, RowsCarryTheLayoutInDisplayOrder) {
  FakeGroupCallBackend backend;
  GroupCallViewModel m(backend);
  auto s = call("active", "aa01");
  MeetingTile own;
  own.kind = MeetingTileKind::local;
  own.id = "me:1";
  own.name = "You";
  own.muted = true;
  MeetingTile peer;
  peer.id = "ann:2";
  peer.userId = "ann";
  // Wrapped in the Unicode marks that isolate left-to-right text; plainName must come without
  // them.
  peer.name = QString::fromUtf8("\u2066+44 20 7946 0000\u2069");
  peer.level = 3;
  peer.weak = true;
  peer.connecting = true;
  MeetingTile bot;
  bot.kind = MeetingTileKind::assistant;
  bot.id = "expert:tax";
  bot.points = 2;
  // Set on the assistant too, to show that its row drops the flag.
  bot.connecting = true;
  // Handed over as own, peer, bot; the rows come out as peer, who is the speaker, then bot, then
  // own.
  s.tiles = {own, peer, bot};
  s.speakerId = "ann:2";
  // Pictures are keyed by user, not by tile: ann:2 finds its picture under ann. The assistant has
  // no entry and gets an empty string.
  s.pictures = {{"me", QByteArray("own")}, {"ann", QByteArray("ann")}};
  // One signal is expected for the whole snapshot, though rows, speaker and pictures all arrive
  // with it.
  QSignalSpy changed(&m, &GroupCallViewModel::changed);
  m.show(s);
  EXPECT_EQ(changed.count(), 1);
  auto* stage = m.stage();
  ASSERT_EQ(stage->count(), 3);
  const auto first = stage->get(0);
  EXPECT_EQ(first["tileId"], "ann:2");
  EXPECT_TRUE(first["large"].toBool());
  EXPECT_EQ(first["plainName"], "+44 20 7946 0000");
  EXPECT_EQ(first["level"].toDouble(), 1.0) << "the level is clamped";
  EXPECT_TRUE(first["picture"].toString().startsWith("data:image/jpeg;base64,"));
  EXPECT_EQ(stage->get(1)["tileId"], "expert:tax");
  EXPECT_FALSE(stage->get(1)["connecting"].toBool()) << "only peers connect";
  EXPECT_EQ(stage->get(1)["points"], 2);
  EXPECT_EQ(stage->get(1)["picture"], "");
  EXPECT_EQ(stage->get(2)["tileId"], "me:1");
  // The bytes "own" are b3du in base64, so that is how the row's picture must end.
  EXPECT_EQ(stage->get(2)["picture"], QString("data:image/jpeg;base64,") + QByteArray("own").toBase64());
  EXPECT_EQ(m.arrangement(true), "stacked");

  // No show() follows: the mode alone must rework the rows behind the stage pointer taken earlier.
  // The speaker is no longer large, and three tiles go in two columns.
  m.setSimpleMode(true);
  EXPECT_EQ(m.arrangement(true), "grid");
  EXPECT_FALSE(stage->get(0)["large"].toBool());
  EXPECT_EQ(m.gridColumns(m.tileCount(), true), 2);
}

// Names of members and the group, as every group-call view shows them.
TEST(GroupCallNames, MembersAndGroupFallBackInOrder) {
  const auto l10n = lookupCatalogueOrEnglish(L10nLocale("en"));
  GroupInfo info;
  info.name = "  Friends ";
  info.avatar = QByteArray("group");
  auto member = [](QString id, std::optional<QString> name, std::optional<QString> phone, bool me = false) {
    GroupMember m;
    m.id = id;
    m.name = name;
    m.phone = phone;
    m.isMe = me;
    if (id == "withpic") m.avatar = QByteArray("pic");
    return m;
  };
  info.members = {member("me", QString("Me Myself"), std::nullopt, true), member("ann", QString(" Ann "), std::nullopt),
                  member("blank", QString("  "), QString("+442079460000")), member("none", std::nullopt, std::nullopt),
                  member("withpic", std::nullopt, std::nullopt)};
  const PeerIdentity unknown;
  PeerIdentity known;
  known.name = "Bob";
  known.photo = QByteArray("bob");
  struct Case {
    const char* what;
    const GroupInfo* info;
    QString user;
    PeerIdentity identity;
    QString name;
    std::optional<QByteArray> picture;
    // Empty unless a case sets it: only for oneself does the avatar need a name other than the one
    // shown, "Me Myself" beside "You".
    QString avatarName = {};
  };
  // The name is "You" for oneself, then the member's trimmed name, a known person's identity, the
  // member's number, and last the identity's title. The member's picture comes first; the
  // identity's photo is used only where the name is the identity's too, so ann stays without a
  // picture although Bob's photo is at hand. For blank, +442079460000 gives way to "Bob" once the
  // person is known.
  const std::vector<Case> cases = {
      {"oneself: the own name on the avatar", &info, "me", known, "You", std::nullopt, "Me Myself"},
      {"own name, trimmed", &info, "ann", known, "Ann", std::nullopt},
      {"blank name, unknown person: the member's number", &info, "blank", unknown, "+44 20 7946 0000", std::nullopt},
      {"blank name, known person: the identity", &info, "blank", known, "Bob", QByteArray("bob")},
      {"no name, no number: the identity's title", &info, "none", unknown, "Unknown number", std::nullopt},
      {"the member's picture wins", &info, "withpic", known, "Bob", QByteArray("pic")},
      {"not a member", &info, "zed", known, "Bob", QByteArray("bob")},
      {"group loading", nullptr, "ann", known, "Bob", QByteArray("bob")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const auto got = groupCallMember(k.info, k.user, k.identity, *l10n);
    EXPECT_EQ(got.name, k.name);
    EXPECT_EQ(got.picture, k.picture);
    EXPECT_EQ(got.avatarName, k.avatarName);
  }
  EXPECT_EQ(groupCallGroup(&info, *l10n), (GroupCallName{"Friends", QByteArray("group")}));
  // The cases point at info, so it may change only after the loop. A name of blanks gives "Group
  // call", the same as no group at all.
  info.name = "   ";
  info.avatar.reset();
  EXPECT_EQ(groupCallGroup(&info, *l10n), (GroupCallName{"Group call", std::nullopt}));
  EXPECT_EQ(groupCallGroup(nullptr, *l10n).name, "Group call");
}

}  // namespace
}  // namespace orlind::app::calls
