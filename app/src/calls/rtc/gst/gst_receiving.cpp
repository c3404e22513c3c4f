#include "calls/rtc/gst/gst_receiving.h"

#include "calls/rtc/gst/gst_elements.h"
#include "calls/rtc/gst/gst_rtc.h"
#include "calls/rtc/gst/gst_sender.h"
#include "calls/rtc/gst/gst_stats.h"

#include <gst/gst.h>

#include <atomic>
#include <string>

namespace orlind::app::calls::rtc::gst {

std::unique_ptr<EchoProbe> EchoProbe::make() {
  static std::atomic<int> probes{0};
  const std::string name = "orlind-echo-" + std::to_string(++probes);
  GstElement* e = gst_element_factory_make("webrtcechoprobe", name.c_str());
  if (!e) return nullptr;
  gst_object_ref_sink(e);
  return std::unique_ptr<EchoProbe>(new EchoProbe(e));
}

EchoProbe::~EchoProbe() { gst_object_unref(_element); }

QByteArray EchoProbe::name() const { return QByteArray(GST_OBJECT_NAME(_element)); }

GstElement* EchoProbe::take(GstElement* pipeline) {
  GstObject* parent = gst_object_get_parent(GST_OBJECT(_element));
  if (!parent) return _element;
  const bool present = gst_object_has_as_ancestor(GST_OBJECT(_element), GST_OBJECT(pipeline));
  if (!present) {
    gst_element_set_state(_element, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(parent), _element);
  }
  gst_object_unref(parent);
  return present ? nullptr : _element;
}

bool playReceived(GstElement* pipeline, GstPad* pad, GstTransceiverImpl& t, EchoProbe* echo,
                  GstMediaDevices& devices, const std::shared_ptr<Meters>& meters) {
  GstElement* decode = nullptr;
  GstElement* gate = nullptr;
  if (t.kind() == MediaKind::audio) {
    static std::atomic<int> levels{0};
    gate = make("volume");
    GstElement* level = levelMeter("meter-in-" + std::to_string(++levels));
    if (GstElement* probe = echo ? echo->take(pipeline) : nullptr)
      decode = chain({make("rtpopusdepay"), make("opusdec"), level, make("audioconvert"), make("audioresample"), gate,
                      make("audioconvert"), make("audioresample"), capsFilter(kProcessedCaps), probe});
    else
      decode = chain({make("rtpopusdepay"), make("opusdec"), level, make("audioconvert"), make("audioresample"), gate});
  } else {
    gate = make("valve");
    decode = chain({make("rtpvp8depay"), make("vp8dec"), make("videoconvert"), capsFilter(kFrameCaps), gate});
    if (decode) {
      GstPad* out = gst_element_get_static_pad(decode, "src");
      tapFrames(out, t.gstReceiver()->gstTrack()->taps());
      Meters::countFrames(out, meters);
      gst_object_unref(out);
    }
  }
  GstElement* sink = devices.makeSink(t.kind());
  if (!decode || !sink) {
    if (decode) gst_object_unref(decode);
    if (sink) gst_object_unref(sink);
    qWarning("calls: a received track has no playback chain");
    return false;
  }
  gst_bin_add_many(GST_BIN(pipeline), decode, sink, nullptr);
  GstPad* in = gst_element_get_static_pad(decode, "sink");
  const bool ok = gst_pad_link(pad, in) == GST_PAD_LINK_OK && gst_element_link(decode, sink);
  gst_object_unref(in);
  if (!ok) {
    removeElement(decode);
    removeElement(sink);
    qWarning("calls: a received track could not be linked");
    return false;
  }
  TrackP track = t.gstReceiver()->gstTrack();
  track->addGate(gate);
  if (t.kind() == MediaKind::video && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "last-sample"))
    track->setFrames(sink);
  gst_element_sync_state_with_parent(sink);
  gst_element_sync_state_with_parent(decode);
  return true;
}

}  // namespace orlind::app::calls::rtc::gst
