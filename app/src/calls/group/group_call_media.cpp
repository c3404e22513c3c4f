/*
 * Holds a group call's use of the shared microphone and camera: each is acquired on opening and
 * released on closing, with an open flag that makes repeated calls harmless. Acquires and
 * renderers answer later, so their callbacks check the shared `_alive` flag before touching
 * members, and the camera's also compare the generation they began under. The microphone's stream
 * feeds the voice listeners through one subscription; the camera's stream goes to the local
 * renderer.
 */
#include "calls/group/group_call_media.h"

#include "shell/startup_log.h"

namespace orlind::app::calls {

WebRtcGroupCallMedia::WebRtcGroupCallMedia(rtc::RtcPlatform* platform, std::shared_ptr<SharedWebRtcMicrophone> mic,
                                           std::shared_ptr<SharedWebRtcCamera> camera,
                                           std::function<bool(bool)> permitted,
                                           std::function<void(const QString&)> log)
    : _platform(platform),
      _log(std::move(log)),
      _mic(std::move(mic)),
      _camera(std::move(camera)),
      _permitted(std::move(permitted)) {}

void WebRtcGroupCallMedia::log(const QString& text) const {
  if (_log)
    _log(text);
  else
    startupLog(text);
}

// The flag falls before the closes, so an acquire or renderer that answers later leaves the
// members alone.
WebRtcGroupCallMedia::~WebRtcGroupCallMedia() {
  *_alive = false;
  closeCamera();
  closeMic();
}

void WebRtcGroupCallMedia::openMic(std::function<void(std::expected<void, CallMicrophoneError>)> done) {
  // A second call while the first acquire still runs is also answered with success at once, before
  // there is a stream.
  if (_micOpen) return done({});
  if (_permitted && !_permitted(false)) return done(std::unexpected(CallMicrophoneError{QStringLiteral("not allowed"), CallMicrophoneError::Kind::refused}));
  // Marked open at once, so a close while the open runs gives the reference back.
  _micOpen = true;
  auto alive = _alive;
  _mic->acquire([this, alive, done](const SharedWebRtcMicrophone::Result& r) {
    if (!r) {
      if (*alive) _micOpen = false;  // a failed acquire has given its reference back
      return done(std::unexpected(r.error()));
    }
    // After a close during the acquire the stream is not kept, though `done` still reports
    // success.
    if (*alive && _micOpen) {
      _micStream = *r;
      tapVoice();
    }
    done({});
  });
}

void WebRtcGroupCallMedia::closeMic() {
  if (!_micOpen) return;
  _micOpen = false;
  _micStream.reset();
  // With the stream gone this ends the subscription; the listeners stay registered for the next
  // opening.
  tapVoice();
  _mic->release();
}

std::function<void()> WebRtcGroupCallMedia::listenOwnVoice(CallVoiceListener listener) {
  if (!listener) return [] {};
  const int id = ++_voice->next;
  _voice->listeners.emplace(id, std::move(listener));
  tapVoice();
  // The returned function holds the listeners weakly and checks `_alive`, so it can run after this
  // object is gone. Running it twice erases nothing more.
  std::weak_ptr<VoiceListeners> voice = _voice;
  auto alive = _alive;
  return [this, voice, alive, id] {
    if (auto v = voice.lock()) v->listeners.erase(id);
    if (*alive) tapVoice();
  };
}

void WebRtcGroupCallMedia::tapVoice() {
  const bool wanted = _micStream && !_voice->listeners.empty();
  // Already as wanted: a second listener joins through the shared map and needs no new
  // subscription.
  if (wanted == bool(_micVoice)) return;
  if (!wanted) return std::exchange(_micVoice, nullptr)();
  std::vector<std::function<void()>> cancels;
  std::weak_ptr<VoiceListeners> voice = _voice;
  for (auto& track : _micStream->tracksOf(rtc::MediaKind::audio))
    cancels.push_back(track->listenVoice([voice](std::span<const std::int16_t> pcm) {
      auto v = voice.lock();
      if (!v) return;
      auto copy = v->listeners;  // a listener may cancel itself or another one
      // The live map is asked again, so a listener cancelled by an earlier one in this round is
      // skipped.
      for (auto& [id, listener] : copy)
        if (v->listeners.count(id)) listener(pcm);
    }));
  _micVoice = [cancels] {
    for (auto& c : cancels) c();
  };
}

void WebRtcGroupCallMedia::openCamera(const CallVideoProfile& profile,
                                      std::function<void(std::expected<void, CallCameraError>)> done) {
  if (_cameraOpen) return done({});
  if (_permitted && !_permitted(true))
    return done(std::unexpected(CallCameraError{CallCameraErrorKind::denied, QStringLiteral("not allowed")}));
  _camera->profile() = profile;
  _cameraOpen = true;
  // If this opening takes 1, a close makes it 2 and a reopening 3; a late failure of 1 then must
  // not clear the flag that belongs to 3.
  const quint64 generation = ++_cameraGeneration;
  auto alive = _alive;
  _camera->acquire([this, alive, generation, done](const SharedWebRtcCamera::Result& r) {
    if (!r) {
      if (*alive && generation == _cameraGeneration) _cameraOpen = false;
      return done(std::unexpected(r.error()));
    }
    if (*alive && _cameraOpen && generation == _cameraGeneration) preview(*r);
    done({});
  });
}

// The camera's picture in the local renderer, made once per opening; a failure leaves the
// camera on without a preview.
void WebRtcGroupCallMedia::preview(std::shared_ptr<rtc::RtcStream> stream) {
  if (!_platform || !stream) return;
  auto show = [renderers = _renderers, stream](const std::shared_ptr<rtc::RtcRenderer>& r) {
    r->setSource(stream);
    renderers->notify();
  };
  if (_renderers->local) return show(_renderers->local);
  auto alive = _alive;
  const quint64 generation = _cameraGeneration;
  _platform->createRenderer([this, alive, generation, show](rtc::RtcResult<std::shared_ptr<rtc::RtcRenderer>> r) {
    if (!r) {
      if (*alive) log(QStringLiteral("group call: preview failed (") + r.error() + QLatin1Char(')'));
      return;
    }
    // The camera closed (or opened again) while the renderer was made.
    if (!*alive || !_cameraOpen || generation != _cameraGeneration || _renderers->local) return (*r)->dispose();
    _renderers->local = *r;
    show(*r);
  });
}

void WebRtcGroupCallMedia::closeCamera() {
  if (!_cameraOpen) return;
  _cameraOpen = false;
  ++_cameraGeneration;
  // The renderer leaves the shared object and the change is announced before it is disposed, so
  // whoever looks on that notice no longer finds it.
  if (auto local = std::exchange(_renderers->local, nullptr)) {
    _renderers->notify();
    local->setSource(nullptr);
    local->dispose();
  }
  _camera->release();
}

}  // namespace orlind::app::calls
