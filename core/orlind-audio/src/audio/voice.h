#pragma once

// A voice note from PCM to file and back: the demuxer that recognises either
// container, and the encoder that cuts a growing 16-bit mono PCM stream into
// frames and writes the finished note. Not synchronised: one owner at a time.

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "audio/container.h"
#include "audio/opus.h"

namespace orlind::audio::voice {

// Ogg Opus or WebM with an Opus track; nothing partial on an error.
std::expected<std::pair<Container, OpusStream>, AudioError> demux(
    std::span<const std::uint8_t> file);

// Writes a stream into the given container.
Bytes mux(const OpusStream& stream, Container container);

struct EncodedNote {
  Bytes bytes;
  std::uint64_t duration_ms = 0;  // received audio, added silence excluded
  std::uint32_t bitrate = 0;      // Opus payload only
  Container container = Container::Ogg;
};

class VoiceNoteEncoder {
 public:
  VoiceNoteEncoder(opus::Encoder encoder, Container container);

  // Little-endian 16-bit samples; every complete frame is encoded at once.
  std::expected<void, AudioError> push_le_bytes(std::span<const std::uint8_t> bytes);
  std::expected<void, AudioError> push_samples(std::span<const std::int16_t> samples);
  // With `flush`, completes the last frame with silence and emits the
  // encoder's lookahead as further silent frames.
  std::expected<void, AudioError> drain(bool flush);
  // Consumes the note; the libopus state goes with it on both paths.
  std::expected<EncodedNote, AudioError> finish() &&;

  opus::Encoder& encoder() { return encoder_; }
  std::uint64_t total_samples() const { return total_samples_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint64_t packet_bytes() const { return packet_bytes_; }
  const std::vector<OpusPacket>& packets() const { return packets_; }

 private:
  opus::Encoder encoder_;
  std::vector<std::int16_t> pending_;
  std::vector<OpusPacket> packets_;
  std::uint64_t total_samples_ = 0;
  std::uint64_t encoded_samples_ = 0;
  std::uint64_t packet_bytes_ = 0;
  std::uint32_t sample_rate_;
  Container container_;
};

}  // namespace orlind::audio::voice
