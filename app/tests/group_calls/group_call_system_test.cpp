/*
 * Drives GroupCallSystem and startGroupCall over a two-member mesh on a fake RTC network and
 * checks what the user would see, hear and be refused. The system follows Bob's controller; Ann is
 * the other side, and platform actions travel back through the system to Bob. Signals come from
 * Ann's real controller or are handed straight to Bob's transport, and mesh.pump() has to run
 * before results that travel between members are read. Texts and counts pile up in the recording
 * doubles, so a list checked late also covers the earlier steps.
 */
#include <gtest/gtest.h>

#include "calls/group/group_call_system.h"
#include "shell/phone_format.h"
#include "group_calls/group_mesh.h"
#include "harness/fake_rtc.h"

namespace orlind::app::calls::testing {
namespace {

using Kind = GroupCallSignalKind;
using Phase = GroupCallPhase;

// Keeps lists and counters rather than a last value, so a notice posted twice shows up as a second
// entry and a needless cancel as a count of 2.
class RecordingPlatform : public NoCallPlatform {
 public:
  void showIncoming(const IncomingTexts& t) override { incoming << t.title + " | " + t.body + " | " + t.acceptLabel; }
  void cancelIncoming() override { ++cancelled; }
  void ringStarted() override { ++rings; }
  void showOngoing(const QString& title, const QString& text, const QString& end, const QString&) override {
    ongoing << title + " | " + text + " | " + end;
  }
  void cancelOngoing(CallEndCause) override { ++ongoingCancelled; }
  QStringList incoming, ongoing;
  int cancelled = 0, rings = 0, ongoingCancelled = 0;
};

// Members are destroyed in reverse order, so the system goes before the mesh that holds the
// controller it follows. The callbacks hold this, so a fixture must stay where it was built.
struct SystemFixture {
  std::shared_ptr<rtc::FakeRtcNetwork> net = std::make_shared<rtc::FakeRtcNetwork>();
  GroupMesh mesh;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::shared_ptr<SilentCallSounds> sounds = std::make_shared<SilentCallSounds>();
  bool oneToOne = false, cameraAllowed = true;
  std::unique_ptr<GroupCallSystem> system;
  GroupInfo info;

  SystemFixture() {
    for (auto p : {GroupCallParticipant{"ann", 1}, GroupCallParticipant{"bob", 1}}) {
      auto rtc = std::make_unique<rtc::FakeRtcPlatform>(net);
      // The raw pointer is taken before the next line moves the platform into the mesh; the drain
      // is good only while that platform lives.
      mesh.drains.push_back([raw = rtc.get()] { return raw->drain(); });
      mesh.add(p, std::move(rtc));
    }
    info.chatId = mesh.chat;
    // The padding is there to be trimmed: the notices must read "Book club" and "Ann". Bob is
    // marked isMe, so this is the group as his device sees it.
    info.name = "  Book club ";
    info.members = {GroupMember{.id = "ann", .name = " Ann "}, GroupMember{.id = "bob", .isMe = true}};
    GroupCallSystemParts parts;
    parts.platform = platform;
    parts.sounds = sounds;
    // Both flags are read when the system asks, so a test can flip them after construction.
    parts.oneToOne = [this] { return oneToOne; };
    parts.cameraAllowed = [this] { return cameraAllowed; };
    parts.groupInfo = [this](const QString&, std::function<void(std::optional<GroupInfo>)> done) { done(info); };
    system = std::make_unique<GroupCallSystem>(parts);
    system->follow(bob().controller.get());
    mesh.pump();
  }
  Member& ann() { return mesh[0]; }
  Member& bob() { return mesh[1]; }
};

TEST(GroupCallSystem, ShowsOneIncomingNoticeAndRingtoneAndStopsThemWhenAnsweredElsewhere) {
  SystemFixture f;
  f.ann().controller->start(f.mesh.chat, "n", true);
  f.mesh.pump();
  ASSERT_EQ(f.bob().controller->phase(), Phase::ringing);
  EXPECT_TRUE(f.system->callElsewhere());
  // Another signal of the same call notifies again; the notice stays single.
  GroupCallSignalIn again;
  // Chat, sender and call id are those of the ringing call, so this must not count as a new one.
  // Comparing whole lists below catches a second notice or ringtone.
  again.chatId = f.mesh.chat;
  again.from = f.ann().who;
  again.callId = *f.bob().controller->callId();
  again.kind = Kind::join;
  f.bob().transport.deliver(again);
  f.mesh.pump();
  EXPECT_EQ(f.platform->incoming, QStringList{"Book club | Ann is calling · Group video call | Answer"});
  EXPECT_EQ(f.sounds->played, QStringList{"ringtone"});
  EXPECT_EQ(f.platform->rings, 1);

  GroupCallSignalIn elsewhere;
  elsewhere.chatId = f.mesh.chat;
  // Device 2 of bob, where the mesh runs device 1, joins the same call: device 1 must fall idle,
  // take its notice down once and stop the ringtone.
  elsewhere.from = {"bob", 2};
  elsewhere.fromOwnDevice = true;
  elsewhere.callId = *f.bob().controller->callId();
  elsewhere.kind = Kind::join;
  f.bob().transport.deliver(elsewhere);
  f.mesh.pump();
  EXPECT_EQ(f.bob().controller->phase(), Phase::idle);
  EXPECT_EQ(f.platform->cancelled, 1);
  EXPECT_FALSE(f.sounds->playing);
  EXPECT_FALSE(f.system->callElsewhere());
}

TEST(GroupCallSystem, NoIncomingNoticeWhileAOneToOneCallRuns) {
  SystemFixture f;
  f.oneToOne = true;
  GroupCallSignalIn ring;
  ring.chatId = f.mesh.chat;
  ring.from = f.ann().who;
  ring.callId = QByteArray(16, '\x41');
  ring.kind = Kind::ring;
  f.bob().transport.deliver(ring);  // the controller does not ring either: it is busy
  f.mesh.pump();
  EXPECT_TRUE(f.platform->incoming.isEmpty());
  EXPECT_TRUE(f.sounds->played.isEmpty());
}

TEST(GroupCallSystem, OngoingNoticeFollowsTheCameraAndActionsDriveTheController) {
  SystemFixture f;
  f.ann().controller->start(f.mesh.chat, "n", true);
  f.mesh.pump();
  // Withdrawn only after the ring came in, so the permission has to be looked up at the moment of
  // answering.
  f.cameraAllowed = false;
  emit f.platform->action(CallAction::answer);
  f.mesh.advance(500);
  ASSERT_EQ(f.bob().controller->phase(), Phase::active);
  EXPECT_FALSE(f.bob().controller->cameraOn()) << "a video ring is answered without the camera it may not use";
  EXPECT_EQ(f.platform->ongoing, QStringList{"Book club | Ongoing call | Leave"});
  // Goes to the controller directly, past cameraAllowed, which is still false. The camera change
  // must post a second ongoing notice, while the 500 ms before it must have left a single one.
  f.bob().controller->setCamera(true);
  f.mesh.pump();
  ASSERT_TRUE(f.bob().controller->cameraOn());
  ASSERT_EQ(f.platform->ongoing.size(), 2);
  EXPECT_EQ(f.platform->ongoing[1], "Book club | Ongoing video call | Leave");
  emit f.platform->action(CallAction::hangUp);
  f.mesh.pump();
  EXPECT_EQ(f.bob().controller->phase(), Phase::idle);
  EXPECT_EQ(f.platform->ongoingCancelled, 1);

  f.ann().controller->leave();
  f.ann().controller->start(f.mesh.chat, "n", false);
  f.mesh.pump();
  ASSERT_EQ(f.bob().controller->phase(), Phase::ringing);
  emit f.platform->action(CallAction::decline);
  // Checked without a pump: declining has to take effect within the signal itself.
  EXPECT_EQ(f.bob().controller->phase(), Phase::idle);
  EXPECT_EQ(f.bob().calls.records.back().outcome, CallOutcome::declined);
}

TEST(GroupCallEntry, RefusesWhileBusyJoinsAKnownCallAndSaysWhenItIsFull) {
  SystemFixture f;
  QStringList said;
  bool oneToOneExists = true;
  GroupCallEntry entry;
  entry.controller = f.bob().controller.get();
  entry.oneToOneExists = [&] { return oneToOneExists; };
  entry.cameraAllowed = [] { return true; };
  entry.myName = [](const QString&) { return QStringLiteral("Bob"); };
  entry.say = [&](const QString& t) { said << t; };

  startGroupCall(entry, f.mesh.chat);
  EXPECT_EQ(said, QStringList{"callBusyNow"});
  EXPECT_EQ(f.bob().controller->phase(), Phase::idle);
  oneToOneExists = false;

  // A call already heard of in the chat is joined, not rung anew.
  GroupCallSignalIn join;
  join.chatId = f.mesh.chat;
  join.from = f.ann().who;
  join.callId = QByteArray(16, '\x51');
  join.kind = Kind::join;
  join.roster = {{"cat", 1}, {"dan", 1}, {"eve", 1}, {"fay", 1}};
  f.bob().transport.deliver(join);
  // Named by ann alone, the four fill nothing; once each has signalled itself the call is full.
  EXPECT_EQ(f.bob().controller->heardIn(f.mesh.chat)->count, 1);
  // Each of the four signals for itself with an empty roster, which takes the heard call from ann
  // alone to five.
  for (auto p : join.roster) {
    GroupCallSignalIn own = join;
    own.from = p;
    own.roster = {};
    f.bob().transport.deliver(own);
  }
  startGroupCall(entry, f.mesh.chat);
  EXPECT_EQ(said.last(), "groupCallFull");
  EXPECT_EQ(f.bob().controller->phase(), Phase::idle);

  // The copy keeps join's roster, yet being named there must not bring anyone back: with eve and
  // fay gone, ann, cat and dan remain and Bob can join.
  GroupCallSignalIn leave = join;
  leave.kind = Kind::leave;
  for (auto p : {GroupCallParticipant{"eve", 1}, GroupCallParticipant{"fay", 1}}) {
    leave.from = p;
    f.bob().transport.deliver(leave);
  }
  startGroupCall(entry, f.mesh.chat);
  EXPECT_EQ(f.bob().controller->phase(), Phase::active);
  EXPECT_EQ(f.bob().controller->callId(), QByteArray(16, '\x51'));
  EXPECT_TRUE(f.bob().sentOf(Kind::ring).empty());
  // Without leaving, the next start would be refused as busy, as the last one in this test is.
  f.bob().controller->leave();

  // Nothing heard: a new call with the notice for clients that cannot join.
  startGroupCall(entry, "g:other", true);
  EXPECT_EQ(f.bob().controller->phase(), Phase::active);
  // One announcement in all also shows that joining the known call above sent none.
  ASSERT_EQ(f.bob().transport.announcements.size(), 1u);
  EXPECT_EQ(f.bob().transport.announcements[0].notice, "Bob started a group call. Update Orlind to join.");
  EXPECT_TRUE(f.bob().transport.announcements[0].video);
  // oneToOneExists is false by now, so it is Bob's own running group call that makes him busy.
  startGroupCall(entry, "g:third");
  EXPECT_EQ(said.last(), "callBusyNow");
}

TEST(GroupCallEntry, StartingInTheChatWhoseCallRingsAnswersIt) {
  SystemFixture f;
  QStringList said;
  GroupCallEntry entry;
  entry.controller = f.bob().controller.get();
  entry.say = [&](const QString& t) { said << t; };
  f.ann().controller->start(f.mesh.chat, "n", false);
  f.mesh.pump();
  ASSERT_EQ(f.bob().controller->phase(), Phase::ringing);

  startGroupCall(entry, "g:other");
  EXPECT_EQ(said, QStringList{"callBusyNow"}) << "another chat's call still waits";
  EXPECT_EQ(f.bob().controller->phase(), Phase::ringing);
  startGroupCall(entry, f.mesh.chat);
  f.mesh.pump();
  EXPECT_EQ(f.bob().controller->phase(), Phase::active);
  EXPECT_EQ(f.bob().controller->callId(), f.ann().controller->callId()) << "the ringing call, not a new one";
  EXPECT_TRUE(f.bob().sentOf(Kind::ring).empty());
  EXPECT_EQ(f.ann().controller->participants().size(), 2);
  EXPECT_EQ(said.size(), 1);
}

TEST(GroupCallEntry, TheOwnNameComesFromTheGroupThenThePhone) {
  GroupInfo named;
  named.members = {GroupMember{.id = "u1", .name = " Bo ", .isMe = true}};
  GroupInfo phoneOnly;
  // A name of blanks counts as none, so the member's phone is next, formatted for display.
  phoneOnly.members = {GroupMember{.id = "u1", .name = "  ", .phone = "+14155550123", .isMe = true}};
  GroupInfo bare;
  // The other member has a name, but only the entry with isMe may be used. Then comes the phone
  // passed in, and with that empty too, the fixed "Orlind".
  bare.members = {GroupMember{.id = "u1", .isMe = true}, GroupMember{.id = "u2", .name = "Other"}};
  EXPECT_EQ(groupCallMyName(named, "+4915112345678"), "Bo");
  EXPECT_EQ(groupCallMyName(phoneOnly, ""), formatPhone("+14155550123"));
  EXPECT_EQ(groupCallMyName(bare, "+4915112345678"), formatPhone("+4915112345678"));
  EXPECT_EQ(groupCallMyName(bare, ""), "Orlind");
  EXPECT_EQ(groupCallMyName(std::nullopt, ""), "Orlind");
}

}  // namespace
}  // namespace orlind::app::calls::testing
