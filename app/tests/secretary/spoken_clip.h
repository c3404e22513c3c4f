#pragma once
// A line spoken by espeak-ng (through the app's speaker over its library), at 8000 Hz as
// the phone link carries it; empty when the synthesiser is not here.
#include <espeak-ng/speak_lib.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "shell/shared_preferences.h"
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

// A caller: a line spoken by espeak-ng's voice `voice` (a name with an optional "+variant"),
// at 8000 Hz; empty when the synthesiser or the voice is not here. The app's speaker starts
// the synthesiser and gives its rate; this test-side caller may use the voice variants the
// app's speaker does not offer.
inline Samples callerClip(const QString& text, const QString& voice) {
  if (!EspeakVoiceSpeaker::available()) return {};
  // The synthesiser's rate, from a file of the app's speaker.
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(
      std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
  EspeakVoiceSpeaker speaker(dir.filePath("spoken"), prefs);
  const auto path = speaker.speak(QStringLiteral("a"), QStringLiteral("en"));
  QFile f(path.value_or(QString()));
  const auto wav = f.open(QIODevice::ReadOnly) ? readWav(f.readAll()) : std::nullopt;
  if (!wav) return {};
  struct Sink {
    static int collect(short* pcm, int n, espeak_EVENT* events) {
      auto* out = events ? static_cast<Samples*>(events->user_data) : nullptr;
      if (out && pcm && n > 0) out->insert(out->end(), pcm, pcm + n);
      return 0;
    }
  };
  Samples out;
  if (espeak_SetVoiceByName(voice.toUtf8().constData()) != EE_OK) return {};
  espeak_SetSynthCallback(&Sink::collect);
  const QByteArray utf8 = text.toUtf8();
  espeak_Synth(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0, POS_CHARACTER, 0,
               espeakCHARS_UTF8, nullptr, &out);
  espeak_Synchronize();
  espeak_SetSynthCallback(nullptr);
  return resample(out, wav->second);
}

// What the caller's line becomes on its way to the recogniser: G.711 on the phone link,
// then doubled to 16000 Hz as the engine feeds it.
inline Samples overThePhone(const Samples& clip8k) {
  QByteArray link;
  for (const QByteArray& frame : pcmToFrames(clip8k)) link += frame;
  return upsample2x(mulawDecode(link));
}

}  // namespace orlind::app::secretary
