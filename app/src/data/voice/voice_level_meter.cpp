/*
 * Peak loudness of a live audio source is measured by a GStreamer chain of source, level element
 * and discarding sink. The level element posts its readings as bus messages; the sync handler
 * takes them on the posting thread, reduces them to the loudest channel and queues the report to
 * the thread that called start. The two threads share an Outlet guarded by a lock. Teardown has a
 * fixed order: clear the receiver, stop the pipeline, detach the handler, then free the outlet.
 */
#include "data/voice/voice_level_meter.h"

#include <gst/gst.h>

#include <QObject>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "data/media/gst_start.h"

namespace orlind::app {

namespace {

// What the streaming thread may still reach while the meter goes: the receiver is cleared
// under the lock before the pipeline stops.
struct Outlet {
  std::mutex lock;
  // The context object of the queued call: its thread runs the report, and null means the meter is
  // going.
  QObject* receiver = nullptr;
  // Set before the handler is installed and left unchanged after that.
  std::function<void(double)> report;
};

// The loudest channel's peak of one "level" message; none for any other message.
std::optional<double> peakOf(GstMessage* m) {
  if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_ELEMENT) return std::nullopt;
  const GstStructure* s = gst_message_get_structure(m);
  if (!s || !gst_structure_has_name(s, "level")) return std::nullopt;
  const GValue* peaks = gst_structure_get_value(s, "peak");
  if (!peaks) return std::nullopt;
  // The floor, and the result when no channel holds a double. Peaks of -23.5 and -18.0 give -18.0;
  // minus infinity or NaN never replaces the floor, since neither compares greater.
  double loudest = -160.0;
  auto take = [&](const GValue* v) {
    if (v && G_VALUE_HOLDS_DOUBLE(v)) loudest = std::max(loudest, g_value_get_double(v));
  };
  if (GST_VALUE_HOLDS_ARRAY(peaks)) {
    for (guint i = 0; i < gst_value_array_get_size(peaks); ++i)
      take(gst_value_array_get_value(peaks, i));
  } else if (G_VALUE_HOLDS_BOXED(peaks)) {
    // The element's older form: a GValueArray, read by its fields.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (g_type_is_a(G_VALUE_TYPE(peaks), g_type_from_name("GValueArray"))) {
      if (const auto* list = static_cast<const GValueArray*>(g_value_get_boxed(peaks))) {
        for (guint i = 0; i < list->n_values; ++i) take(&list->values[i]);
      }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  return std::isfinite(loudest) ? loudest : -160.0;
}

GstBusSyncReply onMessage(GstBus*, GstMessage* m, gpointer data) {
  if (const auto peak = peakOf(m)) {
    auto* outlet = static_cast<Outlet*>(data);
    std::lock_guard<std::mutex> hold(outlet->lock);
    if (outlet->receiver) {
      // Queued while the lock is held, so the receiver cannot be destroyed in between. The
      // callback is copied because it runs later, without the lock.
      QMetaObject::invokeMethod(
          outlet->receiver, [report = outlet->report, db = *peak] { report(db); },
          Qt::QueuedConnection);
    }
  }
  // A handler that answers GST_BUS_DROP must release the message itself. Dropping also keeps
  // messages from piling up on a bus that is never polled.
  gst_message_unref(m);
  return GST_BUS_DROP;
}

}  // namespace

struct VoiceLevelMeter::Impl {
  QObject receiver;
  std::shared_ptr<Outlet> outlet = std::make_shared<Outlet>();
  GstElement* pipeline = nullptr;

  ~Impl() {
    {
      // The lock must be free again before the state change below, which waits for a streaming
      // thread that may be waiting for this lock in onMessage.
      std::lock_guard<std::mutex> hold(outlet->lock);
      outlet->receiver = nullptr;
    }
    if (!pipeline) return;
    // Joins the streaming thread: nothing reaches the outlet after this.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
  }
};

VoiceLevelMeter::VoiceLevelMeter(std::unique_ptr<Impl> d) : _d(std::move(d)) {}
VoiceLevelMeter::~VoiceLevelMeter() = default;

std::unique_ptr<VoiceLevelMeter> VoiceLevelMeter::start(const QString& device, int periodMs,
                                                        std::function<void(double)> report) {
  if (!startGstreamer()) return nullptr;
  GstElement* source = gst_element_factory_make("pulsesrc", nullptr);
  const bool named = source != nullptr;
  if (!source) source = gst_element_factory_make("autoaudiosrc", nullptr);
  GstElement* level = gst_element_factory_make("level", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  GstElement* pipeline = gst_pipeline_new("voice-level");
  if (!source || !level || !sink || !pipeline) {
    for (GstElement* e : {source, level, sink, pipeline}) {
      // New elements carry a floating reference; sinking it first makes the unref release a
      // properly owned one.
      if (e) gst_object_unref(gst_object_ref_sink(e));
    }
    return nullptr;
  }
  // The name goes in as a property, never into a pipeline description.
  if (named && !device.isEmpty())
    g_object_set(source, "device", device.toUtf8().constData(), nullptr);
  // In a variable argument list the interval must be passed at its full 64 bits. A period of 50 ms
  // becomes 50,000,000 ns.
  g_object_set(level, "interval", static_cast<guint64>(periodMs) * GST_MSECOND, "post-messages",
               TRUE, nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, level, sink, nullptr);
  auto d = std::make_unique<Impl>();
  // From here Impl owns the pipeline, and the pipeline its elements, so the early returns below
  // clean up through its destructor.
  d->pipeline = pipeline;
  d->outlet->receiver = &d->receiver;
  d->outlet->report = std::move(report);
  if (!gst_element_link_many(source, level, sink, nullptr)) return nullptr;
  GstBus* bus = gst_element_get_bus(pipeline);
  // The outlet outlives the handler: the pipeline is stopped before it goes.
  gst_bus_set_sync_handler(bus, onMessage, d->outlet.get(), nullptr);
  gst_object_unref(bus);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return nullptr;
  return std::unique_ptr<VoiceLevelMeter>(new VoiceLevelMeter(std::move(d)));
}

}  // namespace orlind::app
