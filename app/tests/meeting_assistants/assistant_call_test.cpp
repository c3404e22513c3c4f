// What the meeting assistants see of a real group call controller: the meeting id is the
// call id in lower-case hex, people are users (a second device of a user counts once), and
// the tiles handed over show in the grid.

#include "features/meetings/assistant_call.h"

#include <gtest/gtest.h>

#include "calls/call_types.h"
#include "group_calls/group_mesh.h"
#include "harness/fake_rtc.h"
#include "meeting_assistants/assistants_support.h"

namespace orlind::app {
namespace {

using calls::GroupCallParticipant;

struct Mesh : calls::testing::GroupMesh {
  std::shared_ptr<calls::rtc::FakeRtcNetwork> net = std::make_shared<calls::rtc::FakeRtcNetwork>();
  explicit Mesh(std::vector<GroupCallParticipant> who) {
    for (auto& p : who) {
      auto platform = std::make_unique<calls::rtc::FakeRtcPlatform>(net);
      drains.push_back([raw = platform.get()] { return raw->drain(); });
      add(p, std::move(platform));
    }
    pump();
  }
};

// The first member rings, the second answers, the third declines and then joins from what it
// heard of the call, as does any further one.
void ringAndJoin(Mesh& mesh) {
  mesh.members[0]->controller->start(mesh.chat, "n", false);
  mesh.pump();
  mesh.members[1]->controller->join(false);
  mesh.members[2]->controller->decline();
  mesh.pump();
  for (size_t i = 2; i < mesh.members.size(); ++i)
    mesh.members[i]->controller->joinHeard(mesh.chat, false);
  mesh.advance(1'000);
}

TEST(GroupCallAssistantCall, GivesTheMeetingViewsOfTheCallAndTakesTheTiles) {
  Mesh mesh({{"ann", 1}, {"bob", 1}, {"bob", 2}});
  GroupCallAssistantCall call(*mesh.members[0]->controller);
  int changes = 0;
  QObject::connect(&call, &AssistantCall::changed, [&] { ++changes; });
  EXPECT_FALSE(call.inCall());
  EXPECT_FALSE(call.meetingId());

  mesh.members[0]->controller->start(mesh.chat, "n", false);
  mesh.pump();
  for (size_t i = 1; i < mesh.members.size(); ++i) mesh.members[i]->controller->join(false);
  mesh.advance(1'000);
  EXPECT_GT(changes, 0);
  ASSERT_TRUE(call.inCall());
  const QByteArray id = *mesh.members[0]->controller->callId();
  EXPECT_EQ(call.meetingId(), QString::fromLatin1(id.toHex()));
  EXPECT_EQ(call.chatId(), mesh.chat);
  EXPECT_EQ(call.me(), "ann");
  EXPECT_EQ(call.localTileId(), "ann:1");
  EXPECT_EQ(call.people(), (QStringList{"ann", "bob"}));

  calls::MeetingTile expert;
  expert.kind = calls::MeetingTileKind::assistant;
  expert.id = "expert:tax";
  expert.role = "tax";
  expert.points = 2;
  calls::MeetingTile peer;
  peer.id = "bob:1";
  call.setAssistants({expert, peer});
  ASSERT_EQ(mesh.members[0]->controller->assistants().size(), 1u);
  EXPECT_EQ(mesh.members[0]->controller->assistants()[0].points, 2);

  mesh.members[0]->controller->leave();
  mesh.pump();
  EXPECT_FALSE(call.inCall());
  EXPECT_TRUE(mesh.members[0]->controller->assistants().empty());
}

// The organizer is the member who started the call: for the starter itself, for a device it
// rang, and for one that joins later from what it heard of the call; a device that never
// heard the ring knows no organizer.
TEST(GroupCallAssistantCall, TheOrganizerIsWhoStartedTheCall) {
  Mesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}, {"dan", 1}});
  std::vector<std::unique_ptr<GroupCallAssistantCall>> views;
  for (auto& m : mesh.members)
    views.push_back(std::make_unique<GroupCallAssistantCall>(*m->controller));
  // Dan hears nothing of the ring.
  mesh.carry = [](const calls::testing::Member&, const calls::testing::Member& to,
                  const calls::GroupCallSignalOut& s) {
    return to.who.userId != "dan" || s.kind != calls::GroupCallSignalKind::ring;
  };
  ringAndJoin(mesh);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(views[i]->inCall()) << i;
    EXPECT_EQ(views[i]->organizer(), "ann") << i;
  }
  ASSERT_TRUE(views[3]->inCall());
  EXPECT_FALSE(views[3]->organizer());
}

// A member who did not start the call turns the secretary on: the one who started it and one
// who joined later from what it heard are both asked, by a card naming that member, and an
// answer goes to that member alone.
TEST(GroupCallAssistantCall, AMemberWhoDidNotStartTheCallAsksEveryoneElse) {
  Mesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  std::vector<std::unique_ptr<GroupCallAssistantCall>> views;
  std::vector<std::unique_ptr<testing::FakeWire>> wires;
  std::vector<std::unique_ptr<MeetingAssistants>> assistants;
  for (auto& m : mesh.members) {
    views.push_back(std::make_unique<GroupCallAssistantCall>(*m->controller));
    wires.push_back(std::make_unique<testing::FakeWire>());
    assistants.push_back(std::make_unique<MeetingAssistants>(MeetingAssistantsParts{
        .wire = wires.back().get(),
        .call = views.back().get(),
        .speech = std::make_shared<testing::FakeSpeech>(),
        .botChat = [] { return std::optional<QString>(); },
    }));
  }
  ringAndJoin(mesh);

  std::optional<MessagingResult<MeetingAssistants::Refusal>> started;
  assistants[1]->startSecretary([&](auto r) { started = r; });
  testing::pump();
  ASSERT_TRUE(started && *started && !**started);
  ASSERT_EQ(wires[1]->kinds(), std::vector<QString>{"consent.ask"});
  // Into the group chat, as Bob: the sender the messaging layer vouches for.
  for (size_t i : {0u, 2u})
    wires[i]->deliver(wires[1]->sent[0].chat, "bob", wires[1]->sent[0].message);
  for (size_t i : {0u, 2u}) {
    ASSERT_TRUE(assistants[i]->pendingAsk()) << i;
    EXPECT_EQ(assistants[i]->organizerId(), "bob") << i;
    assistants[i]->answerConsent(i == 0);
  }
  testing::pump();
  for (size_t i : {0u, 2u}) {
    ASSERT_EQ(wires[i]->kinds(), std::vector<QString>{"consent.answer"}) << i;
    EXPECT_EQ(wires[i]->sent[0].chat, "bob") << i;
  }
}

}  // namespace
}  // namespace orlind::app
