#pragma once

// The object behind a `VoiceNoteRecorder` handle: one lock around the note
// being encoded. `finish` and `cancel` take the encoder out for good; a body
// that failed with an exception while holding the lock leaves it poisoned.

#include <mutex>
#include <optional>

#include "audio/voice.h"

namespace orlind::ffi::objects {

struct VoiceNoteRecorder {
  explicit VoiceNoteRecorder(audio::voice::VoiceNoteEncoder encoder)
      : encoder(std::move(encoder)) {}

  std::mutex lock;
  bool poisoned = false;
  std::optional<audio::voice::VoiceNoteEncoder> encoder;
};

}  // namespace orlind::ffi::objects
