// The network probe as the running app holds it: the app's own holders over the real
// core, against the test service. A due run probes the service, the core's detection
// meets a STUN server that never answers, the verdict is stored for the network and
// the run is recorded.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "app.h"
#include "harness/demo_scope.h"
#include "bridge/core_loader.h"
#include "shell/preference_flags.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/media/media_settings.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "net_probe/net_probe_providers.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

// The keychain's token of the signed-in device.
class FixedTokenStore final : public TokenStore {
 public:
  explicit FixedTokenStore(QString token) : _token(std::move(token)) {}
  void read(SecureReply<std::optional<QString>> done) override { done(std::optional<QString>(_token)); }
  void write(const QString&, SecureReply<void> done) override { done({}); }
  void remove(SecureReply<void> done) override { done({}); }

 private:
  QString _token;
};

#ifdef ORLIND_E2E_SERVICE

TEST(NetProbeAppTest, ADueProbeOfTheRunningAppStoresItsVerdictAndReportsToTheService) {
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  auto loaded = bridge::ensureCore();
  ASSERT_TRUE(loaded.wait(30000));
  ASSERT_TRUE(loaded.result()->has_value());
  orlind::testing::AccountsService service(QStringList{"+15550004412"});
  ASSERT_TRUE(service.ready());
  ASSERT_EQ(service.devices.size(), 1);
  // A STUN server that reads and never answers: UDP looks blocked while TCP works.
  QUdpSocket mute;
  ASSERT_TRUE(mute.bind(QHostAddress::LocalHost, 0));

  QTemporaryDir dir;
  orlind::testing::DemoScope scope;
  auto prefs = orlind::testing::signedInProfile(dir, scope);
  prefs->setString("server_url", service.httpUrl);
  prefs->setBool("net_probe_enabled", true);
  prefs->setString("probe_list_detect", QStringLiteral("{\"stun\":[\"127.0.0.1:%1\"]}").arg(mute.localPort()));
  scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, demoMessagingRepositoryHolder);
  const QString token = service.devices[0].token;
  scope.overrideWith<TokenStore>(tokenStoreProvider,
                                 [token](ProviderScope&) { return std::make_unique<FixedTokenStore>(token); });
  // The app's scheduler with its first daily run due at once.
  scope.overrideWith<NetProbeSchedulerHolder>(netProbeSchedulerProvider, [](ProviderScope& s) {
    return std::make_unique<NetProbeSchedulerHolder>(NetProbeSchedulerHolder::Parts{
        s.read(accountProvider), s.read(netProbeEnabledProvider), s.read(messagingSessionProvider),
        s.read(serviceLinkPortProvider), s.read(networkTypeProvider), s.read(probeJobsProvider).jobs(), s.read(netProberProvider),
        NetProbeScheduler::Times{.failure = 180s, .first = 10ms, .every = 900s}});
  });
  {
    QQmlEngine engine;
    installRootView(engine, scope);
    ASSERT_TRUE(scope.exists(netProbeSchedulerProvider)) << "the root view keeps the scheduler";
    ASSERT_TRUE(scope.read(netProbeSchedulerProvider).scheduler()->active());
    const QString network = currentNetworkId(scope.read(networkTypeProvider).type());
    ASSERT_FALSE(network.isEmpty());
    NetVerdicts& verdicts = scope.read(netVerdictsProvider).verdicts();
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return !verdicts.classes(network, QDateTime::currentMSecsSinceEpoch()).isEmpty(); }, 60s));
    EXPECT_TRUE(verdicts.classes(network, QDateTime::currentMSecsSinceEpoch()).contains("udp_blocked"));
    // The run is recorded, so the next daily one waits its day.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !scope.read(netProberProvider).running(); }, 60s));
    EXPECT_TRUE(prefs->contains("net_probe_last_ms"));
    scope.disposeAll();
  }
  SharedPreferences::resetForTests();
}

#endif

}  // namespace
}  // namespace orlind::app
