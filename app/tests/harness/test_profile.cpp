/*
 * Builds preferences for tests in layers: a store in an ini file, then that store with a signed-in
 * account written into it, then the same handed to a provider scope.
 */
#include "harness/test_profile.h"

#include <QSettings>

#include "shell/preferences_provider.h"

namespace orlind::testing {

std::shared_ptr<app::SharedPreferences> openTestPreferences(const QTemporaryDir& dir) {
  app::SharedPreferences::resetForTests();
  // A second call with the same `dir` opens the same p.ini, so values already written there are
  // read again.
  return app::SharedPreferences::open(
      std::make_unique<QSettings>(dir.path() + "/p.ini", QSettings::IniFormat));
}

std::shared_ptr<app::SharedPreferences> signedInProfile(const QTemporaryDir& dir) {
  auto prefs = openTestPreferences(dir);
  prefs->setBool("onboarded", true);
  prefs->setString("account_user_id", "u1");
  prefs->setInt("account_device_id", 1);
  return prefs;
}

std::shared_ptr<app::SharedPreferences> signedInProfile(const QTemporaryDir& dir,
                                                        app::ProviderScope& scope) {
  auto prefs = signedInProfile(dir);
  app::usePreferences(scope, prefs);
  return prefs;
}

}  // namespace orlind::testing
