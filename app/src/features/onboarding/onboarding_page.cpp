/*
 * Starts a page on the onboarding services and keeps the language, busy and error state that QML
 * binds to, signalling only real changes.
 */
#include "features/onboarding/onboarding_page.h"

#include "shell/startup_log.h"
#include "features/onboarding/onboarding_texts.h"
#include "l10n_catalogue.h"

namespace orlind::app::onboarding {

void OnboardingPage::attach(OnboardingServices& services) {
  // The first attach wins, so started() runs once even if a test attached before
  // componentComplete().
  if (_s) return;
  _s = &services;
  started();
}

void OnboardingPage::componentComplete() {
  if (auto* s = OnboardingServices::of(this)) attach(*s);
}

void OnboardingPage::setLanguage(const QString& language) {
  if (_language == language || language.isEmpty()) return;
  _language = language;
  emit languageChanged();
}

std::shared_ptr<const L10n> OnboardingPage::l10n() const {
  // Looked up on each call, so a language change shows in the next text made.
  return lookupL10nOrEnglish(L10nLocale::fromTag(_language));
}

void OnboardingPage::setBusy(bool busy) {
  if (_busy == busy) return;
  _busy = busy;
  emit busyChanged();
}

void OnboardingPage::setError(const QString& error) {
  if (_error == error) return;
  _error = error;
  emit errorChanged();
}

void OnboardingPage::showFailure(const QString& step, const Failure& failure) {
  startupLog(QStringLiteral("onboarding: %1 failed (%2)").arg(step, failure.logText()));
  setError(accountErrorText(*l10n(), failure));
}

}  // namespace orlind::app::onboarding
