#include "calls/rtc/gst/gst_elements.h"

#include <QMetaObject>
#include <QObject>

#include <gst/gst.h>

namespace orlind::app::calls::rtc::gst {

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

void post(QObject* loop, std::function<void()> fn) {
  QMetaObject::invokeMethod(loop, std::move(fn), Qt::QueuedConnection);
}

GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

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

// A stream that ends before it said what it carries (a microphone that failed as it started)
// would have the meter report that end over a rate of zero, which GStreamer's level divides by
// and complains of on the terminal; such an end is passed on beyond the meter instead, which
// has measured nothing.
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

// Until the call connects nothing drains a sending chain, so a queue that waited for room
// would hold its source's streaming thread, and stopping the source would wait on that thread
// for good; the oldest media goes instead, as it is stale anyway.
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

}  // namespace orlind::app::calls::rtc::gst
