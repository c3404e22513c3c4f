#pragma once

// The welcome screen: the language picker and the end of the welcome step.

#include <QtQml/qqmlregistration.h>
#include <vector>

#include "shell/record_list.h"
#include "features/onboarding/onboarding_page.h"

namespace orlind::app::onboarding {

struct LanguageChoice {
  QString code;
  QString name;  // in the language itself
};

class WelcomeController : public orlind::app::onboarding::OnboardingPage {
  Q_OBJECT
  QML_ELEMENT
  // Roles code, name, in the picker's order.
  Q_PROPERTY(orlind::app::RecordListModel* languages READ languages CONSTANT)
  Q_PROPERTY(QString languageName READ languageName NOTIFY languageChanged)

 public:
  using OnboardingPage::OnboardingPage;

  static std::vector<LanguageChoice> languageChoices();
  RecordList<LanguageChoice>* languages() { return &_languages; }
  // The language's own name, or the bare code when the table has none.
  static QString nameOf(const QString& code);
  QString languageName() const { return nameOf(language()); }

  // Stores "onboarded"; the redirect then leaves the welcome screen.
  Q_INVOKABLE void start();
  // Back from the register start page, the first after the welcome step, to the welcome page.
  Q_INVOKABLE void reopen();
  // The sheet closed with `code`; an empty code (dismissed) changes nothing.
  Q_INVOKABLE void pickLanguage(const QString& code);

 private:
  RecordList<LanguageChoice> _languages{
      {{"code", &LanguageChoice::code}, {"name", &LanguageChoice::name}}, languageChoices(), this};
};

}  // namespace orlind::app::onboarding
