/*
 * Puts libopus encoder and decoder states behind move-only owners and turns its return codes into
 * AudioError values. A create function validates its arguments before it allocates, and the
 * encoder's settings are applied once the owner holds the state, so a setting that fails still
 * frees it. Coding goes through a buffer sized at creation, from which the part libopus reports as
 * used is copied out. frame_samples() is computed from config_, which the setters update after
 * their requests succeed.
 */
#include "audio/opus.h"

#include <opus.h>

#include <algorithm>
#include <utility>

#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::audio::opus {

// Zero counts as success, so the same function serves calls that return a status and calls that
// return a byte or sample count.
std::expected<std::int32_t, AudioError> check(std::int32_t code, std::string_view what) {
  if (code >= 0) return code;
  return std::unexpected(AudioError::codec(std::string(what) + ": " +
                                           util::to_valid_utf8(::opus_strerror(code)) + " (" +
                                           std::to_string(code) + ")"));
}

bool is_opus_rate(std::uint32_t rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

// Low bitrates get longer frames, since fewer packets per second spend fewer bits on overhead:
// 12000 gives 60 ms, 12001 gives 40 ms. Nothing is checked here; Encoder::create refuses a rate or
// bitrate it can't take.
EncoderConfig speech_config(std::uint32_t sample_rate, std::uint32_t bitrate) {
  return {.sample_rate = sample_rate,
          .bitrate = bitrate,
          .frame_ms = bitrate <= 12000 ? 60u : 40u,
          .dred_ms = 0,
          .complexity = 10,
          .loss_percent = 0,
          .bandwidth = 2,
          .inband_fec = 0,
          .dtx = 0};
}

// At the accepted rates and frame lengths frame_samples() divides without a remainder; 60 ms at
// 8000 Hz is 480 samples. The encoder is always mono.
std::expected<Encoder, AudioError> Encoder::create(const EncoderConfig& config) {
  if (!is_opus_rate(config.sample_rate)) {
    return std::unexpected(AudioError::invalid("sample rate " + std::to_string(config.sample_rate) +
                                               " (Opus takes 8, 12, 16, 24 or 48 kHz)"));
  }
  if (config.frame_ms != 10 && config.frame_ms != 20 && config.frame_ms != 40 &&
      config.frame_ms != 60) {
    return std::unexpected(
        AudioError::invalid("frame " + std::to_string(config.frame_ms) + " ms (10, 20, 40 or 60)"));
  }
  if (config.bitrate < 500 || config.bitrate > 256000) {
    return std::unexpected(
        AudioError::invalid("bitrate " + std::to_string(config.bitrate) + " bit/s"));
  }
  int error = OPUS_OK;
  ::OpusEncoder* state = ::opus_encoder_create(static_cast<opus_int32>(config.sample_rate), 1,
                                               OPUS_APPLICATION_VOIP, &error);
  if (auto ok = check(error, "encoder"); !ok) {
    if (state) ::opus_encoder_destroy(state);
    return std::unexpected(ok.error());
  }
  if (!state) return std::unexpected(AudioError::codec("encoder: out of memory"));

  Encoder enc;  // owns the state from here: an early return destroys it
  enc.handle_ = state;
  enc.out_.assign(4000, 0);
  // Stored before the settings are applied, because the setters below write their accepted values
  // back into config_.
  enc.config_ = config;

  ORLIND_TRY(enc.ctl(OPUS_SET_SIGNAL_REQUEST, OPUS_SIGNAL_VOICE));
  ORLIND_TRY(enc.ctl(OPUS_SET_COMPLEXITY_REQUEST, std::min<std::int32_t>(config.complexity, 10)));
  ORLIND_TRY(enc.ctl(OPUS_SET_VBR_REQUEST, 1));
  ORLIND_TRY(enc.ctl(OPUS_SET_VBR_CONSTRAINT_REQUEST, 1));
  if (config.bandwidth != 255) {
    // The bandwidth constants are consecutive, so 0 to 4 map onto them by addition: 2 gives
    // OPUS_BANDWIDTH_WIDEBAND.
    ORLIND_TRY(enc.ctl(OPUS_SET_BANDWIDTH_REQUEST, OPUS_BANDWIDTH_NARROWBAND + config.bandwidth));
  }
  ORLIND_TRY(enc.set_bitrate(config.bitrate));
  ORLIND_TRY(enc.set_loss(config.inband_fec, config.loss_percent));
  ORLIND_TRY(enc.ctl(OPUS_SET_DTX_REQUEST, config.dtx));
  if (config.dred_ms != 0) {
    ORLIND_TRY(enc.set_dred_ms(config.dred_ms));
  }
  opus_int32 lookahead = 0;
  // In samples at the encoder's own rate, not at 48 kHz; VoiceNoteEncoder scales it when it fills
  // in the pre-skip.
  ORLIND_TRY(check(::opus_encoder_ctl(enc.handle_, OPUS_GET_LOOKAHEAD(&lookahead)), "lookahead"));
  enc.lookahead_ = lookahead > 0 ? static_cast<std::uint32_t>(lookahead) : 0;
  return enc;
}

// The source keeps a null handle, which its destructor skips, so the state has one owner. A
// moved-from encoder must not code again until it is assigned to.
Encoder::Encoder(Encoder&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      out_(std::move(other.out_)),
      config_(other.config_),
      lookahead_(other.lookahead_) {}

Encoder& Encoder::operator=(Encoder&& other) noexcept {
  // Without this test a self-assignment would destroy the state and keep the dangling handle.
  if (this != &other) {
    if (handle_) ::opus_encoder_destroy(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    out_ = std::move(other.out_);
    config_ = other.config_;
    lookahead_ = other.lookahead_;
  }
  return *this;
}

Encoder::~Encoder() {
  if (handle_) ::opus_encoder_destroy(handle_);
}

// opus_encoder_ctl is variadic and reads this argument as an opus_int32, so the cast fixes the
// type that is passed; the compiler would not convert it.
std::expected<void, AudioError> Encoder::ctl(int request, std::int32_t value) {
  auto r = check(::opus_encoder_ctl(handle_, request, static_cast<opus_int32>(value)),
                 "encoder setting");
  ORLIND_TRY(r);
  return {};
}

std::expected<std::int32_t, AudioError> Encoder::query(int request) const {
  opus_int32 value = 0;
  auto r = check(::opus_encoder_ctl(handle_, request, &value), "encoder setting");
  ORLIND_TRY(r);
  return value;
}

std::expected<void, AudioError> Encoder::set_bitrate(std::uint32_t bitrate) {
  // No range test here: a value libopus refuses comes back as its own error.
  auto r = ctl(OPUS_SET_BITRATE_REQUEST,
               static_cast<std::int32_t>(std::min<std::uint32_t>(bitrate, INT32_MAX)));
  if (!r) return r;
  config_.bitrate = bitrate;
  return {};
}

std::expected<void, AudioError> Encoder::set_loss(std::uint8_t inband_fec,
                                                  std::uint8_t loss_percent) {
  // config_ takes the new pair after both requests succeed. libopus gets the percentage capped at
  // 100, while config_ keeps the number as given.
  if (auto r = ctl(OPUS_SET_INBAND_FEC_REQUEST, inband_fec); !r) return r;
  if (auto r = ctl(OPUS_SET_PACKET_LOSS_PERC_REQUEST, std::min<std::int32_t>(loss_percent, 100));
      !r)
    return r;
  config_.inband_fec = inband_fec;
  config_.loss_percent = loss_percent;
  return {};
}

std::expected<void, AudioError> Encoder::set_dred_ms(std::uint32_t dred_ms) {
#ifdef OPUS_SET_DRED_DURATION_REQUEST
  // libopus counts this duration in 10 ms units, so 1000 ms becomes 100, which is also the cap; a
  // value under 10 ms rounds down to 0 and leaves the redundancy off.
  if (auto r = ctl(OPUS_SET_DRED_DURATION_REQUEST,
                   static_cast<std::int32_t>(std::min<std::uint32_t>(dred_ms / 10, 100)));
      !r)
    return r;
#endif
  // A library without deep redundancy has nothing to switch: the request is kept only.
  config_.dred_ms = dred_ms;
  return {};
}

std::expected<std::vector<std::uint8_t>, AudioError> Encoder::encode(
    std::span<const std::int16_t> frame) {
  const std::uint32_t expected = frame_samples();
  // opus_encode is told a sample count and trusts it, so a shorter span would be read past its
  // end. At 16000 Hz and 40 ms the frame is 640 samples.
  if (frame.size() != expected) {
    return std::unexpected(AudioError::invalid("frame of " + std::to_string(frame.size()) +
                                               " samples, expected " + std::to_string(expected)));
  }
  auto n = check(::opus_encode(handle_, frame.data(), static_cast<int>(expected), out_.data(),
                               static_cast<opus_int32>(out_.size())),
                 "encode");
  ORLIND_TRY(n);
  return std::vector<std::uint8_t>(out_.begin(), out_.begin() + *n);
}

std::expected<Decoder, AudioError> Decoder::create(std::uint32_t sample_rate) {
  if (!is_opus_rate(sample_rate)) {
    return std::unexpected(AudioError::invalid("sample rate " + std::to_string(sample_rate) +
                                               " (Opus takes 8, 12, 16, 24 or 48 kHz)"));
  }
  int error = OPUS_OK;
  ::OpusDecoder* state = ::opus_decoder_create(static_cast<opus_int32>(sample_rate), 1, &error);
  if (auto ok = check(error, "decoder"); !ok) {
    if (state) ::opus_decoder_destroy(state);
    return std::unexpected(ok.error());
  }
  if (!state) return std::unexpected(AudioError::codec("decoder: out of memory"));
  Decoder dec;
  dec.handle_ = state;
  dec.sample_rate_ = sample_rate;
  // 120 ms is the longest an Opus packet can last, so any valid packet fits: 5760 samples at 48000
  // Hz.
  dec.buffer_.assign(sample_rate * 120 / 1000, 0);
  return dec;
}

Decoder::Decoder(Decoder&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      sample_rate_(other.sample_rate_),
      buffer_(std::move(other.buffer_)) {}

Decoder& Decoder::operator=(Decoder&& other) noexcept {
  if (this != &other) {
    if (handle_) ::opus_decoder_destroy(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    sample_rate_ = other.sample_rate_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

Decoder::~Decoder() {
  if (handle_) ::opus_decoder_destroy(handle_);
}

std::expected<void, AudioError> Decoder::set_complexity(std::int32_t complexity) {
  int code =
      ::opus_decoder_ctl(handle_, OPUS_SET_COMPLEXITY_REQUEST, static_cast<opus_int32>(complexity));
  if (code == OPUS_UNIMPLEMENTED) return {};  // a library without decoder complexity
  ORLIND_TRY(check(code, "decoder setting"));
  return {};
}

std::expected<void, AudioError> Decoder::decode(std::span<const std::uint8_t> packet,
                                                std::vector<std::int16_t>& out) {
  // The final 0 asks for ordinary decoding, not for in-band error correction data. `out` grows
  // after the decode has succeeded, so a bad packet leaves it as it was.
  auto n = check(::opus_decode(handle_, packet.data(), static_cast<opus_int32>(packet.size()),
                               buffer_.data(), static_cast<int>(buffer_.size()), 0),
                 "decode");
  ORLIND_TRY(n);
  out.insert(out.end(), buffer_.begin(), buffer_.begin() + *n);
  return {};
}

}  // namespace orlind::audio::opus
