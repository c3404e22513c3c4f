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

// While the camera is open, its picture is shown in the local renderer of `renderers`, made
// on `platform` (the own tile draws it); none is made without a platform.
class WebRtcGroupCallMedia : public GroupCallMedia {
 public:
  // `permitted` answers whether the app may use the microphone (false) or camera (true);
  // `log` is the diagnostic log, the start-up log when not given.
  WebRtcGroupCallMedia(rtc::RtcPlatform* platform, std::shared_ptr<SharedWebRtcMicrophone> mic,
                       std::shared_ptr<SharedWebRtcCamera> camera, std::function<bool(bool camera)> permitted = {},
                       std::function<void(const QString&)> log = {});
  ~WebRtcGroupCallMedia() override;
  void openMic(std::function<void(std::expected<void, CallMicrophoneError>)> done) override;
  void closeMic() override;
  void openCamera(const CallVideoProfile& profile,
                  std::function<void(std::expected<void, CallCameraError>)> done) override;
  void closeCamera() override;
  std::shared_ptr<CallVideoRenderers> renderers() const override { return _renderers; }

 private:
  void preview(std::shared_ptr<rtc::RtcStream> stream);
  void log(const QString& text) const;
  rtc::RtcPlatform* _platform;
  std::function<void(const QString&)> _log;
  // Counts the camera's openings, so a preview made for an earlier one is not shown.
  quint64 _cameraGeneration = 0;
  std::shared_ptr<SharedWebRtcMicrophone> _mic;
  std::shared_ptr<SharedWebRtcCamera> _camera;
  std::function<bool(bool)> _permitted;
  bool _micOpen = false, _cameraOpen = false;
  std::shared_ptr<CallVideoRenderers> _renderers = std::make_shared<CallVideoRenderers>();
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace orlind::app::calls
