#pragma once

// Video frames on their way to the screens. A track's renderers each hold a slot for the
// latest frame; the track's taps hand every frame that passes a pad (RGBA video, on a
// streaming thread) to those slots, and each slot wakes the app's loop once for however many
// frames came meanwhile.

#include "calls/rtc/rtc_platform.h"

#include <memory>
#include <mutex>
#include <vector>

typedef struct _GstBuffer GstBuffer;
typedef struct _GstPad GstPad;
typedef struct _GstVideoInfo GstVideoInfo;

namespace orlind::app::calls::rtc::gst {

class FrameSlot;

// The renderers drawing one track. It is shared with the probes that feed it, so a frame on
// a streaming thread never keeps the track itself alive.
class FrameTaps {
 public:
  void add(const std::shared_ptr<FrameSlot>& slot);
  void remove(const std::shared_ptr<FrameSlot>& slot);
  // On a streaming thread.
  void deliver(GstBuffer* buffer, const GstVideoInfo& info);

 private:
  std::mutex _mutex;
  std::vector<std::weak_ptr<FrameSlot>> _slots;
};

// Hands every frame that passes `pad` (RGBA video) to the track's renderers.
void tapFrames(GstPad* pad, std::shared_ptr<FrameTaps> taps);

// A renderer of this platform's tracks.
std::shared_ptr<RtcRenderer> makeRenderer();

}  // namespace orlind::app::calls::rtc::gst
