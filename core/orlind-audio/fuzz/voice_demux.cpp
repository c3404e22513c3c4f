// Any bytes as a voice-note file and as a WAV file: errors are values, never
// crashes; a note that reads back survives being written into either container.
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/voice.h"
#include "audio/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlind::audio;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)wav::read(bytes);
  auto note = voice::demux(bytes);
  if (!note) return 0;
  const OpusStream& s = note->second;
  auto ogg = voice::demux(voice::mux(s, Container::Ogg));
  if (!ogg || ogg->second != s) __builtin_trap();
  auto webm = voice::demux(voice::mux(s, Container::WebM));
  if (!webm || webm->second.packets != s.packets) __builtin_trap();
  return 0;
}
