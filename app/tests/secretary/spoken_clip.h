#pragma once
// A line spoken by espeak-ng (through the app's speaker over its library), at 8000 Hz as
// the phone link carries it; empty when the synthesiser is not here.
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "core/shared_preferences.h"
#include "data/secretary/audio_codec.h"
#include "data/voice/voice_speaker_espeak.h"

namespace orlind::app::secretary {

inline Samples spokenClip(const QString& text) {
  if (!EspeakVoiceSpeaker::available()) return {};
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(
      std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
  EspeakVoiceSpeaker speaker(dir.filePath("spoken"), prefs);
  const auto path = speaker.speak(text, QStringLiteral("en"));
  if (!path) return {};
  QFile f(*path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const auto wav = readWav(f.readAll());
  return wav ? resample(wav->first, wav->second) : Samples();
}

}  // namespace orlind::app::secretary
