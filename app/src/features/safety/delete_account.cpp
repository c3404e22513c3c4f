/*
 * Drives the account deletion page and the age gate host for QML. A deletion starts with
 * requestDelete, which raises the question, and goes on in answer, which runs the shared deletion
 * routine with callbacks bound to the page's provider scope; the reply then closes the page or
 * shows the error. The flags _asking and _busy keep that order and block a second run. The gate
 * host forwards a notifier's state and asks it to check again when the application returns to the
 * front.
 */
#include "features/safety/delete_account.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include "secretary/secretary_duty.h"
#include "sign_out/sign_out_providers.h"
#include "shell/deployment_config.h"
#include "shell/phone_format.h"
#include "data/account/account_notifier.h"
#include "data/account/age_gate.h"
#include "data/signed_out_notice.h"
#include "data/backup/backup_controller.h"
#include "data/router.h"
#include "data/safety/safety_providers.h"
#include "features/safety/safety_screens.h"
#include "features/safety/safety_texts.h"
#include "l10n_catalogue.h"

namespace orlind::app {

namespace {

// The deletion with the parts of `scope`: the account, the secretary's duty and the backup key.
void deleteAccountAndSignOut(ProviderScope& scope, DeletionReply done) {
  AccountNotifier& account = scope.read(accountProvider);
  // The callbacks below may run after this function has returned, so they test a QPointer that
  // turns null when the notifier is destroyed.
  QPointer<AccountNotifier> accountRef(&account);
  secretary::SecretaryCallsNotifier* duty = &scope.read(secretary::secretaryCallsProvider);
  QPointer<BackupController> backup(&scope.read(backupControllerProvider));
  ::orlind::app::deleteAccountAndSignOut({.safety = &scope.read(safetyRepositoryProvider).repository(),
                           .notice = &scope.read(signedOutNoticeProvider),
                           .signOut =
                               [accountRef](std::function<void(std::optional<QString>)> reply) {
                                 // Replies with an error text instead of staying silent, because
                                 // the deletion sequence waits for this reply.
                                 if (!accountRef)
                                   return reply(QStringLiteral("signed out meanwhile"));
                                 accountRef->signOut(false, [reply](SecureResult<void> r) {
                                   reply(r ? std::nullopt : std::optional(r.error().message));
                                 });
                               },
                           .secretaryOff =
                               [duty](std::function<void()> next) { secretaryOffBeforeSignOut(duty, std::move(next)); },
                           .forgetBackup =
                               [backup](std::function<void(std::optional<QString>)> reply) {
                                 // A backup controller that is already gone counts as done:
                                 // nullopt means no error.
                                 if (!backup) return reply(std::nullopt);
                                 backup->forget([reply] { reply(std::nullopt); });
                               }},
                          std::move(done));
}

}  // namespace

DeleteAccountController::DeleteAccountController(QObject* parent) : QObject(parent) {
  _watch.look();
}

SafetyScreenServices* DeleteAccountController::services() {
  // Looked up on first use and kept; while the lookup gives null, the next call tries again.
  if (!_s) _s = SafetyScreenServices::of(this);
  return _s;
}

QString DeleteAccountController::confirmBody() const {
  // The getter is const but the lookup stores its result in _s, hence the cast.
  auto* s = const_cast<DeleteAccountController*>(this)->services();
  QString phone;
  if (s && s->account.account()) phone = s->account.account()->phone;
  if (!phone.isEmpty()) {
    phone = bidiPhone(QGuiApplication::layoutDirection() == Qt::RightToLeft, formatPhone(phone));
  }
  return safetyL10nOf(this).safetyDeleteConfirmBody(phone);
}

void DeleteAccountController::requestDelete() {
  if (_busy || _asking || !services()) return;
  // Stays set until answer() runs, so the dialog must report a dismissal too; otherwise later
  // requests are ignored.
  _asking = true;
  _watch.signalChanges();
  emit confirmNeeded();
}

void DeleteAccountController::answer(const QVariant& yes) {
  if (!_asking) return;
  _asking = false;
  // A dismissed dialog's undefined arrives as an invalid QVariant and counts as no. The question
  // is closed by then, so the button can ask again.
  if (!yes.isValid() || yes.isNull() || !yes.toBool() || !services()) return;
  // Set before the deletion starts, so that even an immediate failure reply finds it set and
  // clears it.
  _busy = true;
  _watch.signalChanges();
  QPointer<DeleteAccountController> self(this);
  QPointer<SafetyScreenServices> s(_s);
  auto done = [self, s](SafetyResult<SafetyDone> r) {
    if (r) {
      // Signing out moves the app to its first screen; the page closes if it still shows.
      if (self && s) {
        // Pops only while this page is on top; if signing out has already changed the stack, a pop
        // would close another page.
        const auto& stack = s->router.stack();
        if (!stack.empty() &&
            stack.back().match.pageKey == QLatin1String("page:DeleteAccountPage")) {
          s->router.pop();
        }
      }
      return;
    }
    if (!self || !s) return;
    self->_busy = false;
    self->_watch.signalChanges();
    s->showSnack(safetyErrorText(safetyL10nOf(self.data()), r.error()));
  };
  deleteAccountAndSignOut(_s->scope, done);
}

// ---- age gate -----------------------------------------------------------------

AgeGateHostController::AgeGateHostController(QObject* parent) : QObject(parent) {
  _watch.look();
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // The listener lives with the host.
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState st) {
      if (st == Qt::ApplicationActive) recheck();
    });
  }
}

AgeGateNotifier* AgeGateHostController::gate() {
  // The connection is made together with the lookup, so repeated calls do not connect the same
  // notifier twice.
  if (!_gate) {
    if (auto* s = SafetyScreenServices::of(this)) {
      _gate = &s->scope.read(ageGateProvider);
      connect(_gate, &AgeGateNotifier::stateChanged, this, [this] { _watch.signalChanges(); });
    }
  }
  return _gate;
}

QString AgeGateHostController::state() const {
  auto* g = const_cast<AgeGateHostController*>(this)->gate();
  // Without a reachable scope the gate reads as open, so QML still gets a valid state name.
  return g ? g->stateName() : ageGateName(AgeGate::open);
}

void AgeGateHostController::recheck() {
  if (auto* g = gate()) g->recheck();
}

void AgeGateHostController::openStore() {
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(deployment::kPhoneStorePage) +
                                 QStringLiteral("?id=") +
                                 QString::fromLatin1(deployment::kPhoneAppId)));
}

}  // namespace orlind::app
