/*
 * Gives the secretary's lines as call audio and keeps the fixed ones, so that they need no
 * synthesis during a call. DeviceCallVoice::speak looks in memory, then on disk for persisted
 * texts, and only then asks the speaker. warmSecretaryVoice fills both stores ahead of time: it
 * marks the lines as persisted, speaks each once and then clears other files from the disk cache.
 * All stores share the key from keyOf, which includes the voice in use.
 */
#include "secretary_call/call_voice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include "secretary_call/persona_lang.h"
#include "data/secretary/audio_codec.h"
#include "data/voice/voice_speaker.h"

namespace orlind::app::secretary {

namespace {

constexpr auto kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A symbolic link is refused, since the files would land wherever it points. The permissions are
// set again at each call, and if that fails nothing is stored.
bool privateFolder(const QString& folder) {
  if (folder.isEmpty() || QFileInfo(folder).isSymLink()) return false;
  if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) return false;
  return QFile::setPermissions(folder, kOwnerOnly);
}

// Synthesised WAV files are far below this; anything bigger is not read.
constexpr qint64 kMaxWavBytes = 64LL * 1024 * 1024;

}  // namespace

FilePcmCache::FilePcmCache(QString folder) : _folder(std::move(folder)) {}

// The hash gives any key, whatever its length or characters, a valid file name of fixed length.
QString FilePcmCache::_name(const QString& key) {
  return QString::fromLatin1(
             QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex()) +
         QStringLiteral(".pcm");
}

// Anything unfit counts as a miss: no plain file, too large, or fewer than 2 bytes. An odd last
// byte is ignored, so 5 bytes give 2 samples.
std::optional<CallAudio> FilePcmCache::get(const QString& key) {
  const QString path = QDir(_folder).filePath(_name(key));
  const QFileInfo info(path);
  if (!info.isFile() || info.isSymLink() || info.size() > kMaxWavBytes) return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  if (bytes.size() < 2) return std::nullopt;
  CallAudio out(static_cast<std::size_t>(bytes.size() / 2));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
  return out;
}

// Samples are written little-endian whatever the machine, matching get. QSaveFile puts the file in
// place only at commit, so a failed write leaves an earlier entry as it was.
void FilePcmCache::put(const QString& key, const CallAudio& audio) {
  if (!privateFolder(_folder)) return;
  QByteArray bytes(static_cast<qsizetype>(audio.size() * 2), Qt::Uninitialized);
  for (std::size_t i = 0; i < audio.size(); ++i)
    qToLittleEndian<qint16>(audio[i], bytes.data() + 2 * i);
  QSaveFile f(QDir(_folder).filePath(_name(key)));
  if (!f.open(QIODevice::WriteOnly)) return;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return;
  }
  f.commit();
}

// Removes every file in the folder that does not belong to a listed key, also files this cache did
// not write, so the folder must hold nothing else. Subfolders stay. The first failed removal ends
// the sweep.
void FilePcmCache::retain(const QStringList& keys) {
  const QDir dir(_folder);
  if (!dir.exists()) return;
  QSet<QString> keep;
  for (const QString& k : keys) keep.insert(_name(k));
  for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (keep.contains(f.fileName())) continue;
    if (!QFile::remove(f.absoluteFilePath())) return;
  }
}

std::optional<QString> secretaryVoiceOf(const QString& language) {
  return defaultVoiceOf(language);
}

DeviceCallVoice::DeviceCallVoice(std::shared_ptr<VoiceSpeaker> speaker,
                                 std::shared_ptr<PcmCache> disk,
                                 std::function<std::optional<QString>(const QString&)> voiceOf)
    : _speaker(std::move(speaker)), _disk(std::move(disk)), _voiceOf(std::move(voiceOf)) {}

SpeakAs DeviceCallVoice::askedVoice(const QString& language) const {
  return SpeakAs{_voiceOf ? _voiceOf(language) : std::nullopt, VoiceGender::any};
}

// With no voice known, "Hallo" in "de" gives "de|system|rs2|Hallo".
QString DeviceCallVoice::keyOf(const QString& text, const QString& language) const {
  // The voice the speaker really uses: the one asked for may be missing, or stand for a
  // choice the speaker makes, and a line kept in one voice must not be played in a call
  // speaking another.
  const SpeakAs asked = askedVoice(language);
  auto voice = _speaker ? _speaker->voiceFor(language, asked) : std::nullopt;
  if (!voice) voice = asked.voice;
  return language + QLatin1Char('|') +
         (voice && !voice->isEmpty() ? *voice : QStringLiteral("system")) +
         QStringLiteral("|rs2|") + text;
}

// Texts are marked without their language, and must be marked before speak for the disk to be
// used.
void DeviceCallVoice::persist(const QStringList& texts) {
  for (const QString& t : texts) _persisted.insert(t);
}

bool DeviceCallVoice::hasVoice(const QString& language) const {
  return _speaker && !language.trimmed().isEmpty() && !_speaker->voices(language).isEmpty();
}

// A failure is not remembered, so the next call for the same line tries again.
std::optional<CallAudio> DeviceCallVoice::speak(const QString& text, const QString& language) {
  if (!_speaker || text.trimmed().isEmpty()) return std::nullopt;
  const QString key = keyOf(text, language);
  if (auto it = _memory.find(key); it != _memory.end()) return it->second;
  const bool persisted = _persisted.contains(text);
  if (persisted && _disk) {
    if (auto stored = _disk->get(key); stored && !stored->empty()) {
      _memory[key] = *stored;
      return stored;
    }
  }
  const auto path = _speaker->speakAs(text, language, askedVoice(language));
  if (!path) return std::nullopt;
  std::optional<CallAudio> audio;
  {
    QFile f(*path);
    if (f.size() <= kMaxWavBytes && f.open(QIODevice::ReadOnly)) {
      if (const auto wav = readWav(f.readAll()); wav && !wav->first.empty() && wav->second > 0) {
        CallAudio pcm = resample(wav->first, wav->second);
        if (!pcm.empty()) audio = std::move(pcm);
      }
    }
  }
  // The speaker's file is deleted whether or not it could be read, so that none pile up.
  QFile::remove(*path);
  if (!audio) return std::nullopt;
  ++_synthesised;
  // Long texts that are not persisted are kept nowhere and are synthesised again each time.
  if (persisted || text.size() <= kKeepChars) _memory[key] = *audio;
  if (persisted && _disk) _disk->put(key, *audio);
  return audio;
}

namespace {

// Must match the English sentence inside the "lang_fallback" phrases letter for letter:
// langFallbackHalves searches for it, and fixedLineLang compares whole lines with it.
const QString kGoOnInEnglish = QStringLiteral("Please go on in English.");

const char* const kFixedKeys[] = {
    "greet_noname",   "ask_who",        "ask_why",      "repeat",          "sales_refuse",
    "scam_message",   "private_refuse", "conduct_warn", "conduct_goodbye", "are_you_human",
    "urgent_ack",     "important_ack",  "take_message", "message_taken",   "goodbye",
    "time_wrap",      "silence",        "time_limit",   "model_down",      "automated_wait",
    "automated_more", "note_intro",     "note_after",   "filler_1",        "filler_2",
    "opener_1",       "opener_2",       "opener_3"};

}  // namespace

// Splits the phrase so that each half can be spoken by a voice of its own language. If the English
// sentence stands at the very start or is not found, only the English half is returned, and "en"
// gives only that half too.
QStringList langFallbackHalves(const QString& language) {
  const QString phrase = say(QStringLiteral("lang_fallback"), language);
  const qsizetype at = phrase.indexOf(kGoOnInEnglish);
  const QString native = at > 0 ? phrase.left(at).trimmed() : QString();
  QStringList out;
  if (!native.isEmpty() && language != QLatin1String("en")) out << native;
  out << kGoOnInEnglish;
  return out;
}

QString fixedLineLang(const QString& text, const QString& language) {
  return text == kGoOnInEnglish ? QStringLiteral("en") : language;
}

QStringList secretaryFixedLines(const QString& language, const QString& ownerName,
                                OwnerGender gender, const std::optional<QString>& reference) {
  QStringList out{greeting(language, ownerName, gender, reference)};
  if (isSecretaryLanguage(language)) {
    for (const char* key : kFixedKeys) {
      const QString line = say(QString::fromLatin1(key), language);
      // A line with a brace still has a placeholder to fill, so its final text is not known ahead
      // of the call.
      if (!line.contains(QLatin1Char('{')) && !line.isEmpty()) out << line;
    }
  }
  out << langFallbackHalves(language);
  return out;
}

int warmSecretaryVoice(DeviceCallVoice& voice, std::shared_ptr<PcmCache> disk,
                       const QString& language, const QString& ownerName, OwnerGender gender,
                       const std::optional<QString>& reference) {
  const QStringList lines = secretaryFixedLines(language, ownerName, gender, reference);
  // Must come before the loop, or speak would neither look on disk nor store there.
  voice.persist(lines);
  int ready = 0;
  QStringList keys;
  for (const QString& line : lines) {
    const QString lang = fixedLineLang(line, language);
    if (voice.speak(line, lang)) ++ready;
    // The key is listed even if speaking failed, so a file already stored for that line survives
    // the retain below. Files of lines outside this list go, including those warmed earlier for
    // another language.
    keys << voice.keyOf(line, lang);
  }
  if (disk) disk->retain(keys);
  return ready;
}

}  // namespace orlind::app::secretary
