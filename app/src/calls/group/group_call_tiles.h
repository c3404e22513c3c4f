#pragma once

// The stage of a group call as values: one tile per participant and per AI assistant, the
// featured tile among them and how the stage arranges them. Nothing here draws; the group
// call page turns these into the screen, and the tile list is built afresh on every pass.

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "calls/call_peer.h"

namespace orlind::app::calls {

// Peers first, then assistants, then oneself: the order of the sort and its ranks.
enum class MeetingTileKind { peer = 0, assistant = 1, local = 2 };

// What a peer's video does as the tiles show it.
enum class TileVideoState { off, live, frozen };

// One tile of the stage, of one of the three kinds; the fields of the other kinds keep their
// defaults. `id` is the participant id ("user:device") or "expert:" and the role.
struct MeetingTile {
  MeetingTileKind kind = MeetingTileKind::peer;
  QString id;
  QString name;
  bool speaking = false;
  double level = 0;
  bool muted = false;
  // Peer.
  QString userId;
  TileVideoState videoState = TileVideoState::off;
  std::optional<QByteArray> frozenFrame;
  bool connecting = false;
  // Connecting, and its device has not answered for long: the tile says so in words.
  bool unanswered = false;
  bool weak = false;
  // Peer and local: the video renderers of the peer connection or of the own camera.
  QPointer<CallVideoRenderers> renderers;
  // Local.
  bool video = false;
  bool mirror = false;
  // Assistant.
  QString role;
  int points = 0;

  bool operator==(const MeetingTile& o) const {
    return kind == o.kind && id == o.id && name == o.name && speaking == o.speaking &&
           level == o.level && muted == o.muted && userId == o.userId &&
           videoState == o.videoState && frozenFrame == o.frozenFrame &&
           connecting == o.connecting && unanswered == o.unanswered && weak == o.weak &&
           renderers == o.renderers && video == o.video && mirror == o.mirror && role == o.role &&
           points == o.points;
  }
};

// The tile of an AI assistant of the meeting: id "expert:" and the role, named by the role's
// emoji and label (trimmed), never muted, at a level of 0.6 while it talks, else 0. Fewer
// than no points are none.
MeetingTile assistantTile(const QString& role, const QString& emoji, const QString& label, bool speaking, int points);

// The featured tile, if any, and the others in display order.
struct MeetingLayout {
  std::optional<MeetingTile> large;
  std::vector<MeetingTile> small;

  // "MeetingLayout(large: <id or null>, small: [<ids>])", for logs and test failures.
  QString toString() const;
};

enum class GroupCallArrangement { single, corner, stacked, side, grid };
QString arrangementName(GroupCallArrangement a);

// What the controller knows of a call, read by `groupCallTiles`.
struct GroupCallTileInputs {
  // A peer connection to one other participant, as far as its tile needs it.
  struct Pair {
    TileVideoState remoteVideo = TileVideoState::off;
    std::optional<QByteArray> still;
    bool connected = false;
    // The step of its audio bitrate ladder, 0 to 4.
    int ladderStep = 0;
    // None while the pair has no peer connection.
    QPointer<CallVideoRenderers> renderers;
  };
  struct Other {
    QString id;
    QString userId;
    std::optional<Pair> pair;
    // The microphone-off flag the participant last reported.
    bool muted = false;
    // Its device has not answered a connection in this call.
    bool unanswered = false;
  };

  // Oneself, once known.
  std::optional<QString> meId;
  QString meUserId;
  bool active = false;
  // The active speaker tracker's view; without a tracker nobody speaks and every level is 0.
  bool hasTracker = false;
  QSet<QString> speaking;
  QHash<QString, double> levels;
  bool micOn = true;
  bool micFailed = false;
  bool cameraOn = false;
  bool frontCamera = true;
  QPointer<CallVideoRenderers> localRenderers;
  // The roster's others, sorted by user id then device id.
  std::vector<Other> others;
  // As the meeting assistant gave them.
  std::vector<MeetingTile> assistants;
};

// The audio bitrate (bit/s) of a ladder step; a step out of range reads as its nearer end.
int ladderBitrate(int step);

// The tiles of the present call: oneself (only while active), the others in roster order,
// then the assistants. `nameOf` gives a user id's display name.
std::vector<MeetingTile> groupCallTiles(const GroupCallTileInputs& in,
                                        const std::function<QString(const QString&)>& nameOf);

// Which tile is featured: the speaker's when its kind may be featured (peers only: the own
// picture is what the person sees least need for), else the first peer, else the first tile.
// Simple mode features none.
MeetingLayout meetingLayout(const std::vector<MeetingTile>& tiles, bool simple,
                            const std::optional<QString>& speakerId);

GroupCallArrangement groupCallArrangement(const MeetingLayout& layout, bool wide, bool simple);

int groupCallGridColumns(int count, bool wide);

}  // namespace orlind::app::calls
