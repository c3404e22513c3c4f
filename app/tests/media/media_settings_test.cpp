// The media policy's preferences and the network type: what is read, what is
// written, and what reaches the repository with and without an account.

#include "data/media/media_settings.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "harness/qt_harness.h"
#include "harness/session_scope.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

// Three stages run on one store: nothing written, strings put in by hand, then updates through the
// notifier. The first fixes the defaults that the later fallbacks are measured against.
TEST(MediaPolicyPrefs, DefaultsUnknownNamesAndAPartialUpdate) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  EXPECT_EQ(readMediaPolicy(*prefs), MediaPolicy{});
  const MediaPolicy d;
  EXPECT_EQ(d.onWifi, AutoDownload::Everything);
  EXPECT_EQ(d.onMobile, AutoDownload::Photos);
  EXPECT_EQ(d.onRoaming, AutoDownload::Nothing);
  EXPECT_TRUE(d.hdLaterOnWifi);

  // "ultra" and "photos and more" name no known value, so those two fields fall back to their
  // defaults, Auto and Everything. The valid "everything" beside them still moves onMobile off its
  // default of Photos, so one bad name does not spoil the rest.
  prefs->setString("media_send_quality", "ultra");
  prefs->setString("media_auto_mobile", "everything");
  prefs->setString("media_auto_wifi", "photos and more");
  MediaPolicy read = readMediaPolicy(*prefs);
  EXPECT_EQ(read.sendQuality, SendQuality::Auto);
  EXPECT_EQ(read.onMobile, AutoDownload::Everything);
  EXPECT_EQ(read.onWifi, AutoDownload::Everything);

  MediaPolicyNotifier n(prefs);
  int changes = 0;
  QObject::connect(&n, &MediaPolicyNotifier::policyChanged, [&] { ++changes; });
  // An update names just the fields to change. The others keep the notifier's current values,
  // which is why onMobile stays Everything and does not drop back to Photos.
  n.update({.saveTraffic = true});
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(n.policy().saveTraffic);
  EXPECT_EQ(n.policy().onMobile, AutoDownload::Everything);
  // The fields left out of the update are written too: "ultra" is replaced by "auto", and roaming,
  // which had no key until now, gets "nothing".
  EXPECT_EQ(prefs->getString("media_send_quality"), "auto");
  EXPECT_EQ(prefs->getString("media_auto_wifi"), "everything");
  EXPECT_EQ(prefs->getString("media_auto_roaming"), "nothing");
  EXPECT_EQ(prefs->getBool("media_hd_later_wifi"), true);
  EXPECT_EQ(prefs->getBool("media_save_traffic"), true);
  n.update({.sendQuality = SendQuality::Hd, .onRoaming = AutoDownload::PhotosAndVideos});
  EXPECT_EQ(readMediaPolicy(*prefs), n.policy());
  EXPECT_EQ(prefs->getString("media_auto_roaming"), "photosAndVideos");
}

TEST(NetworkTypes, ConnectivityAndNetworkIds) {
  using C = Connectivity;
  using N = NetworkType;
  // The cases fix the order of preference: Ethernet wins over Wifi, and Wifi over Mobile, whatever
  // the list's order. A lone Vpn or Other counts as Wifi, and only an empty list means None.
  struct Case {
    std::vector<C> results;
    N want;
  } cases[] = {
      {{C::Wifi, C::Ethernet}, N::Ethernet},
      {{C::Mobile, C::Wifi}, N::Wifi},
      {{C::Mobile}, N::Mobile},
      {{C::Vpn}, N::Wifi},
      {{C::Other}, N::Wifi},
      {{}, N::None},
  };
  for (const Case& c : cases) EXPECT_EQ(networkTypeOf(c.results), c.want) << c.results.size();
  EXPECT_EQ(networkIdOf(N::None, ""), "");
  EXPECT_EQ(networkIdOf(N::Wifi, "26201"), "wifi");
  EXPECT_EQ(networkIdOf(N::Ethernet, ""), "ethernet");
  // The digits are trimmed and split after the third: " 26201 " becomes 262-01 and 310410 becomes
  // 310-410. Roaming shares the "mobile:" prefix. Seven digits, or letters among them, leave plain
  // "mobile".
  EXPECT_EQ(networkIdOf(N::Mobile, " 26201 "), "mobile:262-01");
  EXPECT_EQ(networkIdOf(N::Roaming, "310410"), "mobile:310-410");
  EXPECT_EQ(networkIdOf(N::Mobile, "3104101"), "mobile");
  EXPECT_EQ(networkIdOf(N::Mobile, "abc01"), "mobile");
  EXPECT_EQ(currentNetworkId(N::Mobile), "mobile");
}

// A monitor whose answers and changes the test gives.
class ScriptedMonitor : public NetworkMonitor {
 public:
  // The callback is kept, not called, so the test chooses when an answer arrives and can let it
  // come late.
  void current(std::function<void(std::optional<NetworkType>, QString)> done) override {
    pending.push_back(done);
  }
  // The list is moved out before the calls, so a callback that asks again lands in a fresh list
  // and does not grow the one being walked. An empty answer goes out with the error "no backend".
  void answer(std::optional<NetworkType> t) {
    auto all = std::move(pending);
    for (auto& d : all) d(t, t ? QString() : QString("no backend"));
  }
  std::vector<std::function<void(std::optional<NetworkType>, QString)>> pending;
};

TEST(NetworkTypeNotifierTest, ReportsReachTheCoreOnlyWhileSignedInAndTheLogOnlyOnChange) {
  orlind::testing::DemoScope scope;
  auto holder = demoMessagingRepositoryHolder(scope);
  ScriptedMonitor monitor;
  bool signedIn = false;
  QStringList logged;
  orlind::testing::SessionScope ports{*holder};
  NetworkTypeNotifier n(
      monitor, ports.session(), ports.port(serviceLinkPortProvider), [&] { return signedIn; },
      [&](const QString& e, const QVariantMap& f) {
        logged << e + "=" + f.value("type").toString();
      });
  // Wifi is assumed until the monitor has answered. The answer and the signal that follow both say
  // Ethernet, and together they leave one log line.
  EXPECT_EQ(n.type(), NetworkType::Wifi);
  monitor.answer(NetworkType::Ethernet);
  emit monitor.changed(NetworkType::Ethernet);
  EXPECT_EQ(n.type(), NetworkType::Ethernet);
  EXPECT_EQ(logged, QStringList{"net=ethernet"});
  auto& repo = static_cast<FakeMessagingRepository&>(holder->repository());
  EXPECT_FALSE(repo.networkTypePushed());

  // Signing in is only a flag the notifier reads through its callback; the push is set off by the
  // change to Mobile that follows.
  signedIn = true;
  emit monitor.changed(NetworkType::Mobile);
  EXPECT_EQ(logged, (QStringList{"net=ethernet", "net=mobile"}));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return repo.networkIdPushed().has_value(); }, 10s));
  EXPECT_EQ(repo.networkTypePushed(), NetworkType::Mobile);
  EXPECT_EQ(repo.networkIdPushed(), "mobile");

  // A new repository: the first answer is logged and pushed again, a late answer of the old build
  // is dropped.
  auto stale = monitor.pending;
  holder->rebuild();
  auto& fresh = static_cast<FakeMessagingRepository&>(holder->repository());
  for (auto& d : stale) d(NetworkType::None, {});
  // Mobile is also the last type logged, yet the count goes from two to three: the first answer
  // after a rebuild counts as news even when it is equal.
  monitor.answer(NetworkType::Mobile);
  EXPECT_EQ(logged.size(), 3);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return fresh.networkTypePushed().has_value(); }, 10s));
  EXPECT_EQ(fresh.networkTypePushed(), NetworkType::Mobile);
}

TEST(ConnectivityMonitor, EqualConsecutiveReportsReachListenersOnce) {
  ConnectivityNetworkMonitor m(false);
  std::vector<NetworkType> seen;
  QObject::connect(&m, &NetworkMonitor::changed, [&](NetworkType t) { seen.push_back(t); });
  // Reports are compared after they are reduced to one type. Wifi with Ethernet becomes Ethernet
  // and so differs from the Wifi before it; four reports give three signals.
  m.report({Connectivity::Wifi});
  m.report({Connectivity::Wifi});
  m.report({Connectivity::Wifi, Connectivity::Ethernet});
  m.report({});
  EXPECT_EQ(seen, (std::vector{NetworkType::Wifi, NetworkType::Ethernet, NetworkType::None}));
}

TEST(MediaPolicySyncTest, PushesOnChangeAndOnANewRepositoryOnlyWhenSignedIn) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  orlind::testing::DemoScope scope;
  auto holder = demoMessagingRepositoryHolder(scope);
  MediaPolicyNotifier policy(prefs);
  bool signedIn = false;
  orlind::testing::SessionScope ports{*holder};
  MediaPolicySync sync(policy, ports.session(), ports.port(serviceLinkPortProvider),
                       [&] { return signedIn; });
  policy.update({.saveTraffic = true});
  // A pointer, not a reference, because the rebuild below replaces the repository and this has to
  // be aimed at the new one.
  auto* repo = &static_cast<FakeMessagingRepository&>(holder->repository());
  // Gives a push that was merely queued the chance to run; without it the check below could pass
  // too early.
  QCoreApplication::processEvents();
  EXPECT_FALSE(repo->mediaPolicyPushed());
  signedIn = true;
  // The rebuild pushes the policy as it stands, so the saveTraffic change made while signed out
  // reaches the new repository now.
  holder->rebuild();
  repo = &static_cast<FakeMessagingRepository&>(holder->repository());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return repo->mediaPolicyPushed().has_value(); }, 10s));
  EXPECT_TRUE(repo->mediaPolicyPushed()->saveTraffic);
  // The repository already holds a policy from the push above, so the wait looks for the new
  // value; has_value() would be true at once.
  policy.update({.onRoaming = AutoDownload::Photos});
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return repo->mediaPolicyPushed()->onRoaming == AutoDownload::Photos; }, 10s));
}

}  // namespace
}  // namespace orlind::app
