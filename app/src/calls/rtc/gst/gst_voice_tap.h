#pragma once

// The own voice of a microphone track as its senders send it, for those who listen to it
// (the meeting assistant transcribes it). A tap sits after one sending chain's gate, so a
// muted track gives nothing; it hands each buffer to a small pipeline of its own that makes
// the voice 16 kHz mono 16-bit, and the samples go on to the listeners on the app's loop.
// The sending chain never waits on a tap: its probe only passes buffers on, into a queue
// that drops its oldest audio when it is full. A tap exists only while somebody listens.

#include <QtGlobal>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "calls/rtc/rtc_platform.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace orlind::app::calls::rtc::gst {

// The listeners of one track's voice and the samples on their way to them. The tap's
// streaming thread only appends samples and wakes the app's loop, which delivers them.
class VoiceListeners : public std::enable_shared_from_this<VoiceListeners> {
 public:
  // Samples not yet delivered are kept up to this many (the oldest go first), so a loop
  // that stalls cannot make memory grow.
  static constexpr size_t kBacklog = 16000 * 5;

  // On the app's loop.
  int add(RtcTrack::VoiceListener listener);
  void remove(int id);
  bool listened() const { return !_listeners.empty(); }

  // On a streaming thread.
  void offer(const std::int16_t* samples, size_t count);

 private:
  void deliver();

  std::map<int, RtcTrack::VoiceListener> _listeners;
  int _next = 0;
  std::mutex _mutex;
  std::vector<std::int16_t> _pending;
  bool _posted = false;
};

// One tap on the src pad of a sending chain's gate (a volume element, which marks the
// buffers it mutes as gaps). Removed, with its pipeline stopped, when destroyed.
class VoiceTap {
 public:
  // None when an element of the tap is missing or its pipeline does not start.
  static std::unique_ptr<VoiceTap> open(GstElement* gate,
                                        std::shared_ptr<VoiceListeners> listeners);
  ~VoiceTap();
  VoiceTap(const VoiceTap&) = delete;
  VoiceTap& operator=(const VoiceTap&) = delete;

  GstElement* gate() const { return _gate; }

 private:
  VoiceTap() = default;
  GstElement* _gate = nullptr;  // a reference of ours
  GstPad* _pad = nullptr;       // the gate's src pad, a reference of ours
  unsigned long _probe = 0;
  GstElement* _pipeline = nullptr;  // the tap's own pipeline
};

// How many tap pipelines exist (made and not yet freed); for diagnostics and tests.
int liveVoiceTaps();

}  // namespace orlind::app::calls::rtc::gst
