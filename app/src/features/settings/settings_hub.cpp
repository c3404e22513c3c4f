/*
 * Joins the holders behind the settings hub into one QML object and passes the page's actions back
 * to them. attach() fetches the holders from the scope, relays their change signals and then emits
 * each signal once, so bindings evaluated earlier are refreshed. Getters read the holders at each
 * call instead of caching. Before attach() they give empty or false, except notificationsReach(),
 * and the setters do nothing. The text scale functions stand apart and need no hub.
 */
#include "features/settings/settings_hub.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

#include "sign_out/sign_out_providers.h"
#include "shell/desktop_notifications.h"
#include "shell/preference_flags.h"
#include "shell/settings.h"
#include "shell/startup_log.h"
#include "shell/state/scope_of.h"
#include "data/account/account_notifier.h"
#include "features/message_views/disappearing.h"
#include "features/settings/handle_page.h"
#include "l10n/l10n_qml.h"
#include "l10n/language_names.h"

namespace orlind::app {

namespace {
constexpr double kBelow = 0.15;  // scale per slider unit left of the centre
constexpr double kAbove = 0.6;   // and right of it
}  // namespace

// The two halves of the slider have different slopes that meet at scale 1.0: position -1 gives
// 0.85, 0.5 gives 1.3 and 1 gives 1.6. Rounding to three decimals removes floating-point residue
// from the result.
double sliderToTextScale(double position) {
  const double scale = 1.0 + (position >= 0 ? kAbove : kBelow) * position;
  return std::round(scale * 1000.0) / 1000.0;
}

// Inverse of sliderToTextScale(): 1.3 gives about 0.5. Scales beyond the slider's range, such as
// 2.0, stop at its ends.
double textScaleToSlider(double scale) {
  const double v =
      (std::isnan(scale) || scale >= 1.0) ? (scale - 1.0) / kAbove : (scale - 1.0) / kBelow;
  // NaN must be caught before the clamp, whose comparisons would let it through; it reads as the
  // centre.
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, -1.0, 1.0);
}

QString textScaleLabel(double scale) {
  // Rounded before the cast, which would only cut off decimals: 1.15 * 100 lies just under 115 in
  // floating point and would show as 114%.
  return QString::number(static_cast<qint64>(std::round(scale * 100.0))) + QLatin1Char('%');
}

SettingsHub::SettingsHub(QObject* parent) : QObject(parent) {}

SettingsHub::SettingsHub(ProviderScope& scope, QObject* parent) : QObject(parent) {
  attach(scope);
}

void SettingsHub::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void SettingsHub::attach(ProviderScope& scope) {
  _settings = &scope.read(settingsProvider);
  _account = &scope.read(accountProvider);
  _signOut = &scope.read(signOutFlowProvider);
  _developer = &scope.read(developerModeProvider);
  _netProbe = &scope.read(netProbeEnabledProvider);
  _handle = &scope.read(myHandleProvider);
  // Runs before the connection below; a value that changes during this call still reaches the page
  // through the handleChanged at the end.
  _handle->refresh();
  connect(_handle, &MyHandleNotifier::valueChanged, this, &SettingsHub::handleChanged);
  connect(_account, &AccountNotifier::accountChanged, this, &SettingsHub::accountChanged);
  connect(_developer, &PendingFlagNotifier::valueChanged, this, &SettingsHub::developerModeChanged);
  connect(_netProbe, &PendingFlagNotifier::valueChanged, this, &SettingsHub::netProbeChanged);
  _notifier = &scope.read(desktopNotifierProvider);
  connect(_notifier, &DesktopNotifier::canShowChanged, this,
          &SettingsHub::notificationsReachChanged);
  emit accountChanged();
  emit developerModeChanged();
  emit netProbeChanged();
  emit handleChanged();
  emit notificationsReachChanged();
}

bool SettingsHub::signedIn() const {
  return _account && _account->signedIn();
}

QString SettingsHub::phone() const {
  return _account && _account->account() ? _account->account()->phone : QString();
}

QString SettingsHub::handle() const {
  return _handle ? _handle->value() : QString();
}

bool SettingsHub::developerMode() const {
  return _developer && _developer->value();
}
bool SettingsHub::netProbe() const {
  return _netProbe && _netProbe->value();
}

bool SettingsHub::notificationsReach() const {
  // With no notifier yet the answer is true, so the page does not report blocked notifications
  // before it knows.
  return !_notifier || _notifier->canShow();
}

QVariantList SettingsHub::languages() const {
  QVariantList out;
  // The first entry has an empty code and stands for no chosen language; setLanguage() turns that
  // code into nullopt. Its name is left empty for the page to fill.
  out.append(QVariantMap{{"code", QString()}, {"name", QString()}});
  for (const QString& code : languagePickerCodes()) {
    out.append(QVariantMap{{"code", code}, {"name", languageNativeName(code)}});
  }
  return out;
}

void SettingsHub::setDeveloperMode(bool on) {
  if (_developer) _developer->set(on);
}

void SettingsHub::setNetProbe(bool on) {
  if (_netProbe) _netProbe->set(on);
}

void SettingsHub::setLanguage(const QString& code) {
  if (!_settings) return;
  if (code.isEmpty()) {
    _settings->setLanguage(std::nullopt);
    return;
  }
  // Only a language the menu offers is stored.
  if (!languagePickerCodes().contains(code)) return;
  _settings->setLanguage(code);
}

QString SettingsHub::timerText(L10nQml* l10n, int seconds) const {
  return l10n ? timerDescription(*l10n, seconds) : QString();
}

void SettingsHub::copyPhone() const {
  // An empty number leaves the clipboard's present content alone.
  if (auto* clipboard = QGuiApplication::clipboard(); clipboard && !phone().isEmpty())
    clipboard->setText(phone());
}

void SettingsHub::copyText(const QString& text) const {
  if (auto* clipboard = QGuiApplication::clipboard(); clipboard && !text.isEmpty())
    clipboard->setText(text);
}

void SettingsHub::signOut() {
  if (!_signOut) return;
  // The account stays signed in when the last step fails; the log says why.
  _signOut->signOut(SignOutMode::forget, [](std::optional<QString> failure) {
    if (failure) startupLog(QStringLiteral("settings: sign-out failed (") + *failure + QLatin1Char(')'));
  });
}

}  // namespace orlind::app
