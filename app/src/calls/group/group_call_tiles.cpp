/*
 * Computes the stage in pure steps, each taking the result of the one before: inputs become a flat
 * list of tiles, the list is split into a featured tile and the rest, and that split chooses the
 * arrangement. The column count of the grid depends on the number of tiles and the width alone.
 * Nothing is kept between calls, so equal inputs give equal results.
 */
#include "calls/group/group_call_tiles.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace orlind::app::calls {

namespace {

// Bitrates of the audio ladder's steps; at 22 000 bit/s or lower a link counts as weak.
constexpr std::array<int, 5> kLadder{32'000, 28'000, 24'000, 22'000, 20'000};
// The limit is inclusive: steps 3 and 4 of the ladder (22 000 and 20 000) are weak, step 2 (24
// 000) is not.
constexpr int kWeakBitrate = 22'000;

// Only a peer's tile takes the stage for speaking.
bool featurable(const MeetingTile& t) {
  return t.kind == MeetingTileKind::peer;
}

}  // namespace

MeetingTile assistantTile(const QString& role, const QString& emoji, const QString& label, bool speaking,
                          int points) {
  MeetingTile t;
  t.kind = MeetingTileKind::assistant;
  t.id = QStringLiteral("expert:") + role;
  // Trimming drops the joining space when the emoji or the label is empty.
  t.name = (emoji + QLatin1Char(' ') + label).trimmed();
  t.speaking = speaking;
  t.level = speaking ? 0.6 : 0.0;
  t.muted = false;
  t.role = role;
  t.points = std::max(0, points);
  return t;
}

QString MeetingLayout::toString() const {
  QStringList ids;
  for (const auto& t : small) ids << t.id;
  return QStringLiteral("MeetingLayout(large: %1, small: [%2])")
      .arg(large ? large->id : QStringLiteral("null"), ids.join(QStringLiteral(", ")));
}

QString arrangementName(GroupCallArrangement a) {
  switch (a) {
    case GroupCallArrangement::single: return QStringLiteral("single");
    case GroupCallArrangement::corner: return QStringLiteral("corner");
    case GroupCallArrangement::stacked: return QStringLiteral("stacked");
    case GroupCallArrangement::side: return QStringLiteral("side");
    case GroupCallArrangement::grid: return QStringLiteral("grid");
  }
  return QStringLiteral("grid");
}

int ladderBitrate(int step) {
  // Clamped while still signed: step -1 reads as 0 (32 000) and step 9 as 4 (20 000). Cast first,
  // -1 would become a huge index.
  return kLadder[static_cast<std::size_t>(std::clamp(step, 0, int(kLadder.size()) - 1))];
}

std::vector<MeetingTile> groupCallTiles(const GroupCallTileInputs& in,
                                        const std::function<QString(const QString&)>& nameOf) {
  std::vector<MeetingTile> tiles;
  tiles.reserve(in.others.size() + in.assistants.size() + 1);
  auto speaks = [&](const QString& id) { return in.hasTracker && in.speaking.contains(id); };
  auto levelOf = [&](const QString& id) { return in.hasTracker ? in.levels.value(id, 0.0) : 0.0; };

  // While the call only rings there is no own tile, even if the own id is known.
  if (in.meId && in.active) {
    MeetingTile t;
    t.kind = MeetingTileKind::local;
    t.id = *in.meId;
    t.name = nameOf(in.meUserId);
    // A microphone that is on but failed is as silent as one switched off.
    t.muted = in.micOn ? in.micFailed : true;
    // Muting overrides the tracker, which may still list the last words spoken.
    t.speaking = !t.muted && speaks(t.id);
    t.level = t.muted ? 0.0 : levelOf(t.id);
    t.video = in.cameraOn;
    t.renderers = in.cameraOn ? in.localRenderers : nullptr;
    t.mirror = in.frontCamera;
    tiles.push_back(std::move(t));
  }
  for (const auto& o : in.others) {
    // The own entry would otherwise appear twice, or as a peer before the call is active. The
    // match is on the whole participant id, so the same user's other device keeps its tile.
    if (in.meId && o.id == *in.meId) continue;
    MeetingTile t;
    t.kind = MeetingTileKind::peer;
    t.id = o.id;
    t.userId = o.userId;
    t.name = nameOf(o.userId);
    t.muted = o.muted;
    // Only a connected, unmuted participant is heard: neither a muted one nor one whose
    // connection fell silent keeps the ring of its last words.
    const bool heard = !o.muted && o.pair && o.pair->connected;
    t.speaking = heard && speaks(o.id);
    t.level = heard ? levelOf(o.id) : 0.0;
    if (o.pair) {
      t.videoState = o.pair->remoteVideo;
      t.frozenFrame = o.pair->still;
      t.connecting = !o.pair->connected;
      t.renderers = o.pair->renderers;
    } else {
      t.connecting = true;
    }
    // Once the pair connects the flag no longer shows, whatever the participant's entry still
    // says.
    t.unanswered = t.connecting && o.unanswered;
    // Without a pair the top step is assumed, so a peer still waiting for a connection is shown as
    // connecting and not as weak. Frozen video marks the link weak at any bitrate.
    const int bitrate = o.pair ? ladderBitrate(o.pair->ladderStep) : kLadder[0];
    t.weak = bitrate <= kWeakBitrate || t.videoState == TileVideoState::frozen;
    tiles.push_back(std::move(t));
  }
  for (const auto& a : in.assistants) tiles.push_back(a);
  return tiles;
}

MeetingLayout meetingLayout(const std::vector<MeetingTile>& tiles, bool simple,
                            const std::optional<QString>& speakerId) {
  MeetingLayout layout;
  if (tiles.empty()) return layout;
  std::vector<MeetingTile> sorted = tiles;
  // Stable, so that peers keep their roster order and tiles do not jump between passes.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const MeetingTile& a, const MeetingTile& b) { return int(a.kind) < int(b.kind); });
  if (simple) {
    layout.small = std::move(sorted);
    return layout;
  }
  // A lone tile is featured whatever its kind, the own one included.
  if (sorted.size() == 1) {
    layout.large = std::move(sorted.front());
    return layout;
  }
  auto chosen = sorted.end();
  if (speakerId) {
    chosen = std::find_if(sorted.begin(), sorted.end(),
                          [&](const MeetingTile& t) { return t.id == *speakerId && featurable(t); });
  }
  // Also reached when the speaker has left or is no peer. With own, A, B and an assistant the
  // sorted order is A, B, assistant, own: speaker B is featured and A, assistant, own stay small;
  // with no speaker, A is featured.
  if (chosen == sorted.end())
    chosen = std::find_if(sorted.begin(), sorted.end(),
                          [](const MeetingTile& t) { return t.kind == MeetingTileKind::peer; });
  // With no peer left, an assistant comes before oneself, as the sort put it first.
  if (chosen == sorted.end()) chosen = sorted.begin();
  // Copied, not moved: the loop below finds the featured tile in `sorted` by its id in order to
  // skip it, and a moved-from tile would slip into the small ones.
  layout.large = *chosen;
  for (auto& t : sorted)
    if (t.id != layout.large->id) layout.small.push_back(std::move(t));
  return layout;
}

// The order of the tests matters. One peer and oneself give `corner`, but a peer and an assistant
// give `stacked`; three small tiles give `side` when wide and `stacked` when narrow, and two stay
// `stacked` at either width.
GroupCallArrangement groupCallArrangement(const MeetingLayout& layout, bool wide, bool simple) {
  if (simple || !layout.large) return GroupCallArrangement::grid;
  if (layout.small.empty()) return GroupCallArrangement::single;
  if (layout.small.size() == 1 && layout.small.front().kind == MeetingTileKind::local)
    return GroupCallArrangement::corner;
  if (layout.small.size() > 2 && wide) return GroupCallArrangement::side;
  return GroupCallArrangement::stacked;
}

// Never below 1, even for no tiles. Five tiles take 3 columns when wide (rows of 3 and 2) and 2
// when narrow (rows of 2, 2 and 1).
int groupCallGridColumns(int count, bool wide) {
  if (count <= 1) return 1;
  if (count == 2) return wide ? 2 : 1;
  if (count <= 4) return 2;
  return wide ? 3 : 2;
}

}  // namespace orlind::app::calls
