/*
 * Fills in a GStreamer pipeline description, runs it to its end and gives back the file's path
 * only if the run succeeded.
 */
#include "media/test_clip.h"

#include "harness/gst_pipeline.h"

namespace orlind::testing {

QString makeTestClip(const QString& dir, bool silent) {
  const QString path = dir + (silent ? QStringLiteral("/silent.mp4") : QStringLiteral("/clip.mp4"));
  // Thirty frames at 30/1 make the one second. For a silent clip %2 is empty, so the muxer m gets
  // the video branch alone.
  const QString desc =
      QStringLiteral(
          "videotestsrc num-buffers=30 ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
          "videoconvert ! openh264enc ! h264parse ! mp4mux name=m ! filesink location=%1 "
          "%2")
          .arg(path, silent ? QString() : QStringLiteral("audiotestsrc num-buffers=40 ! audioconvert ! voaacenc ! m."));
  return runPipelineToEnd(desc, 60) ? path : QString();
}

}  // namespace orlind::testing
