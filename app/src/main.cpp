#include "main.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>

#include "app.h"
#include "core/guarded_application.h"
#include "core/preferences_provider.h"
#include "core/profile.h"
#include "core/shared_preferences.h"
#include "core/startup_log.h"
#include "design/font_assets.h"

namespace orlind::app {
namespace {
bool startedOnce = false;
}

void resetSimpleModeOnce(SharedPreferences& prefs) {
  if (prefs.getBool("simple_mode_reset_2026_11").value_or(false)) return;
  if (prefs.getBool("simple_mode").value_or(false)) {
    prefs.setBool("simple_mode", false);
  }
  prefs.setBool("simple_mode_reset_2026_11", true);
}

void resetStartOnceForTests() { startedOnce = false; }

bool runStartSequence(QQuickView& view, std::unique_ptr<QSettings> settings) {
  if (startedOnce) return false;
  startedOnce = true;

  if (!appProfile().isEmpty()) {
    SharedPreferences::setPrefix(QString(SharedPreferences::kStandardPrefix) + appProfile() + ".");
  }
  auto prefs = SharedPreferences::open(std::move(settings));
  prefs->reload();
  resetSimpleModeOnce(*prefs);
  prefs->reload();  // the resets are on disk before the first screen

  usePreferences(ProviderScope::app(), prefs);
  const FontAssetsResult fonts = loadDesignFonts();
  if (!fonts.missing.isEmpty() || fonts.interFamily != QLatin1String(kInterFamily)) {
    startupLog("fonts: " + QString::number(fonts.missing.size()) + " Inter files missing, text in \"" +
               fonts.interFamily + "\"");
  }
  if (fonts.flagsFamily.isEmpty()) startupLog("fonts: no emoji font for the flags");
  else if (fonts.textFamily != QLatin1String(kTextFamily)) startupLog("fonts: some emoji stay outlines in \"" + fonts.textFamily + "\"");
  installRootView(*view.engine(), ProviderScope::app());
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.setSource(kRootViewUrl);
  startupLog("runApp done");
  return true;
}

void runWithHandover(QQuickView& view) { runStartSequence(view); }

void appMain(QQuickView& view) {
  startupLog("main start, exe " + QCoreApplication::applicationFilePath() + ", profile \"" +
             appProfile() + "\"");
  installFrameworkErrorHandler();
  try {
    runWithHandover(view);
  } catch (const std::exception& e) {
    logUncaught(QString::fromUtf8(e.what()));
  } catch (...) {
    logUncaught("unknown error");
  }
}

}  // namespace orlind::app
