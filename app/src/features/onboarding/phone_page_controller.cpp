/*
 * Takes the typed phone number through registration as a chain of port calls, each started from
 * the answer to the one before: previousDevice, checkKeychain, registerDevice, then either sign-in
 * or a code request. The page is busy while the chain runs, which keeps a second submit, back and
 * linkInstead out, so a branch that ends the chain has to clear it. Before that, started() fills
 * the fields from a pending code, the region and a pending source code. The pending code lives in
 * the shared services and so outlasts the page.
 */
#include "features/onboarding/phone_page_controller.h"

#include <utility>

#include "shell/phone_rules.h"
#include "data/account/account_state.h"
#include "data/router.h"
#include "features/onboarding/onboarding_texts.h"
#include "l10n_catalogue.h"

namespace orlind::app::onboarding {

void PhonePageController::started() {
  OnboardingServices& s = *services();
  // Comes before the dial code step, so a number that already has a code on its way is kept: the
  // prefix further down goes only into an empty field.
  if (const auto& pending = s.pendingCode.value()) setPhone(pending->phone);
  s.port.readTicket(guarded([this](std::optional<RecoveryTicket> ticket) {
    if (ticket) services()->router.go("/register/recovery");
  }));
  _region = s.region.region();
  if (_region && _phone.isEmpty()) {
    if (const auto dial = dialCodeOf(*_region)) setPhone(*dial + " ");
  }
  takePendingSrc();
  // The direct call above takes a code that was there before the page; this connection catches a
  // later one, so it is made before the referrer is looked up.
  connect(&s.pendingSrc, &PendingSrcNotifier::codeChanged, this, [this] { takePendingSrc(); });
  // Once per installation, and only where the store hands over a referrer.
  s.pendingSrc.checkInstallReferrer();
}

void PhonePageController::takePendingSrc() {
  const auto& code = services()->pendingSrc.code();
  // Text already in the field wins: a pending code fills only an empty field.
  if (!code || !_src.isEmpty()) return;
  _src = *code;
  emit srcCodeChanged();
  if (!std::exchange(_srcExpanded, true)) emit srcExpandedChanged();
}

void PhonePageController::setPhone(const QString& phone) {
  if (_phone == phone) return;
  _phone = phone;
  setError({});
  emit phoneChanged();
}

// Lower-casing comes before the filter, so capitals survive as small letters while other
// characters drop out: "Ab_C 7-x" becomes "abc7-x". The limit of 32 counts what is left after
// filtering.
void PhonePageController::setSrcCode(const QString& text) {
  QString cleaned;
  for (const QChar c : text.toLower()) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') cleaned += c;
  }
  cleaned.truncate(32);
  if (cleaned != _src) {
    _src = cleaned;
    emit srcCodeChanged();
  }
  if (services()) services()->pendingSrc.setTyped(cleaned);
}

void PhonePageController::setSrcExpanded(bool expanded) {
  if (_srcExpanded == expanded) return;
  _srcExpanded = expanded;
  emit srcExpandedChanged();
}

void PhonePageController::submit() {
  if (!services() || busy()) return;
  OnboardingServices& s = *services();
  const auto number = toE164(_phone, _region);
  if (!number) {
    setError(l10n()->phoneInvalid());
    return;
  }
  setBusy(true);
  setError({});
  s.port.previousDevice(*number,
                        guarded([this, number = *number](std::optional<PreviousDevice> previous) {
                          // The account's token goes to the keychain once the service has
                          // taken the number, so a keychain that cannot take it is said first.
                          services()->port.checkKeychain(guarded([this, number, previous](Done ok) {
                            if (!ok) {
                              showFailure(QStringLiteral("keychain check"), ok.error());
                              setBusy(false);
                              return;
                            }
                            registerNumber(number, previous);
                          }));
                        }));
}

void PhonePageController::registerNumber(const QString& number,
                                         const std::optional<PreviousDevice>& previous) {
  OnboardingServices& s = *services();
  // The empty code makes this the try without a code, and the PIN is left empty as well.
  const RegisterRequest request{number, {}, s.port.deviceName(), true, previous, {}, false};
  s.port.registerDevice(request, guarded([this, number](Result<DeviceCredentials> r) {
                          if (r) {
                            finishRegistration(
                                *services(), number, *r, guarded([this](Done signedIn) {
                                  if (!signedIn)
                                    showFailure(QStringLiteral("sign-in"), signedIn.error());
                                  setBusy(false);
                                }));
                            return;
                          }
                          // As no code was sent, wrongCode leads to asking for one here, not to an
                          // error. requestCode sets busy again itself.
                          if (r.error().is(AccountErrorKind::alreadyRegistered) ||
                              r.error().is(AccountErrorKind::wrongCode)) {
                            setBusy(false);
                            requestCode(number);
                            return;
                          }
                          showFailure(QStringLiteral("registration"), r.error());
                          setBusy(false);
                        }));
}

void PhonePageController::requestCode(const QString& number) {
  OnboardingServices& s = *services();
  setBusy(true);
  setError({});
  // Not wrapped in guarded, because the answer must be stored even without the page; the QPointer
  // is therefore tested before each use. The services are held by reference and must outlive the
  // request.
  s.port.requestCode(
      number, language(), false,
      [&s, number, page = QPointer<PhonePageController>(this)](Result<CodeSent> r) {
        if (r) {
          // Kept even when the page closed meanwhile.
          s.pendingCode.set(PendingCode{number, s.nowMs() + qint64(r->retryAfterS) * 1000});
          if (page) s.router.go("/register/code");
        } else if (page) {
          page->showFailure(QStringLiteral("code request"), r.error());
        }
        if (page) page->setBusy(false);
      });
}

void PhonePageController::back() {
  if (services() && !busy()) services()->router.go("/register");
}

void PhonePageController::linkInstead() {
  if (services() && !busy()) services()->router.go("/register/link");
}

}  // namespace orlind::app::onboarding
