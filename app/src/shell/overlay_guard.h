#pragma once

// The overlay guard: confirm buttons ask `overlayTapAllowed` before they act,
// so a tap that came through another application's window drawn over this one
// does nothing. Screens with such buttons sit in an OverlayShield, which asks
// the platform to hide foreign overlays while shown. This desktop cannot see
// other windows over its own, so its platform answers "clear" and every tap
// passes; the rules run the same.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "shell/secure_screen.h"
#include "shell/state/provider.h"

namespace orlind::app {

class L10n;

inline constexpr const char* kOverlayTapBlockedKey = "overlay-tap-blocked";

// The app-wide overlay service: the platform, the hide demand and the soft gate.
class OverlayGuard : public QObject {
  Q_OBJECT
 public:
  explicit OverlayGuard(std::shared_ptr<OverlayGuardPlatform> platform, std::function<QDateTime()> clock = {},
                        QObject* parent = nullptr);
  OverlayGuardPlatform& platform() { return *_platform; }
  OverlayHideDemand& hideDemand() { return _hide; }
  OverlaySoftGate& softGate() { return _gate; }
  // For views (OverlayShield): a hide demand owned by the caller.
  Q_INVOKABLE QObject* hold() { return new DemandHold(_hide.acquire()); }

 private:
  std::shared_ptr<OverlayGuardPlatform> _platform;
  OverlayHideDemand _hide;
  OverlaySoftGate _gate;
};

struct OverlayTapAsk {
  OverlayGuard* guard = nullptr;
  std::shared_ptr<const L10n> l10n;
  // A screen reader or switch control drives the interface; empty: none.
  std::function<bool()> accessibilityNavigation;
  // Whether the asking screen is still shown after the platform answered; empty: shown.
  std::function<bool()> mounted;
  // Receives the text of a refused tap; when empty, `showMessage` shows it instead.
  std::function<void(const QString&)> onBlocked;
  // The screen's message area (key kOverlayTapBlockedKey); may be empty.
  std::function<void(const QString&)> showMessage;
  std::function<void(const QString&)> log;  // the start-up log
};

// `done` gets whether the tap may act.
void overlayTapAllowed(const OverlayTapAsk& ask, std::function<void(bool)> done);

extern const Provider<OverlayGuard> overlayGuardProvider;

}  // namespace orlind::app
