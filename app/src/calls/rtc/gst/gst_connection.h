#pragma once

// One peer connection on GStreamer: a pipeline with a webrtcbin (ICE over libnice, DTLS-SRTP),
// its signalling (offers, answers, descriptions, candidates), its sections and the state it
// reports. The sections' sending chains are their senders'; what arrives is played by the
// receiving chains, measured by the meters and heard by the silence watch, each a piece of its
// own that the connection holds.

#include "calls/rtc/gst/gst_rtc.h"
#include "calls/rtc/gst/gst_sender.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
typedef struct _GParamSpec GParamSpec;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstPromise GstPromise;
typedef struct _GstStructure GstStructure;
typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;

namespace orlind::app::calls::rtc::gst {

class EchoProbe;
class HearingWatch;
class Meters;
class MediaWorker;

class GstConnection : public RtcPeerConnection, public SenderHost, public std::enable_shared_from_this<GstConnection> {
 public:
  GstConnection(QObject* loop, std::shared_ptr<GstMediaDevices> devices, std::shared_ptr<MediaWorker> worker);
  ~GstConnection() override;

  RtcStatus open(const RtcConfiguration& configuration, const GstRtcOptions& options);

  void createOffer(RtcOfferOptions options, RtcCallback<QString> done) override;
  void createAnswer(RtcCallback<QString> done) override;
  void setLocalDescription(const QString& type, const QString& sdp, RtcDone done) override {
    setDescription(true, type, sdp, std::move(done));
  }
  void setRemoteDescription(const QString& type, const QString& sdp, RtcDone done) override {
    setDescription(false, type, sdp, std::move(done));
  }
  std::optional<QString> localDescription() const override;
  void addIceCandidate(RtcCandidate candidate, RtcDone done) override;
  RtcStatus setConfiguration(const RtcConfiguration& configuration) override;

  RtcResult<std::shared_ptr<RtcSender>> addTrack(std::shared_ptr<RtcTrack> track,
                                                 std::shared_ptr<RtcStream> stream) override;
  RtcResult<std::shared_ptr<RtcTransceiver>> addTransceiver(MediaKind kind, RtcDirection direction,
                                                            std::vector<std::shared_ptr<RtcStream>> streams) override;
  RtcResult<std::vector<std::shared_ptr<RtcTransceiver>>> transceivers() const override;
  RtcResult<std::vector<std::shared_ptr<RtcSender>>> senders() const override;
  void getStats(RtcCallback<std::vector<RtcStatsReport>> done) override;

  void setOnConnectionState(std::function<void(RtcConnectionState)> handler) override { _hub->onState = std::move(handler); }
  void setOnGatheringState(std::function<void(RtcGatheringState)> handler) override { _hub->onGathering = std::move(handler); }
  void setOnIceCandidate(std::function<void(QString)> handler) override { _hub->onCandidate = std::move(handler); }
  void setOnTrack(std::function<void(RtcTrackEvent)> handler) override { _hub->onTrack = std::move(handler); }

  void close(RtcDone done) override;
  void dispose() override;

  bool closed() const override { return _closed; }
  QByteArray echoProbeName() const override;
  RtcStatus buildSenderOf(const GstSenderImpl* sender) override;

 private:
  // The connection's handlers shared with GStreamer's threads: they look them up through a weak
  // pointer, so a signal that races the disposal finds nothing.
  struct Hub {
    std::function<void(RtcConnectionState)> onState;
    std::function<void(RtcGatheringState)> onGathering;
    std::function<void(QString)> onCandidate;
    std::function<void(RtcTrackEvent)> onTrack;
  };

  static void onIceCandidateThunk(GstElement*, unsigned mline, char* candidate, void* self);
  static void onNotifyThunk(GstElement*, GParamSpec* property, void* self);
  static void onPadAddedThunk(GstElement*, GstPad* pad, void* self);

  // An ICE restart: webrtcbin keeps its ICE credentials and DTLS session for its whole
  // life, so a restart builds a new webrtcbin with the same sections, senders and tracks
  // in place of the old one. Callers keep the same connection, transceivers and tracks.
  RtcStatus rebuild();
  // Puts the tracks back on their senders after a rebuild.
  void reattach();
  // The remote offer restarts ICE: it comes after a remote description and names other
  // ICE credentials than that one.
  bool restartsIce(const QString& offer) const;

  void setDescription(bool local, const QString& type, const QString& sdp, RtcDone done);
  // Emits a webrtcbin action with a promise; `done` gets the reply on the loop.
  void withPromise(const std::function<void(GstPromise*)>& fire,
                   std::function<void(RtcResult<GstStructure*>)> done);
  std::shared_ptr<GstTransceiverImpl> wrap(GstWebRTCRTPTransceiver* t) const;
  std::shared_ptr<GstTransceiverImpl> newTransceiver(MediaKind kind, RtcDirection direction);
  // A new sending pad of webrtcbin for a section of `kind` and its transceiver, which prefers
  // that kind's codec; both null, and nothing left requested, when webrtcbin gives none.
  struct Section {
    GstPad* pad = nullptr;
    GstWebRTCRTPTransceiver* raw = nullptr;
  };
  Section requestSection(MediaKind kind);
  // Makes the sending chain of a transceiver that has none yet (one made by the remote offer).
  RtcStatus buildSender(GstTransceiverImpl& t);
  void receive(GstPad* pad);  // on a streaming thread
  // The transport's state, on the loop: reported as the silence watch reads it.
  void transportState(RtcConnectionState state);
  // A state to report, on the loop.
  void reportState(RtcConnectionState state);

  QObject* _loop;
  std::shared_ptr<GstMediaDevices> _devices;
  std::shared_ptr<MediaWorker> _worker;
  std::shared_ptr<Hub> _hub = std::make_shared<Hub>();
  std::shared_ptr<Meters> _meters;
  std::shared_ptr<HearingWatch> _hearing;
  std::unique_ptr<EchoProbe> _echo;
  RtcConfiguration _configuration;
  GstRtcOptions _options;
  std::weak_ptr<GstConnection>* _self = nullptr;  // the signals' user data
  GstElement* _pipeline = nullptr;
  GstElement* _webrtc = nullptr;
  mutable std::mutex _mutex;  // the transceiver wrappers, also looked up on streaming threads
  mutable std::map<GstWebRTCRTPTransceiver*, std::shared_ptr<GstTransceiverImpl>> _wrappers;
  mutable std::vector<std::shared_ptr<GstTransceiverImpl>> _order;
  bool _closed = false;
  bool _disposed = false;
};

}  // namespace orlind::app::calls::rtc::gst
