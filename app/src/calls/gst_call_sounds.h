#pragma once

// The call tones, played from the app's sound assets through the media devices' audio sink.
// At most one tone plays: each new one stops the one before.

#include "calls/call_platform.h"
#include "calls/rtc/gst/gst_rtc.h"

namespace orlind::app::calls::rtc::gst {

// 16-bit PCM from a WAV file: the only form the tone assets take.
struct WavPcm {
  int rate = 0;
  int channels = 0;
  QByteArray samples;  // interleaved, little-endian
};

// Reads a RIFF/WAVE file of 16-bit PCM (1 or 2 channels, 8 to 48 kHz). An error names the
// first fault; a chunk that runs past the end of the file is one.
std::expected<WavPcm, QString> parseWav(const QByteArray& file);

class AssetCallSounds : public CallSounds {
 public:
  // `load` gives an asset's bytes by its name ("sounds/ringtone.wav"); by default from the
  // app's resources.
  explicit AssetCallSounds(std::shared_ptr<GstMediaDevices> devices,
                           std::function<std::expected<QByteArray, QString>(const QString&)> load = {});
  ~AssetCallSounds() override;

  void ringtone(std::function<void()> started = {}) override;
  void ringback(std::function<void()> started = {}) override;
  void busy(std::function<void()> started = {}) override;
  void ended(std::function<void()> started = {}) override;
  void stop() override;

  // The asset playing now, if any; a tone played once is done at its end.
  std::optional<QString> playing() const;

  class Player;

 private:
  void play(const QString& asset, bool loop, std::function<void()> started);

  std::shared_ptr<GstMediaDevices> _devices;
  std::function<std::expected<QByteArray, QString>(const QString&)> _load;
  std::shared_ptr<Player> _player;
  std::optional<QString> _playing;
  std::unique_ptr<QObject> _loop;
};

// The desktop's call tones: silent in the test environment (ORLIND_TEST_MODE set), else the
// assets through the desktop's sound output; made once, on first use.
std::shared_ptr<CallSounds> desktopCallSounds();

}  // namespace orlind::app::calls::rtc::gst
