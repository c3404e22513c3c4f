#include <gtest/gtest.h>

#include <QStringList>

#include "calls/call_peer.h"
#include "calls/group/group_call_tiles.h"
#include "calls/ui/group_call_view.h"

namespace orlind::app::calls {
namespace {

MeetingTile tile(MeetingTileKind kind, const QString& id) {
  MeetingTile t;
  t.kind = kind;
  t.id = id;
  t.name = id;
  return t;
}
const MeetingTile me = tile(MeetingTileKind::local, "me:1");
const MeetingTile a = tile(MeetingTileKind::peer, "a:1");
const MeetingTile b = tile(MeetingTileKind::peer, "b:1");
const MeetingTile c = tile(MeetingTileKind::peer, "c:1");
const MeetingTile tax = tile(MeetingTileKind::assistant, "expert:tax");
const MeetingTile law = tile(MeetingTileKind::assistant, "expert:lawyer");

QStringList ids(const std::vector<MeetingTile>& tiles) {
  QStringList out;
  for (const auto& t : tiles) out << t.id;
  return out;
}

struct LayoutCase {
  const char* what;
  std::vector<MeetingTile> tiles;
  bool simple;
  std::optional<QString> speaker;
  bool wide;
  QString large;  // "" for none
  QStringList small;
  GroupCallArrangement arrangement;
};

TEST(GroupCallLayout, FeaturesTheSpeakingPeerAndArrangesTheStage) {
  using A = GroupCallArrangement;
  const std::vector<LayoutCase> cases = {
      {"no tiles", {}, false, std::nullopt, true, "", {}, A::grid},
      {"alone in the call", {me}, false, QString("me:1"), false, "me:1", {}, A::single},
      {"one peer speaking", {me, a}, false, QString("a:1"), false, "a:1", {"me:1"}, A::corner},
      {"one peer, nobody speaks", {me, a}, false, std::nullopt, true, "a:1", {"me:1"}, A::corner},
      {"oneself speaking is not featured", {me, a, b}, false, QString("me:1"), false, "a:1", {"b:1", "me:1"}, A::stacked},
      {"three peers, wide", {me, a, b, c}, false, QString("b:1"), true, "b:1", {"a:1", "c:1", "me:1"}, A::side},
      {"three peers, tall", {me, a, b, c}, false, QString("b:1"), false, "b:1", {"a:1", "c:1", "me:1"}, A::stacked},
      {"two small tiles stay stacked when wide", {me, a, b}, false, QString("b:1"), true, "b:1", {"a:1", "me:1"}, A::stacked},
      {"a speaker that is not on the stage", {me, a, b}, false, QString("zz:9"), false, "a:1", {"b:1", "me:1"}, A::stacked},
      {"an assistant is never featured for speaking", {me, a, tax}, false, QString("expert:tax"), false, "a:1",
       {"expert:tax", "me:1"}, A::stacked},
      {"sorted: peers, assistants, oneself", {me, a, b, tax}, false, std::nullopt, false, "a:1",
       {"b:1", "expert:tax", "me:1"}, A::stacked},
      {"the sort keeps the peers' order", {me, tax, b, a}, false, std::nullopt, false, "b:1",
       {"a:1", "expert:tax", "me:1"}, A::stacked},
      {"no peers: the first tile after the sort", {me, tax}, false, std::nullopt, false, "expert:tax", {"me:1"},
       A::corner},
      {"two assistants keep their order behind the peers", {law, me, b, tax, a}, false, QString("a:1"), true, "a:1",
       {"b:1", "expert:lawyer", "expert:tax", "me:1"}, A::side},
      {"two assistants, nobody speaks", {me, a, tax, law}, false, std::nullopt, false, "a:1",
       {"expert:tax", "expert:lawyer", "me:1"}, A::stacked},
      {"oneself speaking beside assistants only", {me, tax, law}, false, QString("me:1"), true, "expert:tax",
       {"expert:lawyer", "me:1"}, A::stacked},
      {"simple mode features nobody", {me, a, b}, true, QString("a:1"), true, "", {"a:1", "b:1", "me:1"}, A::grid},
      {"simple mode with assistants", {me, tax, a, law, b}, true, QString("a:1"), true, "",
       {"a:1", "b:1", "expert:tax", "expert:lawyer", "me:1"}, A::grid},
      {"simple mode alone", {me}, true, std::nullopt, false, "", {"me:1"}, A::grid},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const MeetingLayout layout = meetingLayout(k.tiles, k.simple, k.speaker);
    EXPECT_EQ(layout.large ? layout.large->id : QString(), k.large) << layout.toString().toStdString();
    EXPECT_EQ(ids(layout.small), k.small) << layout.toString().toStdString();
    EXPECT_EQ(groupCallArrangement(layout, k.wide, k.simple), k.arrangement);
  }
  EXPECT_EQ(meetingLayout({me, a}, false, QString("a:1")).toString(), "MeetingLayout(large: a:1, small: [me:1])");
  EXPECT_EQ(MeetingLayout{}.toString(), "MeetingLayout(large: null, small: [])");
  // A featured tile with a lone peer beside it is no corner: only oneself floats.
  EXPECT_EQ(groupCallArrangement(meetingLayout({tax, a}, false, std::nullopt), false, false), A::stacked);
}

TEST(GroupCallLayout, GridColumnsFollowCountAndShape) {
  struct Case {
    int count;
    int tall;
    int wide;
  };
  for (const Case& k : std::vector<Case>{{-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {2, 1, 2}, {3, 2, 2}, {4, 2, 2},
                                         {5, 2, 3}, {9, 2, 3}, {20, 2, 3}}) {
    EXPECT_EQ(groupCallGridColumns(k.count, false), k.tall) << k.count;
    EXPECT_EQ(groupCallGridColumns(k.count, true), k.wide) << k.count;
  }
}

// Oneself, then peers with and without a pair in every state the tiles tell apart.
GroupCallTileInputs callOfFour() {
  GroupCallTileInputs in;
  in.meId = "me:1";
  in.meUserId = "me";
  in.active = true;
  in.hasTracker = true;
  in.speaking = {"a:1"};
  in.levels = {{"a:1", 0.8}, {"me:1", 0.1}};
  using P = GroupCallTileInputs::Pair;
  in.others = {
      {"a:1", "a", P{TileVideoState::live, std::nullopt, true, 0, nullptr}, false},
      {"b:2", "b", std::nullopt, true},
      {"c:1", "c", P{TileVideoState::live, std::nullopt, true, 3, nullptr}, false},
      {"d:1", "d", P{TileVideoState::frozen, std::nullopt, false, 2, nullptr}, false},
  };
  in.assistants = {tax};
  return in;
}

QString nameOf(const QString& user) {
  return user.toUpper();
}

TEST(GroupCallTiles, BuildOneTilePerParticipantWithItsState) {
  const auto tiles = groupCallTiles(callOfFour(), nameOf);
  ASSERT_EQ(ids(tiles), QStringList({"me:1", "a:1", "b:2", "c:1", "d:1", "expert:tax"}));
  const auto& local = tiles[0];
  EXPECT_EQ(local.kind, MeetingTileKind::local);
  EXPECT_EQ(local.name, "ME");
  EXPECT_FALSE(local.speaking);
  EXPECT_DOUBLE_EQ(local.level, 0.1);

  struct Peer {
    const char* id;
    bool speaking;
    bool muted;
    TileVideoState video;
    bool connecting;
    bool weak;
  };
  const std::vector<Peer> expected = {
      {"a:1", true, false, TileVideoState::live, false, false},
      // Without a pair yet: connecting, no video, and not weak.
      {"b:2", false, true, TileVideoState::off, true, false},
      // Audio step 3 is 22 000 bit/s: weak though its video is live.
      {"c:1", false, false, TileVideoState::live, false, true},
      // Frozen video is weak at any audio step, with or without a still frame.
      {"d:1", false, false, TileVideoState::frozen, true, true},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& t = tiles[i + 1];
    const auto& e = expected[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(t.kind, MeetingTileKind::peer);
    EXPECT_EQ(t.userId + ":" + t.id.section(':', 1), QString(e.id));
    EXPECT_EQ(t.name, t.userId.toUpper());
    EXPECT_EQ(t.speaking, e.speaking);
    EXPECT_EQ(t.muted, e.muted);
    EXPECT_EQ(t.videoState, e.video);
    EXPECT_EQ(t.connecting, e.connecting);
    EXPECT_EQ(t.weak, e.weak);
  }
  EXPECT_DOUBLE_EQ(tiles[1].level, 0.8);
  EXPECT_EQ(tiles[5], tax) << "assistants come as they were given";
}

TEST(GroupCallTiles, TheOwnTileFollowsMicrophoneCameraAndPhase) {
  struct Case {
    bool micOn;
    bool micFailed;
    bool muted;
  };
  for (const Case& k : std::vector<Case>{{true, false, false}, {true, true, true}, {false, false, true}, {false, true, true}}) {
    auto in = callOfFour();
    in.micOn = k.micOn;
    in.micFailed = k.micFailed;
    EXPECT_EQ(groupCallTiles(in, nameOf).front().muted, k.muted) << k.micOn << k.micFailed;
  }

  CallVideoRenderers renderers;
  auto in = callOfFour();
  in.localRenderers = &renderers;
  in.frontCamera = false;
  EXPECT_EQ(groupCallTiles(in, nameOf).front().renderers, nullptr) << "no renderers while the camera is off";
  in.cameraOn = true;
  const auto on = groupCallTiles(in, nameOf).front();
  EXPECT_TRUE(on.video);
  EXPECT_EQ(on.renderers, &renderers);
  EXPECT_FALSE(on.mirror);

  // Before the call is active, or before oneself is known, there is no own tile.
  in.active = false;
  EXPECT_EQ(groupCallTiles(in, nameOf).front().id, "a:1");
  in.active = true;
  in.meId.reset();
  EXPECT_EQ(groupCallTiles(in, nameOf).front().id, "a:1");

  // Without a tracker nobody speaks, whatever it last said.
  in = callOfFour();
  in.hasTracker = false;
  for (const auto& t : groupCallTiles(in, nameOf)) {
    if (t.kind == MeetingTileKind::assistant) continue;
    EXPECT_FALSE(t.speaking) << t.id.toStdString();
    EXPECT_EQ(t.level, 0) << t.id.toStdString();
  }
}

TEST(GroupCallTiles, LadderStepsMapToBitratesAndWeakLinks) {
  EXPECT_EQ(ladderBitrate(0), 32'000);
  EXPECT_EQ(ladderBitrate(2), 24'000);
  EXPECT_EQ(ladderBitrate(3), 22'000);
  EXPECT_EQ(ladderBitrate(4), 20'000);
  // A step out of range reads as its nearer end, never past the table.
  EXPECT_EQ(ladderBitrate(-3), 32'000);
  EXPECT_EQ(ladderBitrate(17), 20'000);
  for (int step = 0; step <= 4; ++step) {
    auto in = callOfFour();
    in.others = {{"a:1", "a", GroupCallTileInputs::Pair{TileVideoState::live, std::nullopt, true, step, nullptr}, false}};
    EXPECT_EQ(groupCallTiles(in, nameOf)[1].weak, step >= 3) << step;
  }
}

TEST(GroupCallTiles, TheVisualFollowsKindAndVideo) {
  MeetingTile p = a;
  EXPECT_EQ(tileVisual(p), "avatar");
  p.videoState = TileVideoState::live;
  EXPECT_EQ(tileVisual(p), "video");
  p.videoState = TileVideoState::frozen;
  EXPECT_EQ(tileVisual(p), "avatar") << "frozen without a still frame shows the avatar";
  p.frozenFrame = QByteArray("\xff\xd8", 2);
  EXPECT_EQ(tileVisual(p), "frozen");
  MeetingTile own = me;
  EXPECT_EQ(tileVisual(own), "avatar");
  own.video = true;
  EXPECT_EQ(tileVisual(own), "video");
  MeetingTile bot = tax;
  bot.video = true;
  bot.videoState = TileVideoState::live;
  EXPECT_EQ(tileVisual(bot), "avatar");
}

TEST(GroupCallTiles, AnAssistantsTileIsNamedByItsRoleAndNeverMuted) {
  struct Case {
    const char* what;
    QString emoji, label;
    bool speaking;
    int points;
    QString name;
    double level;
    int shownPoints;
  };
  for (const Case& k : std::vector<Case>{
           {"talking with points", "\u2696\ufe0f", "Lawyer", true, 2, "\u2696\ufe0f Lawyer", 0.6, 2},
           {"silent", "\U0001f4b0", "Tax", false, 0, "\U0001f4b0 Tax", 0.0, 0},
           {"no emoji: no blank before the name", "", "Tax", false, 1, "Tax", 0.0, 1},
           {"fewer than no points are none", "\U0001f4b0", "Tax", true, -4, "\U0001f4b0 Tax", 0.6, 0},
       }) {
    SCOPED_TRACE(k.what);
    const MeetingTile t = assistantTile("lawyer", k.emoji, k.label, k.speaking, k.points);
    EXPECT_EQ(t.kind, MeetingTileKind::assistant);
    EXPECT_EQ(t.id, "expert:lawyer");
    EXPECT_EQ(t.role, "lawyer");
    EXPECT_EQ(t.name, k.name);
    EXPECT_EQ(t.speaking, k.speaking);
    EXPECT_DOUBLE_EQ(t.level, k.level);
    EXPECT_FALSE(t.muted);
    EXPECT_EQ(t.points, k.shownPoints);
  }
}

}  // namespace
}  // namespace orlind::app::calls
