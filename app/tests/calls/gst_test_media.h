#pragma once

// Media of the call tests on GStreamer: chirps written as WAV files for the microphones, a
// test pattern for the camera, sinks that keep what arrived, and the correlation that tells
// whether received audio is what was sent.

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "calls/gst_pipeline_watch.h"
#include "calls/rtc/gst/gst_rtc.h"

namespace orlind::app::calls::rtc::gst::testmedia {

constexpr int kRate = 8000;

// A chirp from `f0` to `f1`: no two stretches of it look alike, so the lag of the received
// audio against it has one clear peak. A falling chirp does not look like a rising one.
inline std::vector<qint16> chirp(int seconds, double f0 = 200, double f1 = 1200) {
  std::vector<qint16> out(size_t(seconds) * kRate);
  const double T = seconds;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    out[i] = qint16(12000 * std::sin(2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * T))));
  }
  return out;
}

// The chirp again and again, so the source outlasts a slow run of the test.
inline std::vector<qint16> repeated(const std::vector<qint16>& once, int times) {
  std::vector<qint16> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), once.begin(), once.end());
  return out;
}

inline void writeWav(const QString& path, const std::vector<qint16>& samples) {
  QByteArray b;
  auto u32 = [&](quint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](quint16 v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  const quint32 data = quint32(samples.size() * 2);
  b += "RIFF";
  u32(36 + data);
  b += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16);
  b += "data";
  u32(data);
  b.append(reinterpret_cast<const char*>(samples.data()), qsizetype(data));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(b);
}

// What the sinks of a test's devices keep. The sinks' streaming threads hold it too: a
// pipeline may still be going down, and pushing a last buffer, after its devices are gone.
struct Arrivals {
  std::mutex mutex;
  std::vector<qint16> heard;
  int frames = 0;
  GstElement* echoSource = nullptr;  // a reference of ours, under `mutex`
  ~Arrivals() {
    if (echoSource) gst_object_unref(echoSource);
  }
};

// Devices of a test: the microphone plays a WAV file at its own pace (a tone without one),
// the camera is a test pattern, and what arrives is kept (audio as 8 kHz mono samples, video
// as counted frames).
struct TestDevices : GstMediaDevices {
  QString wav;
  bool micMissing = false;
  // The microphone hears what arrives, as from a loudspeaker beside it (instead of the file).
  bool echo = false;
  // The camera's test pattern ("ball" moves; "red", "blue"... are one flat colour).
  QString pattern = QStringLiteral("ball");
  std::shared_ptr<Arrivals> arrivals = std::make_shared<Arrivals>();
  std::mutex& mutex = arrivals->mutex;
  std::vector<qint16>& heard = arrivals->heard;
  int& frames = arrivals->frames;
  int cameraOpens = 0;
  GstElement*& echoSource = arrivals->echoSource;
  // Watches the pipelines that the sinks go into.
  std::shared_ptr<PipelineWatch> pipelines = std::make_shared<PipelineWatch>();
  // How much audio the microphones gave, in milliseconds (their sources' own pace).
  std::shared_ptr<std::atomic<qint64>> micGiven = std::make_shared<std::atomic<qint64>>(0);
  qint64 micGivenMs() const { return micGiven->load(); }

  std::expected<void, RtcMediaError> check(MediaKind kind) override {
    if (kind == MediaKind::audio && micMissing)
      return std::unexpected(
          RtcMediaError{RtcMediaError::Kind::unavailable, QStringLiteral("no microphone")});
    return {};
  }
  GstElement* makeSource(MediaKind kind, const RtcMediaConstraints&) override {
    GError* err = nullptr;
    if (kind == MediaKind::audio && echo) {
      GstElement* src = gst_element_factory_make("appsrc", nullptr);
      GstCaps* caps =
          gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=8000,channels=1");
      g_object_set(src, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "caps",
                   caps, nullptr);
      gst_caps_unref(caps);
      std::lock_guard lock(mutex);
      if (echoSource) gst_object_unref(echoSource);
      echoSource = GST_ELEMENT(gst_object_ref(src));
      return src;
    }
    if (kind == MediaKind::audio && wav.isEmpty())
      return metered(gst_parse_bin_from_description("audiotestsrc is-live=true", TRUE, &err));
    if (kind == MediaKind::video && ++cameraOpens)
      return gst_parse_bin_from_description(
          ("videotestsrc is-live=true pattern=" + pattern.toStdString() +
           " ! capsfilter caps=video/x-raw,width=160,height=120,framerate=15/1")
              .c_str(),
          TRUE, &err);
    GstElement* bin = gst_parse_bin_from_description(
        "filesrc name=file ! wavparse ! identity sync=true", TRUE, &err);
    GstElement* file = gst_bin_get_by_name(GST_BIN(bin), "file");
    g_object_set(file, "location", wav.toUtf8().constData(), nullptr);
    gst_object_unref(file);
    return metered(bin);
  }
  // Counts what a microphone's source gives into `micGiven`.
  GstElement* metered(GstElement* source) {
    GstPad* out = source ? gst_element_get_static_pad(source, "src") : nullptr;
    if (!out) return source;
    gst_pad_add_probe(
        out, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
          if (GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info); b && GST_BUFFER_DURATION_IS_VALID(b))
            **static_cast<std::shared_ptr<std::atomic<qint64>>*>(data) += qint64(GST_BUFFER_DURATION(b) / GST_MSECOND);
          return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<std::atomic<qint64>>(micGiven),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<qint64>>*>(data); });
    gst_object_unref(out);
    return source;
  }
  GstElement* makeSink(MediaKind kind) override {
    GError* err = nullptr;
    if (kind == MediaKind::video) {
      GstElement* sink = gst_element_factory_make("appsink", nullptr);
      g_object_set(sink, "sync", FALSE, nullptr);
      GstAppSinkCallbacks cb{};
      cb.new_sample = [](GstAppSink* s, gpointer self) {
        GstSample* sample = gst_app_sink_pull_sample(s);
        if (sample) gst_sample_unref(sample);
        auto& d = **static_cast<std::shared_ptr<Arrivals>*>(self);
        std::lock_guard lock(d.mutex);
        ++d.frames;
        return GST_FLOW_OK;
      };
      gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, new std::shared_ptr<Arrivals>(arrivals),
                                 dropArrivals);
      pipelines->watch(sink);
      return sink;
    }
    GstElement* bin = gst_parse_bin_from_description(
        "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! appsink "
        "name=out sync=false",
        TRUE, &err);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "out");
    GstAppSinkCallbacks cb{};
    cb.new_sample = [](GstAppSink* s, gpointer self) {
      GstSample* sample = gst_app_sink_pull_sample(s);
      if (!sample) return GST_FLOW_OK;
      GstMapInfo map;
      GstBuffer* buf = gst_sample_get_buffer(sample);
      auto& d = **static_cast<std::shared_ptr<Arrivals>*>(self);
      if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
        std::lock_guard lock(d.mutex);
        const auto* p = reinterpret_cast<const qint16*>(map.data);
        d.heard.insert(d.heard.end(), p, p + map.size / 2);
        // Only an echoing microphone is an application source.
        if (d.echoSource)
          gst_app_src_push_buffer(GST_APP_SRC(d.echoSource),
                                  gst_buffer_new_memdup(map.data, map.size));
        gst_buffer_unmap(buf, &map);
      }
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, new std::shared_ptr<Arrivals>(arrivals),
                               dropArrivals);
    gst_object_unref(sink);
    pipelines->watch(bin);
    return bin;
  }
  static void dropArrivals(gpointer held) { delete static_cast<std::shared_ptr<Arrivals>*>(held); }
  size_t heardCount() {
    std::lock_guard lock(mutex);
    return heard.size();
  }
  int frameCount() {
    std::lock_guard lock(mutex);
    return frames;
  }
  // `length` samples of what arrived, from `from` on (clipped to what there is).
  std::vector<qint16> heardSince(size_t from, size_t length) {
    std::lock_guard lock(mutex);
    from = std::min(from, heard.size());
    const size_t end = std::min(heard.size(), from + length);
    return {heard.begin() + qsizetype(from), heard.begin() + qsizetype(end)};
  }
};

// Ends the test program with `what` when the thread that made it does not reach `done()`
// within `bound`: a step that blocks the app's loop would otherwise hang the run instead of
// failing it.
class LoopWatchdog {
 public:
  LoopWatchdog(std::string what, std::chrono::seconds bound)
      : _thread([what = std::move(what), bound, this](std::stop_token stop) {
          std::unique_lock lock(_mutex);
          if (_wake.wait_for(lock, stop, bound, [] { return false; }) || stop.stop_requested()) return;
          std::fprintf(stderr, "FAILED: the app's loop stayed blocked in %s for %llds\n", what.c_str(),
                       static_cast<long long>(bound.count()));
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  ~LoopWatchdog() { done(); }
  void done() { _thread.request_stop(); }

 private:
  std::mutex _mutex;
  std::condition_variable_any _wake;
  std::jthread _thread;
};

// The root mean square of samples, 0 for none.
inline double rms(const std::vector<qint16>& samples) {
  double sum = 0;
  for (auto v : samples) sum += double(v) * v;
  return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// An in-place radix-2 transform; `inverse` leaves the result unscaled.
inline void fft(std::vector<std::complex<double>>& a, bool inverse) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2 * M_PI / double(len) * (inverse ? 1 : -1);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The highest normalised cross-correlation of `window` against every stretch of `sent`
// of its length. Done through the transform, so a slow (sanitised) build still reads
// the audio long before the source runs out.
inline double bestCorrelation(const std::vector<qint16>& sent, const std::vector<qint16>& window) {
  if (window.empty() || window.size() > sent.size()) return 0;
  size_t n = 1;
  while (n < sent.size() + window.size()) n <<= 1;
  std::vector<std::complex<double>> fs(n), fw(n);
  for (size_t i = 0; i < sent.size(); ++i) fs[i] = double(sent[i]);
  for (size_t i = 0; i < window.size(); ++i) fw[i] = double(window[i]);
  fft(fs, false);
  fft(fw, false);
  for (size_t i = 0; i < n; ++i) fs[i] *= std::conj(fw[i]);
  fft(fs, true);
  double ww = 0;
  for (auto v : window) ww += double(v) * v;
  // Energy of each stretch of `sent` from running sums.
  std::vector<double> sq(sent.size() + 1, 0);
  for (size_t i = 0; i < sent.size(); ++i) sq[i + 1] = sq[i] + double(sent[i]) * sent[i];
  double best = 0;
  for (size_t lag = 0; lag + window.size() <= sent.size(); ++lag) {
    const double ss = sq[lag + window.size()] - sq[lag];
    const double dot = fs[lag].real() / double(n);
    if (ww > 0 && ss > 0) best = std::max(best, dot / std::sqrt(ww * ss));
  }
  return best;
}

}  // namespace orlind::app::calls::rtc::gst::testmedia
