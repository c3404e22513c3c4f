#pragma once

// 16-bit PCM WAV files: the reader that turns one into mono samples for the
// voice-note encoder, the resampler to 16 kHz, and the writer of decoded notes.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "audio/container.h"

namespace orlind::audio::wav {

struct Pcm {
  std::vector<std::int16_t> samples;  // mono
  std::uint32_t sample_rate = 0;
};

// PCM or extensible format, 16 bits, mono or stereo (mixed down to mono). A
// data chunk that claims more than the file holds gives the bytes present.
std::expected<Pcm, AudioError> read(std::span<const std::uint8_t> file);

// Windowed-sinc conversion to 16 kHz, 32 input samples per output sample.
std::vector<std::int16_t> resample_to_16k(std::span<const std::int16_t> in, std::uint32_t rate);

// A 44-byte header and the samples, mono, little-endian.
Bytes write(std::span<const std::int16_t> samples, std::uint32_t rate);

}  // namespace orlind::audio::wav
