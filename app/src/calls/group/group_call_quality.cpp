/*
 * Decides what video a link can carry, whether received video is live, and who is speaking, all
 * from samples the caller feeds in at its own pace. The policy turns loss, delay, budget and audio
 * step into one video step, falling at once but climbing a step at a time after a run of good
 * samples. The watch compares frame counts between samples. The tracker smooths levels first,
 * derives speech events from them, and then picks the speaker. Runs are counted in samples, while
 * the watch and tracker measure time from the `now` passed in.
 */
#include "calls/group/group_call_quality.h"

#include <algorithm>
#include <cmath>

namespace orlind::app::calls {

QString GroupVideoEncoding::text() const {
  if (bitrate < 1) return QStringLiteral("still");
  return QStringLiteral("%1p/%2 %3k").arg(height).arg(fps).arg(bitrate / 1000);
}

GroupVideoEncoding groupVideoEncoding(GroupVideoStep step) {
  switch (step) {
    case GroupVideoStep::hd: return {720, 24, 1'200'000};
    case GroupVideoStep::sd: return {480, 15, 500'000};
    case GroupVideoStep::low: return {240, 8, 150'000};
    case GroupVideoStep::minimum: return {120, 4, 50'000};
    case GroupVideoStep::still: return {0, 0, 0};
  }
  return {};
}

// The scale is the factor by which the profile's height is divided: 1080 for hd gives 1080 / 720 =
// 1.5. A profile no taller than the step keeps 1.0, so nothing is enlarged, and the zero height of
// still never becomes a divisor.
CallVideoStep groupCallVideoStep(GroupVideoStep step, int profileHeight) {
  const auto e = groupVideoEncoding(step);
  const double scale = e.height > 0 && e.height < profileHeight ? double(profileHeight) / e.height : 1.0;
  return {e.bitrate, scale, e.fps};
}

// Missing measurements count as 0, so an empty sample is good. Good and poor leave a gap: 3 % loss
// at 350 ms is neither.
bool GroupLinkSample::good() const { return lossPercent.value_or(0) < 2 && rttMs.value_or(0) < 300; }
bool GroupLinkSample::poor() const { return lossPercent.value_or(0) > 5 || rttMs.value_or(0) > 400; }
bool GroupLinkSample::severe() const { return lossPercent.value_or(0) > 15 || rttMs.value_or(0) > 800; }
bool GroupLinkSample::dire() const { return lossPercent.value_or(0) > 25 || rttMs.value_or(0) > 1200; }

namespace {
// Relies on the enum being declared best first, so a higher rank is worse video.
int rank(GroupVideoStep s) { return int(s); }
GroupVideoStep worst(GroupVideoStep a, GroupVideoStep b) { return rank(a) >= rank(b) ? a : b; }
int clampHold(int h) { return std::clamp(h, 4, 16); }
}  // namespace

// A budget of 600'000 gives sd and 100'000 gives minimum. Even 0 gives minimum; sample chooses
// still by other rules.
GroupVideoStep GroupVideoPolicy::fitting(int budget) {
  for (auto s : {GroupVideoStep::hd, GroupVideoStep::sd, GroupVideoStep::low})
    if (groupVideoEncoding(s).bitrate <= budget) return s;
  return GroupVideoStep::minimum;
}

GroupVideoStep GroupVideoPolicy::down(GroupVideoStep step, int n) {
  return GroupVideoStep(std::min(rank(step) + n, rank(GroupVideoStep::minimum)));
}

// Raising the top leaves the step where it is, and sample then climbs towards it.
bool GroupVideoPolicy::setTop(GroupVideoStep top) {
  _top = top;
  if (rank(_step) < rank(_top)) {
    _step = _top;
    return true;
  }
  return false;
}

// Changes the step within the top and restarts both run counters. Falling also ends the watch on
// the last climb; a caller that climbs sets _sinceUp itself afterwards.
void GroupVideoPolicy::set(GroupVideoStep step) {
  if (rank(step) < rank(_top)) step = _top;
  if (step == _step) return;
  if (rank(step) > rank(_step)) _sinceUp.reset();
  _step = step;
  _goodRun = 0;
  _stillRun = 0;
}

std::optional<GroupVideoStep> GroupVideoPolicy::sample(const GroupLinkSample& s, int budget) {
  const GroupVideoStep before = _step;
  if (s.availableBps) {
    // With 1'000'000 available the cap is (1'000'000 - 64'000) * 0.85 = 795'600, which fits sd.
    // Anything under 64'000 would go negative and becomes 0.
    const double cap = std::floor((*s.availableBps - 64'000) * 0.85);
    budget = cap < 0 ? 0 : std::min<double>(budget, cap);
  }
  const GroupVideoStep audioCap = s.audioStep <= 0   ? GroupVideoStep::hd
                                  : s.audioStep == 1 ? GroupVideoStep::sd
                                  : s.audioStep == 2 ? GroupVideoStep::low
                                  : s.audioStep == 3 ? GroupVideoStep::minimum
                                                     : GroupVideoStep::still;
  // Read before the increment, so the three samples after a climb (0, 1 and 2) count as its trial.
  const bool probing = _sinceUp && *_sinceUp <= 2;
  if (_sinceUp) ++*_sinceUp;
  // Still needs two such samples in a row; one better sample between them starts the count again.
  // An estimate of 100'000 leaves 30'600 and therefore counts.
  _direRun = s.dire() || budget < 40'000 ? _direRun + 1 : 0;
  const double loss = s.lossPercent.value_or(0), rtt = s.rttMs.value_or(0);
  if (audioCap == GroupVideoStep::still || _direRun >= 2) {
    set(GroupVideoStep::still);
  } else if (_step == GroupVideoStep::still) {
    // Leaving still takes two samples in a row with loss up to 5 %, delay up to 400 ms and a
    // budget of at least 1.3 * 50'000 = 65'000.
    if (loss > 5)
      _stillRun = 0;
    else if (rtt <= 400 && budget >= 1.3 * groupVideoEncoding(GroupVideoStep::minimum).bitrate)
      ++_stillRun;
    else
      _stillRun = 0;
    if (_stillRun >= 2) {
      set(GroupVideoStep::minimum);
      _sinceUp = 0;
    }
  } else {
    GroupVideoStep quality = _step;
    if (loss > 15 || rtt > 800)
      quality = down(_step, 2);
    else if (loss > 5 || rtt > 400)
      quality = down(_step, 1);
    // A climb that fails its trial doubles the good run needed for the next one, 4 to 8 to 16.
    // Clearing _sinceUp makes one failed climb count once.
    if (probing && (s.poor() || s.severe())) {
      _hold = clampHold(_hold * 2);
      _sinceUp.reset();
    }
    // The strictest limit wins: from hd, 6 % loss allows sd, a budget of 200'000 allows low and
    // audio step 1 allows sd, so the target is low.
    const GroupVideoStep target = worst(worst(quality, fitting(budget)), audioCap);
    if (rank(target) > rank(_step)) {
      set(target);
    } else if (s.good()) {
      ++_goodRun;
      // The climb outlived its trial, so the required run is halved, down to 4 at least.
      if (_sinceUp && *_sinceUp > 2) {
        _sinceUp.reset();
        _hold = clampHold(_hold / 2);
      }
      if (rank(_step) > rank(_top)) {
        const GroupVideoStep up = GroupVideoStep(rank(_step) - 1);
        // Climbing needs 30 % more than the step's bitrate: hd is kept at 1'200'000 but entered
        // from sd only at 1'560'000. The gap stops a budget near the limit from switching back and
        // forth.
        if (_goodRun >= _hold && rank(up) >= rank(audioCap) && budget >= 1.3 * groupVideoEncoding(up).bitrate) {
          _step = up;
          _goodRun = 0;
          _stillRun = 0;
          _sinceUp = 0;
        }
      }
    } else {
      _goodRun = 0;
    }
  }
  if (_step != before) return _step;
  return std::nullopt;
}

std::pair<bool, RemoteVideoState> RemoteVideoWatch::sample(const QDateTime& now, qint64 height, qint64 frames) {
  // A count that went down is no progress but is stored, so growth from the new value is noticed.
  const bool advanced = (!_frames && frames > 0) || (_frames && frames > *_frames);
  _frames = frames;
  if (advanced) _frameAt = now;
  const bool recent = _frameAt && _frameAt->msecsTo(now) < 2000;
  bool capture = false;
  // The first still is asked for at any height, later ones only from 240 lines and 5 seconds after
  // the last. The caller must report success through kept, or the request repeats with each
  // advance.
  if (expected && advanced)
    capture = !_kept || (height >= 240 && (!_keptAt || _keptAt->msecsTo(now) >= 5000));
  RemoteVideoState state = RemoteVideoState::off;
  // Video that stalls for 2 seconds is frozen only if a still was kept; otherwise it is off.
  if (expected) state = recent ? RemoteVideoState::live : _kept ? RemoteVideoState::frozen : RemoteVideoState::off;
  return {capture, state};
}

QString CallSpeechEvent::text() const {
  return QStringLiteral("CallSpeechEvent(") + id + QLatin1Char(' ') + QString::fromLatin1(speaking ? "on" : "off") + QLatin1Char(')');
}

double ActiveSpeakerTracker::level(const QString& id) const {
  auto it = _levels.find(id);
  return it == _levels.end() ? 0 : it->second;
}

// Tracked ids missing from the input are fed 0, so their level fades until remove is called.
std::vector<CallSpeechEvent> ActiveSpeakerTracker::update(const std::vector<std::pair<QString, double>>& input,
                                                          const QDateTime& now) {
  for (const auto& [id, x] : input)
    if (!_levels.count(id) && std::find(_order.begin(), _order.end(), id) == _order.end()) _order.push_back(id);
  for (const auto& id : _order) {
    double x = 0;
    for (const auto& [in, v] : input)
      if (in == id) x = v;
    // A NaN let through would stay in the smoothed level for good.
    x = std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
    const double old = _levels.count(id) ? _levels[id] : 0;
    // Moves 40 % of the way to the input: a steady 1 from silence gives 0.4, then 0.64.
    _levels[id] = old + (x - old) * 0.4;
  }
  std::vector<CallSpeechEvent> events;
  for (const auto& id : _order) {
    const bool loud = _levels[id] >= 0.05;
    if (loud) _loudAt[id] = now;
    auto at = _loudAt.find(id);
    // Speech lasts 600 ms past the last loud update, so a shorter pause between words gives no off
    // event.
    const bool speaking = loud || (at != _loudAt.end() && at->second.msecsTo(now) < 600);
    if (speaking && _speaking.insert(id).second) events.push_back({id, true, now});
    if (!speaking && _speaking.erase(id)) events.push_back({id, false, now});
  }
  pick(now);
  return events;
}

// With nobody else tracked, this device is the speaker once it has a level. Otherwise the loudest
// other at 0.05 or more becomes the candidate, and during silence the last speaker stays.
void ActiveSpeakerTracker::pick(const QDateTime& now) {
  std::vector<QString> others;
  for (const auto& id : _order)
    if (id != _self) others.push_back(id);
  if (others.empty()) {
    _speaker = _levels.count(_self) ? std::optional<QString>(_self) : std::nullopt;
    return;
  }
  std::optional<QString> best;
  double top = 0.05;
  for (const auto& id : others)
    if (_levels[id] >= top) {  // a later one of equal level wins
      top = _levels[id];
      best = id;
    }
  if (best != _candidate) {
    _candidate = best;
    _candidateSince = now;
  }
  if (!best || best == _speaker) return;
  // Another participant keeps the place for 1 second after being picked and 800 ms after last
  // being loud, and the candidate must have led for 1.2 seconds. If A was last loud at 500 ms and
  // B leads from 0, B can take over from 1300 ms. While A stays loud, a louder B waits.
  if (_speaker && *_speaker != _self && _levels.count(*_speaker)) {
    const bool fresh = _speakerSince && _speakerSince->msecsTo(now) < 1000;
    auto loud = _loudAt.find(*_speaker);
    const bool stillLoud = loud != _loudAt.end() && loud->second.msecsTo(now) < 800;
    const bool newCandidate = _candidateSince && _candidateSince->msecsTo(now) < 1200;
    if (fresh || stillLoud || newCandidate) return;
  }
  _speaker = best;
  _speakerSince = now;
}

// The id must leave _order too, or the next update would create its level again. No off event is
// given.
void ActiveSpeakerTracker::remove(const QString& id) {
  _levels.erase(id);
  _loudAt.erase(id);
  _speaking.erase(id);
  _order.erase(std::remove(_order.begin(), _order.end(), id), _order.end());
  if (_speaker == id) _speaker.reset();
  if (_candidate == id) {
    _candidate.reset();
    _candidateSince.reset();
  }
}

}  // namespace orlind::app::calls
