#pragma once

#include <QString>
#include <optional>

namespace orlind::app {

// What an encoder of recorded WAV gives back.
struct EncodedVoice {
  int durationMs = 0;
  QString mimeType;
  QString path;
};

// Turns recorded WAV into Opus and Opus back into WAV where the platform's
// recorder or player cannot. On this desktop the platform plays Opus itself
// and records AAC, so the codec in force does nothing.
class VoiceCodec {
 public:
  virtual ~VoiceCodec() = default;
  virtual bool canEncode() const = 0;
  // Decodes an Ogg or WebM Opus file into a WAV file; false when it did not.
  virtual bool decodeToWav(const QString& opusPath, const QString& wavPath) = 0;
  virtual std::optional<EncodedVoice> encodeWav(const QString& wavPath, const QString& outPath,
                                                int bitRate) = 0;
};

class NoVoiceCodec : public VoiceCodec {
 public:
  bool canEncode() const override { return false; }
  bool decodeToWav(const QString&, const QString&) override { return false; }
  std::optional<EncodedVoice> encodeWav(const QString&, const QString&, int) override {
    return std::nullopt;
  }
};

}  // namespace orlind::app
