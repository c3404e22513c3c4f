// The app update's state over the whole road on loopback: the signed manifest the test
// service serves, its check (through the core's fetch or directly), the download of the
// package from the manifest's sources, and the banner's and the check's time rules.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "core/shared_preferences.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "data/account/team_account.h"
#include "services/app_update.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

constexpr qint64 kDay = 86400LL * 1000;

TEST(AppUpdateRulesTest, TheBannerAndTheCheckFollowTheirTimes) {
  const AppVersion running{"0.2.40", 80};
  ReleaseManifest m81;
  m81.build = 81;
  ReleaseManifest required = m81;
  required.minSupported = 81;
  const qint64 now = 1'800'000'000'000;
  struct Case {
    const char* what;
    bool shown, expected;
  };
  const std::vector<Case> cases{
      {"no manifest", shouldShowUpdateBanner(running, std::nullopt, std::nullopt, std::nullopt, now), false},
      {"not newer", shouldShowUpdateBanner({"0.3", 81}, std::nullopt, std::nullopt, m81, now), false},
      {"never dismissed", shouldShowUpdateBanner(running, std::nullopt, std::nullopt, m81, now), true},
      {"dismissed 6 days ago", shouldShowUpdateBanner(running, now - 6 * kDay, 81, m81, now), false},
      {"dismissed 7 days ago", shouldShowUpdateBanner(running, now - 7 * kDay, 81, m81, now), true},
      {"required, dismissed a day ago", shouldShowUpdateBanner(running, now - kDay, 81, required, now), true},
      {"required, dismissed an hour ago", shouldShowUpdateBanner(running, now - kDay / 24, 81, required, now), false},
      {"another build dismissed", shouldShowUpdateBanner(running, now - kDay / 24, 82, m81, now), true},
      {"dismissed in the future", shouldShowUpdateBanner(running, now + kDay, 81, m81, now), true},
      {"check never made", updateCheckDue(std::nullopt, now), true},
      {"checked an hour ago", updateCheckDue(now - kDay / 24, now), false},
      {"checked a day ago", updateCheckDue(now - kDay, now), true},
      {"checked in the future", updateCheckDue(now + 1000, now), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected) << c.what;
}

#ifdef ORLIND_E2E_SERVICE

class AppUpdateTest : public ::testing::Test {
 protected:
  // A service of its own per test: a tampered document stays served until it ends.
  void SetUp() override {
    service = new AccountsService(QStringList{});
    ASSERT_TRUE(service->ready());
    prefs = orlind::testing::openTestPreferences(dir);
    package.resize(70'001);
    QRandomGenerator gen(3);
    for (char& c : package) c = static_cast<char>(gen.bounded(256));
  }
  void TearDown() override {
    SharedPreferences::resetForTests();
    delete service;
    service = nullptr;
  }

  // Serves build `build` of a package at a path of its own; the manifest's own address
  // cannot be reached, so the download goes on to the same file under the service.
  // `extra` goes into the payload as it is (members and a trailing comma).
  void publish(qint64 build, const QByteArray& served, const QString& extra = {}) {
    const QString path = QStringLiteral("/download/orlind-%1-%2.apk").arg(build).arg(++serial);
    const QString file = dir.path() + QStringLiteral("/pkg-") + QString::number(serial);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(served);
    f.close();
    ASSERT_EQ(service->ask(QStringLiteral("package %1 %2").arg(path, file)), QStringLiteral("ok"));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    const QString payload = QStringLiteral(
                                "{%5\"kind\":\"orlind-android-apk\",\"version\":\"0.3.%1\",\"build\":%1,"
                                "\"url\":\"https://127.0.0.1:1%2\",\"sha256\":\"%3\",\"size\":%4}")
                                .arg(build)
                                .arg(path, sha)
                                .arg(package.size())
                                .arg(extra);
    ASSERT_EQ(service->ask(QStringLiteral("manifest ") + payload), QStringLiteral("ok"));
  }

  std::unique_ptr<AppUpdateNotifier> notifier(ManifestThrough through = {},
                                              std::function<void(const std::optional<QString>&)> team = {}) {
    AppUpdateNotifier::Parts p;
    p.teamUserId = std::move(team);
    p.prefs = prefs;
    p.key = service->signingKey;
    p.running = {"0.2.40", 80};
    p.bases = [] { return QStringList{service->httpUrl}; };
    p.through = std::move(through);
    p.get = httpGetWith(newModelTransport);
    p.downloader = std::make_shared<ApkDownloader>(newModelTransport,
                                                   DownloadTimings{.request = 2s, .passes = 1, .pause = 10ms});
    p.folder = dir.path() + QStringLiteral("/updates");
    p.throughLimit = 500ms;
    return std::make_unique<AppUpdateNotifier>(std::move(p));
  }
  bool check(AppUpdateNotifier& n) {
    std::optional<bool> out;
    n.check([&](bool known) { out = known; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 30s));
    return out.value_or(false);
  }
  void download(AppUpdateNotifier& n) {
    bool done = false;
    n.download([&] { done = true; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return done; }, 30s));
  }

  static inline AccountsService* service = nullptr;
  static inline int serial = 0;
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  QByteArray package;
};

TEST_F(AppUpdateTest, ANewerReleaseIsCheckedDownloadedAndKeptAcrossChecks) {
  publish(81, package);
  auto n = notifier();
  EXPECT_EQ(n->state().phase, UpdatePhase::idle);
  EXPECT_TRUE(check(*n));
  EXPECT_EQ(n->state().phase, UpdatePhase::available);
  EXPECT_TRUE(prefs->contains("update_manifest"));
  EXPECT_TRUE(prefs->contains("update_last_check"));
  EXPECT_TRUE(n->bannerVisible());

  download(*n);
  ASSERT_EQ(n->state().phase, UpdatePhase::ready) << n->state().error.value_or("").toStdString();
  EXPECT_EQ(n->state().received, package.size());
  ASSERT_TRUE(n->state().apkPath);

  // The same build again keeps the verified file; a newer build drops it.
  EXPECT_TRUE(check(*n));
  EXPECT_EQ(n->state().phase, UpdatePhase::ready);
  publish(82, package);
  EXPECT_TRUE(check(*n));
  EXPECT_EQ(n->state().phase, UpdatePhase::available);
  EXPECT_FALSE(n->state().apkPath);

  // A later start finds the stored release; a failed check keeps it, with the error.
  auto again = notifier();
  EXPECT_EQ(again->state().phase, UpdatePhase::available);
  ASSERT_EQ(service->ask(QStringLiteral("tampered {\"kind\":\"orlind-android-apk\"}")), QStringLiteral("ok"));
  EXPECT_TRUE(check(*again));
  EXPECT_EQ(again->state().phase, UpdatePhase::available);
  EXPECT_EQ(again->state().error, QStringLiteral("check"));

  again->dismiss();
  EXPECT_FALSE(again->bannerVisible());
  EXPECT_EQ(prefs->getInt("update_dismissed_build"), 82);
}

TEST_F(AppUpdateTest, AFirstFailedCheckFailsAndAnOlderStoredReleaseIsDropped) {
  publish(80, package);  // not newer than the running build
  auto n = notifier();
  EXPECT_FALSE(check(*n));
  EXPECT_EQ(n->state().phase, UpdatePhase::upToDate);
  EXPECT_FALSE(prefs->contains("update_manifest"));

  ASSERT_EQ(service->ask(QStringLiteral("tampered {\"kind\":\"orlind-android-apk\"}")), QStringLiteral("ok"));
  auto fresh = notifier();
  EXPECT_FALSE(check(*fresh));
  EXPECT_EQ(fresh->state().phase, UpdatePhase::failed);
  EXPECT_EQ(fresh->state().error, QStringLiteral("check"));
}

TEST_F(AppUpdateTest, TheCoresFetchComesFirstAndItsFailureFallsBackToTheDirectOne) {
  publish(81, package);
  int asked = 0;
  // The core not loaded yet: its error makes the direct fetch run.
  auto failing = notifier([&](const QStringList&, std::function<void(ThroughAnswer)> done) {
    ++asked;
    done(std::unexpected(QStringLiteral("core not loaded")));
  });
  EXPECT_TRUE(check(*failing));
  EXPECT_EQ(asked, 1);
  // An answer without a document is the answer: no direct fetch.
  auto empty = notifier([&](const QStringList&, std::function<void(ThroughAnswer)> done) { done(std::nullopt); });
  EXPECT_TRUE(check(*empty)) << "the stored release stays known";
  EXPECT_EQ(empty->state().error, QStringLiteral("check"));
  // A fetch that never answers gives way after its limit.
  auto silent = notifier([](const QStringList&, std::function<void(ThroughAnswer)>) {});
  EXPECT_TRUE(check(*silent));
  EXPECT_FALSE(silent->state().error);
}

// The team account's id comes from the verified documents only: any fetched one names it,
// newer or not; a document without it, with another type or one that fails to verify
// leaves the known id alone.
TEST_F(AppUpdateTest, EveryVerifiedDocumentTellsTheTeamAccountsId) {
  TeamUserIdNotifier team(prefs);
  ASSERT_EQ(team.value(), std::nullopt);  // nothing built in
  auto n = notifier({}, [&](const std::optional<QString>& id) { team.rememberManifestTeamUserId(id); });
  publish(80, package, QStringLiteral("\"team_user_id\":\" u-team \","));
  EXPECT_FALSE(check(*n));
  EXPECT_EQ(team.value(), std::optional<QString>("u-team"));
  EXPECT_EQ(prefs->getString("team_user_id"), std::optional<QString>(" u-team "));
  for (const QString& extra : {QString(), QStringLiteral("\"team_user_id\":42,")}) {
    publish(81, package, extra);
    EXPECT_TRUE(check(*n));
    EXPECT_EQ(team.value(), std::optional<QString>("u-team")) << extra.toStdString();
  }
  publish(82, package, QStringLiteral("\"team_user_id\":\"u-team-2\","));
  EXPECT_TRUE(check(*n));
  EXPECT_EQ(team.value(), std::optional<QString>("u-team-2"));
  // A tampered document stays served until the service ends: last.
  ASSERT_EQ(service->ask(QStringLiteral("tampered {\"kind\":\"orlind-android-apk\",\"team_user_id\":\"evil\"}")),
            QStringLiteral("ok"));
  check(*n);
  EXPECT_EQ(n->state().error, QStringLiteral("check"));
  EXPECT_EQ(team.value(), std::optional<QString>("u-team-2"));
  // A later start reads the stored id.
  EXPECT_EQ(TeamUserIdNotifier(prefs).value(), std::optional<QString>("u-team-2"));
}

TEST_F(AppUpdateTest, ADamagedPackageEndsAsCorrupt) {
  QByteArray changed = package;
  changed[100] = static_cast<char>(changed[100] ^ 0x40);
  publish(81, changed);
  auto n = notifier();
  ASSERT_TRUE(check(*n));
  download(*n);
  EXPECT_EQ(n->state().phase, UpdatePhase::failed);
  EXPECT_EQ(n->state().error, QStringLiteral("corrupt"));
  EXPECT_FALSE(n->state().apkPath);
}

#endif

}  // namespace
}  // namespace orlind::app
