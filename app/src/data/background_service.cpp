/*
 * Keeps the platform's background service in step with sign-in, the background-mode setting and
 * the language. Each change leads to run(), which picks a step and carries it out from the event
 * loop. After a step, loadInfo() asks the platform again and calls run() once more only if the
 * answer changes enabled(), which keeps the two from calling each other without end.
 */
#include "data/background_service.h"

#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <exception>

#include "shell/settings.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "l10n_catalogue.h"
#include "l10n/l10n_locale.h"

namespace orlind::app {

std::shared_ptr<const L10n> backgroundL10n(const std::optional<QString>& languageCode,
                                           const QString& platformLanguage) {
  // An empty code counts as no choice. Only the platform's language is canonicalised; a code from
  // the settings is used as it stands.
  const QString code = languageCode && !languageCode->isEmpty()
                           ? *languageCode
                           : L10nLocale::canonicalLanguage(platformLanguage);
  return lookupL10nOrEnglish(L10nLocale(code));
}

std::function<std::shared_ptr<const L10n>()> backgroundL10nOf(SettingsNotifier& settings) {
  QPointer<SettingsNotifier> s(&settings);
  return [s] {
    // With no language chosen, or with the settings gone, this is empty and the system's language
    // decides: a system name of "de_AT" gives "de".
    const QString language = s ? s->languageCodeText() : QString();
    return backgroundL10n(language.isEmpty() ? std::nullopt : std::optional<QString>(language),
                          QLocale::system().name().section(u'_', 0, 0));
  };
}

BackgroundServiceHolder::BackgroundServiceHolder(Parts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  connect(&_p.settings, &SettingsNotifier::backgroundModeChanged, this, &BackgroundServiceHolder::run);
  connect(&_p.settings, &SettingsNotifier::languageCodeChanged, this, &BackgroundServiceHolder::run);
  // On an unsupported platform loadInfo() settles the answer at once, so the run() below already
  // sees it. Otherwise the query is queued and this run() works without the information.
  loadInfo();
  run();
}

std::optional<bool> BackgroundServiceHolder::enabled() const {
  return backgroundModeEnabled(_p.platform.supported(), _p.settings.value().backgroundMode, _info);
}

void BackgroundServiceHolder::loadInfo() {
  // Without a platform service there is nothing to ask, and the answer is none.
  if (!_p.platform.supported()) {
    // The outer optional is set and the inner one empty. Assigning std::nullopt would clear the
    // outer one, which means not loaded yet.
    _info = std::optional<BackgroundInfo>{};
    return;
  }
  // A reload keeps the previous answer until the new one arrives.
  QTimer::singleShot(0, this, [this] {
    const std::optional<bool> before = enabled();
    try {
      _info = std::optional<BackgroundInfo>{_p.platform.info()};
    } catch (const std::exception& e) {
      if (_p.log) _p.log(QStringLiteral("background: info failed (%1)").arg(QString::fromUtf8(e.what())));
      _info = std::optional<BackgroundInfo>{};
    }
    // A fresh answer only matters when it changes whether the mode is on.
    if (enabled() != before) run();
  });
}

void BackgroundServiceHolder::run() {
  // Numbers the runs so that only the newest asks for information afterwards: with runs 4 and 5
  // both queued, both carry out their step, but 4 no longer equals _run and skips the reload.
  const int thisRun = ++_run;
  const bool signedIn = _p.signedIn && _p.signedIn();
  const std::optional<bool> on = enabled();
  const auto step =
      backgroundServiceStep(_p.platform.supported(), keepAliveAvailable(_p.distribution), on, signedIn);
  if (step == BackgroundServiceStep::nothing) return;
  const std::optional<QString> language = _p.settings.value().languageCode;
  // The step and the language are those of the moment run() was called, not of the moment this
  // executes.
  QTimer::singleShot(0, this, [this, thisRun, step, language] {
    const bool starting = step == BackgroundServiceStep::start;
    try {
      if (starting) {
        const auto l10n = backgroundL10n(language, _p.platformLanguage);
        _p.platform.start(l10n->notificationChannelBackground(), l10n->backgroundServiceText(),
                          l10n->backgroundServiceTitle());
        if (_p.log) _p.log(QStringLiteral("background: service on (%1)").arg(language.value_or("null")));
      } else {
        _p.platform.stop();
      }
    } catch (const std::exception& e) {
      if (_p.log) {
        _p.log(QStringLiteral("background: %1 failed (%2)")
                   .arg(starting ? QStringLiteral("start") : QStringLiteral("stop"), QString::fromUtf8(e.what())));
      }
    }
    // The platform's answer may have changed with the service; ask again.
    if (thisRun == _run) loadInfo();
  });
}

void askBatteryExemption(BackgroundPlatform& platform, const std::function<void(const QString&)>& log) {
  try {
    platform.requestBatteryExemption();
  } catch (const std::exception& e) {
    if (log) log(QStringLiteral("background: battery request failed (%1)").arg(QString::fromUtf8(e.what())));
  }
}

const Provider<BackgroundPlatformHolder> backgroundPlatformProvider{
    "backgroundPlatformProvider",
    [](ProviderScope&) { return std::make_unique<BackgroundPlatformHolder>(std::make_unique<NoBackgroundPlatform>()); }};

const Provider<BackgroundServiceHolder> backgroundServiceProvider{
    "backgroundServiceProvider", [](ProviderScope& s) {
      // The holder keeps references to the account, the settings and the platform, so these must
      // outlive it.
      auto& account = s.read(accountProvider);
      auto holder = std::make_unique<BackgroundServiceHolder>(BackgroundServiceHolder::Parts{
          s.read(backgroundPlatformProvider).platform(), s.read(settingsProvider), kAppDistribution,
          [&account] { return account.signedIn(); }, [](const QString& line) { startupLog(line); },
          QLocale::system().name().section(u'_', 0, 0)});
      // The holder's constructor connects the settings alone and knows sign-in as a plain
      // function. Without this connection, signing in or out would not run the rules again.
      QObject::connect(&account, &AccountNotifier::accountChanged, holder.get(), &BackgroundServiceHolder::run);
      return holder;
    }};

}  // namespace orlind::app
