/*
 * Starting a note runs from the notifier's toggle, past the check for another app's call, through
 * begin into the player, which checks the file, decodes Opus to a temporary WAV where it can and
 * hands the result to a fresh sink. Position, end and failure travel back as signals from sink to
 * player to notifier. The end of a note clears the notifier's state and walks on to the next
 * unheard message of the open conversation. An empty _id means that no note is loaded, and late
 * positions are then ignored. The chosen speed and the heard marks live in the preferences.
 */
#include "data/voice/voice_playback.h"

#include <QAudioOutput>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMediaPlayer>
#include <QUrl>
#include <memory>

#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/media/gst_start.h"
#include "data/voice/voice_fallback.h"

namespace orlind::app {
namespace {

const QString kHeardKey = QStringLiteral("voice_heard");
const QString kSpeedKey = QStringLiteral("voice_speed");

// The platform's player is made at the first source given: making one starts the media
// back end (its audio devices, its pipelines), which no start of the app should wait for.
class PlatformVoiceSink : public VoiceSink {
 public:
  void setSource(const QString& path) override { player().setSource(QUrl::fromLocalFile(path)); }
  void setRate(double rate) override { player().setPlaybackRate(rate); }
  void play() override { player().play(); }
  void pause() override {
    // Goes past player(), since a player that was never made has nothing to pause and making one
    // would start the media back end.
    if (_player) _player->pause();
  }
  void stop() override {
    if (_player) _player->stop();
  }
  void seek(qint64 ms) override { player().setPosition(ms); }

 private:
  QMediaPlayer& player() {
    if (_player) return *_player;
    // The player's media backend is GStreamer: its automatic sink chooses as ours do.
    startGstreamer();
    _output = std::make_unique<QAudioOutput>();
    _player = std::make_unique<QMediaPlayer>();
    _player->setAudioOutput(_output.get());
    connect(_player.get(), &QMediaPlayer::positionChanged, this, &VoiceSink::positionChanged);
    connect(_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
      if (s == QMediaPlayer::EndOfMedia) emit finished();
      if (s == QMediaPlayer::InvalidMedia) emit failed(QStringLiteral("invalid media"));
    });
    connect(_player.get(), &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { emit failed(text); });
    return *_player;
  }

  std::unique_ptr<QMediaPlayer> _player;
  std::unique_ptr<QAudioOutput> _output;
};

}  // namespace

std::unique_ptr<VoiceSink> makePlatformVoiceSink() { return std::make_unique<PlatformVoiceSink>(); }

// ---- the player ----------------------------------------------------------------

VoicePlayer::VoicePlayer(VoiceSinkFactory sinks, std::shared_ptr<VoiceCodec> codec, PrepareVoiceAudio prepare,
                         QString decodeFolder, ConnLog connLog, QObject* parent)
    : QObject(parent),
      _sinks(std::move(sinks)),
      _codec(codec ? std::move(codec) : std::make_shared<NoVoiceCodec>()),
      _prepare(prepare ? std::move(prepare) : PrepareVoiceAudio(noVoiceAudioPrepare)),
      _folder(std::move(decodeFolder)),
      _connLog(std::move(connLog)) {
  replaceSink();
  // Decoded notes of an earlier run are leftovers.
  if (!_folder.isEmpty()) {
    // The whole folder is emptied, hidden files included, so it must belong to this player alone.
    // An empty name is skipped because QDir would take it for the working directory.
    for (const QFileInfo& f : QDir(_folder).entryInfoList(QDir::Files | QDir::Hidden)) QFile::remove(f.filePath());
  }
}

VoicePlayer::~VoicePlayer() {
  // The sink goes first so that it no longer reads the decoded file when that is removed.
  _sink.reset();
  dropDecoded();
}

void VoicePlayer::replaceSink() {
  // The old sink is destroyed before the factory runs, so two never exist together, and its signal
  // connections end with it.
  _sink.reset();
  _sink = _sinks();
  if (!_sink) return;
  connect(_sink.get(), &VoiceSink::positionChanged, this, &VoicePlayer::position);
  connect(_sink.get(), &VoiceSink::finished, this, [this] {
    // The file is dropped before the signal, because a listener may start the next note from
    // within completed; dropping afterwards would remove that note's new file.
    dropDecoded();
    emit completed();
  });
  connect(_sink.get(), &VoiceSink::failed, this, [this](const QString& error) {
    if (_connLog) {
      _connLog(QStringLiteral("voice_play_err"),
               {{"decoded", !_decoded.isEmpty()}, {"error", error.left(120)}});
    }
    emit failed(error);
  });
}

void VoicePlayer::dropDecoded() {
  // The name is cleared as the file is removed, so a second call does nothing.
  if (!_decoded.isEmpty()) QFile::remove(std::exchange(_decoded, QString()));
}

std::expected<void, QString> VoicePlayer::play(const QString& path, double speed) {
  // Marks this start. Each later play or stop raises the number, which tells a start still busy
  // decoding that it has been overtaken.
  const int g = ++_generation;
  if (_sink) _sink->stop();
  dropDecoded();
  replaceSink();
  if (!_sink) return std::unexpected(QStringLiteral("no audio player"));
  // Checked after the previous note was stopped, so a refused file still ends what was playing.
  if (auto ok = checkVoiceFile(path); !ok) return std::unexpected(ok.error());
  QString source = path;
  // Without a decode folder, or when decoding fails, the sink gets the original file.
  if (isOpusFile(path) && !_folder.isEmpty()) {
    const QString wav =
        QDir(_folder).filePath(QStringLiteral("%1.wav").arg(QDateTime::currentMSecsSinceEpoch() * 1000));
    if (_codec->decodeToWav(path, wav)) {
      // With g at 4, a stop during decoding makes the generation 5: this start then removes its
      // own WAV and returns without an error, leaving the sink alone.
      if (_generation != g) {
        QFile::remove(wav);
        return {};
      }
      _decoded = wav;
      source = wav;
    }
  }
  _prepare(false);
  _sink->setSource(source);
  _sink->setRate(speed);
  _sink->play();
  return {};
}

void VoicePlayer::pause() {
  if (_sink) _sink->pause();
}
void VoicePlayer::resume() {
  _prepare(false);
  if (_sink) _sink->play();
}
void VoicePlayer::stop() {
  ++_generation;
  if (_sink) _sink->stop();
  dropDecoded();
}
void VoicePlayer::seek(qint64 ms) {
  if (_sink) _sink->seek(ms);
}
void VoicePlayer::setSpeed(double speed) {
  if (_sink) _sink->setRate(speed);
}

// ---- the notifier --------------------------------------------------------------

namespace {
// Exact comparison works here because 1.0, 1.5 and 2.0 have exact binary forms.
bool knownSpeed(double s) { return s == 1.0 || s == 1.5 || s == 2.0; }
}  // namespace

VoicePlaybackNotifier::VoicePlaybackNotifier(VoicePlayer& player, std::shared_ptr<SharedPreferences> prefs,
                                             OtherCallCheck otherCall, QObject* parent)
    : QObject(parent),
      _player(player),
      _prefs(std::move(prefs)),
      _otherCall(otherCall ? std::move(otherCall) : OtherCallCheck(noOtherCall)) {
  const double stored = _prefs ? _prefs->getDouble(kSpeedKey).value_or(1.0) : 1.0;
  // A stored value outside the three steps, such as 1.25, falls back to 1.0.
  _speed = knownSpeed(stored) ? stored : 1.0;
  connect(&_player, &VoicePlayer::position, this, [this](qint64 ms) {
    if (_id.isEmpty()) return;
    _position = ms;
    _watch.signalChanges();
  });
  connect(&_player, &VoicePlayer::completed, this, &VoicePlaybackNotifier::onComplete);
  connect(&_player, &VoicePlayer::failed, this, [this](const QString& error) {
    startupLog("voice playback failed: " + error);
    _playing = false;
    _watch.signalChanges();
  });
  _watch.look();
}

void VoicePlaybackNotifier::toggle(const ChatMessage& m, std::function<void(bool)> done) {
  const auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  // A message without a local file changes nothing and still reports true, as false is kept for a
  // call that holds the audio.
  if (!m.attachment || !m.attachment->localPath || m.attachment->localPath->isEmpty()) return finish(true);
  const bool same = m.id == _id;
  // Pausing makes no sound, so it skips the check for another call; resuming and starting go
  // through it.
  if (same && _playing) {
    _player.pause();
    _playing = false;
    _watch.signalChanges();
    return finish(true);
  }
  // The check may answer later, when this object may be gone; done is then not called.
  QPointer<VoicePlaybackNotifier> self(this);
  _otherCall([self, m, same, finish](bool busy) {
    if (!self) return;
    if (busy) return finish(false);
    if (same) {
      self->_player.resume();
      self->_playing = true;
      self->_watch.signalChanges();
      return finish(true);
    }
    // The chosen speed applies to voice notes; another kind of attachment starts at normal speed.
    const bool voice = m.attachment->kind == AttachmentKind::Voice;
    std::optional<QString> who = self->_hooks.who ? self->_hooks.who(m) : std::nullopt;
    self->begin(m.id, *m.attachment->localPath, m.outgoing, who, voice ? self->_speed : 1.0,
                QStringLiteral("voice playback failed: "));
    finish(true);
  });
}

void VoicePlaybackNotifier::begin(const QString& id, const QString& path, bool own, std::optional<QString> who,
                                  double speed, const QString& logPrefix) {
  _id = id;
  // Set before play, so that a failure signalled from within it turns the flag off and is not
  // overwritten.
  _playing = true;
  _position = 0;
  _who = who.value_or(QString());
  // Marked at the start, not at the end, so a note left halfway counts as heard. Own messages get
  // no mark.
  if (!own) markHeard(id);
  if (auto r = _player.play(path, speed); !r) {
    startupLog(logPrefix + r.error());
    _playing = false;
  }
  _watch.signalChanges();
}

QStringList VoicePlaybackNotifier::heard() const {
  if (!_prefs) return {};
  // A missing or unreadable value parses to an empty array, which means nothing was heard.
  const QJsonDocument doc = QJsonDocument::fromJson(_prefs->getString(kHeardKey).value_or(QString()).toUtf8());
  QStringList out;
  for (const auto& v : doc.array()) {
    if (v.isString()) out << v.toString();
  }
  return out;
}

bool VoicePlaybackNotifier::isHeard(const QString& id) const { return heard().contains(id); }

void VoicePlaybackNotifier::markHeard(const QString& id) {
  QStringList list = heard();
  if (list.contains(id)) return;
  // New ids go to the end, so trimming drops the oldest: with 500 stored, the 501st pushes out the
  // first.
  list << id;
  while (list.size() > kHeardLimit) list.removeFirst();
  if (_prefs) {
    _prefs->setString(kHeardKey, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list))
                                                       .toJson(QJsonDocument::Compact)));
  }
  ++_heardRevision;  // announced by the caller's watch
}

void VoicePlaybackNotifier::cycleSpeed() {
  _speed = _speed == 1.0 ? 1.5 : _speed == 1.5 ? 2.0 : 1.0;
  if (_prefs) _prefs->setDouble(kSpeedKey, _speed);
  // With no note loaded the player is left alone; the next start passes the speed along.
  if (!_id.isEmpty()) _player.setSpeed(_speed);
  _watch.signalChanges();
}

void VoicePlaybackNotifier::reset() {
  _id.clear();
  _playing = false;
  _position = 0;
  _who.clear();
  _watch.signalChanges();
}

void VoicePlaybackNotifier::stop() {
  // The player stops first, so a position it reports while stopping is wiped by the reset.
  _player.stop();
  reset();
}

void VoicePlaybackNotifier::setHooks(const QObject* owner, VoicePlaybackHooks hooks) {
  _hooksOwner = owner;
  _hooks = std::move(hooks);
}

void VoicePlaybackNotifier::clearHooks(const QObject* owner) {
  // A conversation that closes after another has set its hooks must not clear the newer ones. The
  // owner is only compared, never dereferenced.
  if (_hooksOwner != owner) return;
  _hooksOwner = nullptr;
  _hooks = {};
}

void VoicePlaybackNotifier::onComplete() {
  // Kept before reset clears it, since the walk starts from this message. After A ends, with B
  // outgoing, C heard and D an unheard voice note, the walk passes B and C and starts D.
  const QString loaded = _id;
  reset();
  if (loaded.isEmpty() || !_hooks.ordered) return;
  const std::vector<ChatMessage> ordered = _hooks.ordered();
  auto it = std::find_if(ordered.begin(), ordered.end(), [&](const ChatMessage& m) { return m.id == loaded; });
  if (it == ordered.end()) return;
  QHash<QString, ChatMessage> byId;
  for (const auto& m : ordered) byId.insert(m.id, m);
  // Read once for the whole walk, as each call parses the stored list again.
  const QStringList heardIds = heard();
  for (++it; it != ordered.end(); ++it) {
    const ChatMessage& m = *it;
    if (m.outgoing || m.deleted) continue;
    if (heardIds.contains(m.id)) continue;
    const bool voiceText = !m.attachment && voiceTextLanguage(m).has_value();
    // A voice text whose display form carries an attachment is passed over instead of being read
    // aloud.
    if (voiceText && voiceTextDisplay(m, byId)->attachment) continue;
    if (!m.attachment && (m.speak || voiceText) && !m.text.trimmed().isEmpty() && _hooks.spokenPath) {
      // Read-aloud: a spoken file of the text, when the speaker makes one.
      if (auto path = _hooks.spokenPath(m); path && _id.isEmpty()) {
        // Reached only while _id is still empty: a note started while spokenPath was working keeps
        // the player.
        begin(m.id, *path, false, _hooks.who ? _hooks.who(m) : std::nullopt, _speed,
              QStringLiteral("voice autoplay (spoken) failed: "));
      }
      return;
    }
    if (m.attachment && m.attachment->kind == AttachmentKind::Voice) {
      if (m.attachment->localPath && !m.attachment->localPath->isEmpty()) {
        begin(m.id, *m.attachment->localPath, false, _hooks.who ? _hooks.who(m) : std::nullopt, _speed,
              QStringLiteral("voice autoplay failed: "));
      }
      // The first unheard voice note ends the walk even when its file is not here yet, so later
      // notes do not play ahead of it.
      return;
    }
  }
}

}  // namespace orlind::app
