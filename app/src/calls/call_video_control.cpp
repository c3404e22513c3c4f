/*
 * Switches this side's camera on and off, tells the peer when that changes, and folds what the
 * peer says of its own video into the published state. A switch goes through permission, then the
 * send limits, then the connection's setCamera; its answer updates cameraOn and the state, and
 * syncVideo then tells the peer. cameraBusy spans the time from the setCamera call to its answer,
 * and setCamera drops requests made meanwhile. Late answers are checked against the session, the
 * context's life and the live call before they change the state.
 */
#include "calls/call_video_control.h"

#include "shell/startup_log.h"

namespace orlind::app::calls {

void CallVideoControl::onPeerMedia(const CallP& c, bool camera) {
  if (!c->peerVideo || !_c.live(c)) return;
  _c.log(QStringLiteral("call_video"), c, {{QStringLiteral("peer_cam"), camera}});
  // Publishes a change only, so a peer repeating the same camera word causes no new state.
  if (_c.state && _c.state->remoteVideo != camera) _c.set(c, [camera](CallState& st) { st.remoteVideo = camera; });
}

void CallVideoControl::onPeerVideoAnswer(const CallP& c, const CallSignalIn& s) {
  c->peerVideo = s.videoAccepted;
  if (c->peerVideo) {
    const bool cam = s.video;
    _c.set(c, [cam](CallState& st) {
      st.videoAvailable = true;
      st.remoteVideo = cam;
    });
    syncVideo(c);
    return;
  }
  // Read before c->video is cleared: the peerOld notice is for someone who asked for video, while
  // a plain voice call just gets videoAvailable false.
  const bool wanted = c->cameraOn || c->video;
  c->video = false;
  _c.set(c, [wanted](CallState& st) {
    st.videoAvailable = false;
    st.remoteVideo = false;
    if (wanted) st.videoNotice = CallVideoNotice::peerOld;
  });
  if (c->cameraOn) closeCamera(c);
}

CallVideoProfile CallVideoControl::videoProfile() const {
  return _c.parts.videoProfile ? _c.parts.videoProfile() : CallVideoProfile{};
}

void CallVideoControl::setCamera(bool on) {
  auto c = _c.current;
  if (!_c.live(c) || c->cameraBusy) return;
  // An outgoing call learns whether the peer takes video from its answer, so until then the camera
  // may be switched on; for an incoming call peerVideo counts as known from the start.
  const bool peerKnown = c->outgoing ? c->accepted : true;
  if (on && peerKnown && !c->peerVideo) {
    _c.set(c, [](CallState& st) { st.videoNotice = CallVideoNotice::peerOld; });
    return;
  }
  // With no connection yet there is nothing to open a camera on, so only the wish is kept in
  // c->video.
  if (!c->peer) {
    c->video = on;
    _c.set(c, [](CallState& st) { st.videoNotice.reset(); });
    return;
  }
  c->video = on;
  auto after = _c.whileLive(c, [this](CallP c) { syncVideo(c); });
  if (on)
    openCamera(c, after);
  else
    closeCamera(c, after);
}

void CallVideoControl::cameraBlocked() {
  auto c = _c.current;
  if (!_c.live(c)) return;
  _c.log(QStringLiteral("perm"), c,
      {{QStringLiteral("what"), QStringLiteral("camera")}, {QStringLiteral("state"), QStringLiteral("blocked")},
       {QStringLiteral("for"), QStringLiteral("call")}});
  _c.set(c, [](CallState& st) { st.videoNotice = CallVideoNotice::cameraDenied; });
}

void CallVideoControl::openCamera(const CallP& c, std::function<void()> done) {
  auto finishStep = [done] {
    if (done) done();
  };
  // Nothing to do still runs `done`, so a step waiting behind the camera is not lost.
  if (!c->peer || c->cameraOn || c->cameraBusy || !_c.live(c)) return finishStep();
  auto granted = _c.whileLive(c, [this, finishStep](CallP c, bool ok) {
    if (!ok) {
      c->video = false;
      cameraBlocked();
      return finishStep();
    }
    c->cameraBusy = true;
    const CallVideoProfile profile = videoProfile();
    // Set before the camera opens, so a call already lowered to step 2 starts its video with the
    // limits of step 2, not those of the full profile.
    c->peer->setVideoStep(callVideoStep(profile, c->bitrateLadder.step()));
    // Weak pointers, so a pending camera answer does not keep the session alive.
    std::weak_ptr<CallSession> wc = c;
    std::weak_ptr<int> life = _c.life;
    c->peer->setCamera(true, profile, [this, wc, life, finishStep](std::expected<void, CallCameraError> r) {
      auto c = wc.lock();
      if (!c || life.expired()) return;
      c->cameraBusy = false;
      if (!_c.live(c)) return finishStep();
      if (r) {
        c->cameraOn = true;
        _c.set(c, [](CallState& st) {
          st.localVideo = true;
          st.videoNotice.reset();
        });
      } else {
        startupLog(QStringLiteral("calls: camera (") + r.error().text() + QLatin1Char(')'));
        c->video = false;
        const auto notice =
            r.error().kind == CallCameraErrorKind::denied ? CallVideoNotice::cameraDenied : CallVideoNotice::noCamera;
        _c.set(c, [notice](CallState& st) {
          st.localVideo = false;
          st.videoNotice = notice;
        });
      }
      finishStep();
    });
  });
  if (_c.parts.cameraGranted)
    _c.parts.cameraGranted(granted);
  else
    granted(true);
}

void CallVideoControl::closeCamera(const CallP& c, std::function<void()> done) {
  if (!c->peer || !c->cameraOn) {
    if (done) done();
    return;
  }
  c->cameraBusy = true;
  std::weak_ptr<CallSession> wc = c;
  std::weak_ptr<int> life = _c.life;
  c->peer->setCamera(false, videoProfile(), [this, wc, life, done](std::expected<void, CallCameraError> r) {
    auto c = wc.lock();
    if (!c || life.expired()) return;
    if (!r) startupLog(QStringLiteral("calls: camera close failed (") + r.error().text() + QLatin1Char(')'));
    c->cameraBusy = false;
    c->cameraOn = false;
    if (_c.live(c)) _c.set(c, [](CallState& st) { st.localVideo = false; });
    if (done) done();
  });
}

void CallVideoControl::syncVideo(const CallP& c) {
  if (!_c.live(c)) return;
  if (c->accepted && c->peerDevice && c->peerVideo) {
    if (c->sentCamera == c->cameraOn) return;
    _c.log(QStringLiteral("call_video"), c, {{QStringLiteral("cam"), c->cameraOn}, {QStringLiteral("sent"), true}});
    // Marked before the send finishes, so another call in the meantime does not send the same
    // state twice.
    c->sentCamera = c->cameraOn;
    CallSignalOut out;
    out.kind = CallSignalKind::media;
    out.video = c->cameraOn;
    _c.send(c, out, [](std::optional<CallTransportError> e) {
      if (e) startupLog(QStringLiteral("calls: media send failed (") + e->text() + QLatin1Char(')'));
    });
    return;
  }
  // The peer has not answered, has no known device or takes no video. sentCamera stays as it was,
  // so a later call, such as the one from onPeerVideoAnswer, still sees the difference and sends
  // it.
  _c.log(QStringLiteral("call_video"), c,
      {{QStringLiteral("cam"), c->cameraOn}, {QStringLiteral("sent"), false}, {QStringLiteral("answered"), c->accepted},
       {QStringLiteral("peer_video"), c->peerVideo}});
}

}  // namespace orlind::app::calls
