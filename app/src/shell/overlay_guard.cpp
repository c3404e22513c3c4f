/*
 * Decides whether a tap on a confirm button may act, judging by what the platform reports about
 * the last touch. Accessibility navigation and a clear touch pass; a softly obscured touch depends
 * on the soft gate, and the rest are refused with a text. The platform answers through a callback,
 * so the whole ask is copied into it.
 */
#include "shell/overlay_guard.h"

#include "l10n_catalogue.h"

namespace orlind::app {

// `platform` is already moved from when `_hide` is built, so `_hide` takes the member, which the
// class declares first.
OverlayGuard::OverlayGuard(std::shared_ptr<OverlayGuardPlatform> platform, std::function<QDateTime()> clock,
                           QObject* parent)
    : QObject(parent), _platform(std::move(platform)), _hide(_platform), _gate(std::move(clock)) {}

void overlayTapAllowed(const OverlayTapAsk& ask, std::function<void(bool)> done) {
  if (!ask.guard) {
    done(false);
    return;
  }
  // Accessibility services draw over the window by right.
  if (ask.accessibilityNavigation && ask.accessibilityNavigation()) {
    done(true);
    return;
  }
  ask.guard->platform().lastTouch([ask, done](OverlayTouch touch) {
    auto log = [&](const char* line) {
      if (ask.log) ask.log(QString::fromLatin1(line));
    };
    if (touch == OverlayTouch::clear) {
      done(true);
      return;
    }
    // Only a soft touch asks the gate; other obscured touches are refused however often they
    // repeat.
    if (touch == OverlayTouch::obscuredSoft && ask.guard->softGate().allow()) {
      log("overlay guard: a repeated confirm tap under another app's window (Android <12): let through");
      done(true);
      return;
    }
    // With the asking screen gone there is nowhere to show a text, so the tap is refused silently.
    if (ask.mounted && !ask.mounted()) {
      done(false);
      return;
    }
    QString text;
    if (touch == OverlayTouch::obscuredSoft) {
      if (ask.l10n) text = ask.l10n->overlayTapSoftWarning();
      log("overlay guard: a confirm tap under another app's window (Android <12): warned, a second tap passes");
    } else {
      if (ask.l10n) text = ask.l10n->overlayTapBlocked();
      log("overlay guard: a confirm tap came through another app's window: ignored");
    }
    if (ask.onBlocked) {
      ask.onBlocked(text);
    } else if (ask.showMessage) {
      ask.showMessage(text);
    }
    done(false);
  });
}

const Provider<OverlayGuard> overlayGuardProvider{
    "overlayGuardProvider",
    [](ProviderScope&) { return std::make_unique<OverlayGuard>(std::make_shared<NoopOverlayGuardPlatform>()); }};

}  // namespace orlind::app
