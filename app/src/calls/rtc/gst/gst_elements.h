#pragma once

// The small pieces the call media builds its pipelines from: element and chain makers, the
// payload types and caps the connections speak, and posting work to a Qt loop. Shared by the
// connection, its sending and receiving chains and its tracks.

#include "calls/rtc/rtc_platform.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <string>

class QObject;
typedef struct _GError GError;
typedef struct _GstElement GstElement;

namespace orlind::app::calls::rtc::gst {

inline constexpr int kOpusPayload = 111;
inline constexpr int kVp8Payload = 96;
// The far end's audio as the echo canceller reads it, and the near end's as it processes it.
inline constexpr const char* kProcessedCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";
// Frames for the screens are RGBA, which the views draw as they are.
inline constexpr const char* kFrameCaps = "video/x-raw,format=RGBA";

// The RTP caps of a section of `kind`: Opus or VP8 at their payload types.
const char* rtpCaps(MediaKind kind);

// The error's text (or "unknown error"); frees the error.
QString gErrorText(GError* e);

// Runs `fn` on the loop that `loop` lives on, later, never inside the caller.
void post(QObject* loop, std::function<void()> fn);

GstElement* make(const char* factory);

// A bin of elements linked in order, with the first one's sink pad and the last one's src
// pad ghosted (where they have them). None when an element is missing or a link fails.
GstElement* chain(std::initializer_list<GstElement*> parts);

GstElement* capsFilter(const char* caps);

// A level meter named `name`, posting its reading every 100 ms.
GstElement* levelMeter(const std::string& name);

// The head of a sending chain: a queue that drops its oldest media rather than wait.
GstElement* sourceQueue();

// Takes `e` to the null state and out of the bin it is in.
void removeElement(GstElement* e);

}  // namespace orlind::app::calls::rtc::gst
