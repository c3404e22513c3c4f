#include "features/onboarding/onboarding_page.h"

#include "l10n_catalogue.h"

namespace orlind::app::onboarding {

void OnboardingPage::attach(OnboardingServices& services) {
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

}  // namespace orlind::app::onboarding
