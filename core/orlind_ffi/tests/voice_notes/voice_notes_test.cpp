// The voice-note bodies over real files: the recorder's life, the WAV
// conversion both ways, probing, remuxing and recognising notes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/bodies.h"
#include "audio/voice.h"
#include "audio/wav.h"
#include "test_support/temp_dir.h"
#include "util/expected.h"

namespace orlind::ffi {
namespace {

using audio::Bytes;

// Opening the stream truncates an existing file, so a test can reuse one name for inputs of
// different lengths, as the encode cases below do with in.wav. The stream closes on return, so the
// whole content is on disk before a body reads it.
void save(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A path that can't be opened gives an empty buffer and no error, so a missing output shows up
// later as a failed demux or a size mismatch.
Bytes load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A 220 Hz sine of amplitude 7000 as interleaved little-endian 16-bit PCM. `samples` counts per
// channel, so the result is samples * channels * 2 bytes: 16000 mono samples at 16 kHz are 32000
// bytes, one second.
Bytes pcm_bytes(std::size_t samples, std::uint32_t rate, int channels = 1) {
  Bytes out;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto v =
        static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 220 * static_cast<double>(i) / rate));
    // Both channels carry the same value, so mixing stereo down to mono can't cancel the tone.
    for (int c = 0; c < channels; ++c) {
      out.push_back(static_cast<std::uint8_t>(v & 0xFF));
      out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
  }
  return out;
}

// A 44-byte header followed by the samples. The fixed part ends at byte 22, then come channels
// (22), rate (24), byte rate (28), block size (32), bits per sample (34), the data tag (36) and
// the data size (40). The RIFF size at bytes 4 to 7 stays zero, so these tests rely on a reader
// that goes by the data size.
Bytes wav_file(std::size_t samples, std::uint32_t rate, std::uint16_t channels) {
  const Bytes data = pcm_bytes(samples, rate, channels);
  Bytes f{'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
          'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};
  // Appends the low n bytes of v, least significant first, as WAV wants its numbers.
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(channels, 2);
  put(rate, 4);
  put(rate * 2 * channels, 4);
  put(2 * channels, 2);
  put(16, 2);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  put(static_cast<std::uint32_t>(data.size()), 4);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Puts the recorder in the handle pool under an id and attaches it to the call's self, so a body
// gets its recorder through a handle. Separate call structs can share one recorder this way, since
// the pool is given the same shared object each time.
template <typename Call>
void attach_to(Call& call, const std::shared_ptr<objects::VoiceNoteRecorder>& rec) {
  auto id = pool_of<objects::VoiceNoteRecorder>().insert(rec);
  call.self.attach(id, pool_of<objects::VoiceNoteRecorder>().lookup(id));
}

// Drives one recorder object through the call bodies. State lives in the shared object and not in
// this wrapper, so a test can also reach into `object` directly, as the poison test does.
struct Recorder {
  std::shared_ptr<objects::VoiceNoteRecorder> object;

  static std::expected<Recorder, PlainError> create(std::uint32_t rate, std::uint32_t bitrate,
                                                    VoiceContainer c) {
    fn::VoiceNoteRecorder_new call{.a0 = rate, .a1 = bitrate, .a2 = c};
    auto made = fn::body(call);
    ORLIND_TRY(made);
    return Recorder{made->object};
  }
  std::expected<Unit, PlainError> push(Bytes pcm) {
    fn::VoiceNoteRecorder_push_pcm call{};
    attach_to(call, object);
    call.a1 = std::move(pcm);
    return fn::body(call);
  }
  std::expected<Unit, PlainError> set_bitrate(std::uint32_t b) {
    fn::VoiceNoteRecorder_set_bitrate call{};
    attach_to(call, object);
    call.a1 = b;
    return fn::body(call);
  }
  // Dereferences the result unchecked: the tests expect a number here even from a finished or
  // poisoned recorder, which reads as 0.
  std::int64_t duration_ms() {
    fn::VoiceNoteRecorder_duration_ms call{};
    attach_to(call, object);
    return *fn::body(call);
  }
  std::int64_t packet_bytes() {
    fn::VoiceNoteRecorder_packet_bytes call{};
    attach_to(call, object);
    return *fn::body(call);
  }
  std::expected<EncodedVoiceNote, PlainError> finish(const std::filesystem::path& path) {
    fn::VoiceNoteRecorder_finish call{};
    attach_to(call, object);
    call.a1 = path.string();
    return fn::body(call);
  }
  void cancel() {
    fn::VoiceNoteRecorder_cancel call{};
    attach_to(call, object);
    (void)fn::body(call);
  }
};

TEST(VoiceRecorder, RecordsAndFinishesOnce) {
  test_support::TempDir dir;
  auto bad = Recorder::create(44100, 16000, VoiceContainer::webm);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text,
            "invalid audio: sample rate 44100 (Opus takes 8, 12, 16, 24 or 48 kHz)");
  // The bitrate is checked at creation too, and 499 is refused there before any encoder setting is
  // tried.
  EXPECT_EQ(Recorder::create(16000, 499, VoiceContainer::ogg).error().text,
            "invalid audio: bitrate 499 bit/s");

  auto rec = Recorder::create(16000, 16000, VoiceContainer::webm);
  ASSERT_TRUE(rec);
  // An empty push is accepted and adds nothing. An odd byte count is refused whole, since a 16-bit
  // sample takes two bytes, and the duration stays 0 after both.
  ASSERT_TRUE(rec->push({}));
  EXPECT_EQ(rec->push(Bytes(3, 0)).error().text, "invalid audio: odd number of PCM bytes");
  EXPECT_EQ(rec->duration_ms(), 0);
  ASSERT_TRUE(rec->push(pcm_bytes(16000, 16000)));
  EXPECT_EQ(rec->duration_ms(), 1000);
  EXPECT_GT(rec->packet_bytes(), 0);
  ASSERT_TRUE(rec->set_bitrate(24000));
  // A bad bitrate on a live recorder comes back as the codec's own error, unlike the message from
  // creation, and the recorder still finishes normally afterwards.
  EXPECT_EQ(rec->set_bitrate(0).error().text,
            "codec error: encoder setting: invalid argument (-1)");

  auto note = rec->finish(dir.file("a.webm"));
  ASSERT_TRUE(note) << note.error().text;
  EXPECT_EQ(note->path, dir.file("a.webm").string());
  EXPECT_EQ(note->mime_type, "audio/webm");
  EXPECT_EQ(note->duration_ms, 1000u);
  const Bytes file = load(dir.file("a.webm"));
  EXPECT_EQ(note->size_bytes, file.size());
  // The note must be readable and writable by its owner alone, with no group or other bits.
  EXPECT_EQ(
      (std::filesystem::status(dir.file("a.webm")).permissions() & std::filesystem::perms::all),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto back = audio::voice::demux(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, audio::Container::WebM);
  // Stream lengths are counted at 48 kHz whatever the input rate, so one second recorded at 16 kHz
  // is 48000 samples. Neither the pre-skip nor the padding of the last frame may show in this
  // number.
  EXPECT_EQ(back->second.samples, 48000u);

  // After a finish the counters read 0 while finish and push report an error. Cancel is harmless
  // then, and the refused second finish must not have created b.webm.
  EXPECT_EQ(rec->duration_ms(), 0);
  EXPECT_EQ(rec->packet_bytes(), 0);
  EXPECT_EQ(rec->finish(dir.file("b.webm")).error().text, "voice recorder already finished");
  EXPECT_EQ(rec->push(Bytes(2, 0)).error().text, "voice recorder already finished");
  rec->cancel();
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.webm")));
}

TEST(VoiceRecorder, FrameLengthFollowsTheBitrate) {
  test_support::TempDir dir;
  // Frame lengths in 48 kHz samples: 2880 is 60 ms and 1920 is 40 ms. The limit is inclusive, so
  // 12000 bit/s still gets the long frame and 12001 the short one.
  for (auto [bitrate, frame] : {std::pair{12000u, 2880u}, {12001u, 1920u}}) {
    auto rec = Recorder::create(16000, bitrate, VoiceContainer::ogg);
    ASSERT_TRUE(rec);
    // Half a second of sound, so the first packet is a full frame at either length.
    ASSERT_TRUE(rec->push(pcm_bytes(8000, 16000)));
    auto note = rec->finish(dir.file("n.ogg"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->mime_type, "audio/ogg");
    auto back = audio::voice::demux(load(dir.file("n.ogg")));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->second.packets[0].samples, frame) << bitrate;
  }
}

TEST(VoiceRecorder, FailedFinishCancelAndPoison) {
  test_support::TempDir dir;
  auto rec = Recorder::create(8000, 16000, VoiceContainer::ogg);
  ASSERT_TRUE(rec);
  ASSERT_TRUE(rec->push(pcm_bytes(800, 8000)));
  // The parent folder doesn't exist, so the write itself fails. The recorder is used up all the
  // same: a second finish to a good path reports it as finished, and the recording can't be
  // retried.
  const auto nowhere = dir.file("missing") / "n.ogg";
  auto failed = rec->finish(nowhere);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "write " + nowhere.string() + ": No such file or directory");
  EXPECT_EQ(rec->finish(dir.file("n.ogg")).error().text, "voice recorder already finished");

  auto cancelled = Recorder::create(8000, 16000, VoiceContainer::ogg);
  ASSERT_TRUE(cancelled);
  // Cancelling twice is allowed, and a cancelled recorder gives the same error as a finished one,
  // even for an empty push.
  cancelled->cancel();
  cancelled->cancel();
  EXPECT_EQ(cancelled->push({}).error().text, "voice recorder already finished");

  auto poisoned = Recorder::create(8000, 16000, VoiceContainer::ogg);
  ASSERT_TRUE(poisoned);
  ASSERT_TRUE(poisoned->push(pcm_bytes(800, 8000)));
  poisoned->object->poisoned = true;  // as a throw under the lock leaves it
  EXPECT_EQ(poisoned->push({}).error().text, "voice recorder poisoned");
  EXPECT_EQ(poisoned->set_bitrate(8000).error().text, "voice recorder poisoned");
  // Reads 0 although 100 ms were pushed: the poison flag hides the count.
  EXPECT_EQ(poisoned->duration_ms(), 0);
  poisoned->cancel();
  EXPECT_TRUE(poisoned->object->encoder.has_value()) << "cancel leaves a poisoned recorder alone";
  EXPECT_EQ(poisoned->finish(dir.file("p.ogg")).error().text, "voice recorder poisoned");
}

std::expected<EncodedVoiceNote, PlainError> encode_wav(const std::filesystem::path& in,
                                                       const std::filesystem::path& out,
                                                       VoiceContainer c) {
  fn::audio_encode_wav_voice_note call{.a0 = in.string(), .a1 = out.string(), .a2 = 16000, .a3 = c};
  return fn::body(call);
}

TEST(EncodeWav, MixesResamplesAndEncodes) {
  test_support::TempDir dir;
  // `encoded_at` is the rate the encoder is expected to run at. 44100 isn't an Opus rate and is
  // resampled to 16000, 24000 is brought down to 16000 as well, while 8000 and 12000 are kept.
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint32_t encoded_at;
  } cases[] = {{44100, 2, 16000}, {24000, 1, 16000}, {8000, 1, 8000}, {12000, 2, 12000}};
  for (const auto& c : cases) {
    // Two seconds per channel at each rate, hence 2000 ms and 2 * 48000 = 96000 samples in the
    // container for all the cases.
    save(dir.file("in.wav"), wav_file(c.rate * 2, c.rate, c.channels));
    auto note = encode_wav(dir.file("in.wav"), dir.file("out.ogg"), VoiceContainer::ogg);
    ASSERT_TRUE(note) << note.error().text;
    EXPECT_EQ(note->duration_ms, 2000u) << c.rate;
    auto back = audio::voice::demux(load(dir.file("out.ogg")));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->second.head.input_rate, c.encoded_at) << c.rate;
    EXPECT_EQ(back->second.samples, 96000u) << c.rate;
  }
  Bytes broken = wav_file(100, 16000, 1);
  // Byte 34 is the low byte of the bits-per-sample field that wav_file writes as 16.
  broken[34] = 8;  // 8 bits per sample
  save(dir.file("bad.wav"), broken);
  EXPECT_EQ(encode_wav(dir.file("bad.wav"), dir.file("x.ogg"), VoiceContainer::ogg).error().text,
            "invalid audio: WAV: only 16-bit PCM, mono or stereo");
  EXPECT_EQ(encode_wav(dir.file("none.wav"), dir.file("x.ogg"), VoiceContainer::ogg).error().text,
            "read " + dir.file("none.wav").string() + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.ogg")));
}

std::expected<std::int64_t, PlainError> decode(const std::filesystem::path& in,
                                               const std::filesystem::path& out, std::uint32_t rate,
                                               VoiceEnhance enhance = VoiceEnhance::off) {
  fn::audio_decode_voice_note_to_wav call{
      .a0 = in.string(), .a1 = out.string(), .a2 = rate, .a3 = enhance, .a4 = true};
  return fn::body(call);
}

TEST(DecodeToWav, DropsThePreSkipAndKeepsTheLength) {
  test_support::TempDir dir;
  save(dir.file("in.wav"), wav_file(16000, 16000, 1));
  ASSERT_TRUE(encode_wav(dir.file("in.wav"), dir.file("n.ogg"), VoiceContainer::ogg));
  auto head = audio::voice::demux(load(dir.file("n.ogg")));
  ASSERT_TRUE(head);
  // The pre-skip is counted at 48 kHz: 312 * 16000 / 48000 = 104 samples. If decoding kept them,
  // the output would hold 16104 samples and not 16000.
  ASSERT_EQ(head->second.head.pre_skip, 312);  // 104 samples at 16 kHz

  // Enhancement may change the sound but not the length, so both settings must give the same
  // counts. No .part file may stay beside the finished output.
  for (auto enhance : {VoiceEnhance::off, VoiceEnhance::no_lace}) {
    auto ms = decode(dir.file("n.ogg"), dir.file("out.wav"), 16000, enhance);
    ASSERT_TRUE(ms) << ms.error().text;
    EXPECT_EQ(*ms, 1000);
    auto pcm = audio::wav::read(load(dir.file("out.wav")));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->sample_rate, 16000u);
    EXPECT_EQ(pcm->samples.size(), 16000u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav.part")));
  }

  EXPECT_EQ(decode(dir.file("n.ogg"), dir.file("x.wav"), 44100).error().text,
            "invalid audio: sample rate 44100 (Opus takes 8, 12, 16, 24 or 48 kHz)");
  // Both the input and the rate are wrong here, so the message tells which check comes first.
  EXPECT_EQ(decode(dir.file("in.wav"), dir.file("x.wav"), 44100).error().text,
            "unsupported audio: not an Ogg or WebM file")
      << "the file is demuxed before the rate is checked";
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
}

TEST(DecodeToWav, RefusesANoteLongerThanAWavCanHold) {
  // 746,000 one-byte packets of 60 ms: 12.4 hours, more than 4 GiB of 48 kHz samples.
  test_support::TempDir dir;
  audio::OpusStream s;
  // 746000 * 2880 samples of 2 bytes are 4,296,960,000 bytes, just over the 4,294,967,295 a 32-bit
  // WAV size can hold. The decode has to ask for 48 kHz, as a lower rate would make the same note
  // fit.
  s.packets.assign(746000, audio::OpusPacket{Bytes{0x58}, 2880});
  s.samples = 746000ull * 2880;
  save(dir.file("long.ogg"), audio::voice::mux(s, audio::Container::Ogg));
  auto r = decode(dir.file("long.ogg"), dir.file("long.wav"), 48000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "invalid audio: WAV: the note is too long for a WAV file");
  EXPECT_FALSE(std::filesystem::exists(dir.file("long.wav.part")));
}

TEST(DecodeToWav, AppliesTheOutputGain) {
  test_support::TempDir dir;
  save(dir.file("in.wav"), wav_file(16000, 16000, 1));
  ASSERT_TRUE(encode_wav(dir.file("in.wav"), dir.file("n.ogg"), VoiceContainer::ogg));
  auto note = audio::voice::demux(load(dir.file("n.ogg")));
  ASSERT_TRUE(note);
  ASSERT_TRUE(decode(dir.file("n.ogg"), dir.file("plain.wav"), 16000));
  // The header gain is in 1/256 dB. Only this field changes and the packets stay the same, so the
  // two decodes may differ by the gain alone. Muxing to WebM also checks that this container
  // carries it.
  note->second.head.gain = -6 * 256;  // -6 dB: about half
  save(dir.file("quiet.webm"), audio::voice::mux(note->second, audio::Container::WebM));
  ASSERT_TRUE(decode(dir.file("quiet.webm"), dir.file("quiet.wav"), 16000));
  auto plain = audio::wav::read(load(dir.file("plain.wav")));
  auto quiet = audio::wav::read(load(dir.file("quiet.wav")));
  ASSERT_TRUE(plain && quiet);
  ASSERT_EQ(plain->samples.size(), quiet->samples.size());
  // 5120 is 20 * 256: the 20 of the amplitude decibel formula times the gain's unit. The factor is
  // 10^(-0.3), about 0.501.
  const double factor = std::pow(10.0, -6.0 * 256 / 5120.0);
  // A stride of 997 checks 17 samples spread over the second, at varying points of the wave.
  for (std::size_t i = 0; i < plain->samples.size(); i += 997) {
    EXPECT_EQ(quiet->samples[i], static_cast<std::int16_t>(std::round(plain->samples[i] * factor)))
        << i;
  }
}

TEST(ProbeRemuxRecognise, OverOneNote) {
  test_support::TempDir dir;
  save(dir.file("in.wav"), wav_file(32000, 16000, 1));
  auto made = encode_wav(dir.file("in.wav"), dir.file("n.ogg"), VoiceContainer::ogg);
  ASSERT_TRUE(made);

  fn::audio_probe_voice_note probe{.a0 = dir.file("n.ogg").string()};
  auto info = fn::body(probe);
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(info->container, VoiceContainer::ogg);
  EXPECT_EQ(info->duration_ms, 2000u);
  EXPECT_EQ(info->audio_bitrate, made->bitrate);
  // Bytes * 8 bits * 1000 over 2000 ms: a 4000-byte file would give 16000 bit/s. This counts the
  // whole file, container included, unlike the audio bitrate above.
  EXPECT_EQ(info->file_bitrate, made->size_bytes * 8000 / 2000);
  EXPECT_TRUE(info->wideband);
  // At 16000 bit/s a frame is 40 ms, 640 samples at 16 kHz. The packets must cover the 32000
  // samples plus 104 of pre-skip, rounded up: 32104 / 640 gives 51.
  EXPECT_EQ(info->packets, (32000u + 104 + 639) / 640);

  auto remux = [&](const char* out, VoiceContainer c) {
    fn::audio_remux_voice_note call{
        .a0 = dir.file("n.ogg").string(), .a1 = dir.file(out).string(), .a2 = c};
    return fn::body(call);
  };
  ASSERT_TRUE(remux("same.ogg", VoiceContainer::ogg));
  // Remuxing into the container the note already has must give back the same bytes.
  EXPECT_EQ(load(dir.file("same.ogg")), load(dir.file("n.ogg")));
  ASSERT_TRUE(remux("n.webm", VoiceContainer::webm));
  auto a = audio::voice::demux(load(dir.file("n.ogg")));
  auto b = audio::voice::demux(load(dir.file("n.webm")));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->first, audio::Container::WebM);
  // Changing the container must keep the whole stream equal, header and packets included, with no
  // re-encoding.
  EXPECT_EQ(b->second, a->second);

  fn::audio_probe_voice_note wav_probe{.a0 = dir.file("in.wav").string()};
  EXPECT_EQ(fn::body(wav_probe).error().text, "unsupported audio: not an Ogg or WebM file");

  // Three bytes, one short of the four-byte OggS mark: a file too short to recognise must answer
  // false.
  save(dir.file("short"), Bytes{'O', 'g', 'g'});
  for (auto [name, want] : {std::pair{"n.ogg", true},
                            {"n.webm", true},
                            {"in.wav", false},
                            {"short", false},
                            {"absent", false}}) {
    // Recognising answers a plain false where probing gives an error, for an absent file too, so
    // the result is dereferenced unchecked.
    fn::audio_is_opus_voice_note call{.a0 = dir.file(name).string()};
    EXPECT_EQ(*fn::body(call), want) << name;
  }
}

}  // namespace
}  // namespace orlind::ffi
