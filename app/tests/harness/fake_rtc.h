#pragma once

// A WebRTC implementation without media, for tests. Two platforms that share one
// FakeRtcNetwork reach each other: a connection gathers host and relay candidates (as its
// configuration allows), and two connections whose descriptions and candidates were
// exchanged (by their owners' signalling) connect when the network lets one of their
// candidate pairs through. The network's paths can be cut to drop connected calls.
//
// Completions and events are queued: they run from the Qt event loop, or at once by drain().

#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "calls/rtc/rtc_platform.h"

namespace orlind::app {
class ProviderScope;
}

namespace orlind::app::calls::rtc {

// The calls of `scope` run on `platform` instead of the desktop's media; before the scope's
// first call service is made.
void useRtcPlatform(ProviderScope& scope, RtcPlatform& platform);

class FakePeerConnection;

// The candidate kinds a fake connection gathers.
enum class FakePath { host, relayUdp, relayTcp };

class FakeRtcNetwork {
 public:
  // Which paths carry traffic; a change drops connections whose path no longer does.
  void setPaths(bool direct, bool relayUdp, bool relayTcp);
  bool works(FakePath local, FakePath remote) const;

  void enroll(const std::shared_ptr<FakePeerConnection>& connection);
  std::shared_ptr<FakePeerConnection> byLocalUfrag(const QString& ufrag) const;
  int nextId() { return ++ids_; }

 private:
  bool direct_ = true, relayUdp_ = true, relayTcp_ = true;
  std::vector<std::weak_ptr<FakePeerConnection>> connections_;
  int ids_ = 0;
};

class FakeTrack : public RtcTrack {
 public:
  explicit FakeTrack(MediaKind kind) : kind_(kind) {}
  MediaKind kind() const override { return kind_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool on) override { enabled_ = on; }
  void stop() override { stopped = true; }
  void captureFrame(RtcCallback<QByteArray> done) override;
  bool stopped = false;
  std::optional<QString> captureError;

 private:
  MediaKind kind_;
  bool enabled_ = true;
};

class FakeStream : public RtcStream {
 public:
  explicit FakeStream(QString id) : id_(std::move(id)) {}
  QString id() const override { return id_; }
  std::vector<std::shared_ptr<RtcTrack>> tracks() const override { return tracks_; }
  void addTrack(std::shared_ptr<RtcTrack> track) override { tracks_.push_back(std::move(track)); }
  void release() override { released = true; }
  bool released = false;

 private:
  QString id_;
  std::vector<std::shared_ptr<RtcTrack>> tracks_;
};

class FakeRtcPlatform;

class FakeSender : public RtcSender {
 public:
  explicit FakeSender(FakeRtcPlatform* platform) : platform_(platform) {}
  std::shared_ptr<RtcTrack> track() const override { return track_; }
  RtcSendParameters parameters() const override { return parameters_; }
  void setParameters(RtcSendParameters parameters, RtcDone done) override;
  void replaceTrack(std::shared_ptr<RtcTrack> track, RtcDone done) override;
  int parameterWrites = 0;
  std::optional<QString> failReplace;

 private:
  friend class FakePeerConnection;
  FakeRtcPlatform* platform_;
  std::shared_ptr<RtcTrack> track_;
  RtcSendParameters parameters_;
};

class FakeReceiver : public RtcReceiver {
 public:
  explicit FakeReceiver(MediaKind kind) : track_(std::make_shared<FakeTrack>(kind)) {}
  std::shared_ptr<RtcTrack> track() const override { return track_; }

 private:
  std::shared_ptr<RtcTrack> track_;
};

class FakeTransceiver : public RtcTransceiver {
 public:
  FakeTransceiver(FakeRtcPlatform* platform, MediaKind kind, RtcDirection direction, QString mid)
      : kind_(kind), direction_(direction), mid_(std::move(mid)),
        sender_(std::make_shared<FakeSender>(platform)), receiver_(std::make_shared<FakeReceiver>(kind)) {}
  std::optional<QString> mid() const override { return mid_; }
  std::shared_ptr<RtcSender> sender() const override { return sender_; }
  std::shared_ptr<RtcReceiver> receiver() const override { return receiver_; }
  RtcDirection direction() const override { return direction_; }
  RtcStatus setDirection(RtcDirection direction) override {
    direction_ = direction;
    return {};
  }
  MediaKind kind() const { return kind_; }
  std::shared_ptr<FakeSender> fakeSender() const { return sender_; }
  bool trackAnnounced = false;

 private:
  MediaKind kind_;
  RtcDirection direction_;
  QString mid_;
  std::shared_ptr<FakeSender> sender_;
  std::shared_ptr<FakeReceiver> receiver_;
};

class FakePeerConnection : public RtcPeerConnection, public std::enable_shared_from_this<FakePeerConnection> {
 public:
  FakePeerConnection(FakeRtcPlatform* platform, std::shared_ptr<FakeRtcNetwork> network, int id,
                     RtcConfiguration configuration);

  void createOffer(RtcOfferOptions options, RtcCallback<QString> done) override;
  void createAnswer(RtcCallback<QString> done) override;
  void setLocalDescription(const QString& type, const QString& sdp, RtcDone done) override;
  void setRemoteDescription(const QString& type, const QString& sdp, RtcDone done) override;
  std::optional<QString> localDescription() const override;
  void addIceCandidate(RtcCandidate candidate, RtcDone done) override;
  RtcStatus setConfiguration(const RtcConfiguration& configuration) override;
  RtcResult<std::shared_ptr<RtcSender>> addTrack(std::shared_ptr<RtcTrack> track,
                                                 std::shared_ptr<RtcStream> stream) override;
  RtcResult<std::shared_ptr<RtcTransceiver>> addTransceiver(
      MediaKind kind, RtcDirection direction, std::vector<std::shared_ptr<RtcStream>> streams) override;
  RtcResult<std::vector<std::shared_ptr<RtcTransceiver>>> transceivers() const override;
  RtcResult<std::vector<std::shared_ptr<RtcSender>>> senders() const override;
  void getStats(RtcCallback<std::vector<RtcStatsReport>> done) override;
  void setOnConnectionState(std::function<void(RtcConnectionState)> handler) override;
  void setOnGatheringState(std::function<void(RtcGatheringState)> handler) override;
  void setOnIceCandidate(std::function<void(QString)> handler) override;
  void setOnTrack(std::function<void(RtcTrackEvent)> handler) override;
  void close(RtcDone done) override;
  void dispose() override { disposed = true; }

  // For tests and the network.
  int id() const { return id_; }
  RtcConnectionState state() const { return state_; }
  const RtcConfiguration& configuration() const { return configuration_; }
  const QString& localUfrag() const { return localUfrag_; }
  QString remoteUfrag() const;
  bool isClosed() const { return closed_; }
  std::optional<FakePath> selectedPath() const { return selected_; }
  // Reports the given state now (a failed link, a drop); the next exchange may recover it.
  void forceState(RtcConnectionState state);
  void networkChanged();
  // The peer's media arrives: the track handler hears of it at once.
  void receiveTrack(RtcTrackEvent event) {
    if (onTrack_) onTrack_(std::move(event));
  }
  // Statistics given by getStats instead of the built-in ones.
  std::function<std::vector<RtcStatsReport>()> statsSource;
  std::optional<QString> failNext;  // the next negotiation step fails with this text
  bool disposed = false;
  int candidatesAdded = 0;
  int statsReads = 0;

 private:
  struct Remote {
    QString ufrag;
    FakePath path;
  };
  void setState(RtcConnectionState state);
  void gather();
  void evaluate();
  bool reachable(std::optional<FakePath>* path) const;
  QString buildSdp(const QString& ufrag, bool answer) const;
  bool takeFailure(QString* error);
  std::vector<std::shared_ptr<FakeTransceiver>> ofKind(MediaKind kind) const;
  std::vector<RtcStatsReport> builtInStats();

  FakeRtcPlatform* platform_;
  std::shared_ptr<FakeRtcNetwork> network_;
  int id_;
  RtcConfiguration configuration_;
  std::optional<std::pair<QString, QString>> local_, remote_;
  QString localUfrag_;
  int generation_ = 0;
  QString answeredRemoteUfrag_;
  std::vector<std::pair<QString, FakePath>> localCandidates_;
  std::vector<Remote> remoteCandidates_;
  std::vector<std::shared_ptr<FakeTransceiver>> transceivers_;
  RtcConnectionState state_ = RtcConnectionState::newState;
  std::optional<FakePath> selected_;
  bool closed_ = false;
  qint64 bytes_ = 0;
  std::function<void(RtcConnectionState)> onState_;
  std::function<void(RtcGatheringState)> onGathering_;
  std::function<void(QString)> onCandidate_;
  std::function<void(RtcTrackEvent)> onTrack_;
};

class FakeRenderer : public RtcRenderer {
 public:
  void setSource(std::shared_ptr<RtcStream> stream) override { source = std::move(stream); }
  void dispose() override {
    disposed = true;
    onFrame_ = nullptr;
  }
  void setOnFrame(std::function<void(const QImage&)> handler) override { onFrame_ = std::move(handler); }
  // Draws a frame of the source, as the media would.
  void show(const QImage& frame) {
    if (onFrame_ && !disposed) onFrame_(frame);
  }
  bool watched() const { return bool(onFrame_); }
  std::shared_ptr<RtcStream> source;
  bool disposed = false;
  std::function<void(const QImage&)> onFrame_;
};

// A QObject only to give queued steps a context that dies with it.
class FakeRtcPlatform : public QObject, public RtcPlatform {
 public:
  explicit FakeRtcPlatform(std::shared_ptr<FakeRtcNetwork> network, QObject* parent = nullptr);

  RtcResult<std::shared_ptr<RtcPeerConnection>> createPeerConnection(
      const RtcConfiguration& configuration) override;
  void getUserMedia(RtcMediaConstraints constraints,
                    std::function<void(std::expected<std::shared_ptr<RtcStream>, RtcMediaError>)> done) override;
  std::shared_ptr<RtcStream> createLocalStream(const QString& label) override;
  void createRenderer(RtcCallback<std::shared_ptr<RtcRenderer>> done) override;

  // Queues a completion or an event.
  void post(std::function<void()> step);
  // Runs every queued step, including the ones queued meanwhile; gives how many ran.
  int drain();

  std::optional<RtcMediaError> microphoneError;
  std::optional<RtcMediaError> cameraError;
  std::optional<QString> createError;
  // Fails createRenderer with this text.
  std::optional<QString> rendererError;
  std::vector<std::shared_ptr<FakePeerConnection>> connections;
  std::vector<std::shared_ptr<FakeStream>> openedStreams;
  int microphoneOpens = 0;

 private:
  void runOne();
  std::shared_ptr<FakeRtcNetwork> network_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace orlind::app::calls::rtc
