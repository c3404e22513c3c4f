#include "data/voice/video_note_camera_gst.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>
#include <QThreadPool>
#include <optional>
#include <utility>
#include <vector>

#include "data/media/gst_start.h"
#include "data/voice/voice.h"

namespace orlind::app {

namespace {

// How long the pipeline may take to start, to end a take or to switch.
constexpr GstClockTime kWait = 10 * GST_SECOND;
constexpr GstClockTime kStep = 100 * GST_MSECOND;
constexpr int kVideoBitRate = 1'000'000;

bool gstUp(QString* why) { return startGstreamer(why); }

// The camera error's code: a refused device reads as a permission refusal,
// so the recorder can tell the person to allow it.
QString errorCode(const GError* e, const gchar* debug) {
  if (e && e->domain == GST_RESOURCE_ERROR) {
    switch (e->code) {
      case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
        return QStringLiteral("permission denied");
      case GST_RESOURCE_ERROR_BUSY:
        return QStringLiteral("busy");
      case GST_RESOURCE_ERROR_NOT_FOUND:
        return QStringLiteral("not found");
      default:
        break;
    }
  }
  // v4l2 and the sound server say a refused open only in the details.
  if (debug && (g_strrstr(debug, "Permission denied") || g_strrstr(debug, "Operation not permitted")))
    return QStringLiteral("permission denied");
  return QString::fromUtf8(e ? g_quark_to_string(e->domain) : "camera-error");
}

VideoNoteCameraError errorOf(GstMessage* m) {
  GError* e = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(m, &e, &debug);
  const QString code = errorCode(e, debug);
  const QString text = e ? QString::fromUtf8(e->message) : QStringLiteral("camera error");
  g_clear_error(&e);
  g_free(debug);
  return mapVideoNoteCameraError(code, text);
}

VideoNoteCameraError unavailable(const QString& text) { return {false, text}; }

// The device monitor's cameras, one reference each.
std::vector<GstDevice*> cameraDevices() {
  std::vector<GstDevice*> out;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
  GList* list = gst_device_monitor_get_devices(monitor);
  for (GList* l = list; l; l = l->next) out.push_back(GST_DEVICE(l->data));
  g_list_free(list);
  gst_object_unref(monitor);
  return out;
}

// A source from its launch text (one element, or a chain such as a source and
// its caps); live and timestamped by the pipeline's clock, so a camera
// switched in goes on where the last one stopped.
std::expected<GstElement*, VideoNoteCameraError> sourceOf(const QString& desc, const QString& what) {
  GError* err = nullptr;
  GstElement* e = gst_parse_bin_from_description_full(desc.toUtf8().constData(), TRUE, nullptr,
                                                      GST_PARSE_FLAG_FATAL_ERRORS, &err);
  QString why;
  if (!e || err) {
    why = err ? QString::fromUtf8(err->message) : QStringLiteral("unknown error");
  } else if (GstPad* pad = gst_element_get_static_pad(e, "src")) {
    gst_object_unref(pad);
  } else {
    why = QStringLiteral("not a source");
  }
  g_clear_error(&err);
  if (!why.isEmpty()) {
    if (e) gst_object_unref(gst_object_ref_sink(e));
    return std::unexpected(
        unavailable(QStringLiteral("the %1 \"%2\" cannot be used: %3").arg(what, desc, why)));
  }
  GstIterator* it = gst_bin_iterate_sources(GST_BIN(e));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GObject* src = G_OBJECT(g_value_get_object(&item));
    GObjectClass* cls = G_OBJECT_GET_CLASS(src);
    if (g_object_class_find_property(cls, "is-live")) g_object_set(src, "is-live", TRUE, nullptr);
    if (g_object_class_find_property(cls, "do-timestamp")) g_object_set(src, "do-timestamp", TRUE, nullptr);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return e;
}

}  // namespace

struct GstVideoNoteCamera::Impl {
  GstVideoNoteCameraParts parts;
  std::vector<GstDevice*> devices;
  int count = 0;
  int index = 0;
  GstElement* pipeline = nullptr;
  GstElement* camera = nullptr;  // in the pipeline, feeding `videoIn`
  GstElement* videoIn = nullptr;
  GstElement* microphone = nullptr;
  GstElement* sink = nullptr;
  bool recording = false;
  QString path;
  // Read on the preview branch's thread.
  QMutex previewLock;
  PreviewSink preview;
  // An error the bus gave while no call was waiting for one.
  std::optional<VideoNoteCameraError> lateError;

  ~Impl() {
    teardown();
    for (GstDevice* d : devices) gst_object_unref(d);
  }

  std::expected<GstElement*, VideoNoteCameraError> makeCamera(int i) {
    if (!parts.cameras.isEmpty()) return sourceOf(parts.cameras.at(i), QStringLiteral("camera"));
    GstElement* e = gst_device_create_element(devices.at(size_t(i)), nullptr);
    if (!e) {
      gchar* name = gst_device_get_display_name(devices.at(size_t(i)));
      const QString n = QString::fromUtf8(name ? name : "camera");
      g_free(name);
      return std::unexpected(unavailable(QStringLiteral("the camera \"%1\" cannot be used").arg(n)));
    }
    return e;
  }

  std::expected<void, VideoNoteCameraError> build() {
    auto cam = makeCamera(index);
    if (!cam) return std::unexpected(cam.error());
    auto mic = sourceOf(parts.microphone.isEmpty() ? QStringLiteral("autoaudiosrc") : parts.microphone,
                        QStringLiteral("microphone"));
    if (!mic) {
      gst_object_unref(gst_object_ref_sink(*cam));
      return std::unexpected(mic.error());
    }
    pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("video-note")));
    camera = *cam;
    // The picture's chain, the sound's chain and the file, in the order they link.
    static constexpr const char* kChain[] = {
        "queue",        "videoconvert",  "aspectratiocrop", "videoscale", "capsfilter", "tee",
        "queue",        "openh264enc",   "h264parse",       "queue",      "audioconvert",
        "audioresample", "voaacenc",     "mp4mux",          "filesink",   "queue",
        "videoconvert", "videoscale",    "capsfilter",      "appsink"};
    std::vector<GstElement*> all{camera, *mic};
    bool made = true;
    for (const char* factory : kChain) {
      all.push_back(gst_element_factory_make(factory, nullptr));
      made = made && all.back();
    }
    if (!made) {
      for (GstElement* e : all)
        if (e) gst_object_unref(gst_object_ref_sink(e));
      gst_object_unref(pipeline);
      pipeline = camera = nullptr;
      const QString missing = QStringLiteral("the video encoder elements are missing");
      return std::unexpected(unavailable(missing));
    }
    GstElement *vq = all[2], *vconv = all[3], *crop = all[4], *scale = all[5], *caps = all[6],
               *tee = all[7], *eq = all[8], *venc = all[9], *vparse = all[10], *aq = all[11],
               *aconv = all[12], *ares = all[13], *aenc = all[14], *mux = all[15];
    sink = all[16];
    GstElement *pq = all[17], *pconv = all[18], *pscale = all[19], *pcaps = all[20], *psink = all[21];
    for (GstElement* e : all) gst_bin_add(GST_BIN(pipeline), e);
    videoIn = vq;
    microphone = *mic;
    g_object_set(crop, "aspect-ratio", 1, 1, nullptr);
    GstCaps* want = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                        kVideoNoteSide, "height", G_TYPE_INT, kVideoNoteSide,
                                        "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(caps, "caps", want, nullptr);
    gst_caps_unref(want);
    // The preview keeps only the newest frame and never waits for the screen.
    g_object_set(pq, "leaky", 2 /* downstream */, "max-size-buffers", 2u, "max-size-bytes", 0u,
                 "max-size-time", guint64(0), nullptr);
    GstCaps* shown = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBx", "width", G_TYPE_INT,
                                         kVideoNotePreviewSide, "height", G_TYPE_INT, kVideoNotePreviewSide,
                                         nullptr);
    g_object_set(pcaps, "caps", shown, nullptr);
    gst_caps_unref(shown);
    g_object_set(psink, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Impl::previewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(psink), &callbacks, this, nullptr);
    gst_util_set_object_arg(G_OBJECT(venc), "rate-control", "bitrate");
    g_object_set(venc, "bitrate", guint(kVideoBitRate), nullptr);
    // A slow encoder must not hold the camera back for long: up to 3 s wait in each queue.
    for (GstElement* q : {vq, eq, aq})
      g_object_set(q, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64(3 * GST_SECOND),
                   nullptr);
    const bool linked = gst_element_link_many(camera, vq, vconv, crop, scale, caps, tee, eq, venc, vparse, mux,
                                              nullptr) &&
                        gst_element_link_many(tee, pq, pconv, pscale, pcaps, psink, nullptr) &&
                        gst_element_link_many(*mic, aq, aconv, ares, aenc, mux, nullptr) &&
                        gst_element_link(mux, sink);
    if (!linked) {
      teardown();
      return std::unexpected(unavailable(QStringLiteral("the video-note pipeline cannot be linked")));
    }
    return {};
  }

  // A frame of the preview branch, on its thread: copied out for the sink.
  static GstFlowReturn previewSample(GstAppSink* appsink, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample) return GST_FLOW_OK;
    bool wanted = false;
    {
      QMutexLocker lock(&self->previewLock);
      wanted = bool(self->preview);
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (wanted && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      constexpr int side = kVideoNotePreviewSide;
      constexpr qsizetype stride = qsizetype(side) * 4;
      if (map.size >= gsize(stride * side)) {
        const QImage frame =
            QImage(map.data, side, side, stride, QImage::Format_RGBX8888).copy();
        gst_buffer_unmap(buffer, &map);
        // Handed over under the lock: once setPreviewSink has replaced a sink, no frame
        // still on its way reaches the old one (whose owner may be going).
        QMutexLocker lock(&self->previewLock);
        if (self->preview) self->preview(frame);
      } else {
        gst_buffer_unmap(buffer, &map);
      }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  // The first error on the bus, without waiting; other messages go.
  std::optional<VideoNoteCameraError> pendingError() {
    if (lateError) return std::exchange(lateError, std::nullopt);
    GstBus* bus = gst_element_get_bus(pipeline);
    std::optional<VideoNoteCameraError> out;
    if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      out = errorOf(m);
      gst_message_unref(m);
    }
    gst_object_unref(bus);
    return out;
  }

  void drainBus() {
    GstBus* bus = gst_element_get_bus(pipeline);
    while (GstMessage* m = gst_bus_pop(bus)) gst_message_unref(m);
    gst_object_unref(bus);
  }

  // Waits until the pipeline plays; the bus's error when it fails.
  std::optional<VideoNoteCameraError> play() {
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      return pendingError().value_or(unavailable(QStringLiteral("the camera did not start")));
    for (GstClockTime waited = 0; waited < kWait; waited += kStep) {
      if (auto e = pendingError()) return e;
      GstState now = GST_STATE_NULL;
      const GstStateChangeReturn r = gst_element_get_state(pipeline, &now, nullptr, kStep);
      if (r == GST_STATE_CHANGE_FAILURE)
        return pendingError().value_or(unavailable(QStringLiteral("the camera did not start")));
      if (r != GST_STATE_CHANGE_ASYNC && now == GST_STATE_PLAYING) return pendingError();
    }
    return unavailable(QStringLiteral("the camera did not start in time"));
  }

  void dropTake() {
    if (!path.isEmpty()) QFile::remove(path);
    path.clear();
    recording = false;
  }

  void teardown() {
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = camera = videoIn = microphone = sink = nullptr;
    lateError.reset();
  }
};

GstVideoNoteCamera::GstVideoNoteCamera(GstVideoNoteCameraParts parts) : _d(std::make_unique<Impl>()) {
  _d->parts = std::move(parts);
}

GstVideoNoteCamera::~GstVideoNoteCamera() { close(); }

std::expected<void, VideoNoteCameraError> GstVideoNoteCamera::open() {
  if (_d->pipeline) return {};
  QString why;
  if (!gstUp(&why)) return std::unexpected(unavailable(why));
  if (_d->parts.cameras.isEmpty()) {
    for (GstDevice* d : _d->devices) gst_object_unref(d);
    _d->devices = cameraDevices();
    _d->count = int(_d->devices.size());
  } else {
    _d->count = int(_d->parts.cameras.size());
  }
  if (_d->count == 0) return std::unexpected(unavailable(QStringLiteral("no camera")));
  _d->index = std::min(_d->index, _d->count - 1);
  if (auto built = _d->build(); !built) return built;
  // The devices open here: a camera in use or refused says so now. The rest of
  // the pipeline waits for the take's file.
  if (gst_element_set_state(_d->camera, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE ||
      gst_element_set_state(_d->microphone, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    const VideoNoteCameraError e =
        _d->pendingError().value_or(unavailable(QStringLiteral("the camera did not open")));
    _d->teardown();
    return std::unexpected(e);
  }
  return {};
}

std::expected<void, VideoNoteCameraError> GstVideoNoteCamera::start() {
  if (!_d->pipeline) return std::unexpected(unavailable(QStringLiteral("not open")));
  if (_d->recording) return std::unexpected(unavailable(QStringLiteral("already recording")));
  const QString folder = _d->parts.folder.isEmpty() ? privateVoiceFolder(QStringLiteral("video-notes"))
                                                    : _d->parts.folder;
  if (folder.isEmpty()) return std::unexpected(unavailable(QStringLiteral("no private folder for takes")));
  // A new file of ours alone (0600), never one that was there before.
  QTemporaryFile file(QDir(folder).filePath(QStringLiteral("video-note-XXXXXX.mp4")));
  file.setAutoRemove(false);
  if (!file.open())
    return std::unexpected(unavailable(QStringLiteral("cannot write the take: ") + file.errorString()));
  _d->path = file.fileName();
  file.close();
  _d->drainBus();
  _d->lateError.reset();
  g_object_set(_d->sink, "location", QFile::encodeName(_d->path).constData(), nullptr);
  _d->recording = true;
  if (auto e = _d->play()) {
    _d->dropTake();
    _d->teardown();
    return std::unexpected(*e);
  }
  return {};
}

std::expected<QString, VideoNoteCameraError> GstVideoNoteCamera::stop() {
  if (!_d->recording) return std::unexpected(unavailable(QStringLiteral("not recording")));
  // The end of the stream lets the muxer write its index: without it the file does not play.
  std::optional<VideoNoteCameraError> error = std::exchange(_d->lateError, std::nullopt);
  if (!error) {
    gst_element_send_event(_d->pipeline, gst_event_new_eos());
    GstBus* bus = gst_element_get_bus(_d->pipeline);
    GstMessage* m =
        gst_bus_timed_pop_filtered(bus, kWait, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    if (!m)
      error = unavailable(QStringLiteral("the recording did not end in time"));
    else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR)
      error = errorOf(m);
    if (m) gst_message_unref(m);
  }
  // Down to nothing, so the file is closed; another start opens the devices again.
  gst_element_set_state(_d->pipeline, GST_STATE_NULL);
  if (error) {
    _d->dropTake();
    return std::unexpected(*error);
  }
  _d->recording = false;
  return std::exchange(_d->path, QString());
}

void GstVideoNoteCamera::close() {
  if (!_d->pipeline) return;
  _d->teardown();
  _d->dropTake();
}

void GstVideoNoteCamera::setPreviewSink(PreviewSink sink) {
  QMutexLocker lock(&_d->previewLock);
  _d->preview = std::move(sink);
}

bool GstVideoNoteCamera::canSwitch() const { return _d->count >= 2; }

int GstVideoNoteCamera::cameraIndex() const { return _d->index; }

void GstVideoNoteCamera::switchCamera() {
  if (!_d->pipeline || !canSwitch()) return;
  const int next = (_d->index + 1) % _d->count;
  auto made = _d->makeCamera(next);
  if (!made) return;
  GstElement* fresh = *made;
  GstElement* old = _d->camera;
  GstBin* bin = GST_BIN(_d->pipeline);
  gst_object_ref(old);
  // The old camera stops first (its thread ends), then the new one takes its place.
  gst_element_set_state(old, GST_STATE_NULL);
  gst_element_unlink(old, _d->videoIn);
  gst_bin_remove(bin, old);
  gst_bin_add(bin, fresh);
  if (gst_element_link(fresh, _d->videoIn) && gst_element_sync_state_with_parent(fresh)) {
    GstState now = GST_STATE_NULL;
    if (gst_element_get_state(fresh, &now, nullptr, kWait) != GST_STATE_CHANGE_FAILURE) {
      _d->camera = fresh;
      _d->index = next;
      gst_object_unref(old);
      return;
    }
  }
  // The new camera did not start: the old one goes on, and the new one's errors are dropped.
  gst_object_ref(fresh);
  gst_element_set_state(fresh, GST_STATE_NULL);
  gst_bin_remove(bin, fresh);
  gst_bin_add(bin, old);
  gst_element_link(old, _d->videoIn);
  gst_element_sync_state_with_parent(old);
  GstBus* bus = gst_element_get_bus(_d->pipeline);
  while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GstObject* from = GST_MESSAGE_SRC(m);
    const bool ours = from == GST_OBJECT(fresh) || gst_object_has_as_ancestor(from, GST_OBJECT(fresh));
    if (!ours && !_d->lateError) _d->lateError = errorOf(m);
    gst_message_unref(m);
  }
  gst_object_unref(bus);
  gst_object_unref(fresh);
}

int gstCameraDeviceCount() {
  QString why;
  if (!gstUp(&why)) return 0;
  std::vector<GstDevice*> devices = cameraDevices();
  for (GstDevice* d : devices) gst_object_unref(d);
  return int(devices.size());
}

VideoNoteRecordingSupport::VideoNoteRecordingSupport(Probe probe, QObject* parent, ProbeOn on)
    : QObject(parent), _probe(std::move(probe)), _on(on) {
  if (_on == ProbeOn::background) {
    _pool = std::make_unique<QThreadPool>();
    _pool->setMaxThreadCount(1);  // the looks run, and answer, in the order they were asked
    refresh();
  } else {
    _supported = _probe && _probe();
  }
  // A camera plugged in while the app was in the background shows once it is back.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (s == Qt::ApplicationActive) refresh();
    });
  }
}

VideoNoteRecordingSupport::~VideoNoteRecordingSupport() = default;

void VideoNoteRecordingSupport::refresh() {
  if (_on == ProbeOn::here) return apply(_probe && _probe());
  const quint64 seq = ++_asked;
  // The pool ends, waiting for this look, before the object does: the answer is posted to a
  // live object, and dropped with its other events if the object goes meanwhile.
  _pool->start([this, probe = _probe, seq] {
    const bool now = probe && probe();
    QMetaObject::invokeMethod(
        this,
        [this, seq, now] {
          _answered = seq;
          apply(now);
        },
        Qt::QueuedConnection);
  });
}

void VideoNoteRecordingSupport::apply(bool now) {
  if (now == _supported) return;
  _supported = now;
  emit supportedChanged();
}

const Provider<VideoNoteRecordingSupport> videoNoteRecordingSupportedProvider{
    "videoNoteRecordingSupportedProvider", [](ProviderScope&) {
      return std::make_unique<VideoNoteRecordingSupport>([] { return gstCameraDeviceCount() > 0; }, nullptr,
                                                         VideoNoteRecordingSupport::ProbeOn::background);
    }};

const Provider<VideoNoteCameraSource> videoNoteCameraProvider{
    "videoNoteCameraProvider", [](ProviderScope&) {
      return std::make_unique<VideoNoteCameraSource>(
          [] { return std::make_unique<GstVideoNoteCamera>(); });
    }};

}  // namespace orlind::app
