#include "media/test_clip.h"

#include <gst/gst.h>

namespace orlind::testing {

QString makeTestClip(const QString& dir, bool silent) {
  gst_init(nullptr, nullptr);
  const QString path = dir + (silent ? QStringLiteral("/silent.mp4") : QStringLiteral("/clip.mp4"));
  const QString desc =
      QStringLiteral(
          "videotestsrc num-buffers=30 ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
          "videoconvert ! openh264enc ! h264parse ! mp4mux name=m ! filesink location=%1 "
          "%2")
          .arg(path, silent ? QString() : QStringLiteral("audiotestsrc num-buffers=40 ! audioconvert ! voaacenc ! m."));
  GError* err = nullptr;
  GstElement* p = gst_parse_launch(desc.toUtf8().constData(), &err);
  if (err) g_error_free(err);
  if (!p) return {};
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                             GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  return ok ? path : QString();
}

}  // namespace orlind::testing
