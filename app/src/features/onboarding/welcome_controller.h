#pragma once

// The welcome screen: the language picker and the end of the welcome step.

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "features/onboarding/onboarding_page.h"

namespace orlind::app::onboarding {

class WelcomeController : public OnboardingPage {
  Q_OBJECT
  QML_ELEMENT
  // [{code, name}] in the picker's order.
  Q_PROPERTY(QVariantList languages READ languages CONSTANT)
  Q_PROPERTY(QString languageName READ languageName NOTIFY languageChanged)

 public:
  using OnboardingPage::OnboardingPage;

  static QVariantList languages();
  // The language's own name, or the bare code when the table has none.
  static QString nameOf(const QString& code);
  QString languageName() const { return nameOf(language()); }

  // Stores "onboarded"; the redirect then leaves the welcome screen.
  Q_INVOKABLE void start();
  // The sheet closed with `code`; an empty code (dismissed) changes nothing.
  Q_INVOKABLE void pickLanguage(const QString& code);
};

}  // namespace orlind::app::onboarding
