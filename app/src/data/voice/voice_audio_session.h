#pragma once

#include <functional>

namespace orlind::app {

// Prepares the platform's audio session before recording (`record` true) or
// playback; this desktop has no audio session to prepare.
using PrepareVoiceAudio = std::function<void(bool record)>;
inline void noVoiceAudioPrepare(bool) {}

// Asks whether a call outside the app (a phone call) holds the audio; answers later.
using OtherCallCheck = std::function<void(std::function<void(bool busy)>)>;
// This desktop cannot see calls of other applications: never busy.
inline void noOtherCall(std::function<void(bool)> answer) { answer(false); }

}  // namespace orlind::app
