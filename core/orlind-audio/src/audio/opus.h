#pragma once

// libopus behind owners that destroy their state on every path: the speech
// encoder of voice notes and the mono decoder of the WAV export. Neither is
// synchronised; one owner uses each at a time.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "audio/error.h"

struct OpusEncoder;
struct OpusDecoder;

namespace orlind::audio::opus {

// A libopus return code: 0 or more is the value, a negative code a Codec error
// "<what>: <libopus text> (<code>)".
std::expected<std::int32_t, AudioError> check(std::int32_t code, std::string_view what);

struct EncoderConfig {
  std::uint32_t sample_rate = 16000;
  std::uint32_t bitrate = 16000;
  std::uint32_t frame_ms = 40;
  std::uint32_t dred_ms = 0;
  std::uint8_t complexity = 10;
  std::uint8_t loss_percent = 0;
  std::uint8_t bandwidth = 2;  // 0 narrow .. 4 full; 255 leaves it to the encoder
  std::uint8_t inband_fec = 0;
  std::uint8_t dtx = 0;
};

// The fixed speech settings of the recorder and the WAV conversion.
EncoderConfig speech_config(std::uint32_t sample_rate, std::uint32_t bitrate);

class Encoder {
 public:
  static std::expected<Encoder, AudioError> create(const EncoderConfig& config);

  Encoder(Encoder&& other) noexcept;
  Encoder& operator=(Encoder&& other) noexcept;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder();

  std::expected<void, AudioError> set_bitrate(std::uint32_t bitrate);
  std::expected<void, AudioError> set_loss(std::uint8_t inband_fec, std::uint8_t loss_percent);
  std::expected<void, AudioError> set_dred_ms(std::uint32_t dred_ms);
  std::expected<void, AudioError> ctl(int request, std::int32_t value);
  // A value the encoder reports (an OPUS_GET_* request); for checks of the settings.
  std::expected<std::int32_t, AudioError> query(int request) const;

  // Exactly one frame of samples in, one packet out.
  std::expected<std::vector<std::uint8_t>, AudioError> encode(std::span<const std::int16_t> frame);

  const EncoderConfig& config() const { return config_; }
  std::uint32_t lookahead() const { return lookahead_; }
  std::uint32_t frame_samples() const { return config_.frame_ms * config_.sample_rate / 1000; }

 private:
  Encoder() = default;

  ::OpusEncoder* handle_ = nullptr;
  std::vector<std::uint8_t> out_;
  EncoderConfig config_;
  std::uint32_t lookahead_ = 0;
};

// A mono decoder at one of the Opus rates.
class Decoder {
 public:
  static std::expected<Decoder, AudioError> create(std::uint32_t sample_rate);

  Decoder(Decoder&& other) noexcept;
  Decoder& operator=(Decoder&& other) noexcept;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder();

  // The decoder complexity picks the enhancement modes of newer libraries; one
  // without them takes the request as a no-op.
  std::expected<void, AudioError> set_complexity(std::int32_t complexity);
  // Appends the packet's samples (at most 120 ms) to `out`.
  std::expected<void, AudioError> decode(std::span<const std::uint8_t> packet,
                                         std::vector<std::int16_t>& out);

 private:
  Decoder() = default;

  ::OpusDecoder* handle_ = nullptr;
  std::uint32_t sample_rate_ = 0;
  std::vector<std::int16_t> buffer_;
};

bool is_opus_rate(std::uint32_t rate);

}  // namespace orlind::audio::opus
