/*
 * Keeps a cache of the secretary's spoken fixed lines on disk and fills it ahead of time on a
 * background thread. The cache is emptied when the account signs out, and it announces each
 * emptying by a signal. A warmer runs one pass at a time: it gathers language, gender and
 * reference on the calling thread, speaks the lines on its own thread, then posts the result back
 * to its object's thread. A warmer joined to the cache through follow() also drops what a pass
 * wrote if the cache was emptied meanwhile.
 */
#include "ai/secretary/voice_providers.h"

#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <exception>

#include "ai/secretary/call_recognizer.h"
#include "ai/secretary/persona_lang.h"
#include "core/preferences_provider.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/shared_preferences.h"
#include "core/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/voice/voice_speaker.h"
#include "data/voice/voice_speaker_espeak.h"

namespace orlind::app::secretary {

SecretaryVoiceCache::SecretaryVoiceCache(QString folder, QObject* parent)
    : QObject(parent),
      _folder(std::move(folder)),
      _cache(std::make_shared<FilePcmCache>(_folder)) {}

// Empty when the platform names no data location. The profile suffix gives each profile a folder
// of its own, so emptying one leaves the others' lines alone.
QString SecretaryVoiceCache::appFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (base.isEmpty()) return {};
  return QDir(base).filePath(QStringLiteral("secretary_voice") + profileSuffix());
}

void SecretaryVoiceCache::empty() {
  // Retaining an empty set keeps no line. The signal below goes out even without a folder, so a
  // pass in progress still learns of the emptying.
  if (!_folder.isEmpty()) _cache->retain({});
  emit emptied();
}

void SecretaryVoiceCache::watchSignOut(AccountNotifier& account) {
  _signedIn = account.signedIn();
  // Nobody signed in: lines left from a sign-out this cache did not see go now.
  if (!_signedIn) empty();
  // The notifier is not owned here, so the slot checks that it still exists before reading it.
  QPointer<AccountNotifier> watched(&account);
  connect(&account, &AccountNotifier::signedInChanged, this, [this, watched] {
    if (!watched) return;
    const bool was = _signedIn;
    // The new state is stored before the comparison, so only a change from signed in to signed out
    // empties the cache; a repeated signal with the same state does nothing.
    _signedIn = watched->signedIn();
    // The owner's name and voice lines do not stay behind for whoever signs in next.
    if (was && !_signedIn) empty();
  });
}

SecretaryVoiceWarmer::SecretaryVoiceWarmer(std::shared_ptr<VoiceSpeaker> speaker,
                                           std::shared_ptr<PcmCache> cache,
                                           std::function<WarmUpFor()> inputs, QObject* parent)
    : QObject(parent),
      _speaker(std::move(speaker)),
      _cache(std::move(cache)),
      _inputs(std::move(inputs)) {}

SecretaryVoiceWarmer::~SecretaryVoiceWarmer() {
  // Blocks until the pass ends. The thread posts to this object, and destroying a std::thread that
  // is still joinable would end the program.
  if (_thread.joinable()) _thread.join();
}

void SecretaryVoiceWarmer::run() {
  // Calls during a pass merge into one: three of them lead to a single further pass, started by
  // done().
  if (_running) {
    _again = true;
    return;
  }
  start();
}

void SecretaryVoiceWarmer::follow(SecretaryVoiceCache& cache) {
  // Only an emptying during a pass matters; when idle, no thread is writing lines that would have
  // to be dropped afterwards.
  connect(&cache, &SecretaryVoiceCache::emptied, this, [this] {
    if (_running) _emptiedMeanwhile = true;
  });
}

void SecretaryVoiceWarmer::start() {
  _running = true;
  _again = false;
  _emptiedMeanwhile = false;
  // The last thread may have posted its result without having quite returned, and assigning over a
  // joinable std::thread would end the program.
  if (_thread.joinable()) _thread.join();
  WarmUpFor in;
  // The inputs are read here, before the thread exists, because they come from settings and
  // preferences that belong to the calling thread.
  try {
    in = _inputs ? _inputs() : WarmUpFor{};
  } catch (const std::exception& e) {
    startupLog(
        QStringLiteral("secretary: voice warm-up failed (%1)").arg(QString::fromUtf8(e.what())));
    // Queued rather than called directly, so finished() is not emitted inside run(), and _running
    // is cleared on this path too.
    QMetaObject::invokeMethod(
        this, [this] { done(0, {}); }, Qt::QueuedConnection);
    return;
  }
  if (in.language.isEmpty()) in.language = QStringLiteral("en");
  // The thread works on copies: the shared pointers keep speaker and cache alive, and `this`
  // serves only as the address for the result.
  _thread = std::thread([this, in, speaker = _speaker, cache = _cache] {
    // Stays 0 if the warm-up throws, and done() is still posted, so a failed pass does not block
    // later ones.
    int ready = 0;
    try {
      DeviceCallVoice voice(speaker, cache);
      ready = warmSecretaryVoice(voice, cache, in.language, in.ownerName, in.gender, in.reference);
      startupLog(
          QStringLiteral("secretary: %1 fixed lines ready (%2)").arg(ready).arg(in.language));
    } catch (const std::exception& e) {
      startupLog(
          QStringLiteral("secretary: voice warm-up failed (%1)").arg(QString::fromUtf8(e.what())));
    }
    // Dropped when the warmer is gone; its destructor waits for this thread first.
    QMetaObject::invokeMethod(
        this, [this, ready, lang = in.language] { done(ready, lang); }, Qt::QueuedConnection);
  });
}

void SecretaryVoiceWarmer::done(int ready, const QString& language) {
  _running = false;
  // Signed out or switched off while the lines were spoken: they do not stay.
  if (_emptiedMeanwhile && _cache) _cache->retain({});
  _emptiedMeanwhile = false;
  emit finished(ready, language);
  // A slot of finished() may already have called run(). That start() cleared _again, so no second
  // pass follows here.
  if (_again) start();
}

namespace {

// The persona as the settings keep it; the app language when the secretary speaks it.
WarmUpFor appWarmUpFor(ProviderScope& scope) {
  WarmUpFor in;
  const auto prefs = preferencesIfSet(scope);
  // Without a chosen language the system locale's first part is used: "pt_BR" gives "pt".
  const QString appLang =
      scope.read(settingsProvider)
          .value()
          .languageCode.value_or(QLocale().name().section(QLatin1Char('_'), 0, 0));
  in.language = chooseSecretaryLang(appLang, QString());
  if (prefs) {
    in.gender =
        ownerGenderOf(prefs->getString(QStringLiteral("secretary_gender") + profileSuffix()));
    const QString ref = prefs->getString(QStringLiteral("secretary_reference") + profileSuffix())
                            .value_or(QString());
    // Trimming is only for the test: a reference of blanks counts as none, any other is passed on
    // with its spaces.
    if (!ref.trimmed().isEmpty()) in.reference = ref;
  }
  return in;
}

}  // namespace

const Provider<SecretaryVoiceCache> secretaryVoiceCacheProvider{
    "secretaryVoiceCacheProvider", [](ProviderScope& s) {
      auto cache = std::make_unique<SecretaryVoiceCache>(SecretaryVoiceCache::appFolder());
      // Called before the cache is handed out, so a start with nobody signed in empties it before
      // anyone can read from it.
      cache->watchSignOut(s.read(accountProvider));
      return cache;
    }};

const Provider<SecretaryVoiceWarmer> secretaryVoiceWarmerProvider{
    "secretaryVoiceWarmerProvider", [](ProviderScope& s) {
      // A speaker of the warmer's own, writing into the secretary's private audio folder; it
      // reads no preferences, since it runs off the interface thread.
      const QString folder = secretaryAudioFolder();
      std::shared_ptr<VoiceSpeaker> speaker =
          EspeakVoiceSpeaker::available() && !folder.isEmpty()
              ? std::shared_ptr<VoiceSpeaker>(std::make_shared<EspeakVoiceSpeaker>(folder, nullptr))
              : std::make_shared<NoVoiceSpeaker>();
      // The inputs are read anew at each pass, so changed settings count from the next one. The
      // scope is held by plain pointer and must outlive the warmer's last start.
      ProviderScope* scope = &s;
      return std::make_unique<SecretaryVoiceWarmer>(std::move(speaker),
                                                    s.read(secretaryVoiceCacheProvider).cache(),
                                                    [scope] { return appWarmUpFor(*scope); });
    }};

}  // namespace orlind::app::secretary
