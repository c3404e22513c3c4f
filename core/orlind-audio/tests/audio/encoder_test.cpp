// The speech encoder: refused settings, clamped values, and frames of the wrong length.
#include <gtest/gtest.h>
#include <opus.h>

#include <vector>

#include "audio/opus.h"

namespace orlind::audio::opus {
namespace {

// The frame length is overwritten after speech_config has filled in the rest, and nothing is
// checked here: a bad value surfaces only in Encoder::create.
EncoderConfig config(std::uint32_t rate, std::uint32_t bitrate, std::uint32_t frame_ms) {
  EncoderConfig c = speech_config(rate, bitrate);
  c.frame_ms = frame_ms;
  return c;
}

TEST(Encoder, RefusesSettingsOutsideTheirRanges) {
  struct Case {
    EncoderConfig config;
    const char* text;
  } cases[] = {
      {config(44100, 16000, 40),
       "invalid audio: sample rate 44100 (Opus takes 8, 12, 16, 24 or 48 kHz)"},
      {config(16000, 16000, 30), "invalid audio: frame 30 ms (10, 20, 40 or 60)"},
      {config(16000, 499, 40), "invalid audio: bitrate 499 bit/s"},
      {config(16000, 256001, 40), "invalid audio: bitrate 256001 bit/s"},
  };
  // Each case breaks one setting and keeps the other two legal, so the text can come only from the
  // check it names.
  for (const auto& c : cases) {
    auto enc = Encoder::create(c.config);
    ASSERT_FALSE(enc) << c.text;
    EXPECT_EQ(enc.error().display(), c.text);
  }
  // These two calls sit on the limits: 500 and 256000 bit/s are one step inside the refused 499
  // and 256001, paired with the shortest and longest frames.
  EXPECT_TRUE(Encoder::create(config(8000, 500, 10)));
  EXPECT_TRUE(Encoder::create(config(48000, 256000, 60)));
}

TEST(Encoder, ClampsComplexityAndLossAndAcceptsDeepRedundancy) {
  EncoderConfig c = speech_config(16000, 16000);
  c.complexity = 20;
  c.loss_percent = 150;
  c.dred_ms = 2500;
  auto enc = Encoder::create(c);
  ASSERT_TRUE(enc) << enc.error().display();
  // Complexity 20 and loss 150 do not make create fail. The values are read back from libopus, so
  // the clamp must happen before or while they are set.
  EXPECT_EQ(*enc->query(OPUS_GET_COMPLEXITY_REQUEST), 10);
  EXPECT_EQ(*enc->query(OPUS_GET_PACKET_LOSS_PERC_REQUEST), 100);
  EXPECT_EQ(enc->config().dred_ms, 2500u);
  // 16000 samples/s for 40 ms, the frame length speech_config leaves in place.
  EXPECT_EQ(enc->frame_samples(), 640u);
  EXPECT_GT(enc->lookahead(), 0u);
}

TEST(Encoder, BandwidthIsForcedOrLeftToTheEncoder) {
  std::vector<std::int16_t> frame(960);
  // Repeatable noise between -10000 and 9999: i = 0 gives -10000, i = 1 gives -2081, i = 2 gives
  // 5838. The subtraction wraps in size_t and the cast to 16 bits restores the sign.
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
  auto bandwidth_of = [&](std::uint8_t bw) {
    EncoderConfig c = speech_config(48000, 64000);
    c.frame_ms = 20;
    c.bandwidth = bw;
    auto enc = Encoder::create(c);
    EXPECT_TRUE(enc);
    int result = 0;
    // Each round overwrites the result, so the bandwidth in the fifth packet's TOC byte is what
    // counts.
    for (int i = 0; i < 5; ++i) {
      auto p = enc->encode(frame);
      EXPECT_TRUE(p);
      result = opus_packet_get_bandwidth(p->data());
    }
    return result;
  };
  EXPECT_EQ(bandwidth_of(0), OPUS_BANDWIDTH_NARROWBAND);
  EXPECT_EQ(bandwidth_of(2), OPUS_BANDWIDTH_WIDEBAND);
  EXPECT_GT(bandwidth_of(255), OPUS_BANDWIDTH_WIDEBAND);  // no request: full-rate noise goes wider
  EncoderConfig bad = speech_config(16000, 16000);
  // The refusal arrives as a Codec error with the setting prefix, not as the "invalid audio" text
  // of the range checks.
  bad.bandwidth = 7;
  auto refused = Encoder::create(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AudioError::Kind::Codec);
  EXPECT_TRUE(refused.error().message.starts_with("encoder setting: ")) << refused.error().message;
}

TEST(Encoder, EncodesExactlyOneFrame) {
  auto enc = Encoder::create(speech_config(16000, 16000));
  ASSERT_TRUE(enc);
  std::vector<std::int16_t> short_frame(639);
  auto refused = enc->encode(short_frame);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "invalid audio: frame of 639 samples, expected 640");
  std::vector<std::int16_t> frame(640);
  auto packet = enc->encode(frame);
  ASSERT_TRUE(packet);
  EXPECT_FALSE(packet->empty());
  // Packet durations are counted at 48 kHz whatever the input rate: 640 samples at 16 kHz are 40
  // ms, hence 1920.
  EXPECT_EQ(
      opus_packet_get_nb_samples(packet->data(), static_cast<opus_int32>(packet->size()), 48000),
      1920);
}

TEST(Encoder, BitrateChangesGoToLibopus) {
  auto enc = Encoder::create(speech_config(16000, 16000));
  ASSERT_TRUE(enc);
  ASSERT_TRUE(enc->set_bitrate(24000));
  EXPECT_EQ(enc->config().bitrate, 24000u);
  EXPECT_EQ(*enc->query(OPUS_GET_BITRATE_REQUEST), 24000);
  // The stored config may change only after libopus has accepted the value; otherwise config()
  // would report 0 while the encoder still runs at 24000.
  auto refused = enc->set_bitrate(0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "codec error: encoder setting: invalid argument (-1)");
  EXPECT_EQ(enc->config().bitrate, 24000u);
}

TEST(Check, FormatsLibopusCodes) {
  // A non-negative libopus result is a value and passes through; a negative one becomes a Codec
  // error made of the label, libopus's text and the code.
  EXPECT_EQ(*check(7, "x"), 7);
  EXPECT_EQ(check(OPUS_INVALID_PACKET, "packet length").error().debug(),
            "Codec(\"packet length: corrupted stream (-4)\")");
}

}  // namespace
}  // namespace orlind::audio::opus
