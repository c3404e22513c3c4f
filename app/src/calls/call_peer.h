#pragma once

// The media connection of a call: one WebRTC peer connection per remote device, reached
// only through CallPeer. WebRtcPeer drives the platform's WebRTC (rtc_platform.h); the
// owner negotiates it through its own signalling.

#include <QObject>
#include <QPointer>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "calls/call_quality.h"
#include "calls/call_shared_media.h"
#include "calls/call_types.h"
#include "calls/rtc/rtc_platform.h"

namespace orlind::app::calls {

// An event stream: each event reaches the listeners present at the time; nothing is kept.
template <class T>
class CallEvents {
 public:
  using Listener = std::function<void(const T&)>;
  int listen(Listener f) {
    if (_closed) return 0;
    _listeners.emplace(++_next, std::move(f));
    return _next;
  }
  void cancel(int id) { _listeners.erase(id); }
  void push(const T& value) {
    if (_closed) return;
    auto copy = _listeners;  // a listener may cancel itself or another one
    for (auto& [id, f] : copy)
      if (_listeners.count(id)) f(value);
  }
  void close() {
    _closed = true;
    _listeners.clear();
  }
  bool closed() const { return _closed; }

 private:
  std::map<int, Listener> _listeners;
  int _next = 0;
  bool _closed = false;
};

// A value that arrives later; callbacks added after it arrived run at once.
template <class T>
class Later {
 public:
  Later() : _s(std::make_shared<State>()) {}
  void complete(T value) const {
    if (_s->value) return;
    _s->value = std::move(value);
    auto waiting = std::move(_s->waiting);
    _s->waiting.clear();
    for (auto& f : waiting) f(*_s->value);
  }
  void then(std::function<void(const T&)> f) const {
    if (_s->value)
      f(*_s->value);
    else
      _s->waiting.push_back(std::move(f));
  }
  bool done() const { return _s->value.has_value(); }
  const std::optional<T>& value() const { return _s->value; }

 private:
  struct State {
    std::optional<T> value;
    std::vector<std::function<void(const T&)>> waiting;
  };
  std::shared_ptr<State> _s;
};

struct CallMicrophoneError {
  // Access refused, no microphone at all, or one that is there and did not open.
  enum class Kind { refused, missing, failing };
  QString cause;
  Kind kind = Kind::failing;
  QString text() const { return QStringLiteral("CallMicrophoneError(") + cause + QLatin1Char(')'); }
};
// The wire-free name of the kind: "refused", "missing" or "failing".
QString callMicrophoneErrorName(CallMicrophoneError::Kind kind);

enum class CallCameraErrorKind { denied, unavailable };
struct CallCameraError {
  CallCameraErrorKind kind = CallCameraErrorKind::unavailable;
  QString message;
  QString text() const;
};

// The app's shared captures of group calls, over the platform's media streams.
using SharedWebRtcMicrophone = SharedMicrophone<std::shared_ptr<rtc::RtcStream>, CallMicrophoneError>;
using SharedWebRtcCamera = SharedCamera<std::shared_ptr<rtc::RtcStream>, CallCameraError>;

using PeerStatus = std::expected<void, QString>;
using PeerDone = std::function<void(PeerStatus)>;
template <class T>
using PeerReply = std::function<void(std::expected<T, QString>)>;

// The renderers of a peer's video, for the call screens and the group tiles: the own
// preview and the remote video. Listeners hear of every change until it is disposed of.
class CallVideoRenderers : public QObject {
  Q_OBJECT
 public:
  std::shared_ptr<rtc::RtcRenderer> local;
  std::shared_ptr<rtc::RtcRenderer> remote;
  bool remoteLive = false;
  bool disposed = false;
  void notify() {
    if (!disposed) emit changed();
  }

 signals:
  void changed();
};

class CallPeer {
 public:
  virtual ~CallPeer() = default;
  // The peer's video renderers; none where the peer shows no video.
  virtual std::shared_ptr<CallVideoRenderers> renderers() const { return nullptr; }

  virtual void createOffer(bool iceRestart, PeerReply<QString> done) = 0;
  virtual void createAnswer(PeerReply<QString> done) = 0;
  virtual void setLocal(const QString& type, const QString& sdp, PeerDone done) = 0;
  virtual void setRemote(const QString& type, const QString& sdp, PeerDone done) = 0;
  virtual void addCandidate(const QString& candidate, PeerDone done) = 0;
  // Failures are logged, never passed on.
  virtual void setIceServers(const QList<IceServer>& servers, bool relayOnly, std::function<void()> done) = 0;
  virtual std::optional<QString> localSdp() const = 0;

  virtual CallEvents<std::monostate>& gatheringComplete() = 0;
  virtual CallEvents<CallPeerState>& states() = 0;
  virtual CallEvents<QString>& candidates() = 0;

  virtual void setMicEnabled(bool on) = 0;
  virtual void attachMicrophone(std::function<void(bool)> done) = 0;
  virtual void reopenMicrophone(std::function<void(bool)> done) = 0;
  virtual void setMaxBitrate(int bitsPerSecond, std::function<void()> done) = 0;
  virtual void quality(PeerReply<CallQuality> done) = 0;
  virtual void liveStats(std::function<void(CallLiveStats)> done) = 0;

  virtual void setCamera(bool on, const CallVideoProfile& profile,
                         std::function<void(std::expected<void, CallCameraError>)> done) = 0;
  virtual void setVideoActive(bool on) = 0;
  virtual void setVideoStep(const CallVideoStep& step) = 0;
  virtual void offerVideo(std::function<void()> done) = 0;
  virtual void answerVideo(const QString& remoteOffer, std::function<void(bool)> done) = 0;
  virtual void captureRemoteFrame(std::function<void(std::optional<QByteArray>)> done) = 0;

  // Told when a connection that had dropped is connected again.
  virtual void regained(std::function<void()> done) = 0;
  virtual void close(std::function<void()> done) = 0;
};

// A peer, or why none could be made.
using PeerOpenResult = std::expected<std::shared_ptr<CallPeer>, std::variant<CallMicrophoneError, QString>>;
// Makes a peer from the pending ICE servers and the relay-only flag.
using CallPeerFactory =
    std::function<void(Later<QList<IceServer>> servers, bool relayOnly, std::function<void(PeerOpenResult)> done)>;

// The configuration of a call's connection.
rtc::RtcConfiguration callRtcConfiguration(const QList<IceServer>& servers, bool relayOnly);
// Every TURN-over-UDP address gains its TCP twin; with tcpOnly only TURN over TCP remains.
QList<IceServer> callIceServers(const QList<IceServer>& servers, bool tcpOnly = false);

// SDP reading and rewriting.
QString mungeOpus(const QString& sdp);
std::optional<QString> firstMid(const QString& sdp);
bool sdpHasVideo(const QString& sdp);

struct CallAudioEncoding {
  int maxBitrate;
  int minBitrate;
  rtc::RtcPriority priority;
};
CallAudioEncoding callAudioEncoding(int ceiling);

// The peer over the platform's WebRTC. Its owner keeps it alive until `close` is done.
class WebRtcPeer : public CallPeer, public std::enable_shared_from_this<WebRtcPeer> {
 public:
  WebRtcPeer(rtc::RtcPlatform* platform, std::shared_ptr<rtc::RtcPeerConnection> connection,
             std::shared_ptr<rtc::RtcStream> microphone, bool listenOnly,
             std::shared_ptr<std::function<QDateTime()>> clock = nullptr);
  // Registers the connection's handlers; call once after construction.
  void start();
  // A peer of a group call: its microphone is a reference of a shared one, given back by
  // `release` instead of being stopped, and its camera is the shared camera.
  void share(std::function<void()> release, std::shared_ptr<SharedWebRtcCamera> camera);

  void createOffer(bool iceRestart, PeerReply<QString> done) override;
  void createAnswer(PeerReply<QString> done) override;
  void setLocal(const QString& type, const QString& sdp, PeerDone done) override;
  void setRemote(const QString& type, const QString& sdp, PeerDone done) override;
  void addCandidate(const QString& candidate, PeerDone done) override;
  void setIceServers(const QList<IceServer>& servers, bool relayOnly, std::function<void()> done) override;
  std::optional<QString> localSdp() const override;
  CallEvents<std::monostate>& gatheringComplete() override { return _gathered; }
  CallEvents<CallPeerState>& states() override { return _states; }
  CallEvents<QString>& candidates() override { return _candidates; }
  void setMicEnabled(bool on) override;
  void attachMicrophone(std::function<void(bool)> done) override;
  void reopenMicrophone(std::function<void(bool)> done) override;
  void setMaxBitrate(int bitsPerSecond, std::function<void()> done) override;
  void quality(PeerReply<CallQuality> done) override;
  void liveStats(std::function<void(CallLiveStats)> done) override;
  void setCamera(bool on, const CallVideoProfile& profile,
                 std::function<void(std::expected<void, CallCameraError>)> done) override;
  void setVideoActive(bool on) override;
  void setVideoStep(const CallVideoStep& step) override;
  void offerVideo(std::function<void()> done) override;
  void answerVideo(const QString& remoteOffer, std::function<void(bool)> done) override;
  void captureRemoteFrame(std::function<void(std::optional<QByteArray>)> done) override;
  void regained(std::function<void()> done) override { done(); }
  void close(std::function<void()> done) override;
  std::shared_ptr<CallVideoRenderers> renderers() const override { return _renderers; }

  int audioCeiling() const { return _ceiling; }
  std::optional<QString> mediaId() const { return _mid; }

 private:
  void applyAudioEncoding(std::function<void()> done);
  void applyVideoStep();
  void closeCamera();
  QDateTime now() const;
  // The preview or remote renderer, made on first use.
  void renderer(bool local, std::function<void(std::shared_ptr<rtc::RtcRenderer>)> done);
  void preview(std::shared_ptr<rtc::RtcStream> stream);
  void showRemote(std::shared_ptr<rtc::RtcTrack> track, std::vector<std::shared_ptr<rtc::RtcStream>> streams);

  rtc::RtcPlatform* _platform;
  int _ceiling = 32000;
  bool _encodingApplied = false;
  std::shared_ptr<rtc::RtcPeerConnection> _connection;
  std::shared_ptr<rtc::RtcStream> _mic;
  bool _listenOnly;
  std::shared_ptr<rtc::RtcTransceiver> _audioSection;
  bool _closed = false;
  CallEvents<std::monostate> _gathered;
  CallEvents<CallPeerState> _states;
  CallEvents<QString> _candidates;
  std::optional<QString> _mid;
  CallQualityMemory _memory;
  std::shared_ptr<std::function<QDateTime()>> _clock;
  // Video side: the section, the camera, the send limits and the remote track.
  std::shared_ptr<rtc::RtcTransceiver> _videoSection;
  std::shared_ptr<rtc::RtcStream> _camera;
  std::optional<CallVideoStep> _step;
  bool _videoActive = true;
  bool _videoActiveSet = false;
  std::shared_ptr<rtc::RtcTrack> _remoteVideo;
  std::shared_ptr<rtc::RtcStream> _remoteStream;  // made for a remote track that came without one
  std::shared_ptr<CallVideoRenderers> _renderers = std::make_shared<CallVideoRenderers>();
  std::function<void()> _release;
  std::shared_ptr<SharedWebRtcCamera> _sharedCamera;
  bool _holdsSharedCamera = false;
};

// The factories of one-to-one calls: with a microphone of the peer's own, or listen-only.
CallPeerFactory webRtcPeerFactory(rtc::RtcPlatform* platform, std::shared_ptr<std::function<QDateTime()>> clock = {});
CallPeerFactory webRtcListenOnlyPeerFactory(rtc::RtcPlatform* platform,
                                            std::shared_ptr<std::function<QDateTime()>> clock = {});
// The factory of group calls: every peer sends one reference of the shared microphone and
// shows the shared camera.
CallPeerFactory webRtcPeerOnSharedMicFactory(rtc::RtcPlatform* platform, std::shared_ptr<SharedWebRtcCamera> camera,
                                             std::shared_ptr<SharedWebRtcMicrophone> microphone,
                                             std::shared_ptr<std::function<QDateTime()>> clock = {});

// A camera opened with a profile's size and rate; a refusal whose text speaks of permission
// is `denied`, any other failure `unavailable`.
void openCallCamera(rtc::RtcPlatform* platform, const CallVideoProfile& profile,
                    std::function<void(std::expected<std::shared_ptr<rtc::RtcStream>, CallCameraError>)> done);
// The app's shared microphone and camera over the platform; closing stops every track.
std::shared_ptr<SharedWebRtcMicrophone> sharedWebRtcMicrophone(rtc::RtcPlatform* platform);
std::shared_ptr<SharedWebRtcCamera> sharedWebRtcCamera(rtc::RtcPlatform* platform);

}  // namespace orlind::app::calls
