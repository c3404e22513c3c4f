#pragma once

// The WebRTC interface of the calls on GStreamer: one pipeline with a webrtcbin (ICE over
// libnice, DTLS-SRTP) per peer connection. Voice goes out as Opus, video as VP8. A microphone
// opened with echo cancellation, noise suppression or gain control is processed by webrtcdsp
// (when installed), which cancels the voice its connection plays. Where the
// media comes from and where received media goes is a `GstMediaDevices`, so that the desktop
// uses its sound server and camera while tests feed files and test patterns and read sinks.
//
// Every callback of the interface is delivered on the Qt event loop of the thread that made
// the platform (GStreamer signals arrive on its own threads and are posted over).

#include "calls/rtc/rtc_platform.h"

#include <QObject>
#include <QPointer>

typedef struct _GstElement GstElement;

namespace orlind::app::calls::rtc::gst {

class MediaWorker;

// Makes new GStreamer elements for media devices. A source has one always-present src pad
// giving raw audio or raw video; a sink has one sink pad that takes raw audio or video. Each
// call gives a new element owned by the caller (floating, as element factories make them).
class GstMediaDevices {
 public:
  virtual ~GstMediaDevices() = default;
  // Checks that the device can be opened; called once per getUserMedia for each kind asked.
  virtual std::expected<void, RtcMediaError> check(MediaKind kind) = 0;
  virtual GstElement* makeSource(MediaKind kind, const RtcMediaConstraints& constraints) = 0;
  virtual GstElement* makeSink(MediaKind kind) = 0;
};

// The desktop's devices: the sound server's default input and output, the first camera.
// Remote video goes to a renderer, not a window of its own, so its sink here keeps only the
// last frame (for stills).
class DesktopMediaDevices : public GstMediaDevices {
 public:
  std::expected<void, RtcMediaError> check(MediaKind kind) override;
  GstElement* makeSource(MediaKind kind, const RtcMediaConstraints& constraints) override;
  GstElement* makeSink(MediaKind kind) override;
};

struct GstRtcOptions {
  // When not empty, ICE gathers only on these local addresses (tests pin it to loopback).
  QStringList localAddresses;
};

class GstRtcPlatform : public RtcPlatform {
 public:
  explicit GstRtcPlatform(std::shared_ptr<GstMediaDevices> devices, GstRtcOptions options = {});
  ~GstRtcPlatform() override;

  // False when GStreamer or one of the elements the calls need is missing; `initError`
  // says which. Connections then fail to open with that text.
  bool ready() const { return _initError.isEmpty(); }
  QString initError() const { return _initError; }
  // True once every pipeline and element given to the media's own thread to take down is
  // down, within `ms`.
  bool settled(int ms) const;

  RtcResult<std::shared_ptr<RtcPeerConnection>> createPeerConnection(const RtcConfiguration& configuration) override;
  void getUserMedia(RtcMediaConstraints constraints,
                    std::function<void(std::expected<std::shared_ptr<RtcStream>, RtcMediaError>)> done) override;
  std::shared_ptr<RtcStream> createLocalStream(const QString& label) override;
  void createRenderer(RtcCallback<std::shared_ptr<RtcRenderer>> done) override;

 private:
  std::shared_ptr<GstMediaDevices> _devices;
  std::shared_ptr<MediaWorker> _worker;  // shared with the connections and tracks it made
  GstRtcOptions _options;
  QString _initError;
  std::unique_ptr<QObject> _loop;  // lives on the platform's thread; posted work runs here
  int _streams = 0;
};

// The sound output (the sound server's name of it, as the system's device list gives it)
// that the desktop's call playback uses; empty for the system's default. Playback already
// running moves there where its sink can move, and new playback starts there.
void setCallAudioOutput(const QByteArray& outputId);

// The desktop's platform, made on first use on the calling thread (the application's); none
// when GStreamer or an element the calls need is missing (the reason goes to the log).
RtcPlatform* desktopRtcPlatform();

// Checks that SDP text is a whole session description before it reaches webrtcbin: version,
// origin, session name and timing lines, at least one media section, and only lines of the
// form "<letter>=<value>". The error text names the first fault.
RtcStatus checkSdp(const QString& sdp);

// Writes an ICE server's URL in the form webrtcbin takes ("stun://host:port",
// "turn://user:password@host:port?transport=..."), the credentials escaped. An error for
// a scheme other than stun, turn and turns, or a host that is empty or holds "@", "/" or
// white space.
RtcResult<QString> gstIceServerUrl(const QString& url, const QString& username, const QString& credential);

// The text with the user and password of every "turn://" and "turns://" address replaced
// by "***".
QByteArray withoutIceSecrets(QByteArray text);
// Puts GStreamer's own debug output through `withoutIceSecrets`; done once, when the first
// platform starts.
void scrubGstDebugLog();

}  // namespace orlind::app::calls::rtc::gst
