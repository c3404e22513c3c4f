#pragma once
// The phone secretary's audio helpers between the phone link and the rest of the call:
// G.711 mu-law at 8000 Hz in 20-ms frames on the link, signed 16-bit mono samples inside
// the app (8000 Hz towards the link and the voice, 16000 Hz towards speech recognition).
// Everything here is synchronous and keeps no state, except the shared decode table
// (built once) and each detector's own per-call state.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orlind::app::secretary {

using Samples = std::vector<std::int16_t>;

inline constexpr int kPhoneRate = 8000;
inline constexpr int kRecogniserRate = 16000;
inline constexpr int kFrameBytes = 160;  // 20 ms of phone audio

// One byte a sample in, one sample a byte out.
Samples mulawDecode(std::span<const std::uint8_t> bytes);
Samples mulawDecode(const QByteArray& bytes);
// One sample's mu-law byte (bias 132, clip 32635).
std::uint8_t mulawEncode(std::int16_t sample);
// 160-byte frames; the last one is padded with encoded silence. No samples, no frames.
std::vector<QByteArray> pcmToFrames(std::span<const std::int16_t> samples);

// Frames a live stream that comes in chunks of any size: each push gives the whole frames
// the samples so far make and keeps the rest for the next push, so no chunk's end is
// padded with silence (which would cut the voice up and add to its delay).
class FrameCutter {
 public:
  std::vector<QByteArray> push(std::span<const std::int16_t> samples);
  std::size_t pending() const { return _rest.size(); }
  void clear() { _rest.clear(); }

 private:
  Samples _rest;
};

// 8000 Hz to 16000 Hz: every second sample is the mean of its neighbours.
Samples upsample2x(std::span<const std::int16_t> samples);
// Any rate to 8000 Hz: linear interpolation upwards, a windowed-sinc low pass downwards.
Samples resample(std::span<const std::int16_t> samples, int rate);

// A caller's turn (16000 Hz, doubled from the phone band) made ready for the speech
// recogniser, whose model was trained on wideband speech and hears a bare phone band
// (nothing above 4 kHz) as other words. The turn is cut back to the phone band and doubled
// again by zero insertion, so that the band above 4 kHz holds the mirror image of the band
// below (spectral folding), and brought to a steady speech level: the louder half of its
// 20-ms frames at -26 dBFS, raised by at most 30 dB, silence left as it is. Same length,
// rounded down to an even count.
Samples phoneTurnForRecogniser(std::span<const std::int16_t> samples16k);

// A 16-bit mono WAV file whose header states 16000 Hz.
QByteArray wavBytes(std::span<const std::int16_t> samples16k);
// Writes `wavBytes` to `path` (replacing it, mode 0600) and flushes; false with `error` set
// when the file could not be written.
bool writeWav(const QString& path, std::span<const std::int16_t> samples16k,
              QString* error = nullptr);
// The samples (channels averaged) and the rate of an integer-PCM 16-bit WAV file; none for
// anything else.
std::optional<std::pair<Samples, int>> readWav(const QByteArray& bytes);

// The 300 frames (6 s) of one ringback cycle: 440 Hz plus 480 Hz for 2 s, then 4 s of
// silence.
std::vector<QByteArray> ringbackFrames();

enum class VadEvent { speechStart, speechEnd };

// Energy-based voice activity over 20-ms frames of one call: speech starts on the third
// voiced frame in a row and ends after 460 ms without voice. A frame is voiced above
// -45 dBFS and 10 dB above a running noise floor that only unvoiced frames move.
class EnergyVad {
 public:
  static double levelDb(std::span<const std::int16_t> frame);
  std::optional<VadEvent> push(std::span<const std::int16_t> frame);

  const double thresholdDb = -45;
  const double marginDb = 10;
  const int startFrames = 3;
  const std::chrono::milliseconds hang{450};
  const int frameMs = 20;

  // Read by the engine.
  bool inSpeech = false;
  bool lastVoiced = false;

  double floorDb() const { return _floorDb; }

 private:
  double _floorDb = -60;
  int _voicedRun = 0;
  int _silenceMs = 0;
};

}  // namespace orlind::app::secretary
