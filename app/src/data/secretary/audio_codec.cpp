/*
 * Converts call audio between mu-law bytes, 16-bit samples, other sample rates and WAV bytes, and
 * tells speech from pauses by energy. Samples bound for the link are encoded in pcmToFrames,
 * either as one finished clip or through FrameCutter, which holds back what does not fill a frame.
 * phoneTurnForRecogniser and wavBytes both work at kRecogniserRate, so the output of the first
 * fits the header of the second. EnergyVad carries its noise floor and run counts from one push to
 * the next, so a call's frames must reach it in order.
 */
#include "data/secretary/audio_codec.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orlind::app::secretary {
namespace {

constexpr int kBias = 132;
constexpr int kClip = 32635;

// The G.711 mu-law expansion of every byte value.
const std::array<std::int16_t, 256>& decodeTable() {
  static const std::array<std::int16_t, 256> table = [] {
    std::array<std::int16_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      // The byte is stored inverted, so it is flipped before the 3 segment bits and 4 step bits
      // are read. For 0xCE, u is 0x31: (8 + 132) << 3 is 1120, less the bias 988, positive because
      // the byte's top bit is set.
      const int u = ~b & 0xFF;
      const int v = (((u & 0x0F) << 3) + kBias) << ((u & 0x70) >> 4);
      t[b] = static_cast<std::int16_t>((b & 0x80) ? v - kBias : kBias - v);
    }
    return t;
  }();
  return table;
}

void put16(QByteArray& out, int v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>((v >> 8) & 0xFF));
}
void put32(QByteArray& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t get16(const QByteArray& b, qsizetype at) {
  return static_cast<std::uint8_t>(b[at]) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8);
}
std::uint32_t get32(const QByteArray& b, qsizetype at) {
  return get16(b, at) | (get16(b, at + 2) << 16);
}

std::int16_t clamp16(double v) {
  return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

}  // namespace

Samples mulawDecode(std::span<const std::uint8_t> bytes) {
  const auto& table = decodeTable();
  Samples out(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = table[bytes[i]];
  return out;
}

Samples mulawDecode(const QByteArray& bytes) {
  return mulawDecode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size())));
}

std::uint8_t mulawEncode(std::int16_t sample) {
  const int s = sample;
  const int sign = s < 0 ? 1 : 0;
  const int m = s < 0 ? -s : s;
  // Above the clip the sum is pinned at 32767, so bit 14 stays the highest bit that can be set.
  // Working in int also lets -32768 be negated without overflow.
  const int biased = m <= kClip ? m + kBias : 32767;
  int exponent = 0;
  // The highest set bit picks the segment. For 1000, the biased 1132 has bit 10 set, so the
  // exponent is 3, the mantissa 1 and the byte 0xCE, which decodes to 988. For 0 no bit is found
  // and the byte is 0xFF.
  for (int bit = 14; bit >= 8; --bit)
    if (biased & (1 << bit)) {
      exponent = bit - 7;
      break;
    }
  const int mantissa = (biased >> (exponent + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~(sign * 128 + exponent * 16 + mantissa) & 0xFF);
}

std::vector<QByteArray> pcmToFrames(std::span<const std::int16_t> samples) {
  std::vector<QByteArray> frames;
  frames.reserve((samples.size() + kFrameBytes - 1) / kFrameBytes);
  for (std::size_t at = 0; at < samples.size(); at += kFrameBytes) {
    // Filling with encoded zero first leaves the tail of a short frame silent: 200 samples give
    // two frames, the second with 40 samples and 120 bytes of 0xFF.
    QByteArray frame(kFrameBytes, static_cast<char>(mulawEncode(0)));
    const std::size_t n = std::min<std::size_t>(kFrameBytes, samples.size() - at);
    for (std::size_t i = 0; i < n; ++i)
      frame[static_cast<qsizetype>(i)] = static_cast<char>(mulawEncode(samples[at + i]));
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<QByteArray> FrameCutter::push(std::span<const std::int16_t> samples) {
  _rest.insert(_rest.end(), samples.begin(), samples.end());
  // Only a multiple of kFrameBytes is passed on, so pcmToFrames has nothing to pad. Two pushes of
  // 100 samples give no frame, then one frame with 40 samples left pending.
  const std::size_t whole = _rest.size() / kFrameBytes * kFrameBytes;
  if (whole == 0) return {};
  std::vector<QByteArray> frames = pcmToFrames(std::span(_rest).first(whole));
  _rest.erase(_rest.begin(), _rest.begin() + static_cast<std::ptrdiff_t>(whole));
  return frames;
}

Samples upsample2x(std::span<const std::int16_t> in) {
  Samples out(in.size() * 2);
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The last sample has no successor and is repeated: 10, 13 becomes 10, 11, 13, 13.
    const int next = i + 1 < in.size() ? in[i + 1] : in[i];
    out[2 * i] = in[i];
    out[2 * i + 1] = static_cast<std::int16_t>((in[i] + next) / 2);  // truncates toward zero
  }
  return out;
}

Samples resample(std::span<const std::int16_t> in, int rate) {
  if (rate == kPhoneRate || in.empty()) return Samples(in.begin(), in.end());
  if (rate <= 0) return {};
  const double c = static_cast<double>(rate) / kPhoneRate;
  const auto len = static_cast<std::int64_t>(in.size());
  const auto n =
      static_cast<std::int64_t>(std::floor(static_cast<double>(len) * kPhoneRate / rate));
  Samples out(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
  if (rate < kPhoneRate) {
    for (std::int64_t i = 0; i < n; ++i) {
      const double p = static_cast<double>(i) * c;
      const auto d = static_cast<std::int64_t>(std::floor(p));
      const double a = in[static_cast<std::size_t>(std::min(d, len - 1))];
      const double b = in[static_cast<std::size_t>(std::min(d + 1, len - 1))];
      out[static_cast<std::size_t>(i)] =
          clamp16(std::round(a + (b - a) * (p - static_cast<double>(d))));
    }
    return out;
  }
  constexpr double pi = std::numbers::pi;
  // The filter reaches 8 output samples to each side, counted in input samples: at 48000 Hz c is 6
  // and k is 48.
  const auto k = static_cast<std::int64_t>(std::ceil(8 * c));
  // 3600 Hz as a fraction of the input rate. It lies under 4000 Hz, half the output rate, which
  // leaves room for the filter's slope before aliasing begins.
  const double cutoff = 3600.0 / rate;
  for (std::int64_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) * c;
    const auto e = static_cast<std::int64_t>(std::floor(x));
    double weights = 0, sum = 0;
    for (std::int64_t j = std::max<std::int64_t>(e - k, 0); j <= std::min(e + k + 1, len - 1);
         ++j) {
      const double f = static_cast<double>(j) - x;
      const double g = f / static_cast<double>(k + 1);
      if (!(g > -1 && g < 1)) continue;
      const double sinc = f == 0 ? 2 * cutoff : std::sin(2 * pi * cutoff * f) / (pi * f);
      const double w = sinc * (0.42 + 0.5 * std::cos(pi * g) + 0.08 * std::cos(2 * pi * g));
      weights += w;
      sum += w * in[static_cast<std::size_t>(j)];
    }
    // Dividing by the weights actually used keeps the level at both ends, where part of the filter
    // falls outside the input.
    out[static_cast<std::size_t>(i)] = weights == 0 ? 0 : clamp16(std::round(sum / weights));
  }
  return out;
}

Samples phoneTurnForRecogniser(std::span<const std::int16_t> in) {
  // Halving the rate with the low pass of `resample`, whose weights are the same for every
  // output sample at this ratio: computed once, as a turn holds up to 30 s.
  constexpr int kTaps = 16;
  // The same weights `resample` would compute for 16000 Hz: there c is 2 and k is 16, so x is
  // always whole and f runs from -16 to 16.
  static const std::array<double, 2 * kTaps + 1> kernel = [] {
    constexpr double pi = std::numbers::pi;
    const double cutoff = 3600.0 / kRecogniserRate;
    std::array<double, 2 * kTaps + 1> w{};
    for (int f = -kTaps; f <= kTaps; ++f) {
      const double g = static_cast<double>(f) / (kTaps + 1);
      const double sinc = f == 0 ? 2 * cutoff : std::sin(2 * pi * cutoff * f) / (pi * f);
      w[static_cast<std::size_t>(f + kTaps)] =
          sinc * (0.42 + 0.5 * std::cos(pi * g) + 0.08 * std::cos(2 * pi * g));
    }
    return w;
  }();
  const auto len = static_cast<std::ptrdiff_t>(in.size());
  const std::ptrdiff_t n = len / 2;
  // Zero insertion doubles the rate again; the factor 2 keeps the band's level.
  std::vector<double> folded(static_cast<std::size_t>(2 * n), 0.0);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    double weights = 0, sum = 0;
    for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(2 * i - kTaps, 0);
         j <= std::min<std::ptrdiff_t>(2 * i + kTaps, len - 1); ++j) {
      const double w = kernel[static_cast<std::size_t>(j - 2 * i + kTaps)];
      weights += w;
      sum += w * in[static_cast<std::size_t>(j)];
    }
    // The value is held as a double, so doubling after the clamp can exceed 16 bits without
    // wrapping; the final clamp comes after the gain.
    folded[static_cast<std::size_t>(2 * i)] =
        weights == 0 ? 0 : 2.0 * clamp16(std::round(sum / weights));
  }

  // The speech level: the mean power of the louder half of the 20-ms frames, so that the
  // pauses of a turn do not count.
  constexpr std::size_t kFrame = kRecogniserRate / 50;
  std::vector<double> power;
  power.reserve(folded.size() / kFrame + 1);
  for (std::size_t at = 0; at < folded.size(); at += kFrame) {
    const std::size_t end = std::min(at + kFrame, folded.size());
    double e = 0;
    for (std::size_t i = at; i < end; ++i) e += folded[i] * folded[i];
    power.push_back(e / static_cast<double>(end - at));
  }
  double gain = 1;
  if (!power.empty()) {
    const auto half = power.begin() + static_cast<std::ptrdiff_t>(power.size() / 2);
    // Only a split is needed, not a full sort: from `half` onward lie the largest values. With 5
    // frames `half` is index 2, so the 3 loudest are averaged.
    std::nth_element(power.begin(), half, power.end());
    double e = 0;
    for (auto it = half; it != power.end(); ++it) e += *it;
    const double rms = std::sqrt(e / static_cast<double>(power.end() - half));
    constexpr double kFull = 32768;
    // The target is about 1642. An rms of 164 gives a gain near 10, an rms of 40 would need 41 and
    // is capped at about 31.6, and a turn louder than the target is lowered.
    const double target = kFull * std::pow(10.0, -26.0 / 20);
    // Below -60 dBFS there is no speech to bring up, only line noise.
    if (rms > kFull * std::pow(10.0, -60.0 / 20))
      gain = std::min(target / rms, std::pow(10.0, 30.0 / 20));
  }
  Samples out(folded.size());
  for (std::size_t i = 0; i < folded.size(); ++i) out[i] = clamp16(std::round(folded[i] * gain));
  return out;
}

QByteArray wavBytes(std::span<const std::int16_t> samples) {
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  QByteArray out;
  out.reserve(44 + static_cast<qsizetype>(data));
  out.append("RIFF");
  put32(out, data + 36);
  out.append("WAVEfmt ");
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, kRecogniserRate);
  put32(out, kRecogniserRate * 2);
  put16(out, 2);
  put16(out, 16);
  out.append("data");
  put32(out, data);
  for (const std::int16_t s : samples) put16(out, s);
  return out;
}

bool writeWav(const QString& path, std::span<const std::int16_t> samples, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(wavBytes(samples));
  // A failed write surfaces here as well, since QSaveFile remembers it and then leaves an existing
  // file at `path` untouched.
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

std::optional<std::pair<Samples, int>> readWav(const QByteArray& b) {
  if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return std::nullopt;
  // A rate of 0 marks that no "fmt " chunk has been read, so a data chunk that comes first is
  // refused.
  std::uint32_t format = 1, channels = 1, rate = 0, bits = 16;
  qsizetype at = 12;
  while (at + 8 <= b.size()) {
    const QByteArray id = b.mid(at, 4);
    const std::uint32_t size = get32(b, at + 4);
    if (id == "fmt " && at + 24 <= b.size()) {
      format = get16(b, at + 8);
      channels = get16(b, at + 10);
      rate = get32(b, at + 12);
      bits = get16(b, at + 22);
    } else if (id == "data") {
      if (format != 1 || bits != 16 || rate == 0 || channels == 0) return std::nullopt;
      const qsizetype start = at + 8;
      // A size larger than the bytes present is cut to the end of the input, so a truncated
      // recording still yields its whole frames.
      const qsizetype end = std::min<qsizetype>(start + static_cast<qsizetype>(size), b.size());
      const qsizetype frames = (end - start) / static_cast<qsizetype>(2 * channels);
      Samples out(static_cast<std::size_t>(frames));
      for (qsizetype f = 0; f < frames; ++f) {
        std::int64_t sum = 0;
        for (std::uint32_t ch = 0; ch < channels; ++ch)
          sum += static_cast<std::int16_t>(get16(b, start + (f * channels + ch) * 2));
        out[static_cast<std::size_t>(f)] =
            static_cast<std::int16_t>(sum / static_cast<std::int64_t>(channels));
      }
      if (rate > 0x7FFFFFFF) return std::nullopt;
      return std::pair{std::move(out), static_cast<int>(rate)};
    }
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    const qsizetype next = at + 8 + static_cast<qsizetype>(size) + (size & 1);
    at = next;
  }
  return std::nullopt;
}

std::vector<QByteArray> ringbackFrames() {
  constexpr double pi = std::numbers::pi;
  Samples s(48000, 0);
  for (int i = 0; i < 16000; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::round(
        (std::sin(2 * pi * 440 * i / 8000.0) + std::sin(2 * pi * 480 * i / 8000.0)) * 3000));
  return pcmToFrames(s);
}

double EnergyVad::levelDb(std::span<const std::int16_t> frame) {
  if (frame.empty()) return -100;
  double squares = 0;
  for (const std::int16_t s : frame) squares += static_cast<double>(s) * s;
  const double rms = std::sqrt(squares / static_cast<double>(frame.size()));
  // log10 of 0 is minus infinity and would stay in the noise floor for good, so silence gets a
  // finite level.
  if (rms == 0) return -100;
  return 20 * std::log10(rms / 32768.0);
}

std::optional<VadEvent> EnergyVad::push(std::span<const std::int16_t> frame) {
  const double level = levelDb(frame);
  // With the floor at its initial -60 the margin asks for -50, so the -45 threshold decides; the
  // margin takes over once the floor rises above -55.
  const bool voiced = level > thresholdDb && level > _floorDb + marginDb;
  lastVoiced = voiced;
  if (voiced) {
    ++_voicedRun;
    _silenceMs = 0;
    if (!inSpeech && _voicedRun >= startFrames) {
      inSpeech = true;
      return VadEvent::speechStart;
    }
    return std::nullopt;
  }
  // The floor climbs slowly and drops fast: from -60, a frame at -50 moves it to -59.8, one at -80
  // to -66.
  _floorDb = level >= _floorDb ? 0.98 * _floorDb + 0.02 * level : 0.7 * _floorDb + 0.3 * level;
  _voicedRun = 0;
  if (inSpeech) {
    _silenceMs += frameMs;
    // Counted in whole frames: 22 unvoiced frames make 440 ms, the 23rd makes 460 and ends the
    // speech. One voiced frame in between restarts the count.
    if (_silenceMs >= hang.count()) {
      inSpeech = false;
      _silenceMs = 0;
      return VadEvent::speechEnd;
    }
  }
  return std::nullopt;
}

}  // namespace orlind::app::secretary
