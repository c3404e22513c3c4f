#pragma once

// Runs a GStreamer pipeline written in launch syntax until its end of stream;
// the tests make their clips this way from GStreamer's test sources.

#include <gst/gst.h>

#include <QString>

namespace orlind::testing {

// True when the pipeline ran to its end within `seconds`; false when it could
// not be built, failed or took longer.
inline bool runPipelineToEnd(const QString& desc, int seconds) {
  gst_init(nullptr, nullptr);
  GError* err = nullptr;
  GstElement* p = gst_parse_launch(desc.toUtf8().constData(), &err);
  if (err) g_error_free(err);
  if (!p) return false;
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, GstClockTime(seconds) * GST_SECOND,
                                             GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  return ok;
}

}  // namespace orlind::testing
