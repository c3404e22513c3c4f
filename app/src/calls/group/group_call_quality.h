#pragma once

// Three small decision machines of a group call, driven by the controller's ticks. The video
// policy picks, per pair, how much video goes to that participant from the link, the pair's
// audio step and its share of the uplink. The remote video watch tells from the decoded-frame
// counter whether a participant's video is live, frozen or off, and when to keep a still of
// it. The speaker tracker smooths everyone's audio level, tells who starts and stops
// speaking and picks one active speaker without flicker.

#include <QDateTime>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "calls/call_types.h"

namespace orlind::app::calls {

// Best first.
enum class GroupVideoStep { hd, sd, low, minimum, still };

struct GroupVideoEncoding {
  int height = 0, fps = 0, bitrate = 0;
  bool operator==(const GroupVideoEncoding&) const = default;
  QString text() const;
};
GroupVideoEncoding groupVideoEncoding(GroupVideoStep step);
CallVideoStep groupCallVideoStep(GroupVideoStep step, int profileHeight);

struct GroupLinkSample {
  std::optional<double> rttMs, lossPercent;
  std::optional<double> availableBps;
  int audioStep = 0;
  bool good() const;
  bool poor() const;
  bool severe() const;
  bool dire() const;
};

class GroupVideoPolicy {
 public:
  explicit GroupVideoPolicy(GroupVideoStep top = GroupVideoStep::hd) : _top(top), _step(top) {}
  // The new step, or none when it did not change.
  std::optional<GroupVideoStep> sample(const GroupLinkSample& s, int budget);
  // A new top; a step better than it drops to it (true then).
  bool setTop(GroupVideoStep top);
  GroupVideoStep top() const { return _top; }
  GroupVideoStep step() const { return _step; }
  int hold() const { return _hold; }
  static GroupVideoStep fitting(int budget);

 private:
  static GroupVideoStep down(GroupVideoStep step, int n);
  void set(GroupVideoStep step);
  GroupVideoStep _top, _step;
  int _goodRun = 0, _direRun = 0, _stillRun = 0, _hold = 4;
  std::optional<int> _sinceUp;
};

enum class RemoteVideoState { off, live, frozen };

class RemoteVideoWatch {
 public:
  // Whether a still should be kept now, and the state of the remote video.
  std::pair<bool, RemoteVideoState> sample(const QDateTime& now, qint64 height, qint64 frames);
  void kept(const QDateTime& now) {
    _kept = true;
    _keptAt = now;
  }
  bool hasKept() const { return _kept; }
  bool expected = true;

 private:
  std::optional<qint64> _frames;
  std::optional<QDateTime> _frameAt, _keptAt;
  bool _kept = false;
};

struct CallSpeechEvent {
  QString id;
  bool speaking = false;
  QDateTime at;
  bool operator==(const CallSpeechEvent&) const = default;
  QString text() const;
};

class ActiveSpeakerTracker {
 public:
  explicit ActiveSpeakerTracker(QString selfId) : _self(std::move(selfId)) {}
  // Levels by participant id (0..1); gives the speech events of this update in tracking order.
  std::vector<CallSpeechEvent> update(const std::vector<std::pair<QString, double>>& levels, const QDateTime& now);
  double level(const QString& id) const;
  bool isSpeaking(const QString& id) const { return _speaking.count(id) > 0; }
  void remove(const QString& id);
  const std::optional<QString>& speaker() const { return _speaker; }

 private:
  void pick(const QDateTime& now);
  QString _self;
  std::vector<QString> _order;  // tracking order
  std::map<QString, double> _levels;
  std::map<QString, QDateTime> _loudAt;
  std::set<QString> _speaking;
  std::optional<QString> _speaker, _candidate;
  std::optional<QDateTime> _candidateSince, _speakerSince;
};

}  // namespace orlind::app::calls
