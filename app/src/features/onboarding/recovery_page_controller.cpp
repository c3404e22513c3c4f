/*
 * Follows a stored ticket until the service reports its request done, cancelled or unknown. Each
 * request to the service goes through check(), which handles the answer and then tells its caller
 * whether the service answered at all. Approval tickets run a loop in which liveStep() calls
 * check() and its callback schedules the next liveStep(); other tickets are checked by a timer
 * that rearms itself each minute. Both paths stop asking once _ticket is empty or _cancelled is
 * set. State changes are followed by _watch.signalChanges(), which keeps the page's properties
 * current.
 */
#include "features/onboarding/recovery_page_controller.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <algorithm>

#include "data/router.h"
#include "features/onboarding/onboarding_texts.h"
#include "l10n_catalogue.h"

namespace orlind::app::onboarding {

namespace {
const QString kPhonePath = "/register/phone";
constexpr int kMinuteMs = 60'000;
// The least time between the starts of two live checks.
constexpr qint64 kMinLiveSpacingMs = 1'000;
}  // namespace

// The clock belongs to the services, not to the page, so timers still set are cancelled here. An
// id of 0 stands for no timer, which is why the pause callbacks reset _pauseTimer when they fire.
RecoveryPageController::~RecoveryPageController() {
  if (!services()) return;
  if (_minuteTimer) services()->clock->cancel(_minuteTimer);
  if (_pauseTimer) services()->clock->cancel(_pauseTimer);
}

void RecoveryPageController::started() {
  _minuteTimer = services()->clock->schedule(kMinuteMs, guarded([this] { onMinute(); }));
  services()->port.readTicket(guarded([this](std::optional<RecoveryTicket> ticket) {
    _ticket = std::move(ticket);
    // Set together with the ticket before the one signalChanges() call, so the page does not see
    // itself loaded while the ticket is still unset.
    _loaded = true;
    _watch.signalChanges();
    if (!_ticket) {
      leaveWithoutTicket();
    } else if (_ticket->approval) {
      waitLive();
    } else {
      check(false, [](bool) {});
    }
  }));
}

QString RecoveryPageController::readyText() const {
  if (!_ticket) return {};
  const QLocale locale(language());
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(_ticket->readyAtMs);
  return locale.toString(at.date(), QLocale::LongFormat) + ", " +
         locale.toString(at.time(), QLocale::ShortFormat);
}

void RecoveryPageController::onMinute() {
  // Rearmed before anything else, so the minute rhythm goes on even when this round checks
  // nothing.
  _minuteTimer = services()->clock->schedule(kMinuteMs, guarded([this] { onMinute(); }));
  // The live wait covers approval tickets; a running check is not doubled.
  if (_ticket && !_ticket->approval && !busy() && !_cancelled) check(false, [](bool) {});
}

void RecoveryPageController::dropTicket() {
  services()->port.deleteTicket();
  _ticket.reset();
  _watch.signalChanges();
}

void RecoveryPageController::leaveWithoutTicket() {
  // Put off to the next turn of the event loop, so the caller can finish first, for instance by
  // clearing busy and calling then(). The ticket is tested again at that point because it may have
  // changed.
  QTimer::singleShot(0, this, [this] {
    if (!_ticket) services()->router.go(kPhonePath);
  });
}

// With wait set, the service may hold the request for long, so the page is not marked busy. The
// callback gets true for any answer that settles the question, notFound included, and false for a
// missing ticket or another failure.
void RecoveryPageController::check(bool wait, std::function<void(bool)> then) {
  if (!_ticket) {
    then(false);
    return;
  }
  setBusy(!wait);
  setError({});
  OnboardingServices& s = *services();
  // A copy, because dropTicket() empties _ticket before the phone number is needed for
  // finishRegistration.
  const RecoveryTicket ticket = *_ticket;
  s.port.checkRecovery(ticket, s.port.deviceName(), wait,
                       guarded([this, wait, ticket, then](Result<RecoveryStatus> r) {
                         if (r) {
                           switch (r->state) {
                             case RecoveryState::done:
                               dropTicket();
                               if (r->credentials) {
                                 finishRegistration(
                                     *services(), ticket.phone, *r->credentials,
                                     guarded([this](Done signedIn) {
                                       if (signedIn) return;
                                       showFailure(QStringLiteral("sign-in"), signedIn.error());
                                       leaveWithoutTicket();
                                     }));
                               } else {
                                 leaveWithoutTicket();
                               }
                               break;
                             case RecoveryState::cancelled:
                               // Only the stored ticket is deleted; _ticket stays in memory, so
                               // the page can still show its phone number beside the cancelled
                               // state.
                               services()->port.deleteTicket();
                               _cancelled = true;
                               _watch.signalChanges();
                               break;
                             case RecoveryState::pending:
                               break;
                           }
                           setBusy(false);
                           then(true);
                           return;
                         }
                         if (r.error().is(AccountErrorKind::notFound)) {
                           // The service no longer knows the request: back to the phone page,
                           // quietly.
                           dropTicket();
                           leaveWithoutTicket();
                           setBusy(false);
                           then(true);
                           return;
                         }
                         // A network failure during a live check stays quiet, since the loop tries
                         // again by itself after a pause.
                         if (!(wait && r.error().is(AccountErrorKind::network))) {
                           showFailure(QStringLiteral("recovery"), r.error());
                         }
                         setBusy(false);
                         then(false);
                       }));
}

void RecoveryPageController::waitLive() {
  // A second call while the loop runs must not start another one beside it.
  if (_waiting) return;
  _waiting = true;
  _pauseS = 1;
  _watch.signalChanges();
  liveStep();
}

void RecoveryPageController::liveStep() {
  if (!_ticket || _cancelled) {
    _waiting = false;
    _watch.signalChanges();
    return;
  }
  const QDateTime startedAt = services()->clock->now();
  check(true, [this, startedAt](bool answered) {
    if (!_ticket || _cancelled) {
      _waiting = false;
      _watch.signalChanges();
      return;
    }
    if (answered) {
      // The service holds a waiting check while nothing changes: ask again at once after a
      // held check, but a service that answers at once is asked no more than once a second.
      _pauseS = 1;
      const qint64 tookMs = startedAt.msecsTo(services()->clock->now());
      if (tookMs >= kMinLiveSpacingMs) {
        // Goes through the event loop instead of calling directly, so that steps do not nest
        // inside the callback of the check before.
        QTimer::singleShot(0, this, [this] { liveStep(); });
        return;
      }
      // Waits out the rest of the second: an answer after 300 ms leaves a pause of 700 ms. The
      // lower bound of 0 covers a clock set back meanwhile, which would otherwise stretch the
      // pause beyond a second.
      _pauseTimer = services()->clock->schedule(
          static_cast<int>(kMinLiveSpacingMs - std::max<qint64>(tookMs, 0)), guarded([this] {
            _pauseTimer = 0;
            liveStep();
          }));
      return;
    }
    _pauseTimer = services()->clock->schedule(_pauseS * 1000, guarded([this] {
                                                _pauseTimer = 0;
                                                // Raised only after the pause has run, so the first
                                                // failure waits 1 second and the longer value
                                                // applies to the next one. An answered check sets it
                                                // back to 1.
                                                _pauseS = nextLiveWaitPauseS(_pauseS);
                                                liveStep();
                                              }));
  });
}

void RecoveryPageController::forget() {
  if (!services()) return;
  dropTicket();
  services()->router.go(kPhonePath);
}

void RecoveryPageController::back() {
  if (services() && !busy()) services()->router.go(kPhonePath);
}

}  // namespace orlind::app::onboarding
