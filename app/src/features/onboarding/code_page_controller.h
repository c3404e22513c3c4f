#pragma once

#include <QtQml/qqmlregistration.h>
// The verification code page: six digits confirm by themselves, a countdown
// to the next code, and the registration PIN when the account has one (with
// the forgot-PIN way, which the service answers with a sign-in approval).

#include "features/onboarding/onboarding_page.h"
#include "shell/property_watch.h"

namespace orlind::app::onboarding {

// The variable by which the run script names the local service's log.
inline constexpr const char* kLocalServiceLogVariable = "ORLIND_LOCAL_SERVICE_LOG";

class CodePageController : public orlind::app::onboarding::OnboardingPage {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hasPending READ hasPending NOTIFY hasPendingChanged)
  Q_PROPERTY(QString phone READ phone NOTIFY phoneChanged)
  Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY secondsLeftChanged)
  Q_PROPERTY(bool canResend READ canResend NOTIFY canResendChanged)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
  Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY pinChanged)
  Q_PROPERTY(bool pinNeeded READ pinNeeded NOTIFY pinNeededChanged)
  Q_PROPERTY(QString pinError READ pinError NOTIFY pinErrorChanged)
  Q_PROPERTY(QString note READ note NOTIFY noteChanged)
  // Where the code is when no SMS is sent: the log of the local service that the run script
  // started for this window (empty otherwise).
  Q_PROPERTY(QString serviceLog READ serviceLog CONSTANT)

 public:
  explicit CodePageController(QObject* parent = nullptr) : OnboardingPage(parent) { _watch.look(); }
  ~CodePageController() override;

  bool hasPending() const;
  QString phone() const;
  int secondsLeft() const;
  // No whole second left and no PIN asked for.
  bool canResend() const { return secondsLeft() < 1 && !_pinNeeded; }
  QString code() const { return _code; }
  // Digits only, at most six; the sixth confirms while idle and no PIN is asked.
  void setCode(const QString& text);
  QString pin() const { return _pin; }
  void setPin(const QString& text);
  bool pinNeeded() const { return _pinNeeded; }
  QString pinError() const { return _pinError; }
  QString note() const { return _note; }
  QString serviceLog() const;

  Q_INVOKABLE void confirm(bool forgotPin = false);
  Q_INVOKABLE void resend(bool voice);
  Q_INVOKABLE void back();

 signals:
  void hasPendingChanged();
  void phoneChanged();
  void secondsLeftChanged();
  void canResendChanged();
  void codeChanged();
  void pinChanged();
  void pinNeededChanged();
  void pinErrorChanged();
  void noteChanged();

 protected:
  void started() override;

 private:
  void scheduleTick();
  void leaveWithoutPending();
  void setPinError(const QString& text);
  void registerWithCode(const RegisterRequest& request);
  void failed(const Failure& failure, const QString& phone);

  QString _code;
  QString _pin;
  bool _pinNeeded = false;
  QString _pinError;
  QString _note;
  SimulationClock::TimerId _ticker = 0;
  PropertyWatch _watch{this, &staticMetaObject};  // the page's own properties
};

}  // namespace orlind::app::onboarding
