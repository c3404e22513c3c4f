#pragma once

#include <QSettings>
#include <QUrl>
#include <functional>
#include <memory>

class QQuickView;

namespace orlind::app {

class SharedPreferences;

// Where the root view comes from.
inline const QUrl kRootViewUrl{"qrc:/Orlind/App/Main.qml"};

// How the start sequence makes the root view.
struct RootViewStart {
  // In slices from the event loop: the work the start set going before it (the keychain's
  // and the core's answers, the store's opening) goes on while the screens are made. Else
  // at once, inside the call.
  bool inSteps = false;
  // Runs once on the UI thread when the root view is complete, or when making it failed.
  std::function<void()> ready;
};

// The App module's entry point, run by the host inside its engine view.
// Logs the start, routes framework errors to the start-up log, then runs the
// start sequence in a guarded context: whatever it throws is logged.
// With `rootReady`, the root view is made in steps and `rootReady` runs once it
// is there (or failed, or the start threw), so the host shows the window then;
// without, the root view is complete when this returns.
void appMain(QQuickView& view, std::function<void()> rootReady = nullptr);

// Runs the start sequence; on this build there is no handover to wait for.
bool runWithHandover(QQuickView& view, RootViewStart root = {});

// The start sequence, at most once per process: profile prefix, preference
// store (opened and reloaded), one-off resets, the root view, "runApp done"
// (logged once the root view is set).
// `settings` replaces the user's preference file (tests).
// Returns false when it had already run (`root.ready` does not run then).
bool runStartSequence(QQuickView& view, std::unique_ptr<QSettings> settings = nullptr,
                      RootViewStart root = {});

// Makes `url`'s object a slice of the UI thread at a time, the event loop running between
// the slices, then sets it as `view`'s content as setSource would (its errors reported the
// same way, the status Ready or Error) and runs `ready`. Loaders and repeaters inside it are
// made in the same steps, so the root is whole when it is set.
void loadRootInSteps(QQuickView& view, const QUrl& url, std::function<void()> ready);
// The same in two parts: `url` compiles off the UI thread from now on, and the objects are
// made once the returned call is given `ready` (at once when compiled by then).
std::function<void(std::function<void()>)> compileRootInSteps(QQuickView& view, const QUrl& url);

// The one-off resets, each applied once per profile.
void resetSimpleModeOnce(SharedPreferences& prefs);

// Test seam: lets the start sequence run again in the same process.
void resetStartOnceForTests();

}  // namespace orlind::app
