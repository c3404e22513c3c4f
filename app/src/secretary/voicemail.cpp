/*
 * Brings voice messages waiting on the service into the owner's own chat, one at a time. A check
 * runs as a chain of callbacks: `check` decides whether to run, `deliver` gets the API and the
 * list, `next` walks the entries, `handle` downloads, saves, posts, marks and removes one, and
 * `finish` answers whoever asked. The state of one check travels in a shared `Run`, while the
 * waiter list doubles as the busy flag, so each path with a living notifier has to end in
 * `finish`. The provider at the end ties this to the app's account, media and preference services.
 */
#include "secretary/voicemail.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStandardPaths>

#include "secretary/call_providers.h"
#include "secretary/secretary_duty.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/media/media_sender.h"
#include "data/messaging/session_ports.h"
#include "l10n_catalogue.h"
#include "pushes/push_registration.h"
#include "pushes/push_service.h"

namespace orlind::app::secretary {

// ---- caption -----------------------------------------------------------------------

namespace {

// ICU arranges the skeleton's fields as the locale does: "MMMd" gives "Mar 5" for US English and
// "5 Mar" for British. None when it has no formatter to offer.
std::optional<QString> skeletonText(const QDateTime& at, const QString& localeName,
                                    const char* skeleton) {
  const icu::Locale locale(localeName.toUtf8().constData());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createInstanceForSkeleton(
      icu::UnicodeString::fromUTF8(skeleton), locale, status));
  if (!fmt || U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString out;
  // Both sides count milliseconds since the epoch, so the value passes unchanged. The formatter
  // applies its own default time zone, so the caller's conversion to local time matters only for
  // the Qt pattern.
  fmt->format(UDate(at.toMSecsSinceEpoch()), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return QString::fromStdString(utf8);
}

}  // namespace

// With name and number the caller reads "Anna, +123"; with one of them, just that one; with
// neither, the text for a hidden caller. A name of blanks only counts as no name.
QString formatVoicemailCaption(const VoicemailEntry& entry,
                               const std::optional<QString>& contactName, const L10n& l10n) {
  const QString name = contactName.value_or(QString()).trimmed();
  QString who;
  if (!name.isEmpty()) {
    who = entry.from ? name + u", "_qs + *entry.from : name;
  } else {
    who = entry.from ? *entry.from : l10n.secretaryVoicemailHidden();
  }
  const QDateTime local = entry.receivedAt.toLocalTime();
  const auto day = skeletonText(local, l10n.localeName(), "MMMd");
  const auto time = skeletonText(local, l10n.localeName(), "Hm");
  // One missing half drops both, so the line never mixes a localised part with the fixed pattern.
  // 5 March, 14:07 then reads "05.03 14:07".
  const QString when = day && time ? *day + u' ' + *time : local.toString(u"dd.MM HH:mm"_qs);
  return l10n.secretaryVoicemailTitle(who) + u'\n' + l10n.secretaryVoicemailWhen(when);
}

// `preferred` is only looked at and never changed; creating and tightening is done to `fallback`
// alone. `save` takes an empty result as a reason to write nothing.
QString privateVoicemailFolder(const QString& preferred, const QString& fallback) {
  constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                           QFileDevice::WriteOther | QFileDevice::ExeOther;
  auto ours = [](const QString& path) {
    const QFileInfo info(path);
    // The link test stands apart because `isDir` follows links and would accept a link to a
    // folder.
    return !path.isEmpty() && !info.isSymLink() && info.isDir() && info.ownerId() == ::getuid();
  };
  // One bit for group or others is enough to turn the folder down: 0755 fails, 0700 passes.
  if (ours(preferred) && !(QFileInfo(preferred).permissions() & kOthers)) return preferred;
  // Links are refused before anything is created or changed, since setting permissions would act
  // on the link's target.
  if (fallback.isEmpty() || QFileInfo(fallback).isSymLink()) return {};
  if (!QFileInfo::exists(fallback) && !QDir().mkpath(fallback)) return {};
  // Looked at after the creation too: a path that existed before may be a plain file or belong to
  // another user.
  if (!ours(fallback)) return {};
  // An older folder with wider permissions is narrowed to 0700 here instead of being refused.
  if (!QFile::setPermissions(
          fallback, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    return {};
  return fallback;
}

// ---- the notifier ------------------------------------------------------------------

struct SecretaryVoicemailNotifier::Run {
  QString why;
  // Kept here so that the API object lives as long as the callbacks that hold the run.
  std::shared_ptr<VoicemailApi> api;
  std::shared_ptr<const L10n> l10n;
  std::vector<VoicemailEntry> entries;
  // Index of the next entry. It moves on before the entry is handled, so a failing one is not
  // tried twice in a run.
  std::size_t at = 0;
  // Counts posts only; an entry merely deleted because it was posted earlier does not add to it.
  int posted = 0;
};

SecretaryVoicemailNotifier::SecretaryVoicemailNotifier(VoicemailParts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  // The default clock counts from construction and does not follow changes of the wall clock. The
  // lambda shares the timer and keeps it alive.
  if (!_p.nowMs) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    _p.nowMs = [clock] { return clock->elapsed(); };
  }
  // Subscribed before the `timers` test below, so pushes lead to checks even with the timers off.
  // Wake-ups carrying a call id or an update are passed over.
  if (_p.push) {
    _subs.push_back(connect(_p.push, &PushService::woke, this, [this](const PushWake& wake) {
      if (!wake.pstnCallId && !wake.update) check(u"push"_qs);
    }));
  }
  if (!_p.timers) return;
  _startTimer.setSingleShot(true);
  connect(&_startTimer, &QTimer::timeout, this, [this] { check(u"start"_qs); });
  _startTimer.start(kStartDelayMs);
  connect(&_periodic, &QTimer::timeout, this, [this] { check(u"timer"_qs); });
  _periodic.start(kPeriodMs);
  if (qGuiApp) {
    // The state at construction is the starting point, so an app that is already active does not
    // count as coming back.
    _appState = qGuiApp->applicationState();
    _subs.push_back(connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                            [this](Qt::ApplicationState s) {
                              const bool back = s == Qt::ApplicationActive && _appState != s;
                              _appState = s;
                              if (back) check(u"resume"_qs);
                            }));
  }
}

SecretaryVoicemailNotifier::~SecretaryVoicemailNotifier() {
  dispose();
}

// Only the triggers are stopped: a check already running goes on to its end unless the notifier
// itself is destroyed. A second call finds nothing left to undo.
void SecretaryVoicemailNotifier::dispose() {
  _startTimer.stop();
  _periodic.stop();
  for (const QMetaObject::Connection& c : _subs) disconnect(c);
  _subs.clear();
}

QString SecretaryVoicemailNotifier::doneKey() {
  return u"secretary_voicemail_done"_qs + profileSuffix();
}

// Read from the preferences on each call, with no copy in memory. Missing or unparsable text gives
// an empty list, and elements that are not strings are skipped.
QStringList SecretaryVoicemailNotifier::doneList() const {
  if (!_p.prefs) return {};
  const QJsonDocument doc =
      QJsonDocument::fromJson(_p.prefs->getString(doneKey()).value_or(QString()).toUtf8());
  QStringList out;
  for (const QJsonValue& v : doc.array()) {
    if (v.isString()) out << v.toString();
  }
  return out;
}

// A known id keeps its place. Beyond the limit the oldest go first: with 100 stored, a new id
// pushes out the one at the front. Without preferences nothing is remembered.
void SecretaryVoicemailNotifier::markDone(const QString& id) {
  QStringList done = doneList();
  if (!done.contains(id)) done << id;
  while (done.size() > kDoneLimit) done.removeFirst();
  if (_p.prefs) {
    _p.prefs->setString(
        doneKey(),
        QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(done)).toJson(QJsonDocument::Compact)));
  }
}

void SecretaryVoicemailNotifier::log(const QString& line) const {
  if (_p.startupLog) _p.startupLog(line);
}

void SecretaryVoicemailNotifier::check(const QString& why, std::function<void(int)> done) {
  // A check is running: this caller gets its result and starts nothing, whatever the gap or the
  // duty say.
  if (!_waiters.empty()) {
    _waiters.push_back(std::move(done));
    return;
  }
  const qint64 now = _p.nowMs();
  // With the last check at 20000 ms, one at 34999 is too soon and one at 35000 runs. Refused calls
  // do not move the mark, so they cannot push the next check away.
  const bool tooSoon = _lastCheckMs && now - *_lastCheckMs < kMinGapMs;
  if (!_p.dutyOn || !_p.dutyOn() || tooSoon) {
    // Answered from the event loop, so a refused caller does not get `done` before `check` has
    // returned.
    if (done) QTimer::singleShot(0, this, [done] { done(0); });
    return;
  }
  _lastCheckMs = now;
  // Stored even when `done` is empty, because the entry marks the check as running. It must
  // precede `deliver`, which may reach `finish` before it returns.
  _waiters.push_back(std::move(done));
  deliver(why);
}

void SecretaryVoicemailNotifier::deliver(const QString& why) {
  auto run = std::make_shared<Run>();
  run->why = why;
  if (!_p.api) return finish(run);
  // Turns null when the notifier is destroyed; the callbacks below test it before they touch the
  // object.
  QPointer<SecretaryVoicemailNotifier> self(this);
  _p.api([self, run](std::shared_ptr<VoicemailApi> api) {
    if (!self) return;
    if (!api) return self->finish(run);
    run->api = std::move(api);
    run->api->list([self, run](VoicemailResult<std::vector<VoicemailEntry>> listed) {
      if (!self) return;
      if (!listed) {
        // The service's own answers stay quiet; a failure to reach it does not.
        if (listed.error().kind != VoicemailError::Kind::http)
          self->log(u"secretary voicemail: list failed ("_qs + listed.error().text() + u')');
        return self->finish(run);
      }
      run->entries = std::move(*listed);
      if (run->entries.empty()) return self->finish(run);
      // Fetched once per run and only when there is something to post, so the captions of one run
      // share a language. English stands in when the source gives none.
      run->l10n = self->_p.l10n ? self->_p.l10n() : nullptr;
      if (!run->l10n) run->l10n = lookupL10nOrEnglish(L10nLocale(u"en"_qs));
      self->next(run);
    });
  });
}

// The entries go strictly one after another. An error is logged and the walk continues, so one bad
// message does not hold up those behind it.
void SecretaryVoicemailNotifier::next(std::shared_ptr<Run> run) {
  if (run->at >= run->entries.size()) return finish(run);
  const VoicemailEntry entry = run->entries[run->at++];
  QPointer<SecretaryVoicemailNotifier> self(this);
  handle(run, entry, [self, run](std::optional<QString> error) {
    if (!self) return;
    if (error) self->log(u"secretary voicemail: not delivered yet ("_qs + *error + u')');
    self->next(run);
  });
}

// `done` gets none once the entry is gone from the service, else the text of the first step that
// failed.
void SecretaryVoicemailNotifier::handle(std::shared_ptr<Run> run, const VoicemailEntry& entry,
                                        std::function<void(std::optional<QString>)> done) {
  QPointer<SecretaryVoicemailNotifier> self(this);
  // Posted now or at an earlier check: the service may let it go.
  auto removeIt = [self, run, id = entry.id, done] {
    run->api->remove(id, [self, done](VoicemailResult<void> removed) {
      if (!self) return;
      done(removed ? std::nullopt : std::optional(removed.error().text()));
    });
  };
  // The list is read anew for each entry, so an id marked a moment ago in the same run counts too.
  if (doneList().contains(entry.id)) return removeIt();
  run->api->audio(entry.id, [self, run, entry, done, removeIt](VoicemailResult<QByteArray> bytes) {
    if (!self) return;
    if (!bytes) return done(bytes.error().text());
    QString error;
    const std::optional<OutgoingMedia> media = self->save(entry, *bytes, error);
    if (!media) return done(error);
    // Kept as a closure because the name arrives by two ways: from the contact lookup, or as none
    // at once for a hidden number.
    auto post = [self, run, entry, media = *media, done, removeIt](std::optional<QString> name) {
      if (!self) return;
      if (!self->_p.poster) return done(u"nowhere to post"_qs);
      const QString caption = formatVoicemailCaption(entry, name, *run->l10n);
      self->_p.poster(media, caption,
                      [self, run, id = entry.id, done, removeIt](std::optional<QString> failed) {
                        if (!self) return;
                        // The id stays unmarked, so the next check downloads and posts the message
                        // again.
                        if (failed) return done(failed);
                        self->markDone(id);
                        // Counted before the delete: if that fails, the entry reports an error but
                        // the post still stands.
                        ++run->posted;
                        removeIt();
                      });
    };
    if (entry.from && self->_p.lookup) return self->_p.lookup(*entry.from, post);
    post(std::nullopt);
  });
}

std::optional<OutgoingMedia> SecretaryVoicemailNotifier::save(const VoicemailEntry& entry,
                                                              const QByteArray& bytes,
                                                              QString& error) const {
  // The id becomes part of a file name: only the service's own form of it.
  if (!isVoicemailId(entry.id)) {
    error = u"bad voicemail id"_qs;
    return std::nullopt;
  }
  const QString folder = _p.folder ? _p.folder() : QString();
  if (folder.isEmpty()) {
    error = u"no private folder for voice messages"_qs;
    return std::nullopt;
  }
  // Any type other than audio/mpeg is stored and read as WAV.
  const bool mp3 = entry.mime == u"audio/mpeg"_qs;
  const QString name = u"voicemail-"_qs + entry.id + (mp3 ? u".mp3"_qs : u".wav"_qs);
  const QString path = QDir(folder).filePath(name);
  // Opening a link for writing would truncate and fill its target, so the link itself is removed
  // first.
  if (QFileInfo(path).isSymLink()) QFile::remove(path);
  QFile file(path);
  // The permissions are narrowed to the owner before the first byte of audio is written. A file
  // left by an earlier attempt has the same name and is overwritten, and a short write counts as a
  // failure.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(bytes) != bytes.size() || !file.flush()) {
    error = u"cannot write "_qs + name + u": "_qs + file.errorString();
    return std::nullopt;
  }
  file.close();
  // MP3 audio is not analysed: it gets 64 flat bars and no length of its own. For WAV both come
  // from the bytes.
  auto [duration, wave] =
      mp3 ? std::pair<int, std::vector<int>>{0, std::vector<int>(64, 0)} : wavInfo(bytes);
  OutgoingMedia media;
  media.kind = AttachmentKind::Voice;
  media.mimeType = entry.mime;
  media.variants[MediaQuality::Original] = path;
  media.fileName = name;
  // The service's length wins when it is at least 1 ms. A WAV listed with 0 takes the measured
  // length, an MP3 listed with 0 stays at 0.
  media.durationMs = entry.durationMs >= 1 ? entry.durationMs : duration;
  media.waveform = std::move(wave);
  media.videoNote = false;
  return media;
}

void SecretaryVoicemailNotifier::finish(std::shared_ptr<Run> run) {
  if (run->posted > 0) {
    _posted += run->posted;
    if (_p.connLog)
      _p.connLog(u"secretary_vm"_qs, {{u"posted"_qs, run->posted}, {u"why"_qs, run->why}});
    // Sent before the waiters are taken out, so `checking` is still true for its receivers.
    emit stateChanged();
  }
  // The list is emptied before the callbacks run, so a waiter that calls `check` again does not
  // join the check that has just ended.
  auto waiters = std::exchange(_waiters, {});
  for (auto& w : waiters) {
    if (w) w(run->posted);
  }
}

// ---- providers ---------------------------------------------------------------------

namespace {

void voicemailApiOf(ProviderScope& s, std::function<void(std::shared_ptr<VoicemailApi>)> done) {
  s.read(tokenStoreProvider)
      .read([&s, done = std::move(done)](SecureResult<std::optional<QString>> token) {
        // A failed read, no token and an empty token all end the check quietly, with nothing
        // posted.
        if (!token || !*token || (*token)->isEmpty()) return done(nullptr);
        done(std::make_shared<HttpVoicemailApi>(secretaryServers(s), **token));
      });
}

QString voicemailFolderOf(ProviderScope& s) {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  // Without a data location the fallback is empty, and the outgoing media folder is then the only
  // candidate.
  return privateVoicemailFolder(
      s.read(mediaFilesProvider).files().outDir(),
      base.isEmpty() ? QString() : QDir(base).filePath(u"secretary_voicemail"_qs));
}

void postVoicemail(ProviderScope& s, const OutgoingMedia& media, const QString& caption,
                   std::function<void(std::optional<QString>)> done) {
  AccountNotifier& account = s.read(accountProvider);
  // Reported as an error, so the message is not marked and waits on the service.
  if (!account.signedIn() || account.userId().isEmpty()) return done(u"signed out"_qs);
  // The owner's chat with themselves is named by their own user id.
  s.read(mediaPortProvider)
      ->sendMedia(account.userId(), media, caption, SendQuality::Auto, std::nullopt, std::nullopt,
                 SendOptions{}, [done = std::move(done)](MessagingResult<ChatMessage> sent) {
                   done(sent ? std::nullopt : std::optional(sent.error().message));
                 });
}

}  // namespace

// The API, folder, contacts, language and duty are looked up when a check needs them, so a switch
// of the duty counts from the next check. Preferences, push service and connection log are taken
// once, when the notifier is built.
const Provider<SecretaryVoicemailNotifier> secretaryVoicemailProvider{
    "secretaryVoicemailProvider", [](ProviderScope& s) {
      VoicemailParts p;
      p.api = [&s](auto done) { voicemailApiOf(s, std::move(done)); };
      p.folder = [&s] { return voicemailFolderOf(s); };
      p.poster = [&s](const OutgoingMedia& media, const QString& caption, auto done) {
        postVoicemail(s, media, caption, std::move(done));
      };
      p.lookup = [&s](const QString& number, std::function<void(std::optional<QString>)> done) {
        s.read(secretaryContactLookupProvider).lookup(number, std::move(done));
      };
      p.l10n = [&s] { return secretaryL10n(s); };
      p.dutyOn = [&s] { return s.read(secretaryCallsProvider).on(); };
      p.prefs = preferencesIfSet(s);
      p.push = &s.read(pushServiceProvider);
      ConnectionLogger& connLog = s.read(connectionLogProvider);
      p.connLog = [&connLog](const QString& kind, const ConnLogFields& fields) {
        connLog.add(kind, fields);
      };
      p.startupLog = [](const QString& line) { startupLog(line); };
      // Under the test runner (the headless platform) only the checks a test asks for run.
      p.timers = qEnvironmentVariable("QT_QPA_PLATFORM") != u"offscreen"_qs;
      return std::make_unique<SecretaryVoicemailNotifier>(std::move(p));
    }};

}  // namespace orlind::app::secretary
