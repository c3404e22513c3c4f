#include "calls/rtc/gst/gst_rtc.h"

#include "calls/rtc/gst/gst_media_worker.h"
#include "calls/rtc/gst/gst_voice_tap.h"
#include "calls/rtc/silence_watch.h"
#include "data/media/gst_start.h"

#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrl>

#define GST_USE_UNSTABLE_API 1
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <mutex>

namespace orlind::app::calls::rtc::gst {
namespace {

constexpr int kOpusPayload = 111;
constexpr int kVp8Payload = 96;

const char* rtpCaps(MediaKind kind) {
  return kind == MediaKind::audio
             ? "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111"
             : "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=96";
}

QString gErrorText(GError* e) {
  QString t = e && e->message ? QString::fromUtf8(e->message) : QStringLiteral("unknown error");
  if (e) g_error_free(e);
  return t;
}

// Runs `fn` on the loop that `loop` lives on, later, never inside the caller.
void post(QObject* loop, std::function<void()> fn) {
  QMetaObject::invokeMethod(loop, std::move(fn), Qt::QueuedConnection);
}

GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

// A bin of elements linked in order, with the first one's sink pad and the last one's src
// pad ghosted (where they have them).
GstElement* chain(std::initializer_list<GstElement*> parts) {
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* prev = nullptr;
  GstElement* first = nullptr;
  for (GstElement* e : parts) {
    if (!e) {
      gst_object_unref(bin);
      return nullptr;
    }
    gst_bin_add(GST_BIN(bin), e);
    if (prev && !gst_element_link(prev, e)) {
      gst_object_unref(bin);
      return nullptr;
    }
    if (!first) first = e;
    prev = e;
  }
  if (GstPad* sink = gst_element_get_static_pad(first, "sink")) {
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", sink));
    gst_object_unref(sink);
  }
  if (GstPad* src = gst_element_get_static_pad(prev, "src")) {
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src));
    gst_object_unref(src);
  }
  return bin;
}

GstElement* capsFilter(const char* caps) {
  GstElement* f = make("capsfilter");
  if (!f) return nullptr;
  GstCaps* c = gst_caps_from_string(caps);
  g_object_set(f, "caps", c, nullptr);
  gst_caps_unref(c);
  return f;
}

// A level meter posting its reading every 100 ms. A stream that ends before it said what it
// carries (a microphone that failed as it started) would have the meter report that end over
// a rate of zero, which GStreamer's level divides by and complains of on the terminal; such an
// end is passed on beyond the meter instead, which has measured nothing.
GstElement* levelMeter(const std::string& name) {
  GstElement* level = gst_element_factory_make("level", name.c_str());
  if (!level) return nullptr;
  g_object_set(level, "interval", guint64(100 * GST_MSECOND), "post-messages", TRUE, nullptr);
  GstPad* in = gst_element_get_static_pad(level, "sink");
  gst_pad_add_probe(
      in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
        GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
        if (!e || GST_EVENT_TYPE(e) != GST_EVENT_EOS || gst_pad_has_current_caps(pad)) return GST_PAD_PROBE_OK;
        if (GstElement* meter = gst_pad_get_parent_element(pad)) {
          if (GstPad* out = gst_element_get_static_pad(meter, "src")) {
            gst_pad_push_event(out, gst_event_ref(e));
            gst_object_unref(out);
          }
          gst_object_unref(meter);
        }
        return GST_PAD_PROBE_DROP;
      },
      nullptr, nullptr);
  gst_object_unref(in);
  return level;
}

// A peer that vanishes (killed, its network gone) answers nothing more. With plain keepalives
// the ICE agent never notices and the connection stays "connected" for good; with keepalives
// sent as connectivity checks the unanswered checks fail the connection in the end (after
// close to a minute: the silence watch tells of it long before), and the calls' own rules
// for a connection in trouble take over.
void keepAliveWithChecks(GstElement* webrtc) {
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return;
  GObject* agent = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
  if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "keepalive-conncheck"))
    g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
  if (agent) g_object_unref(agent);
  g_object_unref(ice);
}

// The packets that have arrived from the far end, and the media among them; counted on the ICE
// sources' threads.
struct Hearing {
  std::atomic<quint64> arrived{0};
  std::atomic<quint64> media{0};

  void count(GstBuffer* buffer) {
    std::uint8_t head[12];
    const gsize got = gst_buffer_extract(buffer, 0, head, sizeof head);
    if (carriesMedia(head, got)) media.fetch_add(1, std::memory_order_relaxed);
    arrived.fetch_add(1, std::memory_order_release);
  }
  // A look that sees a packet arrived sees its media counted too.
  Arrivals now() const {
    const quint64 packets = arrived.load(std::memory_order_acquire);
    return {packets, media.load(std::memory_order_relaxed)};
  }
};

qint64 monotonicMs() { return g_get_monotonic_time() / 1000; }

// Counts in `hearing` every packet that comes out of an ICE source of `pipeline`, one by one
// also when they come in lists: webrtcbin makes the sources as its transports come up, and
// again after a restart. Media, control reports and DTLS all count as heard, media apart as
// well; the ICE checks stay inside the agent.
void watchArrivals(GstElement* pipeline, const std::shared_ptr<Hearing>& hearing) {
  using Held = std::shared_ptr<Hearing>;
  auto added = +[](GstBin*, GstBin*, GstElement* element, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || !g_str_equal(GST_OBJECT_NAME(factory), "nicesrc")) return;
    GstPad* src = gst_element_get_static_pad(element, "src");
    if (!src) return;
    gst_pad_add_probe(
        src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
          Hearing& hearing = **static_cast<Held*>(d);
          if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) hearing.count(buffer);
          } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
            for (guint i = 0, n = gst_buffer_list_length(list); i < n; ++i) hearing.count(gst_buffer_list_get(list, i));
          }
          return GST_PAD_PROBE_OK;
        },
        new Held(*static_cast<Held*>(data)), [](gpointer d) { delete static_cast<Held*>(d); });
    gst_object_unref(src);
  };
  g_signal_connect_data(pipeline, "deep-element-added", G_CALLBACK(added), new Held(hearing),
                        [](gpointer d, GClosure*) { delete static_cast<Held*>(d); }, GConnectFlags(0));
}

// The head of a sending chain. Until the call connects nothing drains the chain, so a queue
// that waited for room would hold its source's streaming thread, and stopping the source
// would wait on that thread for good; the oldest media goes instead, as it is stale anyway.
GstElement* sourceQueue() {
  GstElement* q = make("queue");
  if (q) gst_util_set_object_arg(G_OBJECT(q), "leaky", "downstream");
  return q;
}

void removeElement(GstElement* e) {
  if (!e) return;
  gst_element_set_state(e, GST_STATE_NULL);
  if (GstObject* parent = gst_object_get_parent(GST_OBJECT(e))) {
    gst_bin_remove(GST_BIN(parent), e);
    gst_object_unref(parent);
  }
}

// The far end's audio as the echo canceller reads it, and the near end's as it processes it.
constexpr const char* kProcessedCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";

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

QVariant toVariant(const GValue* v) {
  const GType t = G_VALUE_TYPE(v);
  if (t == G_TYPE_STRING) return QString::fromUtf8(g_value_get_string(v));
  if (t == G_TYPE_BOOLEAN) return bool(g_value_get_boolean(v));
  if (t == G_TYPE_INT) return g_value_get_int(v);
  if (t == G_TYPE_UINT) return qulonglong(g_value_get_uint(v));
  if (t == G_TYPE_INT64) return qlonglong(g_value_get_int64(v));
  if (t == G_TYPE_UINT64) return qulonglong(g_value_get_uint64(v));
  if (t == G_TYPE_DOUBLE) return g_value_get_double(v);
  if (t == G_TYPE_FLOAT) return double(g_value_get_float(v));
  if (G_TYPE_IS_ENUM(t)) {
    GEnumClass* k = G_ENUM_CLASS(g_type_class_ref(t));
    GEnumValue* ev = g_enum_get_value(k, g_value_get_enum(v));
    QVariant out = ev ? QVariant(QString::fromUtf8(ev->value_nick)) : QVariant();
    g_type_class_unref(k);
    return out;
  }
  return {};
}

// "bytes-received" -> "bytesReceived": the statistics' names as the calls read them.
QString camel(const char* name) {
  QString out;
  bool up = false;
  for (const char* p = name; *p; ++p) {
    if (*p == '-' || *p == '_') {
      up = true;
      continue;
    }
    out += up ? QChar(*p).toUpper() : QChar(*p);
    up = false;
  }
  return out;
}

// webrtcbin offers every bundled section after the first with port 0 and "a=bundle-only".
// Peers read a section of port 0 as refused (a video offer would read as a voice call), so
// offers carry such sections with the discard port 9 as other WebRTC stacks write them; they
// stay in the bundle group, and webrtcbin applies them the same.
QString openBundledSections(const QString& sdp) {
  const QString eol = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  QStringList lines = sdp.split(eol);
  static const QRegularExpression closed(QStringLiteral("^m=(\\S+) 0 "));
  for (qsizetype m = 0; m < lines.size(); ++m) {
    if (!lines[m].startsWith(QLatin1String("m="))) continue;
    qsizetype end = m + 1;
    while (end < lines.size() && !lines[end].startsWith(QLatin1String("m="))) ++end;
    qsizetype only = -1;
    for (qsizetype i = m + 1; i < end; ++i)
      if (lines[i] == QLatin1String("a=bundle-only")) only = i;
    if (only < 0) continue;
    const auto match = closed.match(lines[m]);
    if (!match.hasMatch()) continue;
    lines[m] = QStringLiteral("m=") + match.captured(1) + QStringLiteral(" 9 ") + lines[m].mid(match.capturedEnd());
    lines.removeAt(only);
  }
  return lines.join(eol);
}

class GstTrack;
using TrackP = std::shared_ptr<GstTrack>;

// Frames for the screens are RGBA, which the views draw as they are.
constexpr const char* kFrameCaps = "video/x-raw,format=RGBA";

// The latest frame of a track for one renderer, handed from a streaming thread to the app's
// loop. A frame that comes before the loop took the one before replaces it: the older buffer
// is let go uncopied, and the frame the loop takes is wrapped, not copied.
class FrameSlot : public std::enable_shared_from_this<FrameSlot> {
 public:
  ~FrameSlot() { clear(); }
  // On the app's loop.
  void setHandler(std::function<void(const QImage&)> handler) { _handler = std::move(handler); }
  void clear() {
    GstBuffer* old = nullptr;
    {
      std::lock_guard lock(_mutex);
      old = std::exchange(_latest, nullptr);
    }
    if (old) gst_buffer_unref(old);
  }
  // On a streaming thread.
  void offer(GstBuffer* buffer, const GstVideoInfo& info) {
    GstBuffer* old = nullptr;
    bool wake = false;
    {
      std::lock_guard lock(_mutex);
      old = std::exchange(_latest, gst_buffer_ref(buffer));
      _info = info;
      wake = !std::exchange(_posted, true);
    }
    if (old) gst_buffer_unref(old);
    if (!wake) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // the app is going: nobody draws any more
    std::weak_ptr<FrameSlot> weak = weak_from_this();
    post(app, [weak] {
      if (auto self = weak.lock()) self->take();
    });
  }

 private:
  void take() {
    GstBuffer* buffer = nullptr;
    GstVideoInfo info;
    {
      std::lock_guard lock(_mutex);
      buffer = std::exchange(_latest, nullptr);
      info = _info;
      _posted = false;
    }
    if (!buffer) return;
    QImage frame = _handler ? wrap(buffer, info) : QImage();
    gst_buffer_unref(buffer);
    if (!frame.isNull() && _handler) _handler(frame);
  }
  // The frame's pixels in place: the image keeps the buffer mapped until its last copy goes.
  static QImage wrap(GstBuffer* buffer, const GstVideoInfo& info) {
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_RGBA || GST_VIDEO_INFO_WIDTH(&info) <= 0 ||
        GST_VIDEO_INFO_HEIGHT(&info) <= 0)
      return {};
    auto* mapped = new GstVideoFrame{};
    if (!gst_video_frame_map(mapped, &info, buffer, GST_MAP_READ)) {  // takes a reference of its own
      delete mapped;
      return {};
    }
    return QImage(
        static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(mapped, 0)), GST_VIDEO_INFO_WIDTH(&info),
        GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(mapped, 0), QImage::Format_RGBA8888,
        [](void* p) {
          auto* m = static_cast<GstVideoFrame*>(p);
          gst_video_frame_unmap(m);
          delete m;
        },
        mapped);
  }

  std::function<void(const QImage&)> _handler;
  std::mutex _mutex;
  GstBuffer* _latest = nullptr;
  GstVideoInfo _info{};
  bool _posted = false;
};

// The renderers drawing one track. It is shared with the probes that feed it, so a frame on
// a streaming thread never keeps the track itself alive.
class FrameTaps {
 public:
  void add(const std::shared_ptr<FrameSlot>& slot) {
    std::lock_guard lock(_mutex);
    _slots.push_back(slot);
  }
  void remove(const std::shared_ptr<FrameSlot>& slot) {
    std::lock_guard lock(_mutex);
    std::erase_if(_slots, [&](const std::weak_ptr<FrameSlot>& w) { return w.expired() || w.lock() == slot; });
  }
  void deliver(GstBuffer* buffer, const GstVideoInfo& info) {
    std::vector<std::shared_ptr<FrameSlot>> live;
    {
      std::lock_guard lock(_mutex);
      for (auto& w : _slots)
        if (auto s = w.lock()) live.push_back(std::move(s));
    }
    for (auto& s : live) s->offer(buffer, info);
  }

 private:
  std::mutex _mutex;
  std::vector<std::weak_ptr<FrameSlot>> _slots;
};

// Hands every frame that passes `pad` (RGBA video) to the track's renderers.
void tapFrames(GstPad* pad, std::shared_ptr<FrameTaps> taps) {
  struct Probe {
    std::shared_ptr<FrameTaps> taps;
    GstVideoInfo info{};
    bool known = false;  // the pad's caps were read; a pad's probes run one at a time
  };
  gst_pad_add_probe(
      pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        auto* p = static_cast<Probe*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
          if (p->known)
            if (GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info)) p->taps->deliver(b, p->info);
        } else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info); e && GST_EVENT_TYPE(e) == GST_EVENT_CAPS) {
          GstCaps* caps = nullptr;
          gst_event_parse_caps(e, &caps);
          p->known = caps && gst_video_info_from_caps(&p->info, caps);
        }
        return GST_PAD_PROBE_OK;
      },
      new Probe{std::move(taps)}, [](gpointer data) { delete static_cast<Probe*>(data); });
}

// A media track. A local one makes a new source element for every sender it is put on; a
// remote one is fed by its transceiver's receiving chain. Its gates (a volume for audio, a
// valve for video) follow `enabled`. A microphone's voice is tapped after the gate of its
// first sender while somebody listens; when that sender goes, the next one takes over.
class GstTrack : public RtcTrack, public std::enable_shared_from_this<GstTrack> {
 public:
  GstTrack(MediaKind kind, QObject* loop, std::shared_ptr<MediaWorker> worker, std::function<GstElement*()> factory,
           std::optional<RtcAudioConstraints> processing = std::nullopt)
      : _kind(kind), _loop(loop), _worker(std::move(worker)), _factory(std::move(factory)), _processing(processing) {}
  ~GstTrack() override {
    closeCapture();
    _voiceTap.reset();
    std::lock_guard lock(_mutex);
    for (auto* g : _gates) gst_object_unref(g);
    if (_frames) gst_object_unref(_frames);
  }

  MediaKind kind() const override { return _kind; }
  bool enabled() const override { return _enabled; }
  void setEnabled(bool on) override {
    _enabled = on;
    std::lock_guard lock(_mutex);
    for (auto* g : _gates) apply(g);
  }
  // Stopping gives the device back: every sender drops its source of this track.
  void stop() override {
    if (_stopped) return;
    _stopped = true;
    setEnabled(false);
    auto users = std::move(_users);
    for (auto& u : users)
      if (u) u();
    closeCapture();
    retapVoice();
  }
  void onStop(std::function<void()> fn) { _users.push_back(std::move(fn)); }
  bool stopped() const { return _stopped; }
  // The voice processing a microphone was opened with; none for other tracks.
  const std::optional<RtcAudioConstraints>& processing() const { return _processing; }

  void captureFrame(RtcCallback<QByteArray> done) override {
    RtcResult<QByteArray> out = std::unexpected(QStringLiteral("no video frame yet"));
    GstElement* frames = nullptr;
    {
      std::lock_guard lock(_mutex);
      if (_frames) frames = GST_ELEMENT(gst_object_ref(_frames));
    }
    if (_kind == MediaKind::video && frames) {
      GstSample* last = nullptr;
      g_object_get(frames, "last-sample", &last, nullptr);
      gst_object_unref(frames);
      if (last) {
        GstCaps* png = gst_caps_from_string("image/png");
        GError* err = nullptr;
        GstSample* still = gst_video_convert_sample(last, png, GST_SECOND, &err);
        gst_caps_unref(png);
        gst_sample_unref(last);
        if (!still) {
          out = std::unexpected(QStringLiteral("still not made: ") + gErrorText(err));
        } else {
          GstMapInfo map;
          GstBuffer* buf = gst_sample_get_buffer(still);
          if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
            out = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
            gst_buffer_unmap(buf, &map);
          }
          gst_sample_unref(still);
        }
      }
    } else if (frames) {
      gst_object_unref(frames);
    }
    post(_loop, [done, out] { done(out); });
  }

  // A camera opens once however many senders show it (a group call sends it to every peer):
  // it runs in a capture pipeline of its own, and each sender takes its frames from there.
  // A microphone is opened by each sender itself.
  GstElement* makeSource() {
    if (!_factory) return nullptr;
    if (_kind == MediaKind::audio) return _factory();
    if (!openCapture()) return nullptr;
    GstElement* in = make("intervideosrc");
    if (in) g_object_set(in, "channel", _channel.c_str(), nullptr);
    return in;
  }
  // The camera's pipeline, started when a sender or the preview first needs it. Its frames
  // are made RGBA once there, for the preview; the senders convert them for their encoders.
  bool openCapture() {
    if (_capture) return true;
    if (!_factory || _kind != MediaKind::video || _stopped) return false;
    static std::atomic<int> channels{0};
    GstElement* camera = _factory();
    if (!camera) return false;
    _channel = QStringLiteral("orlind-camera-%1").arg(++channels).toStdString();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* convert = make("videoconvert");
    GstElement* rgba = capsFilter(kFrameCaps);
    GstElement* out = make("intervideosink");
    if (!convert || !rgba || !out) {
      for (GstElement* e : {camera, convert, rgba, out})
        if (e) gst_object_unref(gst_object_ref_sink(e));
      gst_object_unref(pipeline);
      return false;
    }
    g_object_set(out, "channel", _channel.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), camera, convert, rgba, out, nullptr);
    if (GstPad* in = gst_element_get_static_pad(out, "sink")) {
      tapFrames(in, _taps);
      gst_object_unref(in);
    }
    if (!gst_element_link_many(camera, convert, rgba, out, nullptr) ||
        gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
      return false;
    }
    _capture = pipeline;
    return true;
  }
  // The renderers drawing this track's frames.
  const std::shared_ptr<FrameTaps>& taps() const { return _taps; }
  void closeCapture() {
    if (_capture) _worker->stop(std::exchange(_capture, nullptr));
  }
  void addGate(GstElement* gate) {
    {
      std::lock_guard lock(_mutex);
      _gates.push_back(GST_ELEMENT(gst_object_ref(gate)));
      apply(gate);
    }
    retapVoice();
  }
  void removeGate(GstElement* gate) {
    {
      std::lock_guard lock(_mutex);
      for (auto it = _gates.begin(); it != _gates.end(); ++it)
        if (*it == gate) {
          gst_object_unref(*it);
          _gates.erase(it);
          break;
        }
    }
    retapVoice();
  }
  void dropGates() {
    {
      std::lock_guard lock(_mutex);
      for (auto* g : _gates) gst_object_unref(g);
      _gates.clear();
    }
    retapVoice();
  }

  std::function<void()> listenVoice(VoiceListener listener) override {
    if (!microphone() || !listener) return [] {};
    const int id = _voice->add(std::move(listener));
    retapVoice();
    std::weak_ptr<VoiceListeners> voice = _voice;
    std::weak_ptr<GstTrack> self = weak_from_this();
    return [voice, self, id] {
      if (auto v = voice.lock()) v->remove(id);
      if (auto t = self.lock()) t->retapVoice();
    };
  }
  // True the first time: a remote track is announced once, however often its chain is made.
  bool announce() { return !std::exchange(_announced, true); }
  void setFrames(GstElement* sink) {
    std::lock_guard lock(_mutex);
    if (_frames) gst_object_unref(_frames);
    _frames = sink ? GST_ELEMENT(gst_object_ref(sink)) : nullptr;
  }

 private:
  // A local audio track: the only kind whose voice is tapped, and whose gates change on the
  // app's loop only (a remote track's are set on streaming threads).
  bool microphone() const { return _kind == MediaKind::audio && _factory != nullptr; }
  // Puts the voice tap on the first gate while somebody listens, and takes it away otherwise.
  void retapVoice() {
    if (!microphone()) return;
    GstElement* want = nullptr;
    {
      std::lock_guard lock(_mutex);
      if (_voice->listened() && !_stopped && !_gates.empty()) want = GST_ELEMENT(gst_object_ref(_gates.front()));
    }
    if (!_voiceTap || _voiceTap->gate() != want) {
      _voiceTap.reset();
      if (want) _voiceTap = VoiceTap::open(want, _voice);
    }
    if (want) gst_object_unref(want);
  }

  void apply(GstElement* gate) {
    if (_kind == MediaKind::audio)
      g_object_set(gate, "mute", gboolean(!_enabled), nullptr);
    else
      g_object_set(gate, "drop", gboolean(!_enabled), nullptr);
  }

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

class GstConnection;

// What a sender does with its track: the sending chain (converter, gate, encoder, payloader)
// into the transceiver's sink pad of the webrtcbin, and the source of the present track.
class GstSenderImpl : public RtcSender, public std::enable_shared_from_this<GstSenderImpl> {
 public:
  GstSenderImpl(GstConnection* conn, MediaKind kind, std::shared_ptr<MediaWorker> worker)
      : _conn(conn), _kind(kind), _worker(std::move(worker)) {}
  ~GstSenderImpl() override { detachSource(); }

  std::shared_ptr<RtcTrack> track() const override { return _track; }
  RtcSendParameters parameters() const override { return _params; }
  void setParameters(RtcSendParameters parameters, RtcDone done) override;
  void replaceTrack(std::shared_ptr<RtcTrack> track, RtcDone done) override;

  // Builds the sending chain on the given webrtcbin sink pad (ours from now on).
  RtcStatus build(GstElement* pipeline, GstPad* webrtcSink);
  RtcStatus attach(std::shared_ptr<RtcTrack> track);
  void detachSource();
  void forget() { _conn = nullptr; }
  // The chain went down with its pipeline: drops what pointed into it.
  void lose() {
    if (_track && _gate) _track->removeGate(_gate);
    _chain = _gate = _active = _encoder = _rate = _source = nullptr;
    _pipeline = nullptr;
  }
  TrackP gstTrack() const { return _track; }
  bool everSent() const { return _everSent; }
  bool built() const { return _chain != nullptr; }
  bool hasSource() const { return _source != nullptr; }

 private:
  void applyParameters();

  GstConnection* _conn;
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
  guint _ssrc = 0;  // kept across rebuilds of the chain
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
  GstTransceiverImpl(GstWebRTCRTPTransceiver* t, MediaKind kind, QObject* loop, GstConnection* conn,
                     const std::shared_ptr<MediaWorker>& worker)
      : _t(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(t))),
        _kind(kind),
        _sender(std::make_shared<GstSenderImpl>(conn, kind, worker)),
        _receiver(std::make_shared<GstReceiverImpl>(std::make_shared<GstTrack>(kind, loop, worker, nullptr))) {}
  ~GstTransceiverImpl() override { gst_object_unref(_t); }

  std::optional<QString> mid() const override {
    gchar* m = nullptr;
    g_object_get(_t, "mid", &m, nullptr);
    if (!m) return std::nullopt;
    QString out = QString::fromUtf8(m);
    g_free(m);
    return out;
  }
  std::shared_ptr<RtcSender> sender() const override { return _sender; }
  std::shared_ptr<RtcReceiver> receiver() const override { return _receiver; }
  RtcDirection direction() const override {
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
  RtcStatus setDirection(RtcDirection direction) override {
    GstWebRTCRTPTransceiverDirection d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    if (direction == RtcDirection::sendOnly) d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    if (direction == RtcDirection::recvOnly) d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    if (direction == RtcDirection::inactive) d = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    g_object_set(_t, "direction", d, nullptr);
    return {};
  }

  GstWebRTCRTPTransceiver* raw() const { return _t; }
  void setRaw(GstWebRTCRTPTransceiver* t) {
    gst_object_unref(_t);
    _t = GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(t));
  }
  MediaKind kind() const { return _kind; }
  std::shared_ptr<GstSenderImpl> gstSender() const { return _sender; }
  std::shared_ptr<GstReceiverImpl> gstReceiver() const { return _receiver; }
  guint mline() const {
    guint m = 0;
    g_object_get(_t, "mlineindex", &m, nullptr);
    return m;
  }

 private:
  GstWebRTCRTPTransceiver* _t;
  MediaKind _kind;
  std::shared_ptr<GstSenderImpl> _sender;
  std::shared_ptr<GstReceiverImpl> _receiver;
};

// The connection's state shared with GStreamer's threads: handlers look it up through a weak
// pointer, so a signal that races the disposal finds nothing.
struct Hub {
  std::function<void(RtcConnectionState)> onState;
  std::function<void(RtcGatheringState)> onGathering;
  std::function<void(QString)> onCandidate;
  std::function<void(RtcTrackEvent)> onTrack;
};

// What webrtcbin's statistics lack and the calls read: the microphone's level and energy,
// the received audio's level, energy and sample count, and the decoded video frames. Level
// elements post their readings on the bus; a probe counts the decoded frames.
struct Meters {
  struct Audio {
    double level = 0;   // linear peak of the last reading, 0..1
    double energy = 0;  // sum of level^2 * seconds, as the statistics define it
    qint64 samples = 0; // at 48 kHz
    bool seen = false;
  };
  std::mutex mutex;
  Audio mic, heard;
  qint64 frames = 0;
  int frameHeight = 0;

  void reading(bool isMic, const GstStructure* s) {
    const GValue* peaks = gst_structure_get_value(s, "peak");
    guint64 duration = 0;
    gst_structure_get_uint64(s, "duration", &duration);
    double peakDb = -200;
    if (peaks && GST_VALUE_HOLDS_ARRAY(peaks)) {
      for (guint i = 0; i < gst_value_array_get_size(peaks); ++i) {
        const GValue* v = gst_value_array_get_value(peaks, i);
        if (G_VALUE_HOLDS_DOUBLE(v)) peakDb = std::max(peakDb, g_value_get_double(v));
      }
    } else if (peaks) {
      // The level element still posts its readings as the old value array.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (g_str_equal(g_type_name(G_VALUE_TYPE(peaks)), "GValueArray")) {
        auto* arr = static_cast<GValueArray*>(g_value_get_boxed(peaks));
        for (guint i = 0; arr && i < arr->n_values; ++i)
          if (G_VALUE_HOLDS_DOUBLE(&arr->values[i])) peakDb = std::max(peakDb, g_value_get_double(&arr->values[i]));
      }
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    const double level = std::clamp(std::pow(10.0, peakDb / 20.0), 0.0, 1.0);
    const double seconds = double(duration) / 1e9;
    std::lock_guard lock(mutex);
    Audio& a = isMic ? mic : heard;
    a.level = level;
    a.energy += level * level * seconds;
    a.samples += qint64(seconds * 48000 + 0.5);
    a.seen = true;
  }
};

void addMeasures(std::vector<RtcStatsReport>& reports, Meters& meters);

class GstConnection : public RtcPeerConnection, public std::enable_shared_from_this<GstConnection> {
 public:
  GstConnection(QObject* loop, std::shared_ptr<GstMediaDevices> devices, std::shared_ptr<MediaWorker> worker)
      : _loop(loop), _devices(std::move(devices)), _worker(std::move(worker)) {}
  ~GstConnection() override { dispose(); }

  RtcStatus open(const RtcConfiguration& configuration, const GstRtcOptions& options);
  // An ICE restart: webrtcbin keeps its ICE credentials and DTLS session for its whole
  // life, so a restart builds a new webrtcbin with the same sections, senders and tracks
  // in place of the old one. Callers keep the same connection, transceivers and tracks.
  RtcStatus rebuild();
  // Puts the tracks back on their senders after a rebuild.
  void reattach();
  // The remote offer restarts ICE: it comes after a remote description and names other
  // ICE credentials than that one.
  bool restartsIce(const QString& offer) const;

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

  // The transport's state, on the loop: reported as the silence watch reads it.
  void transportState(RtcConnectionState state);
  // The silence watch's look, on the loop.
  void lookForSilence();

  // The name of the echo probe on this connection's received voice, which the voice
  // processing of its microphones cancels; empty when there is none.
  QByteArray echoProbeName() const { return _echoProbe ? QByteArray(GST_OBJECT_NAME(_echoProbe)) : QByteArray(); }

  // Makes the sending chain of a transceiver that has none yet (one made by the remote offer).
  RtcStatus buildSender(GstTransceiverImpl& t);
  RtcStatus buildSenderOf(const GstSenderImpl* sender);
  bool closed() const { return _closed; }

 private:
  static void onIceCandidateThunk(GstElement*, guint mline, gchar* candidate, gpointer self);
  static void onNotifyThunk(GstElement*, GParamSpec* property, gpointer self);
  static void onPadAddedThunk(GstElement*, GstPad* pad, gpointer self);

  void setDescription(bool local, const QString& type, const QString& sdp, RtcDone done);
  // Emits a webrtcbin action with a promise; `done` gets the reply on the loop.
  void withPromise(const std::function<void(GstPromise*)>& fire,
                   std::function<void(RtcResult<GstStructure*>)> done);
  std::shared_ptr<GstTransceiverImpl> wrap(GstWebRTCRTPTransceiver* t) const;
  std::shared_ptr<GstTransceiverImpl> newTransceiver(MediaKind kind, RtcDirection direction);
  void receive(GstPad* pad);  // on a streaming thread
  GstElement* takeEchoProbe();

  QObject* _loop;
  std::shared_ptr<GstMediaDevices> _devices;
  std::shared_ptr<MediaWorker> _worker;
  std::shared_ptr<Hub> _hub = std::make_shared<Hub>();
  std::shared_ptr<Meters> _meters = std::make_shared<Meters>();
  RtcConfiguration _configuration;
  GstRtcOptions _options;
  std::weak_ptr<GstConnection>* _self = nullptr;  // the signals' user data
  GstElement* _pipeline = nullptr;
  GstElement* _webrtc = nullptr;
  // Kept for the connection's life, a restart's new webrtcbin included: microphones find it by
  // its name, and it moves into each new chain of received voice.
  GstElement* _echoProbe = nullptr;
  mutable std::mutex _mutex;  // the transceiver wrappers, also looked up on streaming threads
  mutable std::map<GstWebRTCRTPTransceiver*, std::shared_ptr<GstTransceiverImpl>> _wrappers;
  mutable std::vector<std::shared_ptr<GstTransceiverImpl>> _order;
  std::shared_ptr<Hearing> _hearing = std::make_shared<Hearing>();
  SilenceWatch _silence;
  QPointer<QTimer> _look;  // lives on the loop
  bool _closed = false;
  bool _disposed = false;
};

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
    if (pay) g_object_set(pay, "pt", kOpusPayload, "ssrc", _ssrc, nullptr);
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
    if (pay) g_object_set(pay, "pt", kVp8Payload, "ssrc", _ssrc, nullptr);
    _chain = chain({sourceQueue(), make("videoconvert"), make("videoscale"), make("videorate"), _rate, _gate, _active,
                    _encoder, pay, capsFilter(caps.constData())});
    if (_chain) {
      // The source's size, for the scaled-down encodings; known from its caps.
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
    if (source && t->processing()) source = withProcessing(source, *t->processing(), _conn->echoProbeName());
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
  if (_conn && !_conn->closed()) {
    // A section that the remote offer made has its chain built on first use.
    if (!_chain && track) s = _conn->buildSenderOf(this);
    if (_chain || !track) s = attach(std::move(track));
  }
  QObject* loop = QCoreApplication::instance();
  post(loop, [done, s] {
    if (done) done(s);
  });
}

void GstSenderImpl::setParameters(RtcSendParameters parameters, RtcDone done) {
  RtcStatus s;
  if (!_conn || _conn->closed()) s = std::unexpected(QStringLiteral("the connection is closed"));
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

RtcStatus GstConnection::open(const RtcConfiguration& configuration, const GstRtcOptions& options) {
  if (!_echoProbe) {
    static std::atomic<int> probes{0};
    const std::string name = "orlind-echo-" + std::to_string(++probes);
    if ((_echoProbe = gst_element_factory_make("webrtcechoprobe", name.c_str()))) gst_object_ref_sink(_echoProbe);
  }
  _pipeline = gst_pipeline_new(nullptr);
  _webrtc = make("webrtcbin");
  if (!_pipeline || !_webrtc) return std::unexpected(QStringLiteral("webrtcbin is not available"));
  watchArrivals(_pipeline, _hearing);
  gst_bin_add(GST_BIN(_pipeline), _webrtc);
  g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  // Nobody reads the bus: errors are written to the log and every message dropped, so the
  // queue does not grow for the life of the call.
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline));
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer data) -> GstBusSyncReply {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
          GError* e = nullptr;
          gst_message_parse_error(m, &e, nullptr);
          qWarning("calls: media pipeline error: %s", e && e->message ? e->message : "?");
          if (e) g_error_free(e);
        } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT) {
          const GstStructure* s = gst_message_get_structure(m);
          if (s && gst_structure_has_name(s, "level") && GST_MESSAGE_SRC(m)) {
            const char* name = GST_OBJECT_NAME(GST_MESSAGE_SRC(m));
            if (name && g_str_has_prefix(name, "meter-"))
              (*static_cast<std::shared_ptr<Meters>*>(data))->reading(g_str_has_prefix(name, "meter-mic"), s);
          }
        }
        // A sync handler that drops a message owns it: left alone it stays alive, and with it
        // the element it names, the pipeline too (the pipeline's bus never frees).
        gst_message_unref(m);
        return GST_BUS_DROP;
      },
      new std::shared_ptr<Meters>(_meters), [](gpointer data) { delete static_cast<std::shared_ptr<Meters>*>(data); });
  gst_object_unref(bus);
  keepAliveWithChecks(_webrtc);
  if (!options.localAddresses.isEmpty()) {
    GstObject* ice = nullptr;
    g_object_get(_webrtc, "ice-agent", &ice, nullptr);
    if (!ice) return std::unexpected(QStringLiteral("webrtcbin has no ICE agent"));
    for (const auto& a : options.localAddresses) {
      gboolean ok = FALSE;
      g_signal_emit_by_name(ice, "add-local-ip-address", a.toUtf8().constData(), &ok);
      if (!ok) {
        gst_object_unref(ice);
        return std::unexpected(QStringLiteral("not a local address: ") + a);
      }
    }
    gst_object_unref(ice);
  }
  if (auto s = setConfiguration(configuration); !s) return s;
  _configuration = configuration;
  _options = options;
  if (!_self) _self = new std::weak_ptr<GstConnection>(weak_from_this());
  if (!_look) {
    _look = new QTimer(_loop);
    std::weak_ptr<GstConnection> weak = weak_from_this();
    QObject::connect(_look, &QTimer::timeout, _look, [weak] {
      if (auto self = weak.lock()) self->lookForSilence();
    });
    _look->start(SilenceWatch::kLookMs);
  }
  g_signal_connect(_webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidateThunk), _self);
  g_signal_connect(_webrtc, "notify::connection-state", G_CALLBACK(onNotifyThunk), _self);
  g_signal_connect(_webrtc, "notify::ice-gathering-state", G_CALLBACK(onNotifyThunk), _self);
  g_signal_connect(_webrtc, "pad-added", G_CALLBACK(onPadAddedThunk), _self);
  if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return std::unexpected(QStringLiteral("the media pipeline did not start"));
  return {};
}

void GstConnection::onIceCandidateThunk(GstElement*, guint, gchar* candidate, gpointer data) {
  auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
  if (!self) return;
  QString c = QString::fromUtf8(candidate ? candidate : "");
  if (c.startsWith(QLatin1String("a="))) c.remove(0, 2);
  std::weak_ptr<Hub> hub = self->_hub;
  post(self->_loop, [hub, c] {
    if (auto h = hub.lock(); h && h->onCandidate) h->onCandidate(c);
  });
}

void GstConnection::onNotifyThunk(GstElement* webrtc, GParamSpec* property, gpointer data) {
  auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
  if (!self) return;
  std::weak_ptr<Hub> hub = self->_hub;
  std::weak_ptr<GstConnection> weak = self;
  if (g_str_equal(property->name, "connection-state")) {
    GstWebRTCPeerConnectionState s;
    g_object_get(webrtc, "connection-state", &s, nullptr);
    RtcConnectionState out = RtcConnectionState::newState;
    switch (s) {
      case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        out = RtcConnectionState::connecting;
        break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        out = RtcConnectionState::connected;
        break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        out = RtcConnectionState::disconnected;
        break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        out = RtcConnectionState::failed;
        break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        out = RtcConnectionState::closed;
        break;
      default:
        break;
    }
    post(self->_loop, [weak, hub, out] {
      // The hub of the time: a state posted before the disposal finds nothing.
      if (auto self = weak.lock(); self && hub.lock()) self->transportState(out);
    });
  } else {
    GstWebRTCICEGatheringState s;
    g_object_get(webrtc, "ice-gathering-state", &s, nullptr);
    const RtcGatheringState out = s == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE    ? RtcGatheringState::complete
                                  : s == GST_WEBRTC_ICE_GATHERING_STATE_GATHERING ? RtcGatheringState::gathering
                                                                                  : RtcGatheringState::newState;
    post(self->_loop, [hub, out] {
      if (auto h = hub.lock(); h && h->onGathering) h->onGathering(out);
    });
  }
}

void GstConnection::onPadAddedThunk(GstElement*, GstPad* pad, gpointer data) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  if (auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock()) self->receive(pad);
}

void GstConnection::receive(GstPad* pad) {
  GstWebRTCRTPTransceiver* raw = nullptr;
  g_object_get(pad, "transceiver", &raw, nullptr);
  if (!raw) return;
  auto t = wrap(raw);
  gst_object_unref(raw);
  GstElement* decode = nullptr;
  GstElement* gate = nullptr;
  if (t->kind() == MediaKind::audio) {
    static std::atomic<int> meters{0};
    gate = make("volume");
    GstElement* level = levelMeter("meter-in-" + std::to_string(++meters));
    if (GstElement* probe = takeEchoProbe())
      decode = chain({make("rtpopusdepay"), make("opusdec"), level, make("audioconvert"), make("audioresample"), gate,
                      make("audioconvert"), make("audioresample"), capsFilter(kProcessedCaps), probe});
    else
      decode = chain({make("rtpopusdepay"), make("opusdec"), level, make("audioconvert"), make("audioresample"), gate});
  } else {
    gate = make("valve");
    decode = chain({make("rtpvp8depay"), make("vp8dec"), make("videoconvert"), capsFilter(kFrameCaps), gate});
    if (decode) {
      GstPad* out = gst_element_get_static_pad(decode, "src");
      tapFrames(out, t->gstReceiver()->gstTrack()->taps());
      gst_pad_add_probe(
          out, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
          [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            auto& m = **static_cast<std::shared_ptr<Meters>*>(data);
            if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
              std::lock_guard lock(m.mutex);
              ++m.frames;
            } else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info); e && GST_EVENT_TYPE(e) == GST_EVENT_CAPS) {
              GstCaps* caps = nullptr;
              gst_event_parse_caps(e, &caps);
              int h = 0;
              if (caps && gst_caps_get_size(caps) > 0 &&
                  gst_structure_get_int(gst_caps_get_structure(caps, 0), "height", &h)) {
                std::lock_guard lock(m.mutex);
                m.frameHeight = h;
              }
            }
            return GST_PAD_PROBE_OK;
          },
          new std::shared_ptr<Meters>(_meters), [](gpointer data) { delete static_cast<std::shared_ptr<Meters>*>(data); });
      gst_object_unref(out);
    }
  }
  GstElement* sink = _devices->makeSink(t->kind());
  if (!decode || !sink) {
    if (decode) gst_object_unref(decode);
    if (sink) gst_object_unref(sink);
    qWarning("calls: a received track has no playback chain");
    return;
  }
  gst_bin_add_many(GST_BIN(_pipeline), decode, sink, nullptr);
  GstPad* in = gst_element_get_static_pad(decode, "sink");
  const bool ok = gst_pad_link(pad, in) == GST_PAD_LINK_OK && gst_element_link(decode, sink);
  gst_object_unref(in);
  if (!ok) {
    removeElement(decode);
    removeElement(sink);
    qWarning("calls: a received track could not be linked");
    return;
  }
  TrackP track = t->gstReceiver()->gstTrack();
  track->addGate(gate);
  if (t->kind() == MediaKind::video && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "last-sample"))
    track->setFrames(sink);
  gst_element_sync_state_with_parent(sink);
  gst_element_sync_state_with_parent(decode);
  if (!track->announce()) return;
  std::weak_ptr<Hub> hub = _hub;
  post(_loop, [hub, track] {
    if (auto h = hub.lock(); h && h->onTrack) h->onTrack(RtcTrackEvent{track, {}});
  });
}

// The echo probe, for a new chain of received voice: free, or left in a chain of a pipeline
// that a restart replaced. None while a chain of the present pipeline holds it.
GstElement* GstConnection::takeEchoProbe() {
  if (!_echoProbe) return nullptr;
  GstObject* parent = gst_object_get_parent(GST_OBJECT(_echoProbe));
  if (!parent) return _echoProbe;
  const bool present = gst_object_has_as_ancestor(GST_OBJECT(_echoProbe), GST_OBJECT(_pipeline));
  if (!present) {
    gst_element_set_state(_echoProbe, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(parent), _echoProbe);
  }
  gst_object_unref(parent);
  return present ? nullptr : _echoProbe;
}

std::shared_ptr<GstTransceiverImpl> GstConnection::wrap(GstWebRTCRTPTransceiver* t) const {
  std::lock_guard lock(_mutex);
  if (auto it = _wrappers.find(t); it != _wrappers.end()) return it->second;
  GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
  g_object_get(t, "kind", &kind, nullptr);
  auto w = std::make_shared<GstTransceiverImpl>(t, kind == GST_WEBRTC_KIND_VIDEO ? MediaKind::video : MediaKind::audio,
                                                _loop, const_cast<GstConnection*>(this), _worker);
  _wrappers.emplace(t, w);
  _order.push_back(w);
  return w;
}

std::shared_ptr<GstTransceiverImpl> GstConnection::newTransceiver(MediaKind kind, RtcDirection direction) {
  GstPadTemplate* templ = gst_element_get_pad_template(_webrtc, "sink_%u");
  GstCaps* caps = gst_caps_from_string(rtpCaps(kind));
  GstPad* pad = gst_element_request_pad(_webrtc, templ, nullptr, caps);
  if (!pad) {
    gst_caps_unref(caps);
    return nullptr;
  }
  GstWebRTCRTPTransceiver* raw = nullptr;
  g_object_get(pad, "transceiver", &raw, nullptr);
  if (!raw) {
    gst_caps_unref(caps);
    gst_element_release_request_pad(_webrtc, pad);
    gst_object_unref(pad);
    return nullptr;
  }
  g_object_set(raw, "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  auto t = wrap(raw);
  gst_object_unref(raw);
  t->setDirection(direction);
  const auto built = t->gstSender()->build(_pipeline, pad);
  gst_object_unref(pad);
  return built ? t : nullptr;
}

RtcStatus GstConnection::buildSender(GstTransceiverImpl& t) {
  if (t.gstSender()->built()) return {};
  GstPadTemplate* templ = gst_element_get_pad_template(_webrtc, "sink_%u");
  const QByteArray name = "sink_" + QByteArray::number(t.mline());
  GstCaps* caps = gst_caps_from_string(rtpCaps(t.kind()));
  GstPad* pad = gst_element_request_pad(_webrtc, templ, name.constData(), caps);
  gst_caps_unref(caps);
  if (!pad) return std::unexpected(QStringLiteral("the section cannot send"));
  auto s = t.gstSender()->build(_pipeline, pad);
  gst_object_unref(pad);
  return s;
}

RtcStatus GstConnection::buildSenderOf(const GstSenderImpl* sender) {
  std::shared_ptr<GstTransceiverImpl> owner;
  {
    std::lock_guard lock(_mutex);
    for (auto& t : _order)
      if (t->gstSender().get() == sender) owner = t;
  }
  if (!owner) return std::unexpected(QStringLiteral("the sender has no section"));
  return buildSender(*owner);
}

RtcResult<std::shared_ptr<RtcSender>> GstConnection::addTrack(std::shared_ptr<RtcTrack> track,
                                                              std::shared_ptr<RtcStream>) {
  if (_closed) return std::unexpected(QStringLiteral("the connection is closed"));
  if (!std::dynamic_pointer_cast<GstTrack>(track)) return std::unexpected(QStringLiteral("the track is not of this platform"));
  const auto present = transceivers();
  if (!present) return std::unexpected(present.error());
  for (auto& c : *present)
    if (c->sender()->track() == track) return std::unexpected(QStringLiteral("the track is already sent"));
  // A section of the track's kind that never sent is taken before a new one is made.
  std::shared_ptr<GstTransceiverImpl> t;
  for (auto& c : *present) {
    auto g = std::static_pointer_cast<GstTransceiverImpl>(c);
    if (g->kind() == track->kind() && !g->gstSender()->everSent() && !g->gstSender()->track()) {
      t = g;
      break;
    }
  }
  if (t) {
    if (auto b = buildSender(*t); !b) return std::unexpected(b.error());
    const auto d = t->direction();
    if (d == RtcDirection::recvOnly) t->setDirection(RtcDirection::sendRecv);
    if (d == RtcDirection::inactive) t->setDirection(RtcDirection::sendOnly);
  } else {
    t = newTransceiver(track->kind(), RtcDirection::sendRecv);
    if (!t) return std::unexpected(QStringLiteral("no section could be added"));
  }
  if (auto a = t->gstSender()->attach(track); !a) return std::unexpected(a.error());
  return std::static_pointer_cast<RtcSender>(t->gstSender());
}

RtcResult<std::shared_ptr<RtcTransceiver>> GstConnection::addTransceiver(MediaKind kind, RtcDirection direction,
                                                                         std::vector<std::shared_ptr<RtcStream>>) {
  if (_closed) return std::unexpected(QStringLiteral("the connection is closed"));
  auto t = newTransceiver(kind, direction);
  if (!t) return std::unexpected(QStringLiteral("no section could be added"));
  return std::static_pointer_cast<RtcTransceiver>(t);
}

RtcResult<std::vector<std::shared_ptr<RtcTransceiver>>> GstConnection::transceivers() const {
  if (_disposed) return std::unexpected(QStringLiteral("the connection is disposed"));
  GArray* list = nullptr;
  g_signal_emit_by_name(_webrtc, "get-transceivers", &list);
  if (list) {
    for (guint i = 0; i < list->len; ++i) wrap(g_array_index(list, GstWebRTCRTPTransceiver*, i));
    g_array_unref(list);
  }
  std::lock_guard lock(_mutex);
  return std::vector<std::shared_ptr<RtcTransceiver>>(_order.begin(), _order.end());
}

RtcResult<std::vector<std::shared_ptr<RtcSender>>> GstConnection::senders() const {
  auto list = transceivers();
  if (!list) return std::unexpected(list.error());
  std::vector<std::shared_ptr<RtcSender>> out;
  for (auto& t : *list) out.push_back(t->sender());
  return out;
}

void GstConnection::withPromise(const std::function<void(GstPromise*)>& fire,
                                std::function<void(RtcResult<GstStructure*>)> done) {
  struct Wait {
    QObject* loop;
    std::function<void(RtcResult<GstStructure*>)> done;
  };
  auto* wait = new Wait{_loop, std::move(done)};
  GstPromise* promise = gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        RtcResult<GstStructure*> out = std::unexpected(QStringLiteral("no reply"));
        if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED) {
          const GstStructure* reply = gst_promise_get_reply(p);
          GError* error = nullptr;
          if (reply && gst_structure_has_field(reply, "error") && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr))
            out = std::unexpected(gErrorText(error));
          else
            out = reply ? gst_structure_copy(reply) : gst_structure_new_empty("reply");
        }
        auto fn = std::move(w->done);
        post(w->loop, [fn, out] {
          fn(out);
          if (out) gst_structure_free(*out);
        });
      },
      wait, [](gpointer data) { delete static_cast<Wait*>(data); });
  fire(promise);
  gst_promise_unref(promise);
}

void GstConnection::createOffer(RtcOfferOptions options, RtcCallback<QString> done) {
  if (_closed) return post(_loop, [done] { done(std::unexpected(QStringLiteral("the connection is closed"))); });
  if (options.offerToReceiveAudio) {
    bool audio = false;
    const auto present = transceivers();
    if (present)
      for (auto& t : *present) audio = audio || static_cast<GstTransceiverImpl&>(*t).kind() == MediaKind::audio;
    if (!audio && !newTransceiver(MediaKind::audio, RtcDirection::recvOnly))
      return post(_loop, [done] { done(std::unexpected(QStringLiteral("no audio section could be added"))); });
  }
  if (options.iceRestart)
    if (auto r = rebuild(); !r) return post(_loop, [done, r] { done(std::unexpected(r.error())); });
  withPromise([this](GstPromise* p) { g_signal_emit_by_name(_webrtc, "create-offer", nullptr, p); },
              [done](RtcResult<GstStructure*> r) {
                if (!r) return done(std::unexpected(r.error()));
                GstWebRTCSessionDescription* d = nullptr;
                if (!gst_structure_get(*r, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr) || !d)
                  return done(std::unexpected(QStringLiteral("no offer was made")));
                gchar* text = gst_sdp_message_as_text(d->sdp);
                QString sdp = openBundledSections(QString::fromUtf8(text));
                g_free(text);
                gst_webrtc_session_description_free(d);
                done(sdp);
              });
}

void GstConnection::createAnswer(RtcCallback<QString> done) {
  if (_closed) return post(_loop, [done] { done(std::unexpected(QStringLiteral("the connection is closed"))); });
  withPromise([this](GstPromise* p) { g_signal_emit_by_name(_webrtc, "create-answer", nullptr, p); },
              [done](RtcResult<GstStructure*> r) {
                if (!r) return done(std::unexpected(r.error()));
                GstWebRTCSessionDescription* d = nullptr;
                if (!gst_structure_get(*r, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr) || !d)
                  return done(std::unexpected(QStringLiteral("no answer was made")));
                gchar* text = gst_sdp_message_as_text(d->sdp);
                QString sdp = QString::fromUtf8(text);
                g_free(text);
                gst_webrtc_session_description_free(d);
                done(sdp);
              });
}

void GstConnection::setDescription(bool local, const QString& type, const QString& sdp, RtcDone done) {
  auto fail = [this, done](QString why) { post(_loop, [done, why] { done(std::unexpected(why)); }); };
  if (_closed) return fail(QStringLiteral("the connection is closed"));
  GstWebRTCSDPType t;
  if (type == QLatin1String("offer"))
    t = GST_WEBRTC_SDP_TYPE_OFFER;
  else if (type == QLatin1String("answer"))
    t = GST_WEBRTC_SDP_TYPE_ANSWER;
  else
    return fail(QStringLiteral("not a description type: ") + type.left(20));
  if (auto c = checkSdp(sdp); !c) return fail(c.error());
  if (!local && t == GST_WEBRTC_SDP_TYPE_OFFER && restartsIce(sdp))
    if (auto r = rebuild(); !r) return fail(r.error());
  if (!local && t == GST_WEBRTC_SDP_TYPE_OFFER) {
    // webrtcbin makes the sections of a remote offer only when it answers; they are made
    // here, receive-only, so that they can be listed and given a track before the answer.
    std::vector<MediaKind> kinds;
    static const QRegularExpression media(QStringLiteral("^m=(audio|video) "), QRegularExpression::MultilineOption);
    for (auto it = media.globalMatch(sdp); it.hasNext();)
      kinds.push_back(it.next().captured(1) == QLatin1String("video") ? MediaKind::video : MediaKind::audio);
    size_t present = 0;
    if (auto list = transceivers()) present = list->size();
    for (size_t i = present; i < kinds.size(); ++i)
      if (!newTransceiver(kinds[i], RtcDirection::recvOnly)) return fail(QStringLiteral("no section could be added"));
  }
  GstSDPMessage* msg = nullptr;
  gst_sdp_message_new(&msg);
  const QByteArray bytes = sdp.toUtf8();
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(bytes.constData()), guint(bytes.size()), msg) !=
      GST_SDP_OK) {
    gst_sdp_message_free(msg);
    return fail(QStringLiteral("the description does not parse"));
  }
  GstWebRTCSessionDescription* d = gst_webrtc_session_description_new(t, msg);
  const char* action = local ? "set-local-description" : "set-remote-description";
  withPromise([this, d, action](GstPromise* p) { g_signal_emit_by_name(_webrtc, action, d, p); },
              [done](RtcResult<GstStructure*> r) {
                if (!r) return done(std::unexpected(r.error()));
                done({});
              });
  gst_webrtc_session_description_free(d);
}

namespace {
QString iceUfrag(const QString& sdp) {
  static const QRegularExpression ufrag(QStringLiteral("^a=ice-ufrag:(\\S+)"), QRegularExpression::MultilineOption);
  return ufrag.match(sdp).captured(1);
}
}  // namespace

bool GstConnection::restartsIce(const QString& offer) const {
  GstWebRTCSessionDescription* d = nullptr;
  g_object_get(_webrtc, "current-remote-description", &d, nullptr);
  if (!d) return false;
  gchar* text = gst_sdp_message_as_text(d->sdp);
  const QString present = iceUfrag(QString::fromUtf8(text));
  g_free(text);
  gst_webrtc_session_description_free(d);
  const QString next = iceUfrag(offer);
  return !present.isEmpty() && !next.isEmpty() && present != next;
}

RtcStatus GstConnection::rebuild() {
  std::vector<std::pair<std::shared_ptr<GstTransceiverImpl>, RtcDirection>> sections;
  {
    std::lock_guard lock(_mutex);
    for (auto& t : _order) sections.emplace_back(t, t->direction());
  }
  g_signal_handlers_disconnect_by_data(_webrtc, _self);
  _worker->stop(std::exchange(_pipeline, nullptr));
  _webrtc = nullptr;
  {
    std::lock_guard lock(_mutex);
    _wrappers.clear();
    _order.clear();
  }
  for (auto& [t, direction] : sections) {
    t->gstSender()->lose();
    t->gstReceiver()->gstTrack()->dropGates();
    t->gstReceiver()->gstTrack()->setFrames(nullptr);
  }
  if (auto s = open(_configuration, _options); !s) return s;
  for (auto& [t, direction] : sections) {
    GstPadTemplate* templ = gst_element_get_pad_template(_webrtc, "sink_%u");
    GstCaps* caps = gst_caps_from_string(rtpCaps(t->kind()));
    GstPad* pad = gst_element_request_pad(_webrtc, templ, nullptr, caps);
    GstWebRTCRTPTransceiver* raw = nullptr;
    if (pad) g_object_get(pad, "transceiver", &raw, nullptr);
    if (!raw) {
      gst_caps_unref(caps);
      if (pad) gst_object_unref(pad);
      return std::unexpected(QStringLiteral("a section could not be made again"));
    }
    g_object_set(raw, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
    t->setRaw(raw);
    {
      std::lock_guard lock(_mutex);
      _wrappers.emplace(raw, t);
      _order.push_back(t);
    }
    gst_object_unref(raw);
    t->setDirection(direction);
    auto built = t->gstSender()->build(_pipeline, pad);
    gst_object_unref(pad);
    if (!built) return built;
  }
  // The tracks go back on once the old pipeline is down: a microphone's echo canceller can
  // take the connection's echo probe only after the one in the old pipeline let it go.
  std::weak_ptr<GstConnection> weak = weak_from_this();
  _worker->post([weak] {
    if (QCoreApplication* app = QCoreApplication::instance())
      post(app, [weak] {
        if (auto self = weak.lock()) self->reattach();
      });
  });
  return {};
}

void GstConnection::reattach() {
  if (_closed) return;
  std::vector<std::shared_ptr<GstTransceiverImpl>> order;
  {
    std::lock_guard lock(_mutex);
    order = _order;
  }
  for (auto& t : order) {
    const auto& sender = t->gstSender();
    auto track = sender->gstTrack();
    // A track replaced or taken off meanwhile has its own source already, or none.
    if (!track || track->stopped() || !sender->built() || sender->hasSource()) continue;
    if (auto a = sender->attach(track); !a)
      qWarning("calls: a track was not sent again after a restart (%s)", qPrintable(a.error()));
  }
}

std::optional<QString> GstConnection::localDescription() const {
  if (_disposed) return std::nullopt;
  GstWebRTCSessionDescription* d = nullptr;
  g_object_get(_webrtc, "local-description", &d, nullptr);
  if (!d) return std::nullopt;
  gchar* text = gst_sdp_message_as_text(d->sdp);
  QString out = QString::fromUtf8(text);
  g_free(text);
  gst_webrtc_session_description_free(d);
  return out;
}

void GstConnection::addIceCandidate(RtcCandidate candidate, RtcDone done) {
  auto reply = [this, done](RtcStatus s) { post(_loop, [done, s] { done(s); }); };
  if (_closed) return reply(std::unexpected(QStringLiteral("the connection is closed")));
  QString c = candidate.candidate;
  if (c.startsWith(QLatin1String("a="))) c.remove(0, 2);
  if (c.isEmpty()) return reply({});  // the end of the remote candidates: nothing to do
  static const QRegularExpression form(QStringLiteral("^candidate:[!-~]+( [!-~]+){7,}$"));
  if (c.size() > 1024 || !form.match(c).hasMatch())
    return reply(std::unexpected(QStringLiteral("not an ICE candidate")));
  guint sections = 0;
  if (auto list = transceivers()) sections = guint(list->size());
  if (candidate.sdpMLineIndex < 0 || guint(candidate.sdpMLineIndex) >= std::max(sections, 1u))
    return reply(std::unexpected(QStringLiteral("the candidate names no section of the connection")));
  g_signal_emit_by_name(_webrtc, "add-ice-candidate", guint(candidate.sdpMLineIndex), c.toUtf8().constData());
  reply({});
}

RtcStatus GstConnection::setConfiguration(const RtcConfiguration& configuration) {
  if (_disposed || !_webrtc) return std::unexpected(QStringLiteral("the connection is disposed"));
  QString stun;
  QStringList turns;
  for (const auto& server : configuration.iceServers)
    for (const auto& url : server.urls) {
      auto u = gstIceServerUrl(url, server.username, server.credential);
      if (!u) return std::unexpected(u.error());
      if (u->startsWith(QLatin1String("stun://")))
        stun = stun.isEmpty() ? *u : stun;  // webrtcbin takes one STUN server
      else
        turns << *u;
    }
  g_object_set(_webrtc, "stun-server", stun.isEmpty() ? nullptr : stun.toUtf8().constData(), nullptr);
  // Setting the first TURN server drops those set before; the rest are added to it.
  if (!turns.isEmpty()) g_object_set(_webrtc, "turn-server", turns.front().toUtf8().constData(), nullptr);
  for (qsizetype i = 1; i < turns.size(); ++i) {
    gboolean ok = FALSE;
    g_signal_emit_by_name(_webrtc, "add-turn-server", turns[i].toUtf8().constData(), &ok);
    if (!ok) return std::unexpected(QStringLiteral("a TURN server was refused"));
  }
  g_object_set(_webrtc, "ice-transport-policy",
               configuration.relayOnly ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
               nullptr);
  return {};
}

void GstConnection::getStats(RtcCallback<std::vector<RtcStatsReport>> done) {
  if (_closed) return post(_loop, [done] { done(std::unexpected(QStringLiteral("the connection is closed"))); });
  std::shared_ptr<Meters> meters = _meters;
  withPromise([this](GstPromise* p) { g_signal_emit_by_name(_webrtc, "get-stats", nullptr, p); },
              [done, meters](RtcResult<GstStructure*> r) {
                if (!r) return done(std::unexpected(r.error()));
                std::vector<RtcStatsReport> out;
                gst_structure_foreach(
                    *r,
                    [](GQuark, const GValue* v, gpointer data) -> gboolean {
                      if (G_VALUE_TYPE(v) != GST_TYPE_STRUCTURE) return TRUE;
                      const GstStructure* s = gst_value_get_structure(v);
                      RtcStatsReport report;
                      gst_structure_foreach(
                          s,
                          [](GQuark field, const GValue* fv, gpointer rd) -> gboolean {
                            auto* rep = static_cast<RtcStatsReport*>(rd);
                            QVariant value = toVariant(fv);
                            if (!value.isValid()) return TRUE;
                            const QString name = camel(g_quark_to_string(field));
                            if (name == QLatin1String("type"))
                              rep->type = value.toString();
                            else if (name == QLatin1String("id"))
                              rep->id = value.toString();
                            else
                              rep->values.insert(name, value);
                            return TRUE;
                          },
                          &report);
                      static_cast<std::vector<RtcStatsReport>*>(data)->push_back(std::move(report));
                      return TRUE;
                    },
                    &out);
                addMeasures(out, *meters);
                done(out);
              });
}

void GstConnection::close(RtcDone done) {
  if (!_closed) {
    _closed = true;
    if (_pipeline) {
      gst_object_ref(_pipeline);
      _worker->post([pipeline = _pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
      });
    }
    std::weak_ptr<Hub> hub = _hub;
    std::weak_ptr<GstConnection> weak = weak_from_this();
    post(_loop, [weak, hub] {
      if (auto self = weak.lock(); self && hub.lock()) self->transportState(RtcConnectionState::closed);
    });
  }
  post(_loop, [done] {
    if (done) done({});
  });
}

void GstConnection::transportState(RtcConnectionState state) {
  const auto reported = _silence.transport(state);
  auto hub = _hub;
  if (reported && hub->onState) hub->onState(*reported);
}

void GstConnection::lookForSilence() {
  if (_closed) return;
  const auto reported = _silence.look(monotonicMs(), _hearing->now());
  auto hub = _hub;
  if (reported && hub->onState) hub->onState(*reported);
}

void GstConnection::dispose() {
  if (_disposed) return;
  _disposed = true;
  _closed = true;
  if (_look) {
    // Released while the application is torn down (a queued call that held the last reference),
    // a deferred delete would post into the event lists being cleared under their lock, and wait
    // on it for good; no loop runs any more then, so the timer goes at once.
    if (QCoreApplication::closingDown() && _look->thread() == QThread::currentThread()) delete _look.data();
    else _look->deleteLater();
  }
  _hub = std::make_shared<Hub>();  // handlers of posted events find nothing from now on
  if (_pipeline && _webrtc) g_signal_handlers_disconnect_by_data(_webrtc, _self);
  {
    std::lock_guard lock(_mutex);
    for (auto& t : _order) {
      t->gstSender()->lose();  // its elements go with the pipeline
      t->gstSender()->forget();
    }
    _order.clear();
    _wrappers.clear();
  }
  // The pipeline goes down on the worker, after what was stopped before it.
  if (_pipeline) _worker->stop(_pipeline);
  else if (_webrtc) gst_object_unref(_webrtc);
  _pipeline = _webrtc = nullptr;
  if (_echoProbe) gst_object_unref(_echoProbe);
  _echoProbe = nullptr;
  delete _self;
  _self = nullptr;
}

// The kinds of the RTP reports (from their codecs), and what the meters measured.
void addMeasures(std::vector<RtcStatsReport>& reports, Meters& meters) {
  QHash<QString, QString> codecKind;
  for (const auto& r : reports) {
    if (r.type != QLatin1String("codec")) continue;
    const QString mime = r.values.value(QStringLiteral("mimeType")).toString().toLower();
    const int rate = r.values.value(QStringLiteral("clockRate")).toInt();
    codecKind.insert(r.id, mime.startsWith(QLatin1String("video/")) || (mime.isEmpty() && rate == 90000)
                               ? QStringLiteral("video")
                               : QStringLiteral("audio"));
  }
  std::lock_guard lock(meters.mutex);
  for (auto& r : reports) {
    if (!r.type.endsWith(QLatin1String("-rtp"))) continue;
    if (!r.values.contains(QStringLiteral("kind"))) {
      const QString codec = r.values.value(QStringLiteral("codecId")).toString();
      if (codecKind.contains(codec)) r.values.insert(QStringLiteral("kind"), codecKind.value(codec));
    }
    if (r.type != QLatin1String("inbound-rtp")) continue;
    const QString kind = r.values.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("audio") && meters.heard.seen) {
      r.values.insert(QStringLiteral("audioLevel"), meters.heard.level);
      r.values.insert(QStringLiteral("totalAudioEnergy"), meters.heard.energy);
      r.values.insert(QStringLiteral("totalSamplesReceived"), meters.heard.samples);
    } else if (kind == QLatin1String("video") && meters.frames > 0) {
      r.values.insert(QStringLiteral("framesDecoded"), meters.frames);
      if (meters.frameHeight > 0) r.values.insert(QStringLiteral("frameHeight"), meters.frameHeight);
    }
  }
  if (meters.mic.seen) {
    RtcStatsReport mic{QStringLiteral("media-source-audio"), QStringLiteral("media-source"), {}};
    mic.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
    mic.values.insert(QStringLiteral("audioLevel"), meters.mic.level);
    mic.values.insert(QStringLiteral("totalAudioEnergy"), meters.mic.energy);
    reports.push_back(std::move(mic));
  }
}

// Draws the first video track of its source: the frames reach the handler on the app's
// loop, the latest one only. A camera's preview starts the camera if no sender has yet.
class GstRenderer : public RtcRenderer {
 public:
  ~GstRenderer() override { dispose(); }
  void setSource(std::shared_ptr<RtcStream> stream) override {
    detach();
    _source = std::move(stream);
    if (!_source) return;
    for (auto& t : _source->tracksOf(MediaKind::video))
      if ((_track = std::dynamic_pointer_cast<GstTrack>(t))) break;
    if (!_track) return;
    _track->taps()->add(_slot);
    _track->openCapture();
  }
  void setOnFrame(std::function<void(const QImage&)> handler) override { _slot->setHandler(std::move(handler)); }
  void dispose() override {
    detach();
    _source.reset();
    _slot->setHandler(nullptr);
  }

 private:
  void detach() {
    if (_track) _track->taps()->remove(_slot);
    _track.reset();
    _slot->clear();
  }

  std::shared_ptr<FrameSlot> _slot = std::make_shared<FrameSlot>();
  std::shared_ptr<RtcStream> _source;
  TrackP _track;
};

}  // namespace

RtcStatus checkSdp(const QString& sdp) {
  if (sdp.size() > 256 * 1024) return std::unexpected(QStringLiteral("the description is too long"));
  const QString sep = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  const QStringList lines = sdp.split(sep);
  if (lines.isEmpty() || lines.front() != QLatin1String("v=0"))
    return std::unexpected(QStringLiteral("the description does not begin with its version line"));
  bool origin = false, name = false, timing = false, media = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& l = lines[i];
    if (l.isEmpty() && i == lines.size() - 1) break;
    if (l.size() < 2 || l[1] != QLatin1Char('=') || l[0] < QLatin1Char('a') || l[0] > QLatin1Char('z') ||
        l.contains(QLatin1Char('\r')) || l.contains(QLatin1Char('\n')) || l.contains(QChar(0)))
      return std::unexpected(QStringLiteral("line %1 of the description is malformed").arg(i + 1));
    switch (l[0].toLatin1()) {
      case 'o':
        origin = true;
        break;
      case 's':
        name = true;
        break;
      case 't':
        timing = true;
        break;
      case 'm':
        media = true;
        break;
      default:
        break;
    }
  }
  if (!origin || !name || !timing) return std::unexpected(QStringLiteral("the description lacks its session lines"));
  if (!media) return std::unexpected(QStringLiteral("the description has no media section"));
  return {};
}

RtcResult<QString> gstIceServerUrl(const QString& url, const QString& username, const QString& credential) {
  const qsizetype colon = url.indexOf(QLatin1Char(':'));
  const QString scheme = colon < 0 ? QString() : url.left(colon).toLower();
  if (scheme != QLatin1String("stun") && scheme != QLatin1String("turn") && scheme != QLatin1String("turns"))
    return std::unexpected(QStringLiteral("not an ICE server address"));
  QString rest = url.mid(colon + 1);
  if (rest.startsWith(QLatin1String("//"))) rest.remove(0, 2);
  const qsizetype q = rest.indexOf(QLatin1Char('?'));
  const QString host = q < 0 ? rest : rest.left(q);
  const QString query = q < 0 ? QString() : rest.mid(q);
  static const QRegularExpression bad(QStringLiteral("[@/\\s#]"));
  static const QRegularExpression badQuery(QStringLiteral("[@/\\s#]"));
  if (host.isEmpty() || host.contains(bad) || query.contains(badQuery))
    return std::unexpected(QStringLiteral("the ICE server's host is malformed"));
  if (scheme == QLatin1String("stun")) return QStringLiteral("stun://") + host + query;
  const auto esc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
  return scheme + QStringLiteral("://") + esc(username) + QLatin1Char(':') + esc(credential) + QLatin1Char('@') + host +
         query;
}

QByteArray withoutIceSecrets(QByteArray text) {
  // "turn://user:password@host": everything between the scheme and the "@" goes.
  for (qsizetype from = 0;;) {
    const qsizetype at = text.indexOf("://", from);
    if (at < 0) return text;
    const qsizetype start = at + 3;
    qsizetype scheme = at;
    while (scheme > 0 && std::isalpha(static_cast<unsigned char>(text[scheme - 1]))) --scheme;
    const QByteArray name = text.mid(scheme, at - scheme).toLower();
    qsizetype end = start;
    while (end < text.size() && text[end] != '@' && text[end] != '/' && !std::isspace(static_cast<unsigned char>(text[end])))
      ++end;
    if ((name == "turn" || name == "turns") && end < text.size() && text[end] == '@') {
      text.replace(start, end - start, "***");
      from = start + 4;
    } else {
      from = start;
    }
  }
}

namespace {

// GStreamer's debug output at DEBUG level names every TURN server it is given, credentials
// and all (webrtcbin and its ICE agent both do). The default writer is replaced by one that
// writes the same lines without them, to GST_DEBUG_FILE when that is set, else to stderr.
void scrubbedGstLog(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function,
                    gint line, GObject* object, GstDebugMessage* message, gpointer) {
  if (level > gst_debug_category_get_threshold(category)) return;
  gchar* text = gst_debug_log_get_line(category, level, file, function, line, object, message);
  if (!text) return;
  const QByteArray clean = withoutIceSecrets(QByteArray(text));
  g_free(text);
  static std::mutex mutex;
  static QByteArray path;
  static FILE* out = nullptr;
  std::lock_guard lock(mutex);
  const QByteArray wanted = qgetenv("GST_DEBUG_FILE");
  if (wanted != path || (!out && wanted.isEmpty())) {
    if (out && out != stderr) fclose(out);
    path = wanted;
    out = wanted.isEmpty() ? stderr : fopen(wanted.constData(), "a");
  }
  if (!out) return;
  fwrite(clean.constData(), 1, size_t(clean.size()), out);
  fflush(out);
}

}  // namespace

void scrubGstDebugLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(scrubbedGstLog, nullptr, nullptr);
  });
}

GstRtcPlatform::GstRtcPlatform(std::shared_ptr<GstMediaDevices> devices, GstRtcOptions options)
    : _devices(std::move(devices)),
      _worker(std::make_shared<MediaWorker>()),
      _options(std::move(options)),
      _loop(std::make_unique<QObject>()) {
  if (QString why; !startGstreamer(&why)) {
    _initError = why;
    return;
  }
  scrubGstDebugLog();
  for (const char* f : {"webrtcbin", "nicesrc", "dtlssrtpenc", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay",
                        "vp8enc", "vp8dec", "rtpvp8pay", "rtpvp8depay", "audioconvert", "audioresample", "volume",
                        "valve", "videoconvert", "videoscale", "videorate", "level", "intervideosrc", "intervideosink"}) {
    if (GstElementFactory* e = gst_element_factory_find(f))
      gst_object_unref(e);
    else
      _initError = QStringLiteral("the media element %1 is missing").arg(QString::fromLatin1(f));
  }
}

GstRtcPlatform::~GstRtcPlatform() = default;

bool GstRtcPlatform::settled(int ms) const { return _worker->settled(ms); }

RtcResult<std::shared_ptr<RtcPeerConnection>> GstRtcPlatform::createPeerConnection(const RtcConfiguration& configuration) {
  if (!ready()) return std::unexpected(_initError);
  if (configuration.bundlePolicy != QLatin1String("max-bundle") || configuration.rtcpMuxPolicy != QLatin1String("require") ||
      configuration.sdpSemantics != QLatin1String("unified-plan"))
    return std::unexpected(QStringLiteral("only bundled unified-plan connections with multiplexed RTCP are made"));
  auto c = std::make_shared<GstConnection>(_loop.get(), _devices, _worker);
  if (auto s = c->open(configuration, _options); !s) return std::unexpected(s.error());
  return std::static_pointer_cast<RtcPeerConnection>(c);
}

void GstRtcPlatform::getUserMedia(RtcMediaConstraints constraints,
                                  std::function<void(std::expected<std::shared_ptr<RtcStream>, RtcMediaError>)> done) {
  using Out = std::expected<std::shared_ptr<RtcStream>, RtcMediaError>;
  Out out = std::unexpected(RtcMediaError{RtcMediaError::Kind::other, QStringLiteral("no media asked for")});
  if (!ready()) {
    out = std::unexpected(RtcMediaError{RtcMediaError::Kind::unavailable, _initError});
  } else if (constraints.audio || constraints.video) {
    auto stream = std::make_shared<GstStream>(QStringLiteral("local-%1").arg(++_streams));
    out = stream;
    for (MediaKind kind : {MediaKind::audio, MediaKind::video}) {
      if (kind == MediaKind::audio ? !constraints.audio : !constraints.video) continue;
      if (auto c = _devices->check(kind); !c) {
        out = std::unexpected(c.error());
        break;
      }
      std::weak_ptr<GstMediaDevices> devices = _devices;
      stream->addTrack(std::make_shared<GstTrack>(
          kind, _loop.get(), _worker,
          [devices, kind, constraints]() -> GstElement* {
            auto d = devices.lock();
            return d ? d->makeSource(kind, constraints) : nullptr;
          },
          kind == MediaKind::audio ? constraints.audio : std::nullopt));
    }
  }
  post(_loop.get(), [done, out] { done(out); });
}

std::shared_ptr<RtcStream> GstRtcPlatform::createLocalStream(const QString& label) {
  return std::make_shared<GstStream>(label);
}

void GstRtcPlatform::createRenderer(RtcCallback<std::shared_ptr<RtcRenderer>> done) {
  post(_loop.get(), [done] { done(std::static_pointer_cast<RtcRenderer>(std::make_shared<GstRenderer>())); });
}

RtcPlatform* desktopRtcPlatform() {
  static std::unique_ptr<GstRtcPlatform> platform = [] {
    auto p = std::make_unique<GstRtcPlatform>(std::make_shared<DesktopMediaDevices>());
    if (!p->ready()) {
      qWarning("calls: no call media (%s)", qPrintable(p->initError()));
      p.reset();
    }
    return p;
  }();
  return platform.get();
}

namespace {
// Whether an automatic source or sink chose its stand-in (GStreamer names it "fake-...").
bool holdsStandIn(GstBin* bin) {
  bool found = false;
  GstIterator* it = gst_bin_iterate_elements(bin);
  GValue v = G_VALUE_INIT;
  while (!found && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    found = g_str_has_prefix(GST_OBJECT_NAME(g_value_get_object(&v)), "fake-");
    g_value_reset(&v);
  }
  g_value_unset(&v);
  gst_iterator_free(it);
  return found;
}
}  // namespace

std::expected<void, RtcMediaError> DesktopMediaDevices::check(MediaKind kind) {
  GstElement* e = makeSource(kind, {});
  if (!e) return std::unexpected(RtcMediaError{RtcMediaError::Kind::missing, QStringLiteral("no such device")});
  gst_object_ref_sink(e);
  const bool ok = gst_element_set_state(e, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  // The automatic source stands in with a silent one of its own where no device answered.
  const bool stoodIn = ok && GST_IS_BIN(e) && holdsStandIn(GST_BIN(e));
  gst_element_set_state(e, GST_STATE_NULL);
  gst_object_unref(e);
  if (stoodIn)
    return std::unexpected(RtcMediaError{RtcMediaError::Kind::missing,
                                         QStringLiteral("no sound server or sound card answers")});
  if (!ok)
    return std::unexpected(RtcMediaError{RtcMediaError::Kind::unavailable,
                                         kind == MediaKind::audio ? QStringLiteral("the microphone did not open")
                                                                  : QStringLiteral("the camera did not open")});
  return {};
}

GstElement* DesktopMediaDevices::makeSource(MediaKind kind, const RtcMediaConstraints& constraints) {
  if (kind == MediaKind::audio) return make("autoaudiosrc");
  GstElement* cam = make("v4l2src");
  if (!cam) return nullptr;
  QString caps = QStringLiteral("video/x-raw");
  if (constraints.video && constraints.video->width > 0 && constraints.video->height > 0)
    caps += QStringLiteral(",width=%1,height=%2").arg(constraints.video->width).arg(constraints.video->height);
  return chain({cam, make("videoconvert"), make("videoscale"), capsFilter(caps.toUtf8().constData())});
}

namespace {
// The chosen output and the call playback sinks made so far (weakly: they go with their
// pipelines), reached from the app's thread and from the streaming threads that make sinks.
struct CallOutput {
  std::mutex mutex;
  QByteArray id;
  std::vector<GWeakRef*> sinks;
  // The references of sinks that went since the last sink was made go with the list.
  ~CallOutput() {
    for (GWeakRef* w : sinks) {
      g_weak_ref_clear(w);
      delete w;
    }
  }
};
CallOutput& callOutput() {
  static CallOutput o;
  return o;
}

// Points a playback sink (or the sound server's sink inside an automatic one) at `id`.
void pointSink(GstElement* e, const QByteArray& id) {
  if (GST_IS_BIN(e)) {
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(e));
    GValue v = G_VALUE_INIT;
    while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
      pointSink(GST_ELEMENT(g_value_get_object(&v)), id);
      g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    return;
  }
  GstElementFactory* f = gst_element_get_factory(e);
  if (f && g_str_equal(GST_OBJECT_NAME(f), "pulsesink"))
    g_object_set(e, "device", id.isEmpty() ? nullptr : id.constData(), nullptr);
}
}  // namespace

void setCallAudioOutput(const QByteArray& outputId) {
  auto& o = callOutput();
  std::vector<GstElement*> live;
  {
    std::lock_guard lock(o.mutex);
    o.id = outputId;
    std::erase_if(o.sinks, [&](GWeakRef* w) {
      if (auto* e = static_cast<GstElement*>(g_weak_ref_get(w))) {
        live.push_back(e);
        return false;
      }
      g_weak_ref_clear(w);
      delete w;
      return true;
    });
  }
  for (GstElement* e : live) {
    pointSink(e, outputId);
    gst_object_unref(e);
  }
}

GstElement* DesktopMediaDevices::makeSink(MediaKind kind) {
  if (kind == MediaKind::audio) {
    auto& o = callOutput();
    std::lock_guard lock(o.mutex);
    GstElement* sink = nullptr;
    if (!o.id.isEmpty() && (sink = make("pulsesink"))) g_object_set(sink, "device", o.id.constData(), nullptr);
    if (!sink) sink = make("autoaudiosink");
    if (sink) {
      std::erase_if(o.sinks, [](GWeakRef* w) {
        auto* e = static_cast<GstElement*>(g_weak_ref_get(w));
        if (e) gst_object_unref(e);
        else {
          g_weak_ref_clear(w);
          delete w;
        }
        return !e;
      });
      auto* w = new GWeakRef;
      g_weak_ref_init(w, sink);
      o.sinks.push_back(w);
    }
    return sink;
  }
  GstElement* sink = make("fakesink");
  if (sink) g_object_set(sink, "enable-last-sample", TRUE, "sync", TRUE, nullptr);
  return sink;
}

}  // namespace orlind::app::calls::rtc::gst
