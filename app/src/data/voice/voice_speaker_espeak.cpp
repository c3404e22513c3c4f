#include "data/voice/voice_speaker_espeak.h"

#include <espeak-ng/speak_lib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QtEndian>
#include <mutex>
#include <vector>

#include "shell/shared_preferences.h"

namespace orlind::app {

namespace {

// The synthesiser is one per process: every use holds this lock.
std::mutex& synthLock() {
  static std::mutex m;
  return m;
}

// The sample rate after a successful start, 0 when it could not start.
int synthRate() {
  static const int rate = [] {
    const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
    return r > 0 ? r : 0;
  }();
  return rate;
}

struct Render {
  std::vector<short> samples;
  size_t cap = 0;
};

int collect(short* wav, int count, espeak_EVENT* events) {
  auto* render = events ? static_cast<Render*>(events->user_data) : nullptr;
  if (!render) return 1;
  if (wav && count > 0) {
    const size_t room = render->cap - std::min(render->cap, render->samples.size());
    const size_t take = std::min(room, static_cast<size_t>(count));
    render->samples.insert(render->samples.end(), wav, wav + take);
    if (take < static_cast<size_t>(count)) return 1;  // full: stop the synthesis
  }
  return 0;
}

// The languages a voice speaks: priority byte, name, NUL, ..., NUL.
QStringList languagesOf(const espeak_VOICE* v) {
  QStringList out;
  const char* p = v->languages;
  while (p && *p) {
    const char* name = p + 1;
    out << QString::fromUtf8(name).toLower();
    p = name + qstrlen(name) + 1;
  }
  return out;
}

struct InstalledVoice {
  QString name;
  QStringList languages;
};

// The installed voices, read once: the list does not change while the program runs, and
// reading it again would wait for whatever synthesis holds the synthesiser.
const std::vector<InstalledVoice>& installedVoices() {
  static const std::vector<InstalledVoice> voices = [] {
    std::vector<InstalledVoice> out;
    std::lock_guard lock(synthLock());
    if (!synthRate()) return out;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (int i = 0; list && list[i]; ++i) {
      // The variants ("!v/...") are voice qualities, not voices of a language.
      if (QByteArray(list[i]->identifier).startsWith("mb/")) continue;
      out.push_back({QString::fromUtf8(list[i]->name), languagesOf(list[i])});
    }
    return out;
  }();
  return voices;
}

bool speaks(const InstalledVoice& v, const QString& language) {
  const QString code = language.toLower();
  for (const QString& l : v.languages) {
    if (l == code || l.startsWith(code + QLatin1Char('-'))) return true;
  }
  return false;
}

QByteArray wavOf(const std::vector<short>& samples, int rate) {
  const quint32 data = static_cast<quint32>(samples.size() * 2);
  QByteArray out;
  out.reserve(44 + static_cast<int>(data));
  auto u32 = [&out](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  };
  auto u16 = [&out](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  };
  out.append("RIFF", 4);
  u32(36 + data);
  out.append("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<quint32>(rate));
  u32(static_cast<quint32>(rate) * 2);
  u16(2);
  u16(16);
  out.append("data", 4);
  u32(data);
  for (short s : samples) u16(static_cast<quint16>(s));
  return out;
}

// At most kMaxChars, cut after the last space before the limit when there is one.
QString bounded(const QString& text) {
  if (text.size() <= EspeakVoiceSpeaker::kMaxChars) return text;
  QString cut = text.left(EspeakVoiceSpeaker::kMaxChars);
  const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
  if (space > 0) cut.truncate(space);
  return cut;
}

}  // namespace

EspeakVoiceSpeaker::EspeakVoiceSpeaker(QString folder, std::shared_ptr<SharedPreferences> prefs)
    : _folder(std::move(folder)), _prefs(std::move(prefs)) {}

EspeakVoiceSpeaker::~EspeakVoiceSpeaker() {
  if (!_last.isEmpty()) QFile::remove(_last);
}

bool EspeakVoiceSpeaker::available() {
  std::lock_guard lock(synthLock());
  return synthRate() > 0;
}

QStringList EspeakVoiceSpeaker::voices(const QString& language) const {
  QStringList out;
  if (language.trimmed().isEmpty()) return out;
  for (const InstalledVoice& v : installedVoices()) {
    if (speaks(v, language)) out << v.name;
  }
  out.removeDuplicates();
  return out;
}

std::optional<QString> EspeakVoiceSpeaker::voiceFor(const QString& language,
                                                    const SpeakAs& as) const {
  const QStringList known = voices(language);
  if (known.isEmpty()) return std::nullopt;
  const auto chosen =
      as.voice && known.contains(*as.voice) ? as.voice : speakVoiceFor(_prefs.get(), language);
  QString voice = chosen && known.contains(*chosen) ? *chosen : known.first();
  // The synthesiser's voices are male; "+f3" is its female variant of the same voice.
  if (as.gender == VoiceGender::female) voice += QStringLiteral("+f3");
  return voice;
}

std::optional<QString> EspeakVoiceSpeaker::speak(const QString& text, const QString& language) {
  return speakAs(text, language, {});
}

std::optional<QString> EspeakVoiceSpeaker::speakAs(const QString& text, const QString& language,
                                                   const SpeakAs& as) {
  const QString said = bounded(text.trimmed());
  if (said.isEmpty() || _folder.isEmpty()) return std::nullopt;
  const auto resolved = voiceFor(language, as);
  if (!resolved) return std::nullopt;
  const QString voice = *resolved;

  Render render;
  {
    std::lock_guard lock(synthLock());
    const int rate = synthRate();
    if (!rate) return std::nullopt;
    render.cap = static_cast<size_t>(rate) * kMaxSeconds;
    if (espeak_SetVoiceByName(voice.toUtf8().constData()) != EE_OK) return std::nullopt;
    espeak_SetSynthCallback(collect);
    const QByteArray utf8 = said.toUtf8();
    // Plain UTF-8 only: no markup, no phoneme input.
    const espeak_ERROR e = espeak_Synth(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                        espeakCHARS_UTF8, nullptr, &render);
    espeak_Synchronize();
    espeak_SetSynthCallback(nullptr);
    if (e != EE_OK || render.samples.empty()) return std::nullopt;
    const QByteArray wav = wavOf(render.samples, rate);

    if (!QDir().mkpath(_folder)) return std::nullopt;
    QTemporaryFile file(QDir(_folder).filePath(QStringLiteral("spoken-XXXXXX.wav")));
    file.setAutoRemove(false);
    if (!file.open()) return std::nullopt;  // a new file of its own, 0600
    if (file.write(wav) != wav.size() || !file.flush()) {
      file.remove();
      return std::nullopt;
    }
    const QString path = file.fileName();
    file.close();
    // The file before may be gone already (its reader removes it) and its name given again.
    if (!_last.isEmpty() && _last != path) QFile::remove(_last);
    _last = path;
    return path;
  }
}

}  // namespace orlind::app
