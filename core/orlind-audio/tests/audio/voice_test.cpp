// The voice-note encoder: framing, the flush of the encoder's delay, and the
// finished note in both containers.
#include "audio/voice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orlind::audio::voice {
namespace {

Bytes tone_pcm(std::size_t samples, std::uint32_t rate) {
  Bytes out;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto v = static_cast<std::int16_t>(
        8000 * std::sin(2 * 3.14159265 * 440 * static_cast<double>(i) / rate));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
  }
  return out;
}

VoiceNoteEncoder make(std::uint32_t rate, std::uint32_t bitrate, Container c) {
  auto enc = opus::Encoder::create(opus::speech_config(rate, bitrate));
  EXPECT_TRUE(enc) << enc.error().display();
  return VoiceNoteEncoder(std::move(*enc), c);
}

TEST(VoiceNoteEncoder, FlushCoversTheLookahead) {
  auto note = make(16000, 16000, Container::Ogg);
  const std::uint32_t lookahead = note.encoder().lookahead();
  ASSERT_GT(lookahead, 0u);
  ASSERT_TRUE(note.push_le_bytes(tone_pcm(1000, 16000)));
  EXPECT_EQ(note.packets().size(), 1u) << "one whole 640-sample frame so far";
  auto done = std::move(note).finish();
  ASSERT_TRUE(done) << done.error().display();
  auto back = demux(done->bytes);
  ASSERT_TRUE(back);
  const auto& s = back->second;
  EXPECT_EQ(s.packets.size(), (1000 + lookahead + 639) / 640);
  for (const auto& p : s.packets) EXPECT_EQ(p.samples, 1920u);
  EXPECT_EQ(s.head.pre_skip, 3 * lookahead);
  EXPECT_EQ(s.head.input_rate, 16000u);
  EXPECT_EQ(s.samples, 3000u);
  EXPECT_EQ(done->duration_ms, 62u);
  EXPECT_EQ(done->bitrate, s.payload_bytes() * 8000 / 62);
}

TEST(VoiceNoteEncoder, ChunkedPushesMatchOnePush) {
  const Bytes pcm = tone_pcm(16000, 16000);
  auto whole = make(16000, 12000, Container::WebM);
  ASSERT_TRUE(whole.push_le_bytes(pcm));
  auto pieces = make(16000, 12000, Container::WebM);
  for (std::size_t at = 0; at < pcm.size(); at += 202) {
    ASSERT_TRUE(pieces.push_le_bytes(
        std::span(pcm).subspan(at, std::min<std::size_t>(202, pcm.size() - at))));
  }
  ASSERT_TRUE(pieces.push_le_bytes({}));
  EXPECT_EQ(pieces.total_samples(), 16000u);
  auto a = std::move(whole).finish();
  auto b = std::move(pieces).finish();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bytes, b->bytes);
  EXPECT_EQ(a->container, Container::WebM);
  EXPECT_EQ(a->duration_ms, 1000u);
  auto back = demux(a->bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, Container::WebM);
  EXPECT_EQ(back->second.samples, 48000u);
  EXPECT_EQ(back->second.packets.front().samples, 2880u) << "12000 bit/s takes 60 ms frames";
}

TEST(VoiceNoteEncoder, RefusesOddBytesAndFinishesEmptyNotes) {
  auto note = make(8000, 16000, Container::Ogg);
  ASSERT_TRUE(note.push_le_bytes(Bytes(4, 0)));
  auto odd = note.push_le_bytes(Bytes(3, 0));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().display(), "invalid audio: odd number of PCM bytes");
  EXPECT_EQ(note.total_samples(), 2u);

  auto empty = make(16000, 16000, Container::Ogg);
  auto done = std::move(empty).finish();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->duration_ms, 0u);
  auto back = demux(done->bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->second.packets.size(), 1u) << "one silent frame carries the lookahead";
  EXPECT_EQ(back->second.samples, 0u);
  EXPECT_EQ(done->bitrate, back->second.payload_bytes() * 8000);
}

TEST(VoiceNoteEncoder, RemuxBetweenContainersKeepsTheNote) {
  auto note = make(24000, 24000, Container::Ogg);
  ASSERT_TRUE(note.push_le_bytes(tone_pcm(24000 * 3 + 77, 24000)));
  auto done = std::move(note).finish();
  ASSERT_TRUE(done);
  auto ogg = demux(done->bytes);
  ASSERT_TRUE(ogg);
  auto webm = demux(mux(ogg->second, Container::WebM));
  ASSERT_TRUE(webm);
  EXPECT_EQ(webm->second, ogg->second);
  EXPECT_EQ(mux(webm->second, Container::Ogg), done->bytes);
}

}  // namespace
}  // namespace orlind::audio::voice
