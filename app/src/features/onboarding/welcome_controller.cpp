/*
 * Offers the languages of a fixed table and passes the user's choices on to the settings, which
 * hold the state; without services the actions do nothing.
 */
#include "features/onboarding/welcome_controller.h"

#include "shell/settings.h"

namespace orlind::app::onboarding {
namespace {

// The order here is the order in the picker. The names are UTF-8 bytes, hence fromUtf8 wherever
// they are read.
const std::pair<const char*, const char*> kLanguages[] = {
    {"en", "English"}, {"zh", "中文"},     {"hi", "हिन्दी"},      {"es", "Español"},
    {"ar", "العربية"}, {"fr", "Français"}, {"pt", "Português"},  {"ru", "Русский"},
    {"de", "Deutsch"}, {"tr", "Türkçe"},   {"uk", "Українська"}, {"pl", "Polski"},
    {"sv", "Svenska"}, {"cs", "Čeština"},
};

}  // namespace

std::vector<LanguageChoice> WelcomeController::languageChoices() {
  std::vector<LanguageChoice> list;
  for (const auto& [code, name] : kLanguages)
    list.push_back({QString(code), QString::fromUtf8(name)});
  return list;
}

// For example, "de" gives "Deutsch", while "nl", which is not in the table, comes back as "nl".
QString WelcomeController::nameOf(const QString& code) {
  for (const auto& [c, name] : kLanguages) {
    if (code == c) return QString::fromUtf8(name);
  }
  return code;
}

void WelcomeController::start() {
  if (services()) services()->settings.completeOnboarding();
}

void WelcomeController::reopen() {
  if (services()) services()->settings.reopenOnboarding();
}

void WelcomeController::pickLanguage(const QString& code) {
  if (code.isEmpty() || !services()) return;
  services()->settings.setLanguage(code);
}

}  // namespace orlind::app::onboarding
