#pragma once

// The base of the onboarding screens' controllers: made by QML beside their
// page (or by a test with the services at hand), they reach the app through
// `OnboardingServices`, and die with the page, so a reply that comes back
// after the page closed finds no controller and is dropped.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "features/onboarding/onboarding_services.h"

namespace orlind::app {
class L10n;
}

namespace orlind::app::onboarding {

class OnboardingPage : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ANONYMOUS
  Q_INTERFACES(QQmlParserStatus)
  // The interface language ("en"); the catalogue of error texts and the
  // language sent with a code request follow it.
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)

 public:
  explicit OnboardingPage(QObject* parent = nullptr) : QObject(parent) {}

  // Starts the page on `services` (what componentComplete does from QML).
  void attach(OnboardingServices& services);

  QString language() const { return _language; }
  void setLanguage(const QString& language);
  bool busy() const { return _busy; }
  QString error() const { return _error; }

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void languageChanged();
  void busyChanged();
  void errorChanged();

 protected:
  virtual void started() {}
  OnboardingServices* services() const { return _s; }
  std::shared_ptr<const L10n> l10n() const;
  void setBusy(bool busy);
  void setError(const QString& error);
  // Shows the failure's text and writes what failed, with its cause, to the start-up log.
  void showFailure(const QString& step, const Failure& failure);
  // A callback that runs `fn` only while this page lives.
  template <class F>
  auto guarded(F fn) {
    return [self = QPointer<OnboardingPage>(this), fn = std::move(fn)](auto&&... args) mutable {
      if (self) fn(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  OnboardingServices* _s = nullptr;
  QString _language = "en";
  bool _busy = false;
  QString _error;
};

}  // namespace orlind::app::onboarding
