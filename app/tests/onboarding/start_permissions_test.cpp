/*
 * Checks what the start permission round asks, stores and logs, which languages are offered, and
 * when the daily reachability check stores the day or sends the person somewhere. Both routines
 * take their surroundings as an env of callbacks, so a test picks the stored preferences and the
 * answers, runs the routine once and reads the counters the callbacks filled. Each run opens
 * preferences in a temporary folder of its own, because the cases depend on starting without flags
 * from an earlier one.
 */
#include "features/onboarding/start_permissions.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "features/onboarding/welcome_controller.h"
#include "harness/test_profile.h"
#include "l10n/qstring_print.h"

namespace orlind::app::onboarding {
namespace {

struct Asked {
  std::vector<std::pair<QString, QVariantMap>> events;
  QStringList lines;
  int notificationQuestions = 0;
  int microphoneQuestions = 0;
};

// A permission service that refuses the microphone.
class NoMicrophone : public AppPermissions {
 public:
  // Gives the same verdict as request(), so the refusal holds whether the code under test looks up
  // the state or asks for it.
  AppPermissionState status(AppPermission p) override {
    return p == AppPermission::microphone ? AppPermissionState::denied : AppPermissionState::granted;
  }
  void openSettings() override {}
  std::map<AppPermission, AppPermissionState> request(
      const std::vector<AppPermission>& asked) override {
    std::map<AppPermission, AppPermissionState> answer;
    for (AppPermission p : asked) {
      answer[p] =
          p == AppPermission::microphone ? AppPermissionState::denied : AppPermissionState::granted;
    }
    return answer;
  }
};

// The callbacks write into the local run by reference, so they must all fire before
// requestStartPermissions returns; one kept for later would write to an object that is gone.
Asked ask(SharedPreferences& prefs, AppPermissions& permissions) {
  Asked run;
  StartPermissionsEnv env;
  env.prefs = &prefs;
  env.permissions = &permissions;
  // The count goes up before the comparison, so the first call gives 1 > 0: one expression both
  // counts the question and answers yes.
  env.askNotifications = [&] { return ++run.notificationQuestions > 0; };
  env.microphoneAllowed = [&] { return ++run.microphoneQuestions > 0; };
  env.connLog = [&](const QString& kind, const QVariantMap& fields) {
    run.events.emplace_back(kind, fields);
  };
  env.startupLog = [&](const QString& line) { run.lines << line; };
  requestStartPermissions(env);
  return run;
}

TEST(StartPermissions, TheDesktopGrantsAtOnceAndTheRecorderAsksForTheMicrophone) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  GrantedAppPermissions granted;
  const Asked run = ask(*prefs, granted);
  EXPECT_EQ(prefs->getBool("start_permissions_asked"), true);
  EXPECT_EQ(prefs->getBool("notification_permission_asked"), true);
  EXPECT_EQ(run.notificationQuestions, 1);
  // Stops the test on a wrong count, since the checks below index events 0 and 1 directly.
  ASSERT_EQ(run.events.size(), 2u);
  for (const auto& [kind, fields] : run.events) {
    EXPECT_EQ(kind, "perm");
    EXPECT_EQ(fields.value("state").toString(), "granted");
    EXPECT_EQ(fields.value("for").toString(), "start");
  }
  EXPECT_EQ(run.events[0].second.value("what").toString(), "microphone");
  EXPECT_EQ(run.events[1].second.value("what").toString(), "camera");
  EXPECT_EQ(run.microphoneQuestions, 1);
  EXPECT_EQ(run.lines, QStringList{"onboarding: microphone allowed"});
}

TEST(StartPermissions, AnEarlierNotificationQuestionOrARefusedMicrophoneSkipsItsStep) {
  // One key is set per pass, so each must suppress the notification question by itself, and a
  // failure names the key.
  for (const char* key :
       {"notification_permission_asked", "push_permission_asked", "background_permission_asked"}) {
    QTemporaryDir dir;
    auto prefs = orlind::testing::openTestPreferences(dir);
    prefs->setBool(key, true);
    NoMicrophone refusing;
    const Asked run = ask(*prefs, refusing);
    EXPECT_EQ(run.notificationQuestions, 0) << key;
    EXPECT_EQ(run.microphoneQuestions, 0) << key;  // refused: the recorder does not ask again
    ASSERT_EQ(run.events.size(), 2u);
    // A refusal is still logged. Event 0 is the microphone's, in the order the test above pins
    // down.
    EXPECT_EQ(run.events[0].second.value("state").toString(), "denied");
  }
}

TEST(WelcomeLanguages, TheTableInItsOrderAndABareCodeOutsideIt) {
  const auto list = WelcomeController::languageChoices();
  ASSERT_EQ(list.size(), 14u);
  EXPECT_EQ(list.front().code, "en");
  EXPECT_EQ(list.back().code, "cs");
  EXPECT_EQ(WelcomeController::nameOf("uk"), "Українська");
  // A code missing from the table comes back unchanged instead of as an empty name.
  EXPECT_EQ(WelcomeController::nameOf("ja"), "ja");
}

}  // namespace
}  // namespace orlind::app::onboarding

namespace orlind::app::onboarding {
namespace {

TEST(ReachableDaily, RecordsADayOnlyWhenSomethingWasMissing) {
  struct Case {
    const char* name;
    bool signedIn, asked;
    const char* storedDay;
    AppPermissionState state;
    bool fullScreen;
    // The day is written without zero padding: QDate(2026, 1, 5) is expected as "2026-1-5", and
    // the stored day in the "already checked" row has to use that same form to match.
    const char* wantDay;  // "" for none stored
    int asks, settings, fullScreenSettings;
  } cases[] = {
      {"all granted: nothing stored", true, true, "", AppPermissionState::granted, true, "", 0, 0,
       0},
      {"denied: asked again", true, true, "", AppPermissionState::denied, true, "2026-1-5", 1, 0,
       0},
      {"blocked: the settings", true, true, "", AppPermissionState::blocked, true, "2026-1-5", 0, 1,
       0},
      {"no full-screen calls", true, true, "", AppPermissionState::granted, false, "2026-1-5", 0, 0,
       1},
      {"today already checked", true, true, "2026-1-5", AppPermissionState::denied, true,
       "2026-1-5", 0, 0, 0},
      {"signed out", false, true, "", AppPermissionState::denied, true, "", 0, 0, 0},
      {"start permissions not asked", true, false, "", AppPermissionState::denied, true, "", 0, 0,
       0},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    auto prefs = orlind::testing::openTestPreferences(dir);
    if (c.asked) prefs->setBool("start_permissions_asked", true);
    // An empty storedDay leaves the key unset, so those rows start as if no check had ever run.
    if (*c.storedDay) prefs->setString("reachable_checked_day", c.storedDay);
    int asks = 0, settings = 0, fullScreenSettings = 0, pauses = 0;
    ReachableEnv env;
    env.prefs = prefs.get();
    env.signedIn = [&] { return c.signedIn; };
    env.notificationState = [&] { return c.state; };
    env.fullScreenCalls = [&] { return c.fullScreen; };
    env.askNotifications = [&] { ++asks; };
    env.openAppSettings = [&] { ++settings; };
    env.openFullScreenSettings = [&] { ++fullScreenSettings; };
    // Runs the follow-up at once instead of after 4000 ms, so the counters are final when
    // runReachableDailyCheck returns.
    env.later = [&](int ms, std::function<void()> fn) {
      EXPECT_EQ(ms, 4000);
      ++pauses;
      fn();
    };
    runReachableDailyCheck(env, QDate(2026, 1, 5));
    // A key that was never stored reads as "", which is how the rows expecting no record are
    // compared.
    EXPECT_EQ(prefs->getString("reachable_checked_day").value_or(""), c.wantDay) << c.name;
    EXPECT_EQ(asks, c.asks) << c.name;
    EXPECT_EQ(settings, c.settings) << c.name;
    EXPECT_EQ(fullScreenSettings, c.fullScreenSettings) << c.name;
  }
}

}  // namespace
}  // namespace orlind::app::onboarding
