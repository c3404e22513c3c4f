/*
 * Parses RIFF chunks into mono samples, converts other rates to 16 kHz by filtered interpolation,
 * and writes a plain PCM file. The reader walks the chunks until it meets the data, which needs a
 * format chunk before it. The resampler computes filter weights for the positions that recur
 * between input samples and reuses them along the signal. Numbers are handled byte by byte, so the
 * machine's byte order doesn't matter.
 */
#include "audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <optional>

namespace orlind::audio::wav {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

AudioError wav_error(const char* what) {
  return AudioError::invalid(std::string("WAV: ") + what);
}

void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Below this the conversion to 16 kHz would multiply the sample count without
// bound (a 1 Hz header turns a short file into billions of samples).
constexpr std::uint32_t kLowestRate = 1000;

}  // namespace

std::expected<Pcm, AudioError> read(std::span<const std::uint8_t> f) {
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 ||
      std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
    return std::unexpected(wav_error("not a RIFF/WAVE file"));
  }
  struct Format {
    std::uint16_t tag, channels, bits;
    std::uint32_t rate;
  };
  std::optional<Format> fmt;
  std::span<const std::uint8_t> data;
  std::size_t pos = 12;
  for (;;) {
    // pos stays within the file: it starts at 12, checked above, and next is tested before it is
    // stored. The subtraction therefore can't wrap.
    if (f.size() - pos < 8) return std::unexpected(wav_error("no data chunk"));
    const std::uint8_t* id = f.data() + pos;
    const std::uint32_t length = le32(id + 4);
    const std::size_t body_at = pos + 8;
    const std::size_t body_len = std::min<std::size_t>(length, f.size() - body_at);
    const auto body = f.subspan(body_at, body_len);
    if (std::memcmp(id, "data", 4) == 0) {
      if (!fmt) return std::unexpected(wav_error("data before fmt"));
      data = body;
      break;
    }
    if (std::memcmp(id, "fmt ", 4) == 0 && body.size() >= 16) {
      fmt = Format{le16(body.data()), le16(body.data() + 2), le16(body.data() + 14),
                   le32(body.data() + 4)};
    }
    // The next chunk follows the body and its pad byte; a body cut by the end of
    // the file leaves nothing to follow.
    const std::size_t next = body_at + static_cast<std::size_t>(length) + (length & 1);
    // A length of 5 at pos 12 gives 12 + 8 + 5 + 1 = 26. The second test catches a sum that wraps
    // where std::size_t has 32 bits.
    if (next > f.size() || next < body_at) return std::unexpected(wav_error("no data chunk"));
    pos = next;
  }
  // Tag 1 is plain PCM and 65534 the extensible form. fmt is set here, because the loop is left
  // without an error only after that was tested.
  if ((fmt->tag != 1 && fmt->tag != 65534) || fmt->bits != 16 ||
      (fmt->channels != 1 && fmt->channels != 2)) {
    return std::unexpected(wav_error("only 16-bit PCM, mono or stereo"));
  }
  if (fmt->rate < kLowestRate) {
    return std::unexpected(
        AudioError::invalid("WAV: sample rate " + std::to_string(fmt->rate) + " is too low"));
  }
  Pcm pcm;
  pcm.sample_rate = fmt->rate;
  const std::size_t count = data.size() / 2;
  if (fmt->channels == 1) {
    pcm.samples.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      pcm.samples.push_back(static_cast<std::int16_t>(le16(data.data() + 2 * i)));
  } else {
    pcm.samples.reserve(count / 2);
    for (std::size_t i = 0; i + 1 < count; i += 2) {
      const std::int32_t l = static_cast<std::int16_t>(le16(data.data() + 2 * i));
      const std::int32_t r = static_cast<std::int16_t>(le16(data.data() + 2 * i + 2));
      // Summed in 32 bits, so two samples of 32767 don't overflow. The division rounds toward
      // zero: -3 and 0 give -1.
      pcm.samples.push_back(static_cast<std::int16_t>((l + r) / 2));
    }
  }
  return pcm;
}

// Output sample k sits at input position k / r, and its value is a weighted mean of the inputs
// around it.
std::vector<std::int16_t> resample_to_16k(std::span<const std::int16_t> in, std::uint32_t rate) {
  std::vector<std::int16_t> out;
  if (in.empty() || rate == 0) return out;
  const double r = 16000.0 / rate;
  // Relative to half the input rate. Going down, the filter must also remove what 16 kHz can't
  // hold: 48000 Hz gives r = 1/3 and a cutoff of about 0.317. Going up, it stays at 0.95.
  const double cutoff = std::min(1.0, r) * 0.95;
  const auto n_out = static_cast<std::size_t>(std::round(static_cast<double>(in.size()) * r));
  out.reserve(n_out);
  const auto n_in = static_cast<std::int64_t>(in.size());

  // The 32 weights of an output sample depend only on where it falls between
  // input samples, which repeats every `period` outputs (k and k + period are
  // `step` inputs apart); common rates have few phases, so they are computed once.
  const std::uint32_t g = std::gcd(rate, 16000u);
  // For 44100 Hz the gcd is 100, so 160 outputs span 441 inputs.
  const std::uint64_t period = 16000 / g;
  const std::int64_t step = rate / g;
  // Rates with little in common with 16000 would need a big table: 44101 Hz has 16000 phases, so
  // its weights are computed per sample instead.
  constexpr std::uint64_t kMaxPhases = 4096;
  constexpr int kTaps = 32;
  // The taps cover inputs base - 15 to base + 16, around a position t from base up to base + 1.
  // The raised-cosine window falls to zero at a distance of 16, so the sinc ends without a step.
  auto weights_at = [&](double t, std::int64_t base, double* w) {
    for (int i = 0; i < kTaps; ++i) {
      const double x = t - static_cast<double>(base - 15 + i);
      const double a = cutoff * std::numbers::pi * x;
      const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(a) / a;
      w[i] = sinc * (0.5 + 0.5 * std::cos(std::numbers::pi * x / 16.0));
    }
  };
  std::vector<double> table;
  std::vector<std::int64_t> table_base;
  if (period <= kMaxPhases) {
    table.resize(period * kTaps);
    table_base.resize(period);
    for (std::uint64_t p = 0; p < period; ++p) {
      const double t = static_cast<double>(p) / r;
      table_base[p] = static_cast<std::int64_t>(std::floor(t));
      weights_at(t, table_base[p], &table[p * kTaps]);
    }
  }
  double scratch[kTaps];
  for (std::size_t k = 0; k < n_out; ++k) {
    std::int64_t base;
    const double* w;
    if (!table.empty()) {
      const std::uint64_t p = k % period;
      // For 44100 Hz, output 161 has phase 1 at position 2.76, so its base is 2 + 441 = 443.
      base = table_base[p] + static_cast<std::int64_t>(k / period) * step;
      w = &table[p * kTaps];
    } else {
      const double t = static_cast<double>(k) / r;
      base = static_cast<std::int64_t>(std::floor(t));
      weights_at(t, base, scratch);
      w = scratch;
    }
    double sum = 0, weight = 0;
    // Only the taps inside the input count, in sum and in weight alike.
    const int first = static_cast<int>(std::max<std::int64_t>(0, 15 - base));
    const int last = static_cast<int>(std::min<std::int64_t>(kTaps - 1, n_in - 1 - (base - 15)));
    for (int i = first; i <= last; ++i) {
      sum += in[static_cast<std::size_t>(base - 15 + i)] * w[i];
      weight += w[i];
    }
    // Dividing by the weights used gives a constant signal the same level at the edges as in the
    // middle, and makes a gain factor in the filter unnecessary.
    const double v = std::round(sum / std::max(weight, 1e-9));
    // The negative lobes of the sinc can overshoot on loud input, and casting a double outside the
    // 16-bit range would be undefined.
    out.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
  }
  return out;
}

Bytes write(std::span<const std::int16_t> samples, std::uint32_t rate) {
  const auto data_len = static_cast<std::uint32_t>(samples.size() * 2);
  Bytes out;
  out.reserve(44 + samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  put32(out, data_len + 36);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, rate);
  put32(out, rate * 2);
  put16(out, 2);
  put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, data_len);
  for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace orlind::audio::wav
