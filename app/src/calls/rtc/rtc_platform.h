#pragma once

// The WebRTC implementation as the calls see it: peer connections, their transceivers and
// senders, local media streams, renderers and statistics. The call peer (call_peer.h) drives
// exactly these operations; a media back end implements them, and the tests' support library
// (harness/fake_rtc.h) gives two fakes that can be wired back to back.
//
// Threading: every operation is called on the application's event loop, and every callback
// (completions and events) must be delivered on that loop too, never from inside the call
// that started it. A completion may arrive after its caller is gone: callers guard their
// callbacks themselves.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orlind::app::calls::rtc {

// An error of the platform, written as text (it never carries a secret).
template <class T>
using RtcResult = std::expected<T, QString>;
using RtcStatus = std::expected<void, QString>;

template <class T>
using RtcCallback = std::function<void(RtcResult<T>)>;
using RtcDone = std::function<void(RtcStatus)>;

enum class MediaKind { audio, video };

enum class RtcDirection { sendRecv, sendOnly, recvOnly, inactive };

enum class RtcConnectionState { newState, connecting, connected, disconnected, failed, closed };

enum class RtcGatheringState { newState, gathering, complete };

enum class RtcPriority { veryLow, low, medium, high };

enum class RtcDegradation { balanced, maintainFramerate, maintainResolution };

// One ICE server of a connection's configuration.
struct RtcIceServer {
  QStringList urls;
  QString username;
  QString credential;
  bool operator==(const RtcIceServer&) const = default;
};

// The configuration of a connection. The calls always ask for unified plan, one bundled
// transport, multiplexed RTCP and continual gathering; only the servers and the relay
// policy change between connections.
struct RtcConfiguration {
  std::vector<RtcIceServer> iceServers;
  bool relayOnly = false;  // "iceTransportPolicy": "relay" when set, else "all"
  QString sdpSemantics = QStringLiteral("unified-plan");
  QString bundlePolicy = QStringLiteral("max-bundle");
  QString rtcpMuxPolicy = QStringLiteral("require");
  QString continualGatheringPolicy = QStringLiteral("gather_continually");
  bool operator==(const RtcConfiguration&) const = default;
};

struct RtcOfferOptions {
  bool offerToReceiveAudio = true;
  bool iceRestart = false;
};

// A remote ICE candidate: the bare candidate text and where it belongs.
struct RtcCandidate {
  QString candidate;
  QString sdpMid;
  int sdpMLineIndex = 0;
};

struct RtcEncoding {
  bool active = true;
  std::optional<int> maxBitrate;
  std::optional<int> minBitrate;
  std::optional<int> maxFramerate;
  std::optional<int> numTemporalLayers;
  std::optional<double> scaleResolutionDownBy;
  std::optional<RtcPriority> priority;
  bool operator==(const RtcEncoding&) const = default;
};

struct RtcSendParameters {
  std::vector<RtcEncoding> encodings;
  std::optional<RtcDegradation> degradation;
  bool operator==(const RtcSendParameters&) const = default;
};

// One statistics report: its id, its type ("transport", "candidate-pair", "inbound-rtp",
// "remote-inbound-rtp", "local-candidate", "media-source", ...) and its values as the
// platform gives them (numbers, texts or bools).
struct RtcStatsReport {
  QString id;
  QString type;
  QVariantMap values;
};

class RtcTrack {
 public:
  virtual ~RtcTrack() = default;
  virtual MediaKind kind() const = 0;
  virtual bool enabled() const = 0;
  virtual void setEnabled(bool on) = 0;
  virtual void stop() = 0;
  // A still of a video track, as encoded image bytes.
  virtual void captureFrame(RtcCallback<QByteArray> done) = 0;

  // The voice a local microphone track sends, taken after its mute gate (nothing comes while
  // the track is disabled), as 16 kHz mono 16-bit samples in pieces of any length, delivered
  // on the app's loop. Nothing is taken while nobody listens. The returned function ends the
  // subscription (no piece reaches the listener after it); it may be called after the track
  // is gone. A track that cannot give its voice never calls the listener.
  using VoiceListener = std::function<void(std::span<const std::int16_t>)>;
  virtual std::function<void()> listenVoice(VoiceListener listener) {
    (void)listener;
    return [] {};
  }
};

class RtcStream {
 public:
  virtual ~RtcStream() = default;
  virtual QString id() const = 0;
  virtual std::vector<std::shared_ptr<RtcTrack>> tracks() const = 0;
  virtual void addTrack(std::shared_ptr<RtcTrack> track) = 0;
  // Gives the stream back to the platform; its tracks are not stopped by this.
  virtual void release() = 0;

  std::vector<std::shared_ptr<RtcTrack>> tracksOf(MediaKind kind) const {
    std::vector<std::shared_ptr<RtcTrack>> out;
    for (auto& t : tracks())
      if (t && t->kind() == kind) out.push_back(t);
    return out;
  }
};

class RtcSender {
 public:
  virtual ~RtcSender() = default;
  virtual std::shared_ptr<RtcTrack> track() const = 0;
  virtual RtcSendParameters parameters() const = 0;
  virtual void setParameters(RtcSendParameters parameters, RtcDone done) = 0;
  // A null track stops sending without a new negotiation.
  virtual void replaceTrack(std::shared_ptr<RtcTrack> track, RtcDone done) = 0;
};

class RtcReceiver {
 public:
  virtual ~RtcReceiver() = default;
  virtual std::shared_ptr<RtcTrack> track() const = 0;
};

class RtcTransceiver {
 public:
  virtual ~RtcTransceiver() = default;
  virtual std::optional<QString> mid() const = 0;
  virtual std::shared_ptr<RtcSender> sender() const = 0;
  virtual std::shared_ptr<RtcReceiver> receiver() const = 0;
  virtual RtcDirection direction() const = 0;
  virtual RtcStatus setDirection(RtcDirection direction) = 0;
};

// A remote track that arrived, with the remote streams it belongs to (possibly none).
struct RtcTrackEvent {
  std::shared_ptr<RtcTrack> track;
  std::vector<std::shared_ptr<RtcStream>> streams;
};

class RtcPeerConnection {
 public:
  virtual ~RtcPeerConnection() = default;

  virtual void createOffer(RtcOfferOptions options, RtcCallback<QString> done) = 0;
  virtual void createAnswer(RtcCallback<QString> done) = 0;
  // `type` is "offer" or "answer".
  virtual void setLocalDescription(const QString& type, const QString& sdp, RtcDone done) = 0;
  virtual void setRemoteDescription(const QString& type, const QString& sdp, RtcDone done) = 0;
  // The present local description with the candidates gathered so far; none before any.
  virtual std::optional<QString> localDescription() const = 0;
  virtual void addIceCandidate(RtcCandidate candidate, RtcDone done) = 0;
  // Replaces servers and relay policy of the live connection.
  virtual RtcStatus setConfiguration(const RtcConfiguration& configuration) = 0;

  virtual RtcResult<std::shared_ptr<RtcSender>> addTrack(std::shared_ptr<RtcTrack> track,
                                                         std::shared_ptr<RtcStream> stream) = 0;
  virtual RtcResult<std::shared_ptr<RtcTransceiver>> addTransceiver(
      MediaKind kind, RtcDirection direction, std::vector<std::shared_ptr<RtcStream>> streams) = 0;
  virtual RtcResult<std::vector<std::shared_ptr<RtcTransceiver>>> transceivers() const = 0;
  virtual RtcResult<std::vector<std::shared_ptr<RtcSender>>> senders() const = 0;

  virtual void getStats(RtcCallback<std::vector<RtcStatsReport>> done) = 0;

  // Event handlers; an empty function removes the handler. A local candidate arrives as
  // its bare text (which may be empty at the end of a generation).
  virtual void setOnConnectionState(std::function<void(RtcConnectionState)> handler) = 0;
  virtual void setOnGatheringState(std::function<void(RtcGatheringState)> handler) = 0;
  virtual void setOnIceCandidate(std::function<void(QString)> handler) = 0;
  virtual void setOnTrack(std::function<void(RtcTrackEvent)> handler) = 0;

  virtual void close(RtcDone done) = 0;
  // Frees the connection's resources after `close`; nothing is called on it afterwards.
  virtual void dispose() = 0;
};

// Draws a stream (the own preview or the remote video).
class RtcRenderer {
 public:
  virtual ~RtcRenderer() = default;
  virtual void setSource(std::shared_ptr<RtcStream> stream) = 0;
  virtual void dispose() = 0;
  // Each frame of the source as it is ready, on the app's thread; an empty function removes
  // the handler. A renderer that draws by itself gives none.
  virtual void setOnFrame(std::function<void(const QImage&)> handler) { (void)handler; }
};

struct RtcAudioConstraints {
  bool echoCancellation = true;
  bool noiseSuppression = true;
  bool autoGainControl = true;
};

struct RtcVideoConstraints {
  int width = 0;
  int height = 0;
  int frameRate = 0;
};

struct RtcMediaConstraints {
  std::optional<RtcAudioConstraints> audio;
  std::optional<RtcVideoConstraints> video;
};

// Why a device did not open.
struct RtcMediaError {
  // `missing`: there is no such device at all; `unavailable`: it is there but did not open.
  enum class Kind { denied, missing, unavailable, other };
  Kind kind = Kind::other;
  QString message;
};

class RtcPlatform {
 public:
  virtual ~RtcPlatform() = default;
  virtual RtcResult<std::shared_ptr<RtcPeerConnection>> createPeerConnection(
      const RtcConfiguration& configuration) = 0;
  virtual void getUserMedia(RtcMediaConstraints constraints,
                            std::function<void(std::expected<std::shared_ptr<RtcStream>, RtcMediaError>)> done) = 0;
  // A local stream made to hold remote tracks that arrived without one.
  virtual std::shared_ptr<RtcStream> createLocalStream(const QString& label) = 0;
  virtual void createRenderer(RtcCallback<std::shared_ptr<RtcRenderer>> done) = 0;
};

}  // namespace orlind::app::calls::rtc
