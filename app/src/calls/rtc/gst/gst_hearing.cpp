#include "calls/rtc/gst/gst_hearing.h"

#include <QCoreApplication>
#include <QThread>

#include <gst/gst.h>

#include <atomic>

namespace orlind::app::calls::rtc::gst {

// The packets that have arrived from the far end, and the media among them; counted on the ICE
// sources' threads. Media, control reports and DTLS all count as heard, media apart as well;
// the ICE checks stay inside the agent.
struct HearingWatch::Counts {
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

namespace {
qint64 monotonicMs() { return g_get_monotonic_time() / 1000; }
}  // namespace

HearingWatch::HearingWatch(Report report) : _report(std::move(report)), _counts(std::make_shared<Counts>()) {}

void HearingWatch::listen(GstElement* pipeline) {
  using Held = std::shared_ptr<Counts>;
  auto added = +[](GstBin*, GstBin*, GstElement* element, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || !g_str_equal(GST_OBJECT_NAME(factory), "nicesrc")) return;
    GstPad* src = gst_element_get_static_pad(element, "src");
    if (!src) return;
    gst_pad_add_probe(
        src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
          Counts& counts = **static_cast<Held*>(d);
          if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) counts.count(buffer);
          } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
            for (guint i = 0, n = gst_buffer_list_length(list); i < n; ++i) counts.count(gst_buffer_list_get(list, i));
          }
          return GST_PAD_PROBE_OK;
        },
        new Held(*static_cast<Held*>(data)), [](gpointer d) { delete static_cast<Held*>(d); });
    gst_object_unref(src);
  };
  g_signal_connect_data(pipeline, "deep-element-added", G_CALLBACK(added), new Held(_counts),
                        [](gpointer d, GClosure*) { delete static_cast<Held*>(d); }, GConnectFlags(0));
}

void HearingWatch::start(QObject* loop) {
  if (_timer) return;
  _timer = new QTimer(loop);
  std::weak_ptr<HearingWatch> weak = weak_from_this();
  QObject::connect(_timer, &QTimer::timeout, _timer, [weak] {
    if (auto self = weak.lock()) self->look();
  });
  _timer->start(SilenceWatch::kLookMs);
}

void HearingWatch::transport(RtcConnectionState state) {
  if (const auto reported = _silence.transport(state); reported && _report) _report(*reported);
}

void HearingWatch::look() {
  if (!_looking) return;
  if (const auto reported = _silence.look(monotonicMs(), _counts->now()); reported && _report) _report(*reported);
}

void HearingWatch::dispose() {
  _looking = false;
  if (!_timer) return;
  // Released while the application is torn down (a queued call that held the last reference),
  // a deferred delete would post into the event lists being cleared under their lock, and wait
  // on it for good; no loop runs any more then, so the timer goes at once.
  if (QCoreApplication::closingDown() && _timer->thread() == QThread::currentThread()) delete _timer.data();
  else _timer->deleteLater();
}

}  // namespace orlind::app::calls::rtc::gst
