#pragma once

// The own microphone and camera of a group call, behind one interface so the controller
// can run without devices (tests, the demo). The WebRTC one holds a reference of the calls'
// shared microphone and camera while they are open; every peer of the call holds its own.

#include <expected>
#include <functional>
#include <memory>

#include "calls/call_peer.h"

namespace orlind::app::calls {

class GroupCallMedia {
 public:
  virtual ~GroupCallMedia() = default;
  virtual void openMic(std::function<void(std::expected<void, CallMicrophoneError>)> done) = 0;
  virtual void closeMic() = 0;
  virtual void openCamera(const CallVideoProfile& profile,
                          std::function<void(std::expected<void, CallCameraError>)> done) = 0;
  virtual void closeCamera() = 0;
  // The own preview; none where there is no video.
  virtual std::shared_ptr<CallVideoRenderers> renderers() const { return nullptr; }
};

// Every operation succeeds and opens nothing.
class NoGroupCallMedia : public GroupCallMedia {
 public:
  void openMic(std::function<void(std::expected<void, CallMicrophoneError>)> done) override { done({}); }
  void closeMic() override {}
  void openCamera(const CallVideoProfile&, std::function<void(std::expected<void, CallCameraError>)> done) override {
    done({});
  }
  void closeCamera() override {}
};

class WebRtcGroupCallMedia : public GroupCallMedia {
 public:
  // `permitted` answers whether the app may use the microphone (false) or camera (true).
  WebRtcGroupCallMedia(std::shared_ptr<SharedWebRtcMicrophone> mic, std::shared_ptr<SharedWebRtcCamera> camera,
                       std::function<bool(bool camera)> permitted = {});
  ~WebRtcGroupCallMedia() override;
  void openMic(std::function<void(std::expected<void, CallMicrophoneError>)> done) override;
  void closeMic() override;
  void openCamera(const CallVideoProfile& profile,
                  std::function<void(std::expected<void, CallCameraError>)> done) override;
  void closeCamera() override;
  std::shared_ptr<CallVideoRenderers> renderers() const override { return _renderers; }

 private:
  std::shared_ptr<SharedWebRtcMicrophone> _mic;
  std::shared_ptr<SharedWebRtcCamera> _camera;
  std::function<bool(bool)> _permitted;
  bool _micOpen = false, _cameraOpen = false;
  std::shared_ptr<CallVideoRenderers> _renderers = std::make_shared<CallVideoRenderers>();
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace orlind::app::calls
