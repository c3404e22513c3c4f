#pragma once

// The microphone's loudness while a voice note records, read by a small pipeline of its
// own beside the recorder's. Its source is opened on GStreamer's streaming thread, never on
// the event loop: a sound server slow to give its stream, or a source that gives nothing (a
// suspended one, or one fed by nothing), holds up no screen; its reports simply do not come.
// The meter's stream is closed when the meter goes. UI thread only.

#include <QString>
#include <functional>
#include <memory>

namespace orlind::app {

class VoiceLevelMeter {
 public:
  // Starts reading `device` (the sound server's name of the source; empty: its default
  // source). `report` is called on this thread with the peak, in dBFS, of each `periodMs` of
  // sound. None when no pipeline could be made.
  static std::unique_ptr<VoiceLevelMeter> start(const QString& device, int periodMs,
                                                std::function<void(double dbfs)> report);
  ~VoiceLevelMeter();
  VoiceLevelMeter(const VoiceLevelMeter&) = delete;
  VoiceLevelMeter& operator=(const VoiceLevelMeter&) = delete;

 private:
  struct Impl;
  explicit VoiceLevelMeter(std::unique_ptr<Impl> d);
  std::unique_ptr<Impl> _d;
};

}  // namespace orlind::app
