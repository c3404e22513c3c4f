#pragma once

// Voice-note playback: one note at a time through the platform's player, the
// three speeds, the heard marks and the walk on to the next unheard note.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/property_watch.h"
#include "data/messaging/message_models.h"
#include "data/voice/voice.h"

namespace orlind::app {

class SharedPreferences;

// The platform's audio player of one local file. Errors and the end of the
// file arrive as signals.
class VoiceSink : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void setSource(const QString& path) = 0;
  virtual void setRate(double rate) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void seek(qint64 ms) = 0;
 signals:
  void positionChanged(qint64 ms);
  void finished();
  void failed(const QString& error);
};
using VoiceSinkFactory = std::function<std::unique_ptr<VoiceSink>()>;
// The media player over the default audio output.
std::unique_ptr<VoiceSink> makePlatformVoiceSink();

using ConnLog = std::function<void(const QString& event, const QVariantMap& fields)>;

// The one app-wide voice player.
class VoicePlayer : public QObject {
  Q_OBJECT
 public:
  VoicePlayer(VoiceSinkFactory sinks, std::shared_ptr<VoiceCodec> codec, PrepareVoiceAudio prepare,
              QString decodeFolder, ConnLog connLog, QObject* parent = nullptr);
  ~VoicePlayer() override;

  // Refuses a file that cannot be a voice note before the platform sees it.
  std::expected<void, QString> play(const QString& path, double speed = 1.0);
  void pause();
  void resume();
  void stop();
  void seek(qint64 ms);
  void setSpeed(double speed);

 signals:
  void position(qint64 ms);
  void completed();
  void failed(const QString& error);

 private:
  void replaceSink();
  void dropDecoded();

  VoiceSinkFactory _sinks;
  std::shared_ptr<VoiceCodec> _codec;
  PrepareVoiceAudio _prepare;
  QString _folder;
  ConnLog _connLog;
  std::unique_ptr<VoiceSink> _sink;
  QString _decoded;
  int _generation = 0;
};

// What a conversation lends the playback while it is open.
struct VoicePlaybackHooks {
  std::function<std::vector<ChatMessage>()> ordered;
  std::function<std::optional<QString>(const ChatMessage&)> spokenPath;
  std::function<std::optional<QString>(const ChatMessage&)> who;
};

class VoicePlaybackNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString messageId READ messageId NOTIFY messageIdChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
  Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
  Q_PROPERTY(double speed READ speed NOTIFY speedChanged)
  Q_PROPERTY(QString who READ who NOTIFY whoChanged)
  Q_PROPERTY(int heardRevision READ heardRevision NOTIFY heardChanged)
 public:
  static constexpr int kHeardLimit = 500;

  VoicePlaybackNotifier(VoicePlayer& player, std::shared_ptr<SharedPreferences> prefs,
                        OtherCallCheck otherCall, QObject* parent = nullptr);

  QString messageId() const { return _id; }
  bool playing() const { return _playing; }
  qint64 position() const { return _position; }
  double speed() const { return _speed; }
  QString who() const { return _who; }
  int heardRevision() const { return _heardRevision; }

  // Pauses, resumes or starts the message's note; `done` gets false when a
  // call of another app holds the audio (nothing changed then).
  void toggle(const ChatMessage& m, std::function<void(bool ok)> done = {});
  Q_INVOKABLE void stop();
  Q_INVOKABLE void cycleSpeed();
  Q_INVOKABLE void seek(qint64 ms) { _player.seek(ms); }
  Q_INVOKABLE bool isHeard(const QString& id) const;
  QStringList heard() const;

  // Set by the open conversation; cleared only by the owner that set them.
  void setHooks(const QObject* owner, VoicePlaybackHooks hooks);
  void clearHooks(const QObject* owner);

 signals:
  void messageIdChanged();
  void playingChanged();
  void positionChanged();
  void speedChanged();
  void whoChanged();
  void heardChanged();

 private:
  void begin(const QString& id, const QString& path, bool own, std::optional<QString> who, double speed,
             const QString& logPrefix);
  void markHeard(const QString& id);
  void onComplete();
  void reset();

  VoicePlayer& _player;
  std::shared_ptr<SharedPreferences> _prefs;
  OtherCallCheck _otherCall;
  QString _id;
  bool _playing = false;
  qint64 _position = 0;
  double _speed = 1.0;
  QString _who;
  int _heardRevision = 0;
  const QObject* _hooksOwner = nullptr;
  VoicePlaybackHooks _hooks;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
