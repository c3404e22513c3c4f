#pragma once

// A connection's sections as the calls see them. A section (transceiver) has a sender and a
// receiver. The sender's chain (queue, converter, gate, meter, encoder, payloader) feeds the
// section's sink pad of the webrtcbin from the source of the present track, a microphone's
// behind the voice processing its constraints ask for; the receiver's track is fed by the
// receiving chain the connection makes when the section's media arrives.

#include "calls/rtc/gst/gst_track.h"
#include "calls/rtc/rtc_platform.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <optional>

class QObject;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;

namespace orlind::app::calls::rtc::gst {

class GstSenderImpl;
class MediaWorker;

// What a sender asks of the connection it belongs to.
class SenderHost {
 public:
  virtual ~SenderHost() = default;
  virtual bool closed() const = 0;
  // The name of the echo probe on the connection's received voice, which the voice
  // processing of its microphones cancels; empty when there is none.
  virtual QByteArray echoProbeName() const = 0;
  // Makes the sending chain of the sender's section, one that the remote offer made.
  virtual RtcStatus buildSenderOf(const GstSenderImpl* sender) = 0;
};

class GstSenderImpl : public RtcSender, public std::enable_shared_from_this<GstSenderImpl> {
 public:
  GstSenderImpl(SenderHost* host, MediaKind kind, std::shared_ptr<MediaWorker> worker)
      : _host(host), _kind(kind), _worker(std::move(worker)) {}
  ~GstSenderImpl() override { detachSource(); }

  std::shared_ptr<RtcTrack> track() const override { return _track; }
  RtcSendParameters parameters() const override { return _params; }
  void setParameters(RtcSendParameters parameters, RtcDone done) override;
  void replaceTrack(std::shared_ptr<RtcTrack> track, RtcDone done) override;

  // Builds the sending chain on the given webrtcbin sink pad (ours from now on).
  RtcStatus build(GstElement* pipeline, GstPad* webrtcSink);
  RtcStatus attach(std::shared_ptr<RtcTrack> track);
  void detachSource();
  void forget() { _host = nullptr; }
  // The chain went down with its pipeline: drops what pointed into it.
  void lose();
  TrackP gstTrack() const { return _track; }
  bool everSent() const { return _everSent; }
  bool built() const { return _chain != nullptr; }
  bool hasSource() const { return _source != nullptr; }

 private:
  void applyParameters();
  // Follows the size of the source's video, for the scaled-down encodings.
  void watchSourceSize();

  SenderHost* _host;
  MediaKind _kind;
  std::shared_ptr<MediaWorker> _worker;
  GstElement* _pipeline = nullptr;  // not owned
  GstElement* _chain = nullptr;     // in the pipeline
  GstElement* _gate = nullptr;      // in the chain: the track's enabled state
  GstElement* _active = nullptr;    // in the chain: the encodings' active flag
  GstElement* _encoder = nullptr;   // in the chain
  GstElement* _rate = nullptr;      // video only: the frame rate limit
  GstElement* _source = nullptr;    // in the pipeline
  TrackP _track;
  RtcSendParameters _params;
  bool _everSent = false;
  unsigned _ssrc = 0;  // kept across rebuilds of the chain
  std::atomic<int> _sourceWidth{0}, _sourceHeight{0};
};

class GstReceiverImpl : public RtcReceiver {
 public:
  explicit GstReceiverImpl(TrackP track) : _track(std::move(track)) {}
  std::shared_ptr<RtcTrack> track() const override { return _track; }
  TrackP gstTrack() const { return _track; }

 private:
  TrackP _track;
};

class GstTransceiverImpl : public RtcTransceiver {
 public:
  GstTransceiverImpl(GstWebRTCRTPTransceiver* t, MediaKind kind, QObject* loop, SenderHost* host,
                     const std::shared_ptr<MediaWorker>& worker);
  ~GstTransceiverImpl() override;

  std::optional<QString> mid() const override;
  std::shared_ptr<RtcSender> sender() const override { return _sender; }
  std::shared_ptr<RtcReceiver> receiver() const override { return _receiver; }
  RtcDirection direction() const override;
  RtcStatus setDirection(RtcDirection direction) override;

  GstWebRTCRTPTransceiver* raw() const { return _t; }
  // The section's transceiver in a new webrtcbin, after a restart.
  void setRaw(GstWebRTCRTPTransceiver* t);
  MediaKind kind() const { return _kind; }
  std::shared_ptr<GstSenderImpl> gstSender() const { return _sender; }
  std::shared_ptr<GstReceiverImpl> gstReceiver() const { return _receiver; }
  unsigned mline() const;

 private:
  GstWebRTCRTPTransceiver* _t;
  MediaKind _kind;
  std::shared_ptr<GstSenderImpl> _sender;
  std::shared_ptr<GstReceiverImpl> _receiver;
};

}  // namespace orlind::app::calls::rtc::gst
