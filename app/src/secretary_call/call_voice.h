#pragma once

// The secretary's voice: a line of text in a language becomes call audio (16-bit mono PCM
// at 8000 Hz, the phone link's rate) through the app's voice speaker. Lines said often are
// kept in memory for the call and, when persisted, on disk across calls.

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "secretary_call/persona_replies.h"
#include "data/voice/voice_speaker.h"

namespace orlind::app::secretary {

using CallAudio = std::vector<std::int16_t>;

class PcmCache {
 public:
  virtual ~PcmCache() = default;
  virtual std::optional<CallAudio> get(const QString& key) = 0;
  virtual void put(const QString& key, const CallAudio& audio) = 0;
  // Deletes every entry whose key is not among `keys`.
  virtual void retain(const QStringList& keys) = 0;
};

// One file per key ("<sha-256 of the key>.pcm", raw little-endian samples) in a folder
// created 0700. Errors never reach the caller: a missing or short file is a miss.
class FilePcmCache : public PcmCache {
 public:
  explicit FilePcmCache(QString folder);
  static QString _name(const QString& key);

  std::optional<CallAudio> get(const QString& key) override;
  void put(const QString& key, const CallAudio& audio) override;
  void retain(const QStringList& keys) override;

 private:
  QString _folder;
};

// The voice name a language's lines are keyed under, or none for the system's choice.
std::optional<QString> secretaryVoiceOf(const QString& language);

class DeviceCallVoice {
 public:
  // One-off texts longer than this are not kept in memory.
  static constexpr int kKeepChars = 80;

  // The speaker writes its WAV files where it was made to (for calls: the private folder
  // of `secretaryAudioFolder`); each is removed as soon as it has been read.
  DeviceCallVoice(std::shared_ptr<VoiceSpeaker> speaker, std::shared_ptr<PcmCache> disk = nullptr,
                  std::function<std::optional<QString>(const QString&)> voiceOf = secretaryVoiceOf);

  // The line as call audio, or none when no voice could say it.
  std::optional<CallAudio> speak(const QString& text, const QString& language);
  bool hasVoice(const QString& language) const;
  void persist(const QStringList& texts);
  QString keyOf(const QString& text, const QString& language) const;

  // How many lines were synthesised (not served from a cache).
  int synthesised() const { return _synthesised; }

 private:
  SpeakAs askedVoice(const QString& language) const;

  std::shared_ptr<VoiceSpeaker> _speaker;
  std::shared_ptr<PcmCache> _disk;
  std::function<std::optional<QString>(const QString&)> _voiceOf;
  QSet<QString> _persisted;
  std::map<QString, CallAudio> _memory;
  int _synthesised = 0;
};

// The lines the secretary says without the model, in order: the owner's greeting, the
// fixed phrases of the language, and the language fallback's halves.
QStringList secretaryFixedLines(const QString& language, const QString& ownerName,
                                OwnerGender gender, const std::optional<QString>& reference);
// The native half of the language fallback (none for English), then the English sentence.
QStringList langFallbackHalves(const QString& language);
// The English sentence of the fallback is said in English; every other line in `language`.
QString fixedLineLang(const QString& text, const QString& language);
// Speaks and persists every fixed line, trims the disk cache to them, and gives how many
// lines have audio.
int warmSecretaryVoice(DeviceCallVoice& voice, std::shared_ptr<PcmCache> disk,
                       const QString& language, const QString& ownerName, OwnerGender gender,
                       const std::optional<QString>& reference);

}  // namespace orlind::app::secretary
