#pragma once

// Bodies of the probe library, a test build of the call interface: a few
// functions whose real bodies are not built yet stand in for bodies that fail,
// block, count their runs or create handles, so the C harness can watch the
// dispatcher through the real ABI. Never part of the product.
//
//   189 audio::decode_voice_note_to_wav(op, ...): "tid" answers the worker's
//       thread id, "count" counts a run and answers the count, "fail" throws,
//       "secret" throws with a text the harness must not see quoted verbatim
//       beyond what the body itself put in it.
//   148 VoiceNoteRecorder::new: a new recorder handle.
//   146 VoiceNoteRecorder::duration_ms: the handle's reference count.
//   147 VoiceNoteRecorder::finish(handle, "wait"): waits at the gate.

#include <cstdint>
#include <expected>

#include "orlind_ffi_gen/functions.h"

namespace orlind::ffi::objects {
struct VoiceNoteRecorder {
  VoiceNoteRecorder();
  ~VoiceNoteRecorder();
};
}  // namespace orlind::ffi::objects

namespace orlind::ffi::fn {

std::expected<std::int64_t, PlainError> body(audio_decode_voice_note_to_wav& call);
std::expected<NewHandle<objects::VoiceNoteRecorder>, PlainError> body(VoiceNoteRecorder_new& call);
std::expected<std::int64_t, PlainError> body(VoiceNoteRecorder_duration_ms& call);
std::expected<EncodedVoiceNote, PlainError> body(VoiceNoteRecorder_finish& call);

}  // namespace orlind::ffi::fn
