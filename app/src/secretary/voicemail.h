#pragma once
// Voice messages that callers left with the service while the secretary could not take the
// call (the phone off or offline) arrive in the owner's own chat: the notifier lists them,
// saves each one's audio in a private folder, posts it as a voice message with a caption
// and then deletes it on the service. It checks only while the calls duty is on: 5 s after
// start, every 10 minutes, on each return of the app to the foreground and on push wake-ups
// that name no call; checks closer than 15 s to the last one do nothing, and a check while
// one runs joins it.
//
// The done list ("secretary_voicemail_done" and the profile suffix, a JSON array of at most
// 100 ids, oldest first) is the only memory between runs. An id enters it right after its
// message was posted and before it is deleted, so a failed delete is retried without a
// second post. A message that fails stays on the service for the next check.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/state/provider.h"
#include "data/connlog/connection_log.h"
#include "data/messaging/media_types.h"
#include "data/secretary/voicemail_api.h"

namespace orlind::app {
class L10n;
class PushService;
class SharedPreferences;
}  // namespace orlind::app

namespace orlind::app::secretary {

// "Secretary · voice message: <who>" and, on a second line, "Left <when> while ...".
QString formatVoicemailCaption(const VoicemailEntry& entry,
                               const std::optional<QString>& contactName, const L10n& l10n);

// Folder `preferred` when it is a private folder of this user (no link, ours, 0700), else
// `fallback` made private; empty when neither can be.
QString privateVoicemailFolder(const QString& preferred, const QString& fallback);

using VoicemailApiSource = std::function<void(std::function<void(std::shared_ptr<VoicemailApi>)>)>;
// Posts a voice message into the owner's own chat; the error text, or none when sent.
using VoicemailPoster = std::function<void(const OutgoingMedia& media, const QString& caption,
                                           std::function<void(std::optional<QString> error)> done)>;

struct VoicemailParts {
  VoicemailApiSource api;           // none without a device token
  std::function<QString()> folder;  // where the audio files go; empty: nowhere to save
  VoicemailPoster poster;
  std::function<void(const QString& number, std::function<void(std::optional<QString>)>)> lookup;
  std::function<std::shared_ptr<const L10n>()> l10n;  // the secretary's language
  std::function<bool()> dutyOn;                       // the calls duty
  std::shared_ptr<SharedPreferences> prefs;
  std::function<qint64()> nowMs;  // monotonic; default: the steady clock
  PushService* push = nullptr;
  std::function<void(const QString& kind, const ConnLogFields& fields)> connLog;
  std::function<void(const QString& line)> startupLog;
  bool timers = true;  // the start, periodic and resume checks
};

class SecretaryVoicemailNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDoneLimit = 100;
  static constexpr qint64 kMinGapMs = 15'000;
  static constexpr int kStartDelayMs = 5'000;
  static constexpr int kPeriodMs = 600'000;

  explicit SecretaryVoicemailNotifier(VoicemailParts parts, QObject* parent = nullptr);
  ~SecretaryVoicemailNotifier() override;

  // The voice messages posted since the notifier was built.
  int state() const { return _posted; }
  bool checking() const { return !_waiters.empty(); }
  // `why` is "start", "timer", "resume" or "push"; `done` gets the number posted by the
  // check (0 when it did not run).
  void check(const QString& why, std::function<void(int)> done = {});
  // Cancels the timers and subscriptions (also done on destruction).
  void dispose();

  static QString doneKey();
  QStringList doneList() const;

 signals:
  void stateChanged();

 private:
  struct Run;
  void deliver(const QString& why);
  void next(std::shared_ptr<Run> run);
  void handle(std::shared_ptr<Run> run, const VoicemailEntry& entry,
              std::function<void(std::optional<QString> error)> done);
  void finish(std::shared_ptr<Run> run);
  std::optional<OutgoingMedia> save(const VoicemailEntry& entry, const QByteArray& bytes,
                                    QString& error) const;
  void markDone(const QString& id);
  void log(const QString& line) const;

  VoicemailParts _p;
  int _posted = 0;
  std::optional<qint64> _lastCheckMs;
  std::vector<std::function<void(int)>> _waiters;  // non-empty while a check runs
  QTimer _startTimer, _periodic;
  std::vector<QMetaObject::Connection> _subs;
  Qt::ApplicationState _appState = Qt::ApplicationInactive;
};

extern const Provider<SecretaryVoicemailNotifier> secretaryVoicemailProvider;

}  // namespace orlind::app::secretary
