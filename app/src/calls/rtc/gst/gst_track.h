#pragma once

// The platform's media tracks and streams. A local track makes a new source element for
// every sender it is put on (a camera runs once in a capture pipeline of its own, and each
// sender takes its frames from there); a remote one is fed by its transceiver's receiving
// chain. Its gates (a volume for audio, a valve for video) follow `enabled`. A microphone's
// voice is tapped after the gate of its first sender while somebody listens; when that sender
// goes, the next one takes over.

#include "calls/rtc/gst/gst_frames.h"
#include "calls/rtc/gst/gst_voice_tap.h"
#include "calls/rtc/rtc_platform.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QObject;
typedef struct _GstElement GstElement;

namespace orlind::app::calls::rtc::gst {

class MediaWorker;

class GstTrack : public RtcTrack, public std::enable_shared_from_this<GstTrack> {
 public:
  GstTrack(MediaKind kind, QObject* loop, std::shared_ptr<MediaWorker> worker, std::function<GstElement*()> factory,
           std::optional<RtcAudioConstraints> processing = std::nullopt);
  ~GstTrack() override;

  MediaKind kind() const override { return _kind; }
  bool enabled() const override { return _enabled; }
  void setEnabled(bool on) override;
  // Stopping gives the device back: every sender drops its source of this track.
  void stop() override;
  void onStop(std::function<void()> fn) { _users.push_back(std::move(fn)); }
  bool stopped() const { return _stopped; }
  // The voice processing a microphone was opened with; none for other tracks.
  const std::optional<RtcAudioConstraints>& processing() const { return _processing; }

  void captureFrame(RtcCallback<QByteArray> done) override;
  std::function<void()> listenVoice(VoiceListener listener) override;

  // A new source for one sender: a microphone of its own, or the camera's frames.
  GstElement* makeSource();
  // The camera's pipeline, started when a sender or the preview first needs it.
  bool openCapture();
  void closeCapture();
  // The renderers drawing this track's frames.
  const std::shared_ptr<FrameTaps>& taps() const { return _taps; }

  void addGate(GstElement* gate);
  void removeGate(GstElement* gate);
  void dropGates();
  // True the first time: a remote track is announced once, however often its chain is made.
  bool announce() { return !std::exchange(_announced, true); }
  // The sink whose last frame makes the track's stills; none to forget it.
  void setFrames(GstElement* sink);

 private:
  // A local audio track: the only kind whose voice is tapped, and whose gates change on the
  // app's loop only (a remote track's are set on streaming threads).
  bool microphone() const { return _kind == MediaKind::audio && _factory != nullptr; }
  void retapVoice();
  void apply(GstElement* gate);

  MediaKind _kind;
  QObject* _loop;
  std::shared_ptr<MediaWorker> _worker;
  std::function<GstElement*()> _factory;
  std::optional<RtcAudioConstraints> _processing;
  std::vector<std::function<void()>> _users;
  GstElement* _capture = nullptr;  // the camera's own pipeline, while it runs
  std::string _channel;
  bool _enabled = true;
  bool _stopped = false;
  bool _announced = false;
  std::mutex _mutex;  // the gates and the frame sink are reached from streaming threads too
  std::vector<GstElement*> _gates;
  GstElement* _frames = nullptr;
  std::shared_ptr<FrameTaps> _taps = std::make_shared<FrameTaps>();
  std::shared_ptr<VoiceListeners> _voice = std::make_shared<VoiceListeners>();
  std::unique_ptr<VoiceTap> _voiceTap;  // on the first gate, while somebody listens
};

using TrackP = std::shared_ptr<GstTrack>;

class GstStream : public RtcStream {
 public:
  explicit GstStream(QString id) : _id(std::move(id)) {}
  QString id() const override { return _id; }
  std::vector<std::shared_ptr<RtcTrack>> tracks() const override { return _tracks; }
  void addTrack(std::shared_ptr<RtcTrack> track) override {
    if (track) _tracks.push_back(std::move(track));
  }
  void release() override { _tracks.clear(); }

 private:
  QString _id;
  std::vector<std::shared_ptr<RtcTrack>> _tracks;
};

}  // namespace orlind::app::calls::rtc::gst
