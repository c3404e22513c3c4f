/*
 * Picks a container by its leading bytes for reading and by an explicit choice for writing, and
 * turns pushed PCM into Opus packets. Samples gather in pending_, and drain() cuts frames from its
 * front, encodes them and keeps the packets. finish() flushes the rest, converts the counts to 48
 * kHz and hands the stream to mux(). The running totals tell the flush when it has added enough
 * silence.
 */
#include "audio/voice.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/ogg.h"
#include "audio/webm.h"
#include "util/expected.h"

namespace orlind::audio::voice {

std::expected<std::pair<Container, OpusStream>, AudioError> demux(
    std::span<const std::uint8_t> file) {
  static constexpr std::uint8_t kEbml[4] = {0x1A, 0x45, 0xDF, 0xA3};
  if (file.size() >= 4 && std::memcmp(file.data(), "OggS", 4) == 0) {
    auto s = ogg::demux(file);
    ORLIND_TRY(s);
    return std::pair{Container::Ogg, std::move(*s)};
  }
  if (file.size() >= 4 && std::memcmp(file.data(), kEbml, 4) == 0) {
    auto s = webm::demux(file);
    ORLIND_TRY(s);
    return std::pair{Container::WebM, std::move(*s)};
  }
  return std::unexpected(AudioError::unsupported("not an Ogg or WebM file"));
}

Bytes mux(const OpusStream& stream, Container container) {
  return container == Container::WebM ? webm::mux(stream) : ogg::mux(stream);
}

VoiceNoteEncoder::VoiceNoteEncoder(opus::Encoder encoder, Container container)
    : encoder_(std::move(encoder)),
      sample_rate_(encoder_.config().sample_rate),
      container_(container) {}

std::expected<void, AudioError> VoiceNoteEncoder::push_le_bytes(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return std::unexpected(AudioError::invalid("odd number of PCM bytes"));
  pending_.reserve(pending_.size() + bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    pending_.push_back(
        static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
  }
  total_samples_ += bytes.size() / 2;
  return drain(false);
}

std::expected<void, AudioError> VoiceNoteEncoder::push_samples(
    std::span<const std::int16_t> samples) {
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  total_samples_ += samples.size();
  return drain(false);
}

// If encoding fails in the first loop, the frames already coded leave pending_ and the failing one
// stays.
std::expected<void, AudioError> VoiceNoteEncoder::drain(bool flush) {
  const std::size_t frame = encoder_.frame_samples();
  // Packet lengths are counted at 48 kHz whatever the input rate: 640 samples at 16000 Hz become
  // 1920. The Opus rates divide 48000 exactly.
  const auto duration = static_cast<std::uint32_t>(frame * (48000 / sample_rate_));
  auto emit = [&](std::span<const std::int16_t> samples) -> std::expected<void, AudioError> {
    auto packet = encoder_.encode(samples);
    ORLIND_TRY(packet);
    packet_bytes_ += packet->size();
    packets_.push_back({std::move(*packet), duration});
    encoded_samples_ += frame;
    return {};
  };
  std::size_t taken = 0;
  std::expected<void, AudioError> result;
  while (pending_.size() - taken >= frame) {
    result = emit(std::span(pending_).subspan(taken, frame));
    if (!result) break;
    taken += frame;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
  if (!result || !flush) return result;

  // Encoder output lags its input by the lookahead, so that many samples must follow the last real
  // one. With 640-sample frames, a lookahead of 104 and 1240 samples, 640 are encoded before the
  // flush. The target is 1344: the padded frame reaches 1280, and a third, silent one reaches
  // 1920.
  while (encoded_samples_ < encoder_.lookahead() + total_samples_) {
    pending_.resize(frame, 0);
    if (auto r = emit(pending_); !r) return r;
    pending_.clear();
  }
  pending_.clear();
  return {};
}

std::expected<EncodedNote, AudioError> VoiceNoteEncoder::finish() && {
  // The encoder leaves this object whatever happens, so its state is freed on return.
  VoiceNoteEncoder self = std::move(*this);
  ORLIND_TRY(self.drain(true));
  // Scales the pre-skip and the sample count to 48 kHz: a lookahead of 104 at 16000 Hz gives a
  // pre-skip of 312.
  const std::uint32_t factor = 48000 / self.sample_rate_;
  OpusStream stream;
  stream.head = {.input_rate = self.sample_rate_,
                 .pre_skip = static_cast<std::uint16_t>(factor * self.encoder_.lookahead()),
                 .gain = 0,
                 .channels = 1};
  stream.samples = self.total_samples_ * factor;
  const std::uint64_t payload = self.packet_bytes_;
  stream.packets = std::move(self.packets_);
  EncodedNote note;
  note.bytes = mux(stream, self.container_);
  note.duration_ms = stream.samples / 48;
  // Bytes times 8000 over milliseconds is bits per second; the floor of 1 keeps a note shorter
  // than 1 ms from dividing by zero.
  const std::uint64_t rate = payload * 8000 / std::max<std::uint64_t>(note.duration_ms, 1);
  note.bitrate = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(rate, std::numeric_limits<std::uint32_t>::max()));
  note.container = self.container_;
  return note;
}

}  // namespace orlind::audio::voice
