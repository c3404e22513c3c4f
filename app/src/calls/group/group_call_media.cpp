#include "calls/group/group_call_media.h"

namespace orlind::app::calls {

WebRtcGroupCallMedia::WebRtcGroupCallMedia(std::shared_ptr<SharedWebRtcMicrophone> mic,
                                           std::shared_ptr<SharedWebRtcCamera> camera,
                                           std::function<bool(bool)> permitted)
    : _mic(std::move(mic)), _camera(std::move(camera)), _permitted(std::move(permitted)) {}

WebRtcGroupCallMedia::~WebRtcGroupCallMedia() {
  *_alive = false;
  closeCamera();
  closeMic();
}

void WebRtcGroupCallMedia::openMic(std::function<void(std::expected<void, CallMicrophoneError>)> done) {
  if (_micOpen) return done({});
  if (_permitted && !_permitted(false)) return done(std::unexpected(CallMicrophoneError{QStringLiteral("not allowed")}));
  // Marked open at once, so a close while the open runs gives the reference back.
  _micOpen = true;
  auto alive = _alive;
  _mic->acquire([this, alive, done](const SharedWebRtcMicrophone::Result& r) {
    if (!r) {
      if (*alive) _micOpen = false;  // a failed acquire has given its reference back
      return done(std::unexpected(r.error()));
    }
    done({});
  });
}

void WebRtcGroupCallMedia::closeMic() {
  if (!_micOpen) return;
  _micOpen = false;
  _mic->release();
}

void WebRtcGroupCallMedia::openCamera(const CallVideoProfile& profile,
                                      std::function<void(std::expected<void, CallCameraError>)> done) {
  if (_cameraOpen) return done({});
  if (_permitted && !_permitted(true))
    return done(std::unexpected(CallCameraError{CallCameraErrorKind::denied, QStringLiteral("not allowed")}));
  _camera->profile() = profile;
  _cameraOpen = true;
  auto alive = _alive;
  _camera->acquire([this, alive, done](const SharedWebRtcCamera::Result& r) {
    if (!r) {
      if (*alive) _cameraOpen = false;
      return done(std::unexpected(r.error()));
    }
    done({});
  });
}

void WebRtcGroupCallMedia::closeCamera() {
  if (!_cameraOpen) return;
  _cameraOpen = false;
  _camera->release();
}

}  // namespace orlind::app::calls
