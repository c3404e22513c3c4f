#pragma once

#include <QSettings>
#include <QUrl>
#include <functional>
#include <memory>

class QQuickView;

namespace orlind::app {

class SharedPreferences;

// Where the root view comes from.
inline const QUrl kRootViewUrl{"qrc:/qml/Main.qml"};

// The App module's entry point, run by the host inside its engine view.
// Logs the start, routes framework errors to the start-up log, then runs the
// start sequence in a guarded context: whatever it throws is logged.
void appMain(QQuickView& view);

// Runs the start sequence; on this build there is no handover to wait for.
void runWithHandover(QQuickView& view);

// The start sequence, at most once per process: profile prefix, preference
// store (opened and reloaded), one-off resets, the root view, "runApp done".
// `settings` replaces the user's preference file (tests).
// Returns false when it had already run.
bool runStartSequence(QQuickView& view, std::unique_ptr<QSettings> settings = nullptr);

// The one-off resets, each applied once per profile.
void resetSimpleModeOnce(SharedPreferences& prefs);

// Test seam: lets the start sequence run again in the same process.
void resetStartOnceForTests();

}  // namespace orlind::app
