#include "calls/rtc/gst/gst_sender.h"

#include "calls/rtc/gst/gst_elements.h"
#include "calls/rtc/gst/gst_media_worker.h"

#include <QCoreApplication>

#define GST_USE_UNSTABLE_API 1
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace orlind::app::calls::rtc::gst {
namespace {

bool anyProcessing(const RtcAudioConstraints& p) { return p.echoCancellation || p.noiseSuppression || p.autoGainControl; }

// A microphone's source behind the voice processing its constraints ask for: echo
// cancellation against what the connection plays (through the echo probe named `probe`),
// noise suppression and gain control. Where webrtcdsp is missing the voice goes out as the
// device gives it. The delay between playing and hearing is found by the canceller itself,
// since the sound server's reported latency cannot be relied on.
GstElement* withProcessing(GstElement* source, const RtcAudioConstraints& p, const QByteArray& probe) {
  if (!source || !anyProcessing(p)) return source;
  GstElement* dsp = make("webrtcdsp");
  if (!dsp) {
    static std::once_flag told;
    std::call_once(told, [] { qWarning("calls: no voice processing (webrtcdsp is missing)"); });
    return source;
  }
  const bool cancel = p.echoCancellation && !probe.isEmpty();
  g_object_set(dsp, "echo-cancel", gboolean(cancel), "noise-suppression", gboolean(p.noiseSuppression), "gain-control",
               gboolean(p.autoGainControl), "delay-agnostic", TRUE, "extended-filter", TRUE, nullptr);
  if (cancel) g_object_set(dsp, "probe", probe.constData(), nullptr);
  return chain({source, make("audioconvert"), make("audioresample"), capsFilter(kProcessedCaps), dsp});
}

}  // namespace

RtcStatus GstSenderImpl::build(GstElement* pipeline, GstPad* webrtcSink) {
  _pipeline = pipeline;
  GstElement* pay = nullptr;
  // The stream's SSRC is fixed and in the caps before any media flows, so that an offer made
  // before the source started still names it: without it a bundled receiver cannot tell
  // which section a stream belongs to.
  while (!_ssrc) _ssrc = g_random_int();
  const QByteArray caps = QByteArray(rtpCaps(_kind)) + ",ssrc=(uint)" + QByteArray::number(_ssrc);
  if (_kind == MediaKind::audio) {
    _gate = make("volume");
    _active = make("valve");
    _encoder = make("opusenc");
    pay = make("rtpopuspay");
    if (pay) g_object_set(pay, "pt", kOpusPayload, "ssrc", guint(_ssrc), nullptr);
    static std::atomic<int> meters{0};
    GstElement* level = levelMeter("meter-mic-" + std::to_string(++meters));
    _chain = chain({sourceQueue(), make("audioconvert"), make("audioresample"), _gate, level, _active, _encoder, pay,
                    capsFilter(caps.constData())});
  } else {
    _gate = make("valve");
    _active = make("valve");
    _rate = make("capsfilter");
    _encoder = make("vp8enc");
    if (_encoder) g_object_set(_encoder, "deadline", gint64(1), "keyframe-max-dist", 60, nullptr);
    pay = make("rtpvp8pay");
    if (pay) g_object_set(pay, "pt", kVp8Payload, "ssrc", guint(_ssrc), nullptr);
    _chain = chain({sourceQueue(), make("videoconvert"), make("videoscale"), make("videorate"), _rate, _gate, _active,
                    _encoder, pay, capsFilter(caps.constData())});
    if (_chain) watchSourceSize();
  }
  if (!_chain) {
    _gate = _active = _encoder = _rate = nullptr;
    return std::unexpected(QStringLiteral("the sending chain could not be built"));
  }
  gst_bin_add(GST_BIN(pipeline), _chain);
  GstPad* src = gst_element_get_static_pad(_chain, "src");
  const bool linked = gst_pad_link(src, webrtcSink) == GST_PAD_LINK_OK;
  gst_object_unref(src);
  if (!linked) {
    removeElement(_chain);
    _chain = _gate = _active = _encoder = _rate = nullptr;
    return std::unexpected(QStringLiteral("the sending chain could not be linked"));
  }
  gst_element_sync_state_with_parent(_chain);
  applyParameters();
  return {};
}

// The source's size is known from its caps.
void GstSenderImpl::watchSourceSize() {
  GstPad* in = gst_element_get_static_pad(_chain, "sink");
  struct Probe {
    std::weak_ptr<GstSenderImpl> sender;
  };
  gst_pad_add_probe(
      in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
        if (!e || GST_EVENT_TYPE(e) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(e, &caps);
        int w = 0, h = 0;
        if (!caps || gst_caps_get_size(caps) == 0) return GST_PAD_PROBE_OK;
        const GstStructure* st = gst_caps_get_structure(caps, 0);
        if (!gst_structure_get_int(st, "width", &w) || !gst_structure_get_int(st, "height", &h)) return GST_PAD_PROBE_OK;
        auto weak = static_cast<Probe*>(data)->sender;
        if (auto self = weak.lock()) {
          if (self->_sourceWidth.exchange(w) == w && self->_sourceHeight.exchange(h) == h) return GST_PAD_PROBE_OK;
          self->_sourceHeight = h;
          post(QCoreApplication::instance(), [weak] {
            if (auto self = weak.lock()) self->applyParameters();
          });
        }
        return GST_PAD_PROBE_OK;
      },
      new Probe{weak_from_this()}, [](gpointer data) { delete static_cast<Probe*>(data); });
  gst_object_unref(in);
}

void GstSenderImpl::lose() {
  if (_track && _gate) _track->removeGate(_gate);
  _chain = _gate = _active = _encoder = _rate = _source = nullptr;
  _pipeline = nullptr;
}

void GstSenderImpl::detachSource() {
  if (_track && _gate) _track->removeGate(_gate);
  GstElement* source = std::exchange(_source, nullptr);
  if (!source) return;
  // Out of the chain at once, so that the next source can take its place; what it gives until
  // the worker has stopped it goes nowhere.
  if (GstPad* out = gst_element_get_static_pad(source, "src")) {
    gst_pad_add_probe(
        out, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; },
        nullptr, nullptr);
    if (GstPad* peer = gst_pad_get_peer(out)) {
      gst_pad_unlink(out, peer);
      gst_object_unref(peer);
    }
    gst_object_unref(out);
  }
  _worker->stop(GST_ELEMENT(gst_object_ref(source)));
}

RtcStatus GstSenderImpl::attach(std::shared_ptr<RtcTrack> track) {
  auto t = std::dynamic_pointer_cast<GstTrack>(track);
  if (track && !t) return std::unexpected(QStringLiteral("the track is not of this platform"));
  if (t && t->kind() != _kind) return std::unexpected(QStringLiteral("the track is of another kind than its section"));
  if (!_chain) return std::unexpected(QStringLiteral("the section has no sending chain"));
  GstElement* source = nullptr;
  if (t) {
    if (t->stopped()) return std::unexpected(QStringLiteral("the track has been stopped"));
    source = t->makeSource();
    if (source && t->processing()) source = withProcessing(source, *t->processing(), _host->echoProbeName());
    if (!source) return std::unexpected(QStringLiteral("the track's source could not be made"));
  }
  detachSource();
  _track = t;
  if (!t) return {};
  gst_bin_add(GST_BIN(_pipeline), source);
  if (!gst_element_link(source, _chain)) {
    removeElement(source);
    _track = nullptr;
    return std::unexpected(QStringLiteral("the track's source could not be linked"));
  }
  _source = source;
  t->addGate(_gate);
  std::weak_ptr<GstSenderImpl> weak = weak_from_this();
  std::weak_ptr<GstTrack> weakTrack = t;
  t->onStop([weak, weakTrack] {
    auto self = weak.lock();
    if (self && self->_track && self->_track == weakTrack.lock()) self->detachSource();
  });
  gst_element_sync_state_with_parent(source);
  _everSent = true;
  return {};
}

void GstSenderImpl::replaceTrack(std::shared_ptr<RtcTrack> track, RtcDone done) {
  RtcStatus s = std::unexpected(QStringLiteral("the connection is closed"));
  if (_host && !_host->closed()) {
    // A section that the remote offer made has its chain built on first use.
    if (!_chain && track) s = _host->buildSenderOf(this);
    if (_chain || !track) s = attach(std::move(track));
  }
  QObject* loop = QCoreApplication::instance();
  post(loop, [done, s] {
    if (done) done(s);
  });
}

void GstSenderImpl::setParameters(RtcSendParameters parameters, RtcDone done) {
  RtcStatus s;
  if (!_host || _host->closed()) s = std::unexpected(QStringLiteral("the connection is closed"));
  for (const auto& e : parameters.encodings) {
    if ((e.maxBitrate && *e.maxBitrate <= 0) || (e.minBitrate && *e.minBitrate < 0) ||
        (e.maxFramerate && *e.maxFramerate <= 0) || (e.scaleResolutionDownBy && *e.scaleResolutionDownBy < 1.0))
      s = std::unexpected(QStringLiteral("an encoding limit is out of range"));
  }
  if (s) {
    _params = std::move(parameters);
    applyParameters();
  }

  post(QCoreApplication::instance(), [done, s] {
    if (done) done(s);
  });
}

// One encoding is sent: the first one's limits rule; no encoding means no limits.
void GstSenderImpl::applyParameters() {
  if (!_chain) return;
  const RtcEncoding e = _params.encodings.empty() ? RtcEncoding{} : _params.encodings.front();
  g_object_set(_active, "drop", gboolean(!e.active), nullptr);
  if (_kind == MediaKind::audio) {
    const int bitrate = std::clamp(e.maxBitrate.value_or(32000), 4000, 650000);
    g_object_set(_encoder, "bitrate", bitrate, nullptr);
  } else {
    const int bitrate = std::clamp(e.maxBitrate.value_or(1500000), 30000, 8000000);
    g_object_set(_encoder, "target-bitrate", bitrate, nullptr);
    GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
    if (e.maxFramerate)
      gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION_RANGE, 1, 1, *e.maxFramerate, 1, nullptr);
    const double scale = e.scaleResolutionDownBy.value_or(1.0);
    const int w = _sourceWidth, h = _sourceHeight;
    if (scale > 1.0 && w > 0 && h > 0)
      gst_caps_set_simple(caps, "width", G_TYPE_INT, std::max(2, int(w / scale) & ~1), "height", G_TYPE_INT,
                          std::max(2, int(h / scale) & ~1), nullptr);
    g_object_set(_rate, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }
}

GstTransceiverImpl::GstTransceiverImpl(GstWebRTCRTPTransceiver* t, MediaKind kind, QObject* loop, SenderHost* host,
                                       const std::shared_ptr<MediaWorker>& worker)
    : _t(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(t))),
      _kind(kind),
      _sender(std::make_shared<GstSenderImpl>(host, kind, worker)),
      _receiver(std::make_shared<GstReceiverImpl>(std::make_shared<GstTrack>(kind, loop, worker, nullptr))) {}

GstTransceiverImpl::~GstTransceiverImpl() { gst_object_unref(_t); }

std::optional<QString> GstTransceiverImpl::mid() const {
  gchar* m = nullptr;
  g_object_get(_t, "mid", &m, nullptr);
  if (!m) return std::nullopt;
  QString out = QString::fromUtf8(m);
  g_free(m);
  return out;
}

RtcDirection GstTransceiverImpl::direction() const {
  GstWebRTCRTPTransceiverDirection d;
  g_object_get(_t, "direction", &d, nullptr);
  switch (d) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY:
      return RtcDirection::sendOnly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY:
      return RtcDirection::recvOnly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE:
      return RtcDirection::inactive;
    default:
      return RtcDirection::sendRecv;
  }
}

RtcStatus GstTransceiverImpl::setDirection(RtcDirection direction) {
  GstWebRTCRTPTransceiverDirection d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
  if (direction == RtcDirection::sendOnly) d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
  if (direction == RtcDirection::recvOnly) d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
  if (direction == RtcDirection::inactive) d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
  g_object_set(_t, "direction", d, nullptr);
  return {};
}

void GstTransceiverImpl::setRaw(GstWebRTCRTPTransceiver* t) {
  gst_object_unref(_t);
  _t = GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(t));
}

unsigned GstTransceiverImpl::mline() const {
  guint m = 0;
  g_object_get(_t, "mlineindex", &m, nullptr);
  return m;
}

}  // namespace orlind::app::calls::rtc::gst
