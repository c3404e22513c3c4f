// What a finished take holds, read back from its file: the recorder's own clock and its level
// reader may not see what reached the file (a source that delivers late or not at all, a
// stream whose samples went missing), and the note must say what the other side will hear.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "data/voice/voice.h"

namespace orlind::app {

std::optional<VoiceFileSound> measureVoiceFile(const QString& path) {
  if (!QFileInfo(path).isFile() || !gst_init_check(nullptr, nullptr, nullptr)) return std::nullopt;
  constexpr int kRate = 16000;
  constexpr int kPerLevel = kRate * 50 / 1000;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "filesrc name=in ! decodebin ! audioconvert ! audioresample ! "
      "audio/x-raw,format=S16LE,channels=1,rate=16000,layout=interleaved ! appsink name=out "
      "sync=false",
      &error);
  if (!pipeline) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  if (error) g_error_free(error);
  GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  g_object_set(in, "location", QFile::encodeName(path).constData(), nullptr);
  gst_object_unref(in);
  VoiceFileSound sound;
  qint64 samples = 0;
  int peak = 0;
  int inLevel = 0;
  int levelPeak = 0;
  bool ended = false;
  bool failed = gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE;
  GstBus* bus = gst_element_get_bus(pipeline);
  while (!failed && !ended) {
    // A file the decoder cannot read ends in an error on the bus, not in a sample.
    if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      gst_message_unref(m);
      failed = true;
      break;
    }
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 5 * GST_SECOND);
    if (!sample) {
      ended = gst_app_sink_is_eos(GST_APP_SINK(out));
      failed = !ended;
      break;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* s = reinterpret_cast<const qint16*>(map.data);
      const gsize n = map.size / 2;
      for (gsize i = 0; i < n; ++i) {
        const int v = std::abs(static_cast<int>(s[i]));
        peak = std::max(peak, v);
        levelPeak = std::max(levelPeak, v);
        if (++inLevel == kPerLevel) {
          sound.levels.push_back(levelPeak == 0 ? -160.0 : 20.0 * std::log10(levelPeak / 32768.0));
          inLevel = 0;
          levelPeak = 0;
        }
      }
      samples += static_cast<qint64>(n);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_object_unref(bus);
  gst_object_unref(out);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  if (failed) return std::nullopt;
  sound.durationMs = static_cast<int>(samples * 1000 / kRate);
  sound.peakDbfs = peak == 0 ? -160.0 : 20.0 * std::log10(peak / 32768.0);
  return sound;
}

}  // namespace orlind::app
