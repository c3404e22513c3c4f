// Push registration over a scripted push service and a repository that records
// what reaches it: the start-up's steps, each kind of wake-up, disposal while the
// service has not answered, failures of the repository, and the wake of the
// messenger on every return to the foreground.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "app.h"
#include "harness/demo_scope.h"
#include "shell/shared_preferences.h"
#include "data/media/app_permissions.h"
#include "data/connlog/connection_log.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "data/notifications/phone_notifications.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "pushes/push_registration.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// A push service whose answers the test gives when it wants.
class ScriptedPushService final : public PushService {
 public:
  void isAvailable(std::function<void(bool)> done) override { available = std::move(done); }
  void token(std::function<void(std::optional<QString>)> done) override { tokenAnswer = std::move(done); }
  void requestPermission(std::function<void(bool)> done) override { done(true); }

  std::function<void(bool)> available;
  std::function<void(std::optional<QString>)> tokenAnswer;
};

// Everything that reached the repository's push calls, shared across rebuilt repositories.
struct PushCalls {
  QStringList tokens;
  int wakes = 0;
  // Which repository (numbered as made, from 1) each wake reached.
  int made = 0;
  QList<int> wokenRepositories;
  bool failTokens = false;
  bool failWakes = false;
};

class RecordingRepository final : public FakeMessagingRepository {
 public:
  explicit RecordingRepository(std::shared_ptr<PushCalls> calls)
      : _calls(std::move(calls)), _number(++_calls->made) {}
  void setPushToken(const QString& token, DoneReply done) override {
    _calls->tokens << token;
    answer(std::move(done), _calls->failTokens);
  }
  void pushWake(DoneReply done) override {
    ++_calls->wakes;
    _calls->wokenRepositories << _number;
    answer(std::move(done), _calls->failWakes);
  }

 private:
  void answer(DoneReply done, bool fail) {
    QMetaObject::invokeMethod(
        this,
        [done = std::move(done), fail] {
          if (!done) return;
          if (fail) return done(std::unexpected(MessagingError{MessagingError::Kind::Failed, "no link", {}}));
          done(Done());
        },
        Qt::QueuedConnection);
  }
  std::shared_ptr<PushCalls> _calls;
  int _number;
};

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The app leaves the foreground and comes back.
void backToForeground() {
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
}

class PushRegistrationTest : public ::testing::Test {
 protected:
  std::unique_ptr<PushRegistration> make(bool signedIn = true, PushService* through = nullptr) {
    PushRegistrationParts p;
    p.service = through ? through : &service;
    p.link = &repo;
    p.signedIn = signedIn;
    p.connLog = [this](const QString& kind, const ConnLogFields& fields) {
      QStringList parts{kind};
      for (const auto& [k, v] : fields) parts << k + "=" + v.toString();
      connLog << parts.join(' ');
    };
    p.startupLog = [this](const QString& line) { startup << line; };
    p.notificationPermission = [this] { return permission; };
    p.silentUpdate = [this](const QString& trigger) { updates << trigger; };
    return std::make_unique<PushRegistration>(std::move(p));
  }
  // Starts a registration and lets the service answer: available, then `token`.
  std::unique_ptr<PushRegistration> started(std::optional<QString> token) {
    auto r = make();
    EXPECT_TRUE(service.available);
    service.available(true);
    EXPECT_TRUE(service.tokenAnswer);
    service.tokenAnswer(std::move(token));
    settle();
    return r;
  }

  ScriptedPushService service;
  std::shared_ptr<PushCalls> calls = std::make_shared<PushCalls>();
  RecordingRepository repo{calls};
  std::optional<QString> permission = QStringLiteral("granted");
  QStringList connLog, startup, updates;
};

TEST_F(PushRegistrationTest, StartUpSubscribesLogsThePermissionAndSendsTheToken) {
  auto r = started(QStringLiteral("tok-1"));
  EXPECT_TRUE(r->active());
  EXPECT_EQ(connLog, QStringList{"perm what=notifications state=granted for=push"});
  EXPECT_EQ(calls->tokens, QStringList{"tok-1"});
  EXPECT_TRUE(startup.isEmpty());

  // Every new token is sent, also one equal to the last.
  emit service.tokenChanged("tok-2");
  emit service.tokenChanged("tok-2");
  settle();
  EXPECT_EQ(calls->tokens, (QStringList{"tok-1", "tok-2", "tok-2"}));
}

TEST_F(PushRegistrationTest, AMissingTokenOrPermissionIsNotSentAndUnavailablePushRegistersNothing) {
  permission.reset();
  auto r = started(std::nullopt);
  EXPECT_TRUE(calls->tokens.isEmpty());
  EXPECT_TRUE(connLog.isEmpty());

  // A service without push subscribes to nothing and is never asked for a token.
  ScriptedPushService other;
  auto unavailable = make(true, &other);
  other.available(false);
  EXPECT_FALSE(other.tokenAnswer);
  emit other.tokenChanged("t");
  emit other.woke(PushWake{});
  settle();
  EXPECT_TRUE(calls->tokens.isEmpty());
  EXPECT_EQ(calls->wakes, 0);
  EXPECT_TRUE(connLog.isEmpty());
  EXPECT_TRUE(startup.isEmpty());
}

TEST_F(PushRegistrationTest, EachKindOfWakeIsLoggedAndActedOn) {
  auto r = started(std::nullopt);
  connLog.clear();
  struct Case {
    const char* name;
    PushWake wake;
    QString connLog;
    int wakes;
    QStringList updates;
  };
  const Case cases[] = {
      {"update", {.call = "c1", .update = true, .pstnCallId = "p1"}, "push update=true", 0, {"push"}},
      {"phone", {.call = "c2", .pstnCallId = "p2"}, "push pstn=true", 0, {}},
      {"plain message", {.call = "c3"}, "push call=c3", 1, {}},
      {"message with all", {.call = "c4", .prio = QVariant(10), .deleted = true, .retry = true},
       "push call=c4 prio=10 deleted=true retry=true", 1, {}},
      {"message retried", {.call = "c5", .retry = true}, "push call=c5 retry=true", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connLog.clear();
    startup.clear();
    updates.clear();
    calls->wakes = 0;
    emit service.woke(c.wake);
    settle();
    EXPECT_EQ(startup, QStringList{"push: " + c.wake.text()});
    EXPECT_EQ(connLog, QStringList{c.connLog});
    EXPECT_EQ(calls->wakes, c.wakes);
    EXPECT_EQ(updates, c.updates);
  }
}

TEST_F(PushRegistrationTest, TheWakeTextShowsEveryField) {
  const PushWake full{.call = "c", .stamp = 42, .update = false, .pstnCallId = "p", .prio = QVariant("high"),
                      .deleted = true, .retry = false};
  EXPECT_EQ(full.text(),
            "PushWake(call: c, stamp: 42, update: false, pstnCallId: p, prio: high, deleted: true, retry: false)");
  EXPECT_EQ(PushWake{}.text(),
            "PushWake(call: null, stamp: 0, update: false, pstnCallId: null, prio: null, deleted: false, "
            "retry: false)");
}

TEST_F(PushRegistrationTest, RepositoryFailuresAreLoggedAndTheRegistrationGoesOn) {
  calls->failTokens = true;
  calls->failWakes = true;
  auto r = started(QStringLiteral("tok"));
  EXPECT_EQ(startup, QStringList{"push: setPushToken failed (no link)"});
  startup.clear();
  // A failing token change is ignored without a line.
  emit service.tokenChanged("tok-2");
  settle();
  EXPECT_TRUE(startup.isEmpty());

  const PushWake message{.call = "c"};
  emit service.woke(message);
  settle();
  EXPECT_EQ(startup, (QStringList{"push: " + message.text(), "push: pushWake failed (no link)"}));
  startup.clear();
  backToForeground();
  settle();
  EXPECT_EQ(startup, QStringList{"resume: pushWake failed (no link)"});
  // Still registered: the next wake is acted on again (the failed one is not retried).
  EXPECT_EQ(calls->wakes, 2);
  emit service.woke(message);
  settle();
  EXPECT_EQ(calls->wakes, 3);
}

TEST_F(PushRegistrationTest, LateAnswersAfterDisposalRegisterNothing) {
  // Disposed before the service said push works.
  {
    auto r = make();
    auto available = service.available;
    r.reset();
    available(true);
    EXPECT_FALSE(service.tokenAnswer);
  }
  // Disposed after it did, before the token came back.
  {
    auto r = make();
    service.available(true);
    auto token = service.tokenAnswer;
    r->dispose();
    token(QStringLiteral("late"));
    emit service.tokenChanged("later");
    emit service.woke(PushWake{.call = "c"});
    backToForeground();
    settle();
  }
  EXPECT_TRUE(calls->tokens.isEmpty());
  EXPECT_EQ(calls->wakes, 0);
  EXPECT_TRUE(startup.isEmpty());
}

TEST_F(PushRegistrationTest, EveryReturnToTheForegroundWritesResumeAndWakesTheMessenger) {
  auto r = make();
  backToForeground();
  settle();
  EXPECT_EQ(connLog, QStringList{"resume"});
  EXPECT_EQ(calls->wakes, 1);
  // Staying in the foreground is no return.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  backToForeground();
  settle();
  EXPECT_EQ(connLog, (QStringList{"resume", "resume"}));
  EXPECT_EQ(calls->wakes, 2);

  // Nobody signed in: nothing registered, the foreground wakes nothing.
  r.reset();
  connLog.clear();
  service.available = nullptr;
  auto out = make(false);
  EXPECT_FALSE(out->active());
  EXPECT_FALSE(service.available) << "the service is not even asked";
  backToForeground();
  settle();
  EXPECT_TRUE(connLog.isEmpty());
  EXPECT_EQ(calls->wakes, 2);
}

// The app's own holders on this desktop: no push channel, so no token is ever sent
// and no permission is logged; only the foreground wakes the messenger, and the
// registration follows the messaging repository when it is rebuilt.
TEST(PushProvidersTest, WithoutPushOnlyTheForegroundWakesTheMessenger) {
  QTemporaryDir dir;
  orlind::testing::DemoScope scope;
  orlind::testing::signedInProfile(dir, scope);
  auto calls = std::make_shared<PushCalls>();
  scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, [calls](ProviderScope&) {
    return std::make_unique<MessagingRepositoryHolder>([calls] { return std::make_unique<RecordingRepository>(calls); });
  });
  ASSERT_NE(qobject_cast<NoPushService*>(&scope.read(pushServiceProvider)), nullptr);
  auto& holder = scope.read(pushRegistrationProvider);
  ASSERT_TRUE(holder.registration() && holder.registration()->active());
  settle();
  backToForeground();
  settle();
  EXPECT_EQ(calls->wakes, 1);
  EXPECT_TRUE(calls->tokens.isEmpty());

  // A new repository means a new registration; the old one's listener is gone.
  scope.read(messagingRepositoryProvider).rebuild();
  backToForeground();
  settle();
  EXPECT_EQ(calls->wokenRepositories, (QList<int>{1, 2}));
  EXPECT_TRUE(calls->tokens.isEmpty());

  // The openings of push notifications are numbered; the VoIP sign-out step just finishes.
  auto& opened = scope.read(pushOpenedProvider);
  QList<int> numbers;
  QObject::connect(&opened, &PushOpenedNotifier::opened, [&](int n) { numbers << n; });
  emit scope.read(pushServiceProvider).opened();
  emit scope.read(pushServiceProvider).opened();
  EXPECT_EQ(numbers, (QList<int>{1, 2}));
  bool signedOut = false;
  scope.read(voipSignOutProvider).run([&] { signedOut = true; });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return signedOut; }));
  scope.disposeAll();
  SharedPreferences::resetForTests();
}

// The app's permission service with a notification state the test moves, as the
// system's settings would.
class SwitchedPermissions final : public AppPermissions {
 public:
  AppPermissionState status(AppPermission p) override {
    return p == AppPermission::notifications ? notifications : AppPermissionState::granted;
  }
  std::map<AppPermission, AppPermissionState> request(const std::vector<AppPermission>& asked) override {
    std::map<AppPermission, AppPermissionState> out;
    for (AppPermission p : asked) out[p] = status(p);
    return out;
  }
  void openSettings() override {}
  AppPermissionState notifications = AppPermissionState::denied;
};

// A push service that works and answers at once.
class WorkingPushService final : public PushService {
 public:
  void isAvailable(std::function<void(bool)> done) override { done(true); }
  void token(std::function<void(std::optional<QString>)> done) override { done(QStringLiteral("tok")); }
  void requestPermission(std::function<void(bool)> done) override { done(true); }
};

// The app's own holders with a push service that works: the registration is built
// again when the notification permission turns granted (a grant answered to the prompt,
// or one found on a return to the foreground) and when it turns off; an unchanged state
// builds nothing, and a rebuild never costs the return's own wake of the messenger.
TEST(PushProvidersTest, ThePermissionTurningGrantedOrOffBuildsTheRegistrationAgain) {
  QTemporaryDir dir;
  // The connection log's file lives in the app's data folder: this test's own.
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
  orlind::testing::DemoScope scope;
  orlind::testing::signedInProfile(dir, scope);
  auto calls = std::make_shared<PushCalls>();
  scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, [calls](ProviderScope&) {
    return std::make_unique<MessagingRepositoryHolder>([calls] { return std::make_unique<RecordingRepository>(calls); });
  });
  scope.overrideWith<PushService>(pushServiceProvider,
                                  [](ProviderScope&) { return std::make_unique<WorkingPushService>(); });
  auto* permissions = new SwitchedPermissions;
  scope.overrideWith<AppPermissionsHolder>(appPermissionsProvider, [permissions](ProviderScope&) {
    return std::make_unique<AppPermissionsHolder>(std::unique_ptr<AppPermissions>(permissions));
  });
  ConnectionLogger& log = scope.read(connectionLogProvider);
  const auto permLog = [&] {
    QStringList states;
    for (const QJsonObject& e : log.recentEvents())
      if (e.value("kind").toString() == "perm" && e.value("for").toString() == "push")
        states << e.value("state").toString();
    return states;
  };

  auto& holder = scope.read(pushRegistrationProvider);
  settle();
  ASSERT_EQ(holder.builds(), 1);
  EXPECT_EQ(permLog(), QStringList{"denied"});
  EXPECT_EQ(calls->tokens, QStringList{"tok"}) << "push works without the permission to show notifications";

  enum class How { look, back, prompt };
  struct Step {
    const char* name;
    std::optional<AppPermissionState> state;  // set before the step, none to leave it
    How how;
    int builds;
    QStringList permLog;
  };
  const Step steps[] = {
      {"back unchanged", std::nullopt, How::back, 1, {"denied"}},
      {"granted in the system's settings", AppPermissionState::granted, How::back, 2, {"denied", "granted"}},
      {"back again, still granted", std::nullopt, How::back, 2, {"denied", "granted"}},
      {"turned off", AppPermissionState::blocked, How::back, 3, {"denied", "granted", "blocked"}},
      {"changed, but nobody looks yet", AppPermissionState::denied, How::look, 3, {"denied", "granted", "blocked"}},
      {"granted to the prompt", AppPermissionState::granted, How::prompt, 4,
       {"denied", "granted", "blocked", "granted"}},
  };
  int wakes = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.state) permissions->notifications = *step.state;
    if (step.how == How::back) {
      backToForeground();
      ++wakes;
    }
    if (step.how == How::prompt) emit scope.read(notificationPermissionPromptProvider).granted();
    settle();
    EXPECT_EQ(holder.builds(), step.builds);
    EXPECT_EQ(permLog(), step.permLog);
    EXPECT_EQ(calls->wakes, wakes) << "each return wakes the messenger once";
    EXPECT_EQ(calls->tokens.size(), step.builds) << "each registration sends the token once";
  }
  // The registration of now is the one that acts: one wake per return, no more.
  backToForeground();
  settle();
  EXPECT_EQ(calls->wakes, wakes + 1);
  EXPECT_TRUE(holder.registration()->active());
  scope.disposeAll();
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
