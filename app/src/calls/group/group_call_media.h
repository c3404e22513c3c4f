#pragma once

// The own microphone and camera of a group call, behind one interface so the controller
// can run without devices (tests, the demo). The WebRTC one holds a reference of the calls'
// shared microphone and camera while they are open; every peer of the call holds its own.

#include <expected>
#include <functional>
#include <map>
#include <memory>

#include "calls/call_peer.h"

namespace orlind::app::calls {

// Pieces of the own voice: 16 kHz mono 16-bit samples.
using CallVoiceListener = rtc::RtcTrack::VoiceListener;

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
  // The own voice as the call sends it, on the app's loop: what the open microphone gives
  // after the mute, while at least one peer sends it. The listener stays across openings of
  // the microphone until the returned function ends it (which may outlive this media).
  // Media without a microphone of their own never call it.
  virtual std::function<void()> listenOwnVoice(CallVoiceListener listener) {
    (void)listener;
    return [] {};
  }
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
  std::function<void()> listenOwnVoice(CallVoiceListener listener) override;

 private:
  void preview(std::shared_ptr<rtc::RtcStream> stream);
  // Listens to the open microphone's voice while somebody listens here, and lets go of it
  // otherwise.
  void tapVoice();
  void log(const QString& text) const;
  rtc::RtcPlatform* _platform;
  std::function<void(const QString&)> _log;
  // Counts the camera's openings, so a preview made for an earlier one is not shown.
  quint64 _cameraGeneration = 0;
  std::shared_ptr<SharedWebRtcMicrophone> _mic;
  std::shared_ptr<SharedWebRtcCamera> _camera;
  std::function<bool(bool)> _permitted;
  bool _micOpen = false, _cameraOpen = false;
  // The open microphone, and the listeners of its voice (kept across openings).
  std::shared_ptr<rtc::RtcStream> _micStream;
  struct VoiceListeners {
    std::map<int, CallVoiceListener> listeners;
    int next = 0;
  };
  std::shared_ptr<VoiceListeners> _voice = std::make_shared<VoiceListeners>();
  std::function<void()> _micVoice;  // ends the microphone's subscription
  std::shared_ptr<CallVideoRenderers> _renderers = std::make_shared<CallVideoRenderers>();
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace orlind::app::calls
