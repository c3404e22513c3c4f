#pragma once

// Test media for calls on GStreamer: a tone (or a WAV file, played once at its own pace) in
// place of the microphone, a test picture in place of the camera, and every remote audio sink
// counting the samples it decodes, so that a test sees what each member really hears.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "calls/gst_pipeline_watch.h"
#include "calls/rtc/gst/gst_rtc.h"

namespace orlind::app::calls::testing {

// A tone for the microphone; every audio sink made counts the samples it decodes.
struct CountingDevices : rtc::gst::GstMediaDevices {
  int frequency = 440;
  // When set, the microphone plays this WAV file instead of the tone (every source made
  // plays it from its start).
  QString wav;
  bool micMissing = false;
  std::mutex mutex;
  std::vector<std::shared_ptr<std::atomic<qint64>>> heard;  // one per remote audio
  // Watches the pipelines that the sinks go into.
  std::shared_ptr<rtc::gst::testmedia::PipelineWatch> pipelines = std::make_shared<rtc::gst::testmedia::PipelineWatch>();

  std::expected<void, rtc::RtcMediaError> check(rtc::MediaKind kind) override {
    if (kind == rtc::MediaKind::audio && micMissing)
      return std::unexpected(rtc::RtcMediaError{rtc::RtcMediaError::Kind::unavailable, QStringLiteral("no microphone")});
    return {};
  }
  GstElement* makeSource(rtc::MediaKind kind, const rtc::RtcMediaConstraints&) override {
    if (kind == rtc::MediaKind::audio && !wav.isEmpty()) {
      GstElement* bin =
          gst_parse_bin_from_description("filesrc name=file ! wavparse ! identity sync=true", TRUE, nullptr);
      GstElement* file = bin ? gst_bin_get_by_name(GST_BIN(bin), "file") : nullptr;
      if (file) {
        g_object_set(file, "location", wav.toUtf8().constData(), nullptr);
        gst_object_unref(file);
      }
      return bin;
    }
    const std::string d = kind == rtc::MediaKind::audio
                              ? "audiotestsrc is-live=true wave=sine freq=" + std::to_string(frequency)
                              : "videotestsrc is-live=true ! capsfilter caps=video/x-raw,width=160,height=120,framerate=15/1";
    return gst_parse_bin_from_description(d.c_str(), TRUE, nullptr);
  }
  GstElement* makeSink(rtc::MediaKind kind) override {
    if (kind == rtc::MediaKind::video) {
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      g_object_set(sink, "sync", FALSE, nullptr);
      pipelines->watch(sink);
      return sink;
    }
    GstElement* bin = gst_parse_bin_from_description(
        "audioconvert ! audio/x-raw,format=S16LE ! appsink name=out sync=false", TRUE, nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "out");
    auto counter = std::make_shared<std::atomic<qint64>>(0);
    {
      std::lock_guard lock(mutex);
      heard.push_back(counter);
    }
    GstAppSinkCallbacks cb{};
    cb.new_sample = [](GstAppSink* s, gpointer data) {
      GstSample* sample = gst_app_sink_pull_sample(s);
      if (!sample) return GST_FLOW_OK;
      auto* n = static_cast<std::atomic<qint64>*>(data);
      if (GstBuffer* buf = gst_sample_get_buffer(sample)) *n += qint64(gst_buffer_get_size(buf) / 2);
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    // The counter outlives the sink: the devices keep it until the end of the test.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, counter.get(), nullptr);
    gst_object_unref(sink);
    pipelines->watch(bin);
    return bin;
  }
  // How many remote audio streams, of those made from the `from`th on, have decoded at
  // least `samples` samples.
  int streamsWith(qint64 samples, std::size_t from = 0) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (std::size_t i = from; i < heard.size(); ++i) n += *heard[i] >= samples;
    return n;
  }
  // How many remote audio streams were made so far.
  std::size_t streams() {
    std::lock_guard lock(mutex);
    return heard.size();
  }
};

}  // namespace orlind::app::calls::testing
