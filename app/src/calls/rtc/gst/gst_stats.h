#pragma once

// A connection's statistics: webrtcbin's own, read from its reply to "get-stats" under the
// names the calls read, and what they lack, measured on the side: the microphone's level and
// energy, the received audio's level, energy and sample count (level elements named
// "meter-mic-..." and "meter-in-..." post their readings on the pipeline's bus), and the
// decoded video frames (a probe counts them).

#include "calls/rtc/rtc_platform.h"

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstStructure GstStructure;

namespace orlind::app::calls::rtc::gst {

class Meters {
 public:
  // Reads the level meters' messages on `pipeline`'s bus into `meters`. Nobody else reads
  // that bus: errors are written to the log and every message dropped, so the queue does not
  // grow for the life of the call.
  static void readBus(GstElement* pipeline, const std::shared_ptr<Meters>& meters);
  // Counts into `meters` the decoded video frames that pass `pad`, and their height.
  static void countFrames(GstPad* pad, const std::shared_ptr<Meters>& meters);

  // webrtcbin's reply to "get-stats" as reports: its fields camel-cased, the kinds of the RTP
  // reports filled in from their codecs, and what the meters measured added.
  std::vector<RtcStatsReport> reports(const GstStructure* reply);

 private:
  struct Audio {
    double level = 0;    // linear peak of the last reading, 0..1
    double energy = 0;   // sum of level^2 * seconds, as the statistics define it
    qint64 samples = 0;  // at 48 kHz
    bool seen = false;
  };

  void reading(bool isMic, const GstStructure* s);
  void addMeasures(std::vector<RtcStatsReport>& reports);

  std::mutex _mutex;
  Audio _mic, _heard;
  qint64 _frames = 0;
  int _frameHeight = 0;
};

}  // namespace orlind::app::calls::rtc::gst
