/*
 * Takes a link code from the camera or from pasted text and approves the computer that shows it.
 * The stage moves from scanning to approving, then to done or failed, and only a failed one
 * returns to scanning. Codes that need a warning are held until the user answers; the rest go
 * straight to approval. A finished link leaves the screen by itself after a short delay.
 */
#include "features/devices/scan_link_controller.h"

#include "shell/state/scope_of.h"
#include "data/devices/history_transfer.h"
#include "features/devices/device_services.h"

namespace orlind::app {

QString scanErrorKey(const DeviceApiError& error) {
  switch (error.kind) {
    case DeviceApiErrorKind::invalidQr: return "scanErrInvalid";
    case DeviceApiErrorKind::expired: return "scanErrExpired";
    case DeviceApiErrorKind::tooManyDevices: return "scanErrTooMany";
    case DeviceApiErrorKind::network: return "errNetwork";
    // Every other kind is shown as a server error.
    default: return "errServer";
  }
}

ScanLinkController::ScanLinkController(QObject* parent) : QObject(parent) { _watch.look(); }
ScanLinkController::ScanLinkController(DeviceServices& services, QObject* parent)
    : QObject(parent) {
  _watch.look();
  attach(services);
}
ScanLinkController::~ScanLinkController() { close(); }

void ScanLinkController::componentComplete() {
  if (auto* s = DeviceServices::of(this)) attach(*s);
}

QString ScanLinkController::stage() const {
  switch (_stage) {
    case Stage::scanning: return "scanning";
    case Stage::approving: return "approving";
    case Stage::done: return "done";
    case Stage::failed: return "failed";
  }
  return "scanning";
}

void ScanLinkController::handle(const QString& text, bool pasted) {
  // Only the scanning stage takes a code: the camera repeats what it sees.
  if (!_s || _closed || _stage != Stage::scanning) return;
  const QString code = text.trimmed();
  // A bad code sets the error but leaves the stage at scanning, so the next code is still taken.
  if (!looksLikeLinkQr(code)) {
    _errorKey = "scanErrInvalid";
    _watch.signalChanges();
    return;
  }
  // Only a scanned code that names the computer's identity key is taken
  // without asking: a pasted one may have been sent by anybody.
  const bool needsWarning = pasted || !linkQrHasIdentity(code);
  if (!needsWarning) {
    approve(code);
    return;
  }
  // While the question is open further suspect codes are dropped, so the answer applies to the
  // code that raised it.
  if (_suspectOpen) return;
  _suspectOpen = true;
  _suspectCode = code;
  _watch.signalChanges();
  emit suspectRequested();
}

void ScanLinkController::answerSuspect(bool yes) {
  if (!_suspectOpen) return;
  _suspectOpen = false;
  // The code is taken out as the question closes, so a second answer finds nothing to approve.
  const QString code = std::exchange(_suspectCode, QString());
  _watch.signalChanges();
  // The stage is checked again because a scanned code with an identity may have started an
  // approval while the question was open.
  if (_closed || !yes || _stage != Stage::scanning) return;
  approve(code);
}

void ScanLinkController::approve(const QString& code) {
  // Leaving the scanning stage before the request makes handle ignore the camera's repeats.
  _stage = Stage::approving;
  _errorKey.clear();
  _watch.signalChanges();
  std::weak_ptr<bool> alive = _alive;
  _s->devices().approveLink(code, _deviceName, true, [this, alive](DeviceResult<qint64> r) {
    if (alive.expired()) return;
    if (r) {
      // The new transfer's progress is read afresh.
      if (auto* history = holderOf(this, historyTransferProvider)) history->invalidate();
      emit _s->historyInvalidated();
      // The history refresh above runs even for a closed screen, because the link was made; what
      // follows concerns the screen alone.
      if (_closed) return;
      _stage = Stage::done;
      _watch.signalChanges();
      // The done stage stays for two seconds. The callback uses this object, so close, which the
      // destructor also calls, cancels the timer.
      _closeTimer = _s->clock().schedule(2000, [this] {
        _closeTimer = 0;
        if (!_closed) finish(true);
      });
      return;
    }
    if (_closed) return;
    _stage = Stage::failed;
    _errorKey = scanErrorKey(r.error());
    _watch.signalChanges();
  });
}

void ScanLinkController::cameraFailed() {
  if (_noCamera) return;
  _noCamera = true;
  // Without a camera, typing the code is the only way left.
  _manualEntry = true;
  _watch.signalChanges();
}

void ScanLinkController::showManualEntry() {
  if (_manualEntry) return;
  _manualEntry = true;
  _watch.signalChanges();
}

void ScanLinkController::scanAgain() {
  if (_stage != Stage::failed) return;
  _stage = Stage::scanning;
  _errorKey.clear();
  _watch.signalChanges();
}

void ScanLinkController::finish(bool linked) {
  // Going back during the two seconds lands here first, and the cancelled timer cannot finish the
  // screen a second time.
  if (_closeTimer && _s) _s->clock().cancel(_closeTimer);
  _closeTimer = 0;
  emit finished(linked);
  if (!_s) return;
  // With nothing to go back to, the devices screen is opened instead.
  if (_s->canPop()) {
    _s->pop();
  } else {
    _s->go("/settings/devices");
  }
}

void ScanLinkController::back() {
  // Going back is ignored while an approval is under way, so its result is still shown.
  if (_stage == Stage::approving) return;
  finish(_stage == Stage::done);
}

void ScanLinkController::close() {
  if (_closed) return;
  _closed = true;
  // A delayed finish must not navigate once the screen is gone.
  if (_closeTimer && _s) _s->clock().cancel(_closeTimer);
  _closeTimer = 0;
}

}  // namespace orlind::app
