/*
 * Copies the audio leaving a sending chain's gate into a separate GStreamer pipeline, converts it
 * there and hands the samples to listeners on the application's loop. The pad probe feed pushes
 * buffers into an appsrc; at the other end the appsink callback take passes the result to
 * VoiceListeners::offer, which queues it and posts a deliver call. The mutex covers the queue and
 * its posted flag, shared by both threads; the listener map has no lock and must stay on the app's
 * loop.
 */
#include "calls/rtc/gst/gst_voice_tap.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QCoreApplication>
#include <atomic>

namespace orlind::app::calls::rtc::gst {
namespace {

// take casts the mapped bytes to 16-bit samples, so the format and channel count must match that
// cast. At this rate kBacklog, 80000 samples, is five seconds.
constexpr const char* kVoiceCaps =
    "audio/x-raw,format=S16LE,layout=interleaved,rate=16000,channels=1";

// Atomic because the count drops on whichever thread releases a pipeline's last reference.
std::atomic<int> liveTaps{0};

// Passes every buffer after the gate on into the tap's appsrc, which never blocks (it drops
// its oldest audio when full); the buffers the gate muted are left out.
GstPadProbeReturn feed(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* src = GST_APP_SRC(data);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    // The push takes over one reference while the sending chain still uses the buffer, hence the
    // extra ref.
    if (b && !GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_GAP))
      gst_app_src_push_buffer(src, gst_buffer_ref(b));
  } else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
             e && GST_EVENT_TYPE(e) == GST_EVENT_CAPS) {
    GstCaps* caps = nullptr;
    // The parsed caps are borrowed from the event, so they are not unreffed here.
    gst_event_parse_caps(e, &caps);
    if (caps) gst_app_src_set_caps(src, caps);
  }
  return GST_PAD_PROBE_OK;
}

GstFlowReturn take(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  // No sample comes at end of stream or while the sink stops; neither is treated as a flow error.
  if (!sample) return GST_FLOW_OK;
  GstMapInfo map;
  GstBuffer* buf = gst_sample_get_buffer(sample);
  // The size is in bytes: 640 mapped bytes are 320 samples, or 20 ms.
  if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
    (*static_cast<std::shared_ptr<VoiceListeners>*>(data))
        ->offer(reinterpret_cast<const std::int16_t*>(map.data), map.size / sizeof(std::int16_t));
    gst_buffer_unmap(buf, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace

int VoiceListeners::add(RtcTrack::VoiceListener listener) {
  // Ids start at 1 and are not reused, so deliver cannot take a new listener for a removed one.
  _listeners.emplace(++_next, std::move(listener));
  return _next;
}

void VoiceListeners::remove(int id) {
  _listeners.erase(id);
  // When the last listener goes, queued samples go too, so that a later listener does not start
  // with old audio. A deliver already posted then finds nothing and just resets the flag.
  if (!_listeners.empty()) return;
  std::lock_guard lock(_mutex);
  _pending.clear();
}

void VoiceListeners::offer(const std::int16_t* samples, size_t count) {
  bool wake = false;
  {
    std::lock_guard lock(_mutex);
    _pending.insert(_pending.end(), samples, samples + count);
    // With 79900 samples waiting and 320 added, the first 220 are erased.
    if (_pending.size() > kBacklog)
      _pending.erase(_pending.begin(), _pending.end() - qsizetype(kBacklog));
    // Only the first offer since the last deliver sees false here and wakes the loop; later ones
    // just append.
    wake = !std::exchange(_posted, true);
  }
  if (!wake) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;  // the app is going: nobody listens any more
  // Held weakly, so a queued call neither keeps the listeners alive nor touches them once they are
  // gone.
  std::weak_ptr<VoiceListeners> weak = weak_from_this();
  QMetaObject::invokeMethod(
      app,
      [weak] {
        if (auto self = weak.lock()) self->deliver();
      },
      Qt::QueuedConnection);
}

void VoiceListeners::deliver() {
  std::vector<std::int16_t> samples;
  {
    std::lock_guard lock(_mutex);
    // Taking the samples and clearing the flag under one lock means anything appended afterwards
    // posts a new call. The listeners then run without the lock, so a slow one does not hold up
    // the streaming thread.
    samples.swap(_pending);
    _posted = false;
  }
  if (samples.empty()) return;
  auto copy = _listeners;  // a listener may cancel itself or another one
  // The copy keeps a callable alive while it runs; the lookup in the live map skips one removed
  // earlier in this round.
  for (auto& [id, listener] : copy)
    if (_listeners.count(id) && listener) listener(std::span<const std::int16_t>(samples));
}

std::unique_ptr<VoiceTap> VoiceTap::open(GstElement* gate,
                                         std::shared_ptr<VoiceListeners> listeners) {
  if (!gate || !listeners) return nullptr;
  GstPad* pad = gst_element_get_static_pad(gate, "src");
  if (!pad) return nullptr;
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* src = gst_element_factory_make("appsrc", nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!src || !convert || !resample || !filter || !sink) {
    // New elements carry a floating reference; sinking it makes it ours, and the unref then frees
    // the element.
    for (GstElement* e : {src, convert, resample, filter, sink})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    gst_object_unref(pipeline);
    gst_object_unref(pad);
    return nullptr;
  }
  ++liveTaps;
  // Tied to the pipeline's release, so the failure path below is counted down as well.
  g_object_weak_ref(
      G_OBJECT(pipeline), [](gpointer, GObject*) { --liveTaps; }, nullptr);
  // Nobody reads the tap's bus: errors go to the log and every message is dropped.
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer) -> GstBusSyncReply {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
          GError* e = nullptr;
          gst_message_parse_error(m, &e, nullptr);
          qWarning("calls: voice tap error: %s", e && e->message ? e->message : "?");
          if (e) g_error_free(e);
        }
        // For a dropped message the handler has to release the reference itself.
        gst_message_unref(m);
        return GST_BUS_DROP;
      },
      nullptr, nullptr);
  gst_object_unref(bus);

  // About a second of audio waits at most; beyond it the oldest goes.
  g_object_set(src, "format", GST_FORMAT_TIME, "block", FALSE, "emit-signals", FALSE, "max-time",
               guint64(GST_SECOND), nullptr);
  gst_app_src_set_leaky_type(GST_APP_SRC(src), GST_APP_LEAKY_TYPE_DOWNSTREAM);
  GstCaps* voice = gst_caps_from_string(kVoiceCaps);
  g_object_set(filter, "caps", voice, nullptr);
  gst_caps_unref(voice);
  // Samples leave as soon as they are converted, without waiting for the clock.
  g_object_set(sink, "sync", FALSE, "emit-signals", FALSE, "enable-last-sample", FALSE,
               "max-buffers", 8, "drop", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = take;
  // The callbacks own a heap copy of the shared pointer, which keeps the listeners alive until the
  // sink lets go of it.
  gst_app_sink_set_callbacks(
      GST_APP_SINK(sink), &callbacks, new std::shared_ptr<VoiceListeners>(std::move(listeners)),
      [](gpointer data) { delete static_cast<std::shared_ptr<VoiceListeners>*>(data); });

  // The bin takes over the floating references; from here releasing the pipeline releases its
  // elements.
  gst_bin_add_many(GST_BIN(pipeline), src, convert, resample, filter, sink, nullptr);
  if (!gst_element_link_many(src, convert, resample, filter, sink, nullptr) ||
      gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // Elements must be back in the NULL state before their last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    gst_object_unref(pad);
    return nullptr;
  }

  std::unique_ptr<VoiceTap> tap(new VoiceTap);
  tap->_gate = GST_ELEMENT(gst_object_ref(gate));
  tap->_pad = pad;
  tap->_pipeline = pipeline;
  // Added after the pipeline was started. The probe holds its own reference to the appsrc.
  tap->_probe = gst_pad_add_probe(
      pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), feed,
      gst_object_ref(src), gst_object_unref);
  // A chain that runs already gave its caps before the probe was there.
  GstCaps* present = gst_app_src_get_caps(GST_APP_SRC(src));
  // Caps the probe has already set are kept. Both calls return a reference of ours, released
  // below.
  if (!present && (present = gst_pad_get_current_caps(pad)))
    gst_app_src_set_caps(GST_APP_SRC(src), present);
  if (present) gst_caps_unref(present);
  return tap;
}

VoiceTap::~VoiceTap() {
  // The probe's data (a reference of the appsrc) goes once no streaming thread runs it.
  if (_probe) gst_pad_remove_probe(_pad, _probe);
  // Follows the probe's removal, so no more audio is pushed in; once this returns, take no longer
  // runs.
  gst_element_set_state(_pipeline, GST_STATE_NULL);
  gst_object_unref(_pipeline);
  gst_object_unref(_pad);
  gst_object_unref(_gate);
}

int liveVoiceTaps() {
  return liveTaps.load();
}

}  // namespace orlind::app::calls::rtc::gst
