/*
 * Converts webrtcbin's statistics reply into reports and completes them with figures measured on
 * the pipeline itself. The bus handler and the pad probe run on the threads that post messages or
 * push buffers, and they store levels, sums and frame counts under one mutex. reports() converts
 * the reply without that lock, then addMeasures() takes it to merge the stored figures in. Each
 * callback owns a shared reference to the Meters, so these live until the handler or probe is
 * removed, even if the caller lets go earlier.
 */
#include "calls/rtc/gst/gst_stats.h"

#include <QHash>
#include <QVariant>

#include <gst/gst.h>

#include <algorithm>
#include <cmath>

namespace orlind::app::calls::rtc::gst {
namespace {

// A type not listed here, such as a nested structure, gives an invalid QVariant, and reports()
// then leaves that field out.
QVariant toVariant(const GValue* v) {
  const GType t = G_VALUE_TYPE(v);
  if (t == G_TYPE_STRING) return QString::fromUtf8(g_value_get_string(v));
  if (t == G_TYPE_BOOLEAN) return bool(g_value_get_boolean(v));
  if (t == G_TYPE_INT) return g_value_get_int(v);
  if (t == G_TYPE_UINT) return qulonglong(g_value_get_uint(v));
  if (t == G_TYPE_INT64) return qlonglong(g_value_get_int64(v));
  if (t == G_TYPE_UINT64) return qulonglong(g_value_get_uint64(v));
  if (t == G_TYPE_DOUBLE) return g_value_get_double(v);
  if (t == G_TYPE_FLOAT) return double(g_value_get_float(v));
  if (G_TYPE_IS_ENUM(t)) {
    // An enum becomes its nick, so a report type reads "inbound-rtp", the form addMeasures()
    // compares with. The class must stay referenced until the nick is copied into the QString.
    GEnumClass* k = G_ENUM_CLASS(g_type_class_ref(t));
    GEnumValue* ev = g_enum_get_value(k, g_value_get_enum(v));
    QVariant out = ev ? QVariant(QString::fromUtf8(ev->value_nick)) : QVariant();
    g_type_class_unref(k);
    return out;
  }
  return {};
}

// "bytes-received" -> "bytesReceived": the statistics' names as the calls read them.
QString camel(const char* name) {
  // A separator is dropped and only raises the next letter, so "a--b" gives "aB" and a name
  // without separators stays as it is.
  QString out;
  bool up = false;
  for (const char* p = name; *p; ++p) {
    if (*p == '-' || *p == '_') {
      up = true;
      continue;
    }
    out += up ? QChar(*p).toUpper() : QChar(*p);
    up = false;
  }
  return out;
}

using Held = std::shared_ptr<Meters>;

}  // namespace

void Meters::readBus(GstElement* pipeline, const std::shared_ptr<Meters>& meters) {
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
  // A sync handler runs in the posting thread, so readings arrive without a main loop. The bus
  // keeps the Held copy and deletes it when the handler is replaced or the bus is freed.
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer data) -> GstBusSyncReply {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
          GError* e = nullptr;
          gst_message_parse_error(m, &e, nullptr);
          qWarning("calls: media pipeline error: %s", e && e->message ? e->message : "?");
          if (e) g_error_free(e);
        } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT) {
          const GstStructure* s = gst_message_get_structure(m);
          if (s && gst_structure_has_name(s, "level") && GST_MESSAGE_SRC(m)) {
            // The element's name picks the counter: "meter-mic" goes to the microphone, any other
            // "meter-" name to the received audio.
            const char* name = GST_OBJECT_NAME(GST_MESSAGE_SRC(m));
            if (name && g_str_has_prefix(name, "meter-"))
              (*static_cast<Held*>(data))->reading(g_str_has_prefix(name, "meter-mic"), s);
          }
        }
        // A sync handler that drops a message owns it: left alone it stays alive, and with it
        // the element it names, the pipeline too (the pipeline's bus never frees).
        gst_message_unref(m);
        return GST_BUS_DROP;
      },
      new Held(meters), [](gpointer data) { delete static_cast<Held*>(data); });
  gst_object_unref(bus);
}

void Meters::countFrames(GstPad* pad, const std::shared_ptr<Meters>& meters) {
  gst_pad_add_probe(
      pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        auto& m = **static_cast<Held*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
          std::lock_guard lock(m._mutex);
          ++m._frames;
        } else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info); e && GST_EVENT_TYPE(e) == GST_EVENT_CAPS) {
          // The event lends its caps, so they are not unreferenced. Caps travel ahead of the
          // buffers they describe, and a change of size brings a new event, so the height follows
          // the stream.
          GstCaps* caps = nullptr;
          gst_event_parse_caps(e, &caps);
          int h = 0;
          if (caps && gst_caps_get_size(caps) > 0 && gst_structure_get_int(gst_caps_get_structure(caps, 0), "height", &h)) {
            std::lock_guard lock(m._mutex);
            m._frameHeight = h;
          }
        }
        return GST_PAD_PROBE_OK;
      },
      new Held(meters), [](gpointer data) { delete static_cast<Held*>(data); });
}

void Meters::reading(bool isMic, const GstStructure* s) {
  const GValue* peaks = gst_structure_get_value(s, "peak");
  guint64 duration = 0;
  gst_structure_get_uint64(s, "duration", &duration);
  // The floor for a message without usable peaks: -200 dB is a level of 1e-10, in effect silence.
  // With several channels the loudest one wins.
  double peakDb = -200;
  if (peaks && GST_VALUE_HOLDS_ARRAY(peaks)) {
    for (guint i = 0; i < gst_value_array_get_size(peaks); ++i) {
      const GValue* v = gst_value_array_get_value(peaks, i);
      if (G_VALUE_HOLDS_DOUBLE(v)) peakDb = std::max(peakDb, g_value_get_double(v));
    }
  } else if (peaks) {
    // The level element still posts its readings as the old value array.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (g_str_equal(g_type_name(G_VALUE_TYPE(peaks)), "GValueArray")) {
      auto* arr = static_cast<GValueArray*>(g_value_get_boxed(peaks));
      for (guint i = 0; arr && i < arr->n_values; ++i)
        if (G_VALUE_HOLDS_DOUBLE(&arr->values[i])) peakDb = std::max(peakDb, g_value_get_double(&arr->values[i]));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // Decibels to linear amplitude: -20 dB gives 0.1, 0 dB gives 1, and a peak above 0 dB is held at
  // 1.
  const double level = std::clamp(std::pow(10.0, peakDb / 20.0), 0.0, 1.0);
  // The duration is in nanoseconds. If the field is absent it stays 0, and the reading then
  // updates the level but adds nothing to the sums.
  const double seconds = double(duration) / 1e9;
  std::lock_guard lock(_mutex);
  Audio& a = isMic ? _mic : _heard;
  a.level = level;
  // A level of 0.1 held for 100 ms adds 0.1 * 0.1 * 0.1 = 0.001 of energy and, below, 4800
  // samples; the 0.5 rounds to the nearest sample.
  a.energy += level * level * seconds;
  a.samples += qint64(seconds * 48000 + 0.5);
  a.seen = true;
}

std::vector<RtcStatsReport> Meters::reports(const GstStructure* reply) {
  std::vector<RtcStatsReport> out;
  gst_structure_foreach(
      reply,
      [](GQuark, const GValue* v, gpointer data) -> gboolean {
        // Members that are not structures carry no report. Returning TRUE goes on to the next
        // member, where FALSE would end the whole walk.
        if (G_VALUE_TYPE(v) != GST_TYPE_STRUCTURE) return TRUE;
        const GstStructure* s = gst_value_get_structure(v);
        RtcStatsReport report;
        gst_structure_foreach(
            s,
            [](GQuark field, const GValue* fv, gpointer rd) -> gboolean {
              auto* rep = static_cast<RtcStatsReport*>(rd);
              QVariant value = toVariant(fv);
              if (!value.isValid()) return TRUE;
              const QString name = camel(g_quark_to_string(field));
              if (name == QLatin1String("type"))
                rep->type = value.toString();
              else if (name == QLatin1String("id"))
                rep->id = value.toString();
              else
                rep->values.insert(name, value);
              return TRUE;
            },
            &report);
        static_cast<std::vector<RtcStatsReport>*>(data)->push_back(std::move(report));
        return TRUE;
      },
      &out);
  // Runs once the whole reply is converted, because an RTP report may come before the codec report
  // it refers to.
  addMeasures(out);
  return out;
}

// The kinds of the RTP reports (from their codecs), and what the meters measured.
void Meters::addMeasures(std::vector<RtcStatsReport>& reports) {
  // Maps a codec report's id to its kind; the RTP reports look it up through their codecId.
  QHash<QString, QString> codecKind;
  for (const auto& r : reports) {
    if (r.type != QLatin1String("codec")) continue;
    const QString mime = r.values.value(QStringLiteral("mimeType")).toString().toLower();
    const int rate = r.values.value(QStringLiteral("clockRate")).toInt();
    // "video/VP8" is lowered and matches the prefix. Without a MIME type a 90000 Hz clock means
    // video, and everything else counts as audio.
    codecKind.insert(r.id, mime.startsWith(QLatin1String("video/")) || (mime.isEmpty() && rate == 90000)
                               ? QStringLiteral("video")
                               : QStringLiteral("audio"));
  }
  std::lock_guard lock(_mutex);
  for (auto& r : reports) {
    // The suffix takes in both directions, "inbound-rtp" and "outbound-rtp". A kind that webrtcbin
    // gave is kept, and an unknown codec leaves the kind unset, so such a report gets no measures
    // below.
    if (!r.type.endsWith(QLatin1String("-rtp"))) continue;
    if (!r.values.contains(QStringLiteral("kind"))) {
      const QString codec = r.values.value(QStringLiteral("codecId")).toString();
      if (codecKind.contains(codec)) r.values.insert(QStringLiteral("kind"), codecKind.value(codec));
    }
    if (r.type != QLatin1String("inbound-rtp")) continue;
    const QString kind = r.values.value(QStringLiteral("kind")).toString();
    // Until a first reading or frame has come, the fields are left out rather than reported as
    // zero.
    if (kind == QLatin1String("audio") && _heard.seen) {
      r.values.insert(QStringLiteral("audioLevel"), _heard.level);
      r.values.insert(QStringLiteral("totalAudioEnergy"), _heard.energy);
      r.values.insert(QStringLiteral("totalSamplesReceived"), _heard.samples);
    } else if (kind == QLatin1String("video") && _frames > 0) {
      r.values.insert(QStringLiteral("framesDecoded"), _frames);
      if (_frameHeight > 0) r.values.insert(QStringLiteral("frameHeight"), _frameHeight);
    }
  }
  // Appended after the loop, since growing the vector inside it would invalidate the iteration.
  if (_mic.seen) {
    RtcStatsReport mic{QStringLiteral("media-source-audio"), QStringLiteral("media-source"), {}};
    mic.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
    mic.values.insert(QStringLiteral("audioLevel"), _mic.level);
    mic.values.insert(QStringLiteral("totalAudioEnergy"), _mic.energy);
    reports.push_back(std::move(mic));
  }
}

}  // namespace orlind::app::calls::rtc::gst
