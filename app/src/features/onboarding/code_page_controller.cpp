/*
 * Takes the typed code, and the PIN when one is asked for, through to a registered device.
 * confirm() looks up an earlier device for the number, checks the keychain and then registers;
 * success goes on to finishRegistration, an error is sorted in failed(). The page is busy from
 * confirm() or resend() until the last callback of that path, and meanwhile neither of them nor
 * back() does anything. Phone and countdown come from the pending code in the shared services, and
 * when that is gone the page returns to the phone entry.
 */
#include "features/onboarding/code_page_controller.h"

#include <QTimer>

#include "data/router.h"
#include "features/onboarding/onboarding_texts.h"
#include "l10n_catalogue.h"

namespace orlind::app::onboarding {

namespace {
const QString kPhonePath = "/register/phone";
}

// The waiting tick is withdrawn with the page; 0 means that none is scheduled.
CodePageController::~CodePageController() {
  if (_ticker && services()) services()->clock->cancel(_ticker);
}

void CodePageController::started() {
  connect(&services()->pendingCode, &PendingCodeNotifier::changed, this, [this] {
    _watch.signalChanges();
    if (!hasPending()) leaveWithoutPending();
  });
  _watch.signalChanges();
  // Without a pending code there is nothing to count down, so no tick is started.
  if (!hasPending()) {
    leaveWithoutPending();
    return;
  }
  scheduleTick();
}

// Each tick is a single shot that schedules the next. Its id is spent once it fires, hence the
// reset to 0 first. secondsLeft() is worked out from the clock at each read, so late ticks do not
// add up to a wrong countdown.
void CodePageController::scheduleTick() {
  _ticker = services()->clock->schedule(1000, guarded([this] {
                                          _ticker = 0;
                                          _watch.signalChanges();
                                          scheduleTick();
                                        }));
}

void CodePageController::leaveWithoutPending() {
  // After the current frame, while still shown.
  QTimer::singleShot(0, this, [this] {
    // Asked again because a pending code may have been set between the request to leave and this
    // turn of the event loop.
    if (!hasPending()) services()->router.go(kPhonePath);
  });
}

bool CodePageController::hasPending() const {
  return services() && services()->pendingCode.value().has_value();
}

QString CodePageController::phone() const {
  return hasPending() ? services()->pendingCode.value()->phone : QString();
}

int CodePageController::secondsLeft() const {
  if (!hasPending()) return 0;
  return int(resendSecondsLeft(services()->nowMs(), services()->pendingCode.value()->resendAtMs));
}

// Pasted text is filtered too: "12 34-567" becomes "123456", the seventh digit being dropped.
void CodePageController::setCode(const QString& text) {
  QString digits;
  for (const QChar c : text) {
    if (c >= '0' && c <= '9' && digits.size() < 6) digits += c;
  }
  // The same six digits set twice confirm once; a repeat has to come through confirm() or after
  // the code was cleared.
  if (digits == _code) return;
  _code = digits;
  _watch.signalChanges();
  if (_code.size() == 6 && !busy() && !_pinNeeded) confirm(false);
}

void CodePageController::setPin(const QString& text) {
  QString digits;
  for (const QChar c : text) {
    if (c >= '0' && c <= '9' && digits.size() < 12) digits += c;
  }
  if (digits == _pin) return;
  _pin = digits;
  _watch.signalChanges();
}

void CodePageController::setPinError(const QString& text) {
  _pinError = text;
  _watch.signalChanges();
}

void CodePageController::confirm(bool forgotPin) {
  if (!hasPending() || busy()) return;
  OnboardingServices& s = *services();
  const QString code = _code.trimmed();
  if (code.isEmpty()) return;
  // The forgot-PIN way skips the length check and sends an empty PIN with the flag, whatever
  // stands in the PIN field.
  const bool sendPin = _pinNeeded && !forgotPin;
  if (sendPin && !isValidPin(_pin)) {
    setPinError(l10n()->g1PinTooShort());
    return;
  }
  setBusy(true);
  setError({});
  setPinError({});
  // Phone, code and PIN are copied here, so edits during the waits below do not change the
  // request.
  const QString phone = s.pendingCode.value()->phone;
  const QString pin = sendPin ? _pin : QString();
  s.port.previousDevice(
      phone, guarded([this, phone, code, pin, forgotPin](std::optional<PreviousDevice> previous) {
        services()->port.checkKeychain(
            guarded([this, request = RegisterRequest{phone, code, services()->port.deviceName(),
                                                     true, previous, pin, forgotPin}](Done ok) {
              // A keychain that cannot be written stops the run before the service is asked to
              // register, and the typed code stays in the field.
              if (!ok) {
                showFailure(QStringLiteral("keychain check"), ok.error());
                setBusy(false);
                return;
              }
              registerWithCode(request);
            }));
      }));
}

void CodePageController::registerWithCode(const RegisterRequest& request) {
  const QString phone = request.phone;
  services()->port.registerDevice(
      request, guarded([this, phone](Result<DeviceCredentials> r) {
        if (r) {
          // Busy lasts through the sign-in as well, since registering alone does not end the work.
          finishRegistration(*services(), phone, *r, guarded([this](Done signedIn) {
            if (!signedIn) showFailure(QStringLiteral("sign-in"), signedIn.error());
            setBusy(false);
          }));
          return;
        }
        failed(r.error(), phone);
      }));
}

void CodePageController::failed(const Failure& failure, const QString& phone) {
  // An approval without a ticket id cannot be followed up, so it falls through to the plain
  // failure at the end. With an id, the ticket is stored before the router moves, and a failed
  // write keeps the person here.
  if (failure.is(AccountErrorKind::approvalNeeded) && !failure.account->ticketId.isEmpty()) {
    services()->port.writeTicket(
        approvalTicket(phone, *failure.account), guarded([this](Done written) {
          setBusy(false);
          if (!written) {
            showFailure(QStringLiteral("approval ticket"), written.error());
            return;
          }
          services()->router.go("/register/recovery");
        }));
    return;
  }
  // The code is kept while the PIN is asked for, so the next confirm sends both.
  if (failure.is(AccountErrorKind::alreadyRegistered) && failure.account->pinRequired) {
    _pinNeeded = true;
    _watch.signalChanges();
  } else if (failure.is(AccountErrorKind::wrongPin) || failure.is(AccountErrorKind::pinLocked)) {
    _pin.clear();
    _pinNeeded = true;
    setPinError(pinErrorText(*l10n(), failure, services()->nowMs()));
    _watch.signalChanges();
  } else {
    showFailure(QStringLiteral("registration"), failure);
    // Cleared so that typing the same six digits again counts as a change in setCode() and
    // confirms anew.
    _code.clear();
    _watch.signalChanges();
  }
  setBusy(false);
}

void CodePageController::resend(bool voice) {
  if (!hasPending() || busy()) return;
  OnboardingServices& s = *services();
  setBusy(true);
  setError({});
  _note.clear();
  _watch.signalChanges();
  const QString phone = s.pendingCode.value()->phone;
  // A QPointer instead of guarded(): the new resend time is stored even when the page has gone,
  // and only the page's own updates are skipped.
  s.port.requestCode(
      phone, language(), voice,
      [&s, phone, page = QPointer<CodePageController>(this)](Result<CodeSent> r) {
        if (r) {
          // The seconds are widened before the multiplication: 60 seconds put the next resend at
          // now + 60000 ms.
          s.pendingCode.set(PendingCode{phone, s.nowMs() + qint64(r->retryAfterS) * 1000});
          if (page) {
            const QString log = page->serviceLog();
            page->_note = log.isEmpty() ? page->l10n()->codeSentTo(phone)
                                        : page->l10n()->codeInServiceLog(phone, log);
            page->_watch.signalChanges();
          }
        } else if (page) {
          page->showFailure(QStringLiteral("code request"), r.error());
        }
        if (page) page->setBusy(false);
      });
}

QString CodePageController::serviceLog() const {
  return qEnvironmentVariable(kLocalServiceLogVariable);
}

void CodePageController::back() {
  if (services() && !busy()) services()->router.go(kPhonePath);
}

}  // namespace orlind::app::onboarding
