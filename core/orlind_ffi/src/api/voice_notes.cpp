// The voice-note functions: the streaming recorder, the WAV conversion both
// ways, probing, remuxing and recognising a note. The codec and containers are
// the audio library's; these bodies add the files around them.

#include <fcntl.h>
#include <opus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "api/bodies.h"
#include "audio/voice.h"
#include "audio/wav.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

using audio::AudioError;
using audio::Bytes;
using audio::Container;

// The error number is passed in as a value, because errno may change with the next system call.
PlainError file_error(const char* what, const std::string& path, int error) {
  return PlainError{std::string(what) + " " + path + ": " + std::strerror(error)};
}

PlainError audio_error(const AudioError& e) {
  return PlainError{e.display()};
}

std::expected<Bytes, PlainError> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(file_error("read", path, errno));
  Bytes out;
  struct stat st {};
  // The size is just a hint for reserving memory. The loop below reads to the end of the file, so
  // a failed fstat, a size of 0 or a file that grows meanwhile does not change the result.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before it delivered anything; trying again loses no data.
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int e = errno;
      ::close(fd);
      return std::unexpected(file_error("read", path, e));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

// Replaces the file; a new one is private to the user.
std::expected<void, PlainError> write_file(const std::string& path,
                                           std::span<const std::uint8_t> bytes) {
  // The old contents are gone as soon as the open succeeds, so a failure further down leaves a
  // short file. The mode applies to a newly created file; an existing one keeps its permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(file_error("write", path, errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(file_error("write", path, e));
    }
    // A write may take fewer bytes than asked, so the next round continues from the first
    // unwritten byte.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as part of
  // writing. It is not retried, as the descriptor may already be released.
  if (::close(fd) != 0) return std::unexpected(file_error("write", path, errno));
  return {};
}

Container container_of(VoiceContainer c) {
  return c == VoiceContainer::webm ? Container::WebM : Container::Ogg;
}
VoiceContainer wire_container(Container c) {
  return c == Container::WebM ? VoiceContainer::webm : VoiceContainer::ogg;
}
const char* mime_of(Container c) {
  return c == Container::WebM ? "audio/webm" : "audio/ogg";
}

// Bits per second from bytes and milliseconds: 8 bits times 1000 ms gives the 8000. 6,000 bytes
// over 2,000 ms are 24,000 bit/s. A duration of 0 is taken as 1 ms to avoid dividing by zero, and
// a result too large for 32 bits is capped.
std::uint32_t per_second(std::uint64_t bytes, std::uint64_t duration_ms) {
  const std::uint64_t r = bytes * 8000 / std::max<std::uint64_t>(duration_ms, 1);
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(r, std::numeric_limits<std::uint32_t>::max()));
}

// Finishes the note and writes it; the encoder is gone whatever the outcome.
std::expected<EncodedVoiceNote, PlainError> finish_to(audio::voice::VoiceNoteEncoder encoder,
                                                      const std::string& path) {
  // finish consumes the encoder, which this function owns by value, so a failed write cannot be
  // repeated with the same one.
  auto note = std::move(encoder).finish();
  ORLIND_TRY_MAP(audio_error, note);
  ORLIND_TRY(write_file(path, note->bytes));
  return EncodedVoiceNote{.path = path,
                          .mime_type = mime_of(note->container),
                          .duration_ms = note->duration_ms,
                          .size_bytes = note->bytes.size(),
                          .bitrate = note->bitrate};
}

std::expected<audio::voice::VoiceNoteEncoder, PlainError> new_encoder(std::uint32_t rate,
                                                                      std::uint32_t bitrate,
                                                                      VoiceContainer container) {
  // The Opus encoder takes the rate and bitrate; the container matters just for the wrapper built
  // around it below.
  auto enc = audio::opus::Encoder::create(audio::opus::speech_config(rate, bitrate));
  ORLIND_TRY_MAP(audio_error, enc);
  return audio::voice::VoiceNoteEncoder(std::move(*enc), container_of(container));
}

// Runs `f` on the recorder's encoder under its lock; a throw poisons the recorder.
template <typename F>
auto with_encoder(objects::VoiceNoteRecorder& rec, F&& f)
    -> std::expected<decltype(f(*rec.encoder)), PlainError> {
  // Held while f runs, so calls from several threads reach the encoder one after another.
  std::lock_guard guard(rec.lock);
  // Asked before the encoder is looked at, since a throw may have left it half changed.
  if (rec.poisoned) return std::unexpected(PlainError{"voice recorder poisoned"});
  if (!rec.encoder) return std::unexpected(PlainError{"voice recorder already finished"});
  try {
    // When f itself returns an expected, the result is nested: the outer error is about the
    // recorder's state, the inner one about the audio work. Callers have to check both.
    return f(*rec.encoder);
  } catch (...) {
    rec.poisoned = true;
    // The exception still reaches the caller. The mark stays, and no function here clears it.
    throw;
  }
}

// Caps at the largest signed value, because a plain cast of anything larger would come out
// negative.
std::int64_t clamp64(std::uint64_t v) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

std::expected<Unit, NoError> body(VoiceNoteRecorder_cancel& call) {
  auto& rec = *call.self;
  std::lock_guard guard(rec.lock);
  // Dropping the encoder discards the recording, and later pushes get "already finished".
  // Cancelling twice does no harm, and a poisoned recorder is left as it is.
  if (!rec.poisoned) rec.encoder.reset();
  return Unit{};
}

// The measuring calls answer 0 on a finished or poisoned recorder rather than fail.
std::expected<std::int64_t, PlainError> body(VoiceNoteRecorder_duration_ms& call) {
  auto r = with_encoder(*call.self, [](audio::voice::VoiceNoteEncoder& e) {
    // Multiplies before dividing to keep the milliseconds: 24,000 samples at 16,000 Hz give 1,500.
    return clamp64(e.total_samples() * 1000 / e.sample_rate());
  });
  return r ? *r : 0;
}

std::expected<std::int64_t, PlainError> body(VoiceNoteRecorder_packet_bytes& call) {
  auto r = with_encoder(
      *call.self, [](audio::voice::VoiceNoteEncoder& e) { return clamp64(e.packet_bytes()); });
  return r ? *r : 0;
}

std::expected<EncodedVoiceNote, PlainError> body(VoiceNoteRecorder_finish& call) {
  auto& rec = *call.self;
  std::optional<audio::voice::VoiceNoteEncoder> taken;
  {
    std::lock_guard guard(rec.lock);
    if (rec.poisoned) return std::unexpected(PlainError{"voice recorder poisoned"});
    // The swap empties the recorder under the lock, so exactly one caller gets the encoder.
    // Finishing and writing then run without the lock and do not hold up other calls. A second
    // finish is refused even if this one fails later.
    taken.swap(rec.encoder);
  }
  if (!taken) return std::unexpected(PlainError{"voice recorder already finished"});
  return finish_to(std::move(*taken), call.a1);
}

std::expected<NewHandle<objects::VoiceNoteRecorder>, PlainError> body(VoiceNoteRecorder_new& call) {
  // A recorder is created only with a working encoder, so an empty one later means finished or
  // cancelled.
  auto enc = new_encoder(call.a0, call.a1, call.a2);
  ORLIND_TRY(enc);
  return NewHandle<objects::VoiceNoteRecorder>{
      std::make_shared<objects::VoiceNoteRecorder>(std::move(*enc))};
}

std::expected<Unit, PlainError> body(VoiceNoteRecorder_push_pcm& call) {
  auto r = with_encoder(
      *call.self, [&](audio::voice::VoiceNoteEncoder& e) { return e.push_le_bytes(call.a1); });
  // The outer result first: a finished or poisoned recorder returns here. The line below then
  // handles an error from the encoder itself.
  ORLIND_TRY(r);
  if (!*r) return std::unexpected(audio_error(r->error()));
  return Unit{};
}

std::expected<Unit, PlainError> body(VoiceNoteRecorder_set_bitrate& call) {
  auto r = with_encoder(*call.self, [&](audio::voice::VoiceNoteEncoder& e) {
    return e.encoder().set_bitrate(call.a1);
  });
  ORLIND_TRY(r);
  if (!*r) return std::unexpected(audio_error(r->error()));
  return Unit{};
}

std::expected<std::int64_t, PlainError> body(audio_decode_voice_note_to_wav& call) {
  const std::string& in = call.a0;
  const std::string& out = call.a1;
  const std::uint32_t rate = call.a2;
  auto file = read_file(in);
  ORLIND_TRY(file);
  auto note = audio::voice::demux(*file);
  ORLIND_TRY_MAP(audio_error, note);
  // Checked after the note is parsed, so a bad input file is reported before a bad rate. It also
  // keeps 0 out of the divisions by rate further down.
  if (!audio::opus::is_opus_rate(rate)) {
    return std::unexpected(PlainError{"invalid audio: sample rate " + std::to_string(rate) +
                                      " (Opus takes 8, 12, 16, 24 or 48 kHz)"});
  }
  auto decoder = audio::opus::Decoder::create(rate);
  ORLIND_TRY_MAP(audio_error, decoder);
  static constexpr std::int32_t complexity[] = {0, 5, 6, 7};
  // The option's number is the index into the four entries, so its enumeration must stay within 0
  // to 3 and in this order.
  ORLIND_TRY_MAP(audio_error,
                 decoder->set_complexity(complexity[static_cast<std::size_t>(call.a3)]));
  const auto& stream = note->second;
  // Ogg Opus counts the pre-skip at 48 kHz whatever the output rate, so it is scaled: 312 becomes
  // 104 at 16,000 Hz.
  const std::uint64_t skip_wanted = std::uint64_t{stream.head.pre_skip} * rate / 48000;
  // The length is scaled the same way: 480,000 samples at 48 kHz become 160,000 at 16,000 Hz, ten
  // seconds in both cases.
  const std::uint64_t keep_wanted = stream.samples * rate / 48000;
  // A WAV holds at most 4 GiB of samples; a longer note cannot be written as one.
  if (keep_wanted * 2 > std::numeric_limits<std::uint32_t>::max() - 36) {
    // A sample takes two bytes, and the 32-bit size field of a WAV also counts 36 bytes of header,
    // hence the limit tested above.
    return std::unexpected(PlainError{"invalid audio: WAV: the note is too long for a WAV file"});
  }
  std::vector<std::int16_t> pcm;
  for (const auto& p : stream.packets) {
    // Samples past the kept length would be dropped: stop decoding there.
    if (pcm.size() >= skip_wanted + keep_wanted) break;
    ORLIND_TRY_MAP(audio_error, decoder->decode(p.data, pcm));
  }
  // The packets may decode to less than the stream declares. Capping the skip first keeps the
  // subtraction below from wrapping: with 1,000 decoded samples, a skip of 104 and 1,600 wanted,
  // 896 are kept.
  const std::size_t skip = std::min<std::size_t>(skip_wanted, pcm.size());
  const std::uint64_t keep = std::min<std::uint64_t>(pcm.size() - skip, keep_wanted);
  std::vector<std::int16_t> kept(pcm.begin() + static_cast<std::ptrdiff_t>(skip),
                                 pcm.begin() + static_cast<std::ptrdiff_t>(skip + keep));
  if (stream.head.gain != 0) {
    // The Opus header gives the gain in 1/256 dB, and an amplitude factor is 10^(dB/20), so the
    // divisor is 256 * 20. A gain of 1536 is 6 dB, a factor of about 2.
    const double factor = std::pow(10.0, stream.head.gain / 5120.0);
    // Clamped before the cast, since converting a value outside the 16-bit range is undefined.
    for (auto& s : kept)
      s = static_cast<std::int16_t>(std::clamp(std::round(s * factor), -32768.0, 32767.0));
  }
  // The part file sits beside the target, so the rename stays on one file system and replaces the
  // target in one step. If writing fails, the target is untouched.
  const std::string part = out + ".part";
  ORLIND_TRY(write_file(part, audio::wav::write(kept, rate)));
  if (::rename(part.c_str(), out.c_str()) != 0)
    return std::unexpected(file_error("rename to", out, errno));
  // The length actually written, not the declared one: 896 samples at 16,000 Hz answer 56.
  return clamp64(kept.size() * 1000 / rate);
}

std::expected<EncodedVoiceNote, PlainError> body(audio_encode_wav_voice_note& call) {
  auto file = read_file(call.a0);
  ORLIND_TRY(file);
  auto pcm = audio::wav::read(*file);
  ORLIND_TRY_MAP(audio_error, pcm);
  std::uint32_t rate = pcm->sample_rate;
  std::vector<std::int16_t> samples = std::move(pcm->samples);
  // These three rates go to the encoder as they are. Everything else is resampled to 16 kHz,
  // including 24 and 48 kHz, which Opus would accept.
  if (rate != 8000 && rate != 12000 && rate != 16000) {
    // An empty recording skips the resampler but still takes the new rate, so the encoder below
    // gets a rate it supports.
    if (!samples.empty()) samples = audio::wav::resample_to_16k(samples, rate);
    rate = 16000;
  }
  auto enc = new_encoder(rate, call.a2, call.a3);
  ORLIND_TRY(enc);
  ORLIND_TRY_MAP(audio_error, enc->push_samples(samples));
  return finish_to(std::move(*enc), call.a1);
}

// Never fails: anything but a readable file opening like a note is false.
std::expected<bool, NoError> body(audio_is_opus_voice_note& call) {
  const int fd = ::open(call.a0.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t magic[4];
  std::size_t got = 0;
  // A read may return fewer than four bytes, so it is repeated until four are there, the file ends
  // or an error stops it.
  while (got < 4) {
    const ssize_t n = ::read(fd, magic + got, 4 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  static constexpr std::uint8_t ebml[4] = {0x1A, 0x45, 0xDF, 0xA3};
  // The count is tested first, as a shorter file leaves part of magic unset. True means that the
  // container's opening bytes match; whether the note can be decoded is found out by demux.
  return got == 4 && (std::memcmp(magic, "OggS", 4) == 0 || std::memcmp(magic, ebml, 4) == 0);
}

std::expected<VoiceNoteInfo, PlainError> body(audio_probe_voice_note& call) {
  auto file = read_file(call.a0);
  ORLIND_TRY(file);
  auto note = audio::voice::demux(*file);
  ORLIND_TRY_MAP(audio_error, note);
  const auto& stream = note->second;
  // The samples are counted at 48 kHz, 48 to a millisecond: 96,000 give 2,000 ms.
  const std::uint64_t duration = stream.samples / 48;
  int widest = -1;
  for (const auto& p : stream.packets) {
    // An empty packet is skipped because libopus reads the first byte. Its error codes for a bad
    // packet are negative and its bandwidth constants positive and rising, so the maximum is the
    // widest band seen and a note without packets is not wideband.
    if (!p.data.empty()) widest = std::max(widest, ::opus_packet_get_bandwidth(p.data.data()));
  }
  // Both bitrates use the same duration. The first counts the packets alone, the second the whole
  // file, so their difference is the container's share.
  return VoiceNoteInfo{
      .container = wire_container(note->first),
      .duration_ms = duration,
      .audio_bitrate = per_second(stream.payload_bytes(), duration),
      .file_bitrate = per_second(file->size(), duration),
      .wideband = widest >= OPUS_BANDWIDTH_WIDEBAND,
      .packets =
          static_cast<std::uint32_t>(std::min<std::size_t>(stream.packets.size(), UINT32_MAX)),
  };
}

std::expected<Unit, PlainError> body(audio_remux_voice_note& call) {
  auto file = read_file(call.a0);
  ORLIND_TRY(file);
  auto note = audio::voice::demux(*file);
  ORLIND_TRY_MAP(audio_error, note);
  const Container want = container_of(call.a2);
  std::expected<void, PlainError> w;
  // With the container already right, the input is written out byte for byte, but only after demux
  // has accepted it. It was read in full beforehand, so input and output may be the same path.
  if (note->first == want) {
    w = write_file(call.a1, *file);
  } else {
    // The Opus packets move into the other container without being encoded again, so the sound
    // does not change.
    w = write_file(call.a1, audio::voice::mux(note->second, want));
  }
  ORLIND_TRY(w);
  return Unit{};
}

}  // namespace orlind::ffi::fn
