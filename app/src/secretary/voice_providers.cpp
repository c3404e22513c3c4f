/*
 * Keeps the secretary's fixed lines spoken in advance in a file cache, and clears them when the
 * owner signs out. A warm-up goes from run() to start(), which asks for the language, persona and
 * owner's name; speak() renders the lines on a thread of its own, and done() finishes back on the
 * warmer's thread. The run flags are touched only on that thread, while the worker uses copies and
 * shared pointers. The warmer follows the cache's emptied signal, so a clearing during a run is
 * repeated at its end. The providers join both to the account, the settings and the profile.
 */
#include "secretary/voice_providers.h"

#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <exception>

#include "secretary_call/call_recognizer.h"
#include "secretary_call/persona_lang.h"
#include "secretary_call/persona_settings.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/messaging/session_ports.h"
#include "data/voice/voice_speaker.h"
#include "data/voice/voice_speaker_espeak.h"

namespace orlind::app::secretary {

SecretaryVoiceCache::SecretaryVoiceCache(QString folder, QObject* parent)
    : QObject(parent),
      _folder(std::move(folder)),
      _cache(std::make_shared<FilePcmCache>(_folder)) {}

// Each profile suffix gets its own folder. An empty path means no writable location was found.
QString SecretaryVoiceCache::appFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (base.isEmpty()) return {};
  return QDir(base).filePath(QStringLiteral("secretary_voice") + profileSuffix());
}

// Retaining an empty set keeps no line. The signal goes out even without a folder, so a running
// warm-up still learns of the clearing.
void SecretaryVoiceCache::empty() {
  if (!_folder.isEmpty()) _cache->retain({});
  emit emptied();
}

void SecretaryVoiceCache::watchSignOut(AccountNotifier& account) {
  _signedIn = account.signedIn();
  // Nobody signed in: lines left from a sign-out this cache did not see go now.
  if (!_signedIn) empty();
  QPointer<AccountNotifier> watched(&account);
  connect(&account, &AccountNotifier::signedInChanged, this, [this, watched] {
    if (!watched) return;
    // Only the step from signed in to signed out clears the lines. A repeated signal with the same
    // value, or a sign-in, leaves them alone.
    const bool was = _signedIn;
    _signedIn = watched->signedIn();
    // The owner's name and voice lines do not stay behind for whoever signs in next.
    if (was && !_signedIn) empty();
  });
}

SecretaryVoiceWarmer::SecretaryVoiceWarmer(std::shared_ptr<VoiceSpeaker> speaker,
                                           std::shared_ptr<PcmCache> cache, Inputs inputs,
                                           QObject* parent)
    : QObject(parent),
      _speaker(std::move(speaker)),
      _cache(std::move(cache)),
      _inputs(std::move(inputs)) {}

// Adapts a plain function to the callback form. The answer comes within the call itself, so
// start() sets no timer; a null function gives the default inputs.
SecretaryVoiceWarmer::SecretaryVoiceWarmer(std::shared_ptr<VoiceSpeaker> speaker,
                                           std::shared_ptr<PcmCache> cache,
                                           std::function<WarmUpFor()> inputs, QObject* parent)
    : SecretaryVoiceWarmer(
          std::move(speaker), std::move(cache),
          Inputs([inputs = std::move(inputs)](std::function<void(WarmUpFor)> done) {
            done(inputs ? inputs() : WarmUpFor{});
          }),
          parent) {}

SecretaryVoiceWarmer::~SecretaryVoiceWarmer() {
  *_alive = false;
  // The worker posts its result to this object, so it must end while the object still exists.
  // Destruction can therefore wait for as long as the lines being spoken take.
  if (_thread.joinable()) _thread.join();
}

// Requests during a run merge into one more run: three calls while busy set the same flag and
// cause a single restart, which asks for fresh inputs.
void SecretaryVoiceWarmer::run() {
  if (_running) {
    _again = true;
    return;
  }
  start();
}

void SecretaryVoiceWarmer::follow(SecretaryVoiceCache& cache) {
  connect(&cache, &SecretaryVoiceCache::emptied, this, [this] {
    if (_running) _emptiedMeanwhile = true;
  });
}

namespace {
// How long a run waits for its inputs before it ends with no lines ready.
constexpr std::chrono::seconds kInputsWait{20};
}  // namespace

void SecretaryVoiceWarmer::start() {
  _running = true;
  _again = false;
  _emptiedMeanwhile = false;
  // Assigning to a std::thread that is still joinable ends the program, so the previous worker is
  // joined first. Posting its result was its last step, so this wait is short.
  if (_thread.joinable()) _thread.join();
  std::weak_ptr<bool> alive = _alive;
  // The reply, the timer and the exception path share this flag, and the first to set it decides
  // the run. A reply after 25 seconds finds it set by the 20-second timer and is dropped, so it
  // cannot start a second worker.
  auto answered = std::make_shared<bool>(false);
  try {
    if (!_inputs) {
      speak(WarmUpFor{});
    } else {
      _inputs([this, alive, answered](WarmUpFor in) {
        if (alive.expired() || std::exchange(*answered, true)) return;
        speak(std::move(in));
      });
      // A reply that never comes (its repository went) must not hold every later run.
      if (!*answered) {
        QTimer::singleShot(kInputsWait, this, [this, answered] {
          if (std::exchange(*answered, true)) return;
          startupLog(QStringLiteral("secretary: voice warm-up failed (no owner data)"));
          done(0, {});
        });
      }
    }
  } catch (const std::exception& e) {
    startupLog(
        QStringLiteral("secretary: voice warm-up failed (%1)").arg(QString::fromUtf8(e.what())));
    if (std::exchange(*answered, true)) return;
    // Queued rather than called directly, because done() may call start() again, which would then
    // run inside this one.
    QMetaObject::invokeMethod(
        this, [this] { done(0, {}); }, Qt::QueuedConnection);
  }
}

void SecretaryVoiceWarmer::speak(WarmUpFor in) {
  if (in.language.isEmpty()) in.language = QStringLiteral("en");
  _thread = std::thread([this, in, speaker = _speaker, cache = _cache] {
    // A std::exception leaves this at 0 and still reaches the posted done(); without that call
    // _running would stay set and later runs would only queue.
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

// Ends a run and lets the next begin. Lines written after a clearing are removed before finished
// is emitted, and a waiting rerun starts only after that signal.
void SecretaryVoiceWarmer::done(int ready, const QString& language) {
  _running = false;
  // Signed out or switched off while the lines were spoken: they do not stay.
  if (_emptiedMeanwhile && _cache) _cache->retain({});
  _emptiedMeanwhile = false;
  emit finished(ready, language);
  if (_again) start();
}

namespace {

// The persona as its notifier holds it; the app language when the secretary speaks it.
WarmUpFor appPersonaFor(ProviderScope& scope) {
  WarmUpFor in;
  // Without a chosen code the system locale's language part is used: "de_DE" gives "de".
  const QString appLang =
      scope.read(settingsProvider)
          .value()
          .languageCode.value_or(QLocale().name().section(QLatin1Char('_'), 0, 0));
  // The empty second argument means that no SIM country takes part in this choice.
  in.language = chooseSecretaryLang(appLang, QString());
  const SecretaryPersona& persona = scope.read(secretaryPersonaProvider).persona();
  in.gender = persona.gender;
  if (!persona.reference.trimmed().isEmpty()) in.reference = persona.reference;
  return in;
}

// The persona, then the owner's profile name as the calls greet with it ("" without one or
// when the profile cannot be read).
void appWarmUpFor(ProviderScope& scope, std::function<void(WarmUpFor)> done) {
  // The persona is taken now and the name joins it when the profile arrives. A persona changed in
  // between needs another run() to be spoken.
  WarmUpFor in = appPersonaFor(scope);
  scope.read(profilePortProvider)
      ->myProfile([in, done = std::move(done)](MessagingResult<std::optional<Profile>> p) mutable {
        if (p && *p) in.ownerName = (*p)->name.value_or(QString());
        done(std::move(in));
      });
}

}  // namespace

// Does not return null: without a folder or eSpeak, the caller gets the speaker that has no voice.
std::shared_ptr<VoiceSpeaker> secretarySpeaker(const QString& folder) {
  if (!folder.isEmpty() && EspeakVoiceSpeaker::available())
    return std::make_shared<EspeakVoiceSpeaker>(folder, nullptr);
  return std::make_shared<NoVoiceSpeaker>();
}

// A private subfolder apart from the audio of the calls, so that clearing it leaves their files
// alone. If it cannot be made, the empty path leads secretarySpeaker() to the speaker without a
// voice.
QString secretaryWarmUpFolder() {
  const QString calls = secretaryAudioFolder();
  if (calls.isEmpty()) return {};
  const QString folder = QDir(calls).filePath(QStringLiteral("warm-up"));
  return makePrivateFolder(folder) ? folder : QString();
}

const Provider<SecretaryVoiceCache> secretaryVoiceCacheProvider{
    "secretaryVoiceCacheProvider", [](ProviderScope& s) {
      auto cache = std::make_unique<SecretaryVoiceCache>(SecretaryVoiceCache::appFolder());
      // This may clear the folder at once when nobody is signed in, so it comes before anyone else
      // receives the cache.
      cache->watchSignOut(s.read(accountProvider));
      return cache;
    }};

const Provider<SecretaryVoiceWarmer> secretaryVoiceWarmerProvider{
    "secretaryVoiceWarmerProvider", [](ProviderScope& s) {
      const QString folder = secretaryWarmUpFolder();
      // Only the warmer writes there: what a run cut short left goes at start.
      clearCallAudio(folder);
      std::shared_ptr<VoiceSpeaker> speaker = secretarySpeaker(folder);
      ProviderScope* scope = &s;
      SecretaryVoiceCache& cache = s.read(secretaryVoiceCacheProvider);
      auto warmer = std::make_unique<SecretaryVoiceWarmer>(
          std::move(speaker), cache.cache(),
          SecretaryVoiceWarmer::Inputs(
              [scope](std::function<void(WarmUpFor)> d) { appWarmUpFor(*scope, std::move(d)); }));
      // Connected before the warmer is handed out, so no run can start without hearing of a
      // clearing.
      warmer->follow(cache);
      return warmer;
    }};

}  // namespace orlind::app::secretary
