// The own microphone and camera of a group call and the microphone marker the participants
// tell each other.

#include "calls/group/group_call_controller.h"
#include "calls/group/group_call_pair.h"

namespace orlind::app::calls {

namespace {
// Markers travel in the candidate list of an ice signal, so this prefix is what tells them from
// real candidates.
const QString kMarkerPrefix = QStringLiteral("orlind-gmedia:");
}

// An open microphone gives `orlind-gmedia:1:mic=1`. The reader below refuses a marker whose first
// part is not `1`.
QString groupMediaToWire(bool mic) { return kMarkerPrefix + QStringLiteral("1:mic=") + (mic ? u'1' : u'0'); }

// Null means no marker or no readable microphone item, which is not the same as false, microphone
// off. In `orlind-gmedia:1:x=1,mic=0` the second part splits into `x=1`, which is skipped, and
// `mic=0`, which gives false. The first readable item wins.
std::optional<bool> groupMediaFromWire(const QString& text) {
  if (!text.startsWith(kMarkerPrefix)) return std::nullopt;
  const QStringList parts = text.mid(kMarkerPrefix.size()).split(u':');
  if (parts.size() < 2 || parts[0] != QLatin1String("1")) return std::nullopt;
  for (const auto& item : parts[1].split(u',')) {
    if (item == QLatin1String("mic=0")) return false;
    if (item == QLatin1String("mic=1")) return true;
  }
  return std::nullopt;
}

// `done` runs after a failure as well as after a success and carries no result, so callers read
// `_micFailed`. It is not run once the controller is gone.
void GroupCallController::openMic(std::function<void()> done) {
  QPointer<GroupCallController> self(this);
  auto opened = [self, done](std::expected<void, CallMicrophoneError> r) {
    if (!self) return;
    if (r) {
      self->_micFailed = false;
    } else {
      self->log(QStringLiteral("group call microphone: ") + r.error().text());
      self->_micFailed = true;
      self->_micFailure = r.error().kind;
      // The flag is set before this, so the markers sent here say the microphone is off even while
      // `_micOn` is true.
      self->tellAll();
    }
    self->notify();
    if (done) done();
  };
  // Without a device the media may still open a silent stand-in: the others would hear nothing
  // while this side is told all is well.
  const CallAudioDevices found = _p.audioDevices ? _p.audioDevices() : CallAudioDevices{};
  _noSpeaker = !found.output;
  if (_noSpeaker) log(QStringLiteral("group call: no speaker or headphones found; the others will not be heard"));
  if (!found.input)
    return opened(std::unexpected(CallMicrophoneError{QStringLiteral("no microphone found"), CallMicrophoneError::Kind::missing}));
  _p.media->openMic(std::move(opened));
}

void GroupCallController::releaseMedia() {
  // Remembered first, because the next line clears the flag. A camera still being opened is not on
  // yet; the answer in setCamera closes it when it finds the call changed.
  const bool camera = _cameraOn;
  _cameraOn = _cameraBusy = _micFailed = _noSpeaker = false;
  _cameraError.reset();
  if (camera) _p.media->closeCamera();
  _p.media->closeMic();
}

void GroupCallController::tell(const PairP& pair) {
  GroupCallSignalOut s;
  s.kind = GroupCallSignalKind::ice;
  s.candidates = {groupMediaToWire(_micOn && !_micFailed)};
  sendTo(pair->participant, s);
}

void GroupCallController::tellAll() {
  if (_phase != Phase::active) return;
  for (auto& [p, pair] : _pairs) tell(pair);
}

// A later marker in the list overrides an earlier one, and strings that are no marker are passed
// over. The value is stored inverted: `mic=1` stores false, not muted.
void GroupCallController::onMarkers(const GroupCallParticipant& p, const QStringList& candidates) {
  for (const auto& c : candidates)
    if (auto mic = groupMediaFromWire(c)) _muted[p] = !*mic;
}

// The choice also holds for pairs without a peer yet: openPeer reads `_micOn` when it makes one.
void GroupCallController::setMic(bool on) {
  _micOn = on;
  for (auto& [p, pair] : _pairs)
    if (pair->peer) pair->peer->setMicEnabled(on);
  tellAll();
  notify();
}

// Opens the microphone again and moves each pair on from where the failure left it. True means the
// microphone opened, not that every listen-only peer has taken it, since those answers come later.
void GroupCallController::retryMic(std::function<void(bool)> done) {
  auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  if (_phase != Phase::active) return finish(false);
  const quint64 generation = _generation;
  QPointer<GroupCallController> self(this);
  openMic([this, self, generation, finish] {
    if (!self || _generation != generation || _phase != Phase::active || _micFailed) return finish(false);
    // Walked as a copy, because answering or offering can run callbacks that change `_pairs`.
    std::vector<PairP> pairs;
    for (auto& [p, pair] : _pairs) pairs.push_back(pair);
    for (auto& pair : pairs) {
      if (pair->peer) {
        // A listen-only peer takes the microphone where its audio section allows it.
        if (pair->listenOnly)
          pair->peer->attachMicrophone([this, self, pair](bool ok) {
            if (!self) return;
            if (ok) {
              pair->listenOnly = false;
              // The new microphone has to follow a mute that was chosen before it was attached.
              if (!_micOn) pair->peer->setMicEnabled(false);
            } else {
              log(QStringLiteral("group call microphone: not sent to ") + pair->participant.id());
            }
          });
        continue;
      }
      // A held offer comes first, as the far end is already waiting for its answer. Without one,
      // the offerer offers and the other side prompts. The exchange makes sure the offer is used
      // once.
      if (auto held = std::exchange(pair->heldOffer, std::nullopt))
        onOffer(*held);
      else if (pair->offerer)
        offer(pair);
      else
        prompt(pair);
    }
    tellAll();
    notify();
    finish(true);
  });
}

// Three in the roster still get the larger profile; the fourth, or traffic saving, brings the
// smaller one. setCamera takes the profile once per opening, and later video steps are worked out
// from its height.
CallVideoProfile GroupCallController::profileNow() const {
  const bool small = (_roster && _roster->size() > 3) || (_p.saveTraffic && _p.saveTraffic());
  return small ? CallVideoProfile{640, 480, 15, 400'000} : CallVideoProfile{1280, 720, 24, 1'200'000};
}

void GroupCallController::cameraNotAllowed() {
  cameraFailed(CallCameraErrorKind::denied);
}

void GroupCallController::cameraFailed(CallCameraErrorKind kind) {
  _cameraError = kind;
  // Said once, for a while: the call goes on without the camera, and the notice with it
  // would stand over the whole call.
  arm(_cameraNoticeTimer, GroupCallTimings::kCameraNoticeMs, [this] {
    if (!_cameraError) return;
    _cameraError.reset();
    notify();
  });
  notify();
}

void GroupCallController::setCamera(bool on) {
  if (_phase != Phase::active || _cameraBusy) return;
  // Asking for the state already held just dismisses the error notice: after a failed opening the
  // camera counts as off, so switching it off clears the notice.
  if (on == _cameraOn) {
    if (_cameraError) {
      _cameraError.reset();
      notify();
    }
    return;
  }
  // Requests made until this is cleared are dropped, not queued.
  _cameraBusy = true;
  const quint64 generation = _generation;
  QPointer<GroupCallController> self(this);
  // Reads `_cameraOn` when it runs, so it serves both directions and must come after the flag has
  // changed.
  auto tellVideo = [this] {
    for (auto& [p, pair] : _pairs) {
      GroupCallSignalOut s;
      s.kind = GroupCallSignalKind::media;
      s.video = _cameraOn;
      sendTo(p, s);
    }
    _cameraBusy = false;
    notify();
  };
  if (!on) {
    // The flag falls first, so an attachCamera that comes meanwhile does nothing; the pairs let go
    // before the media closes the camera.
    _cameraOn = false;
    for (auto& [p, pair] : _pairs) detachCamera(pair);
    _p.media->closeCamera();
    return tellVideo();
  }
  _videoProfile = profileNow();
  _p.media->openCamera(_videoProfile, [this, self, generation, tellVideo](std::expected<void, CallCameraError> r) {
    if (!self) return;
    if (!r) {
      log(QStringLiteral("group call camera: ") + r.error().text());
      _cameraBusy = false;
      return cameraFailed(r.error().kind);
    }
    // The camera opened for a call that has ended or been replaced since, so it is given back here
    // and no pair gets it.
    if (_generation != generation || _phase != Phase::active) {
      _p.media->closeCamera();
      _cameraBusy = false;
      return notify();
    }
    _cameraOn = true;
    _cameraError.reset();
    for (auto& [p, pair] : _pairs) attachCamera(pair, {});
    tellVideo();
  });
}

// `done` runs in every case, also when there is nothing to attach or the peer refuses, because
// offer and answer continue from it: a camera failure must not stop the audio.
void GroupCallController::attachCamera(const PairP& pair, std::function<void()> done) {
  auto finish = [done] {
    if (done) done();
  };
  if (!_cameraOn || !pair->peer || pair->cameraAttached) return finish();
  const GroupVideoStep step = pair->policy.step();
  pair->peer->setVideoStep(
      groupCallVideoStep(step == GroupVideoStep::still ? GroupVideoStep::minimum : step, _videoProfile.height));
  // Set before the peer answers, so a second call meanwhile does not attach twice. A failure takes
  // it back.
  pair->cameraAttached = true;
  pair->sending = true;
  QPointer<GroupCallController> self(this);
  auto peer = pair->peer;
  peer->setCamera(true, _videoProfile, [self, pair, peer, step, finish](std::expected<void, CallCameraError> r) {
    if (self && !r) {
      pair->cameraAttached = false;
      self->log(QStringLiteral("group call camera on a pair: ") + r.error().text());
    } else if (self && step == GroupVideoStep::still) {
      // The peer was given the minimum step in place of still. The camera stays attached but
      // paused until applyStep finds a higher step.
      pair->sending = false;
      peer->setVideoActive(false);
    }
    finish();
  });
}

void GroupCallController::detachCamera(const PairP& pair) {
  if (!pair->peer || !pair->cameraAttached) return;
  pair->cameraAttached = false;
  QPointer<GroupCallController> self(this);
  pair->peer->setCamera(false, _videoProfile, [self](std::expected<void, CallCameraError> r) {
    if (self && !r) self->log(QStringLiteral("group call camera off a pair: ") + r.error().text());
  });
}

}  // namespace orlind::app::calls
