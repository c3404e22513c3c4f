// The desktop's media devices: the sound server's default input and output (or the output
// the person chose for calls), the first camera.

#include "calls/rtc/gst/gst_rtc.h"

#include "calls/rtc/gst/gst_elements.h"

#include <gst/gst.h>

#include <mutex>
#include <vector>

namespace orlind::app::calls::rtc::gst {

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
