// The app update's state over the whole road on loopback: the signed manifest the test
// service serves, its check (through the core's fetch or directly), the download of the
// package from the manifest's sources, and the banner's and the check's time rules.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "data/team_account.h"
#include "updates/app_update.h"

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

// Only a failed download that a retry may mend names a text to show, by its kind.
TEST(AppUpdateRulesTest, TheFailureKeyFollowsTheErrorsKind) {
  using K = UpdateError::Kind;
  struct Case {
    UpdatePhase phase;
    std::optional<K> kind;
    const char* key;
  };
  const Case cases[] = {
      {UpdatePhase::failed, K::corrupt, "updateCorrupt"},
      {UpdatePhase::failed, K::network, "updateDownloadFailed"},
      {UpdatePhase::failed, K::check, ""},
      {UpdatePhase::failed, K::cancelled, ""},
      {UpdatePhase::failed, std::nullopt, ""},
      {UpdatePhase::available, K::corrupt, ""},
  };
  for (const Case& c : cases) {
    AppUpdateState s;
    s.phase = c.phase;
    if (c.kind) s.error = UpdateError{*c.kind};
    EXPECT_EQ(updateFailureKey(s), QString::fromLatin1(c.key))
        << (s.error ? s.error->code() : QStringLiteral("none")).toStdString();
  }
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
                                              const std::function<void(AppUpdateNotifier::Parts&)>& tune = {}) {
    AppUpdateNotifier::Parts p;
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
    p.windowsFolder = dir.path() + QStringLiteral("/orlind-update");
    p.log = [this](const QString& kind, const ConnLogFields& fields) {
      QStringList line{kind};
      for (const auto& [k, v] : fields) line << k + u'=' + v.toString();
      logged << line.join(u' ');
    };
    if (tune) tune(p);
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

  bool install(AppUpdateNotifier& n, bool silent) {
    std::optional<bool> out;
    n.install(silent, [&](bool v) { out = v; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 30s));
    return out.value_or(false);
  }
  bool silentUpdate(AppUpdateNotifier& n, const QString& trigger) {
    std::optional<bool> out;
    n.androidSilentUpdate(trigger, [&](bool v) { out = v; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 30s));
    return out.value_or(false);
  }
  // The update lines logged since the last call, as "update step=... key=value".
  QStringList takeLog() { return std::exchange(logged, {}); }

  static inline AccountsService* service = nullptr;
  static inline int serial = 0;
  QStringList logged;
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
  ASSERT_EQ(n->state().phase, UpdatePhase::ready) << (n->state().error ? n->state().error->code() : QString()).toStdString();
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
  EXPECT_EQ(again->state().error, UpdateError{UpdateError::Kind::check});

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
  EXPECT_EQ(fresh->state().error, UpdateError{UpdateError::Kind::check});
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
  EXPECT_EQ(empty->state().error, UpdateError{UpdateError::Kind::check});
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
  auto n = notifier({}, [&](AppUpdateNotifier::Parts& p) {
    p.teamUserId = [&](const std::optional<QString>& id) { team.rememberManifestTeamUserId(id); };
  });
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
  EXPECT_EQ(n->state().error, UpdateError{UpdateError::Kind::check});
  EXPECT_EQ(team.value(), std::optional<QString>("u-team-2"));
  // A later start reads the stored id.
  EXPECT_EQ(TeamUserIdNotifier(prefs).value(), std::optional<QString>("u-team-2"));
}

// Where updates are not supported the route-carrier check is the one fetch of the manifest:
// its verified document names the team account; the core's fetch first, the direct one when
// the core cannot fetch yet; a document that does not verify names nobody.
TEST_F(AppUpdateTest, TheRouteCarrierCheckTakesTheTeamAccountsIdFromTheVerifiedDocument) {
  TeamUserIdNotifier team(prefs);
  qint64 now = 1'800'000'000'000;
  int coreAsked = 0, coreAnswered = 0;
  bool coreLoaded = true;
  // The core's fetch as it answers: the text the service serves, unverified.
  const ManifestThrough core = [&](const QStringList& bases, std::function<void(ThroughAnswer)> done) {
    ++coreAsked;
    if (!coreLoaded) return done(std::unexpected(QStringLiteral("core not loaded")));
    httpGetWith(newModelTransport)(QUrl(bases.value(0) + QStringLiteral("/download/latest.json")), 1 << 20,
                                   [&coreAnswered, done](std::optional<QByteArray> body) {
                                     done(body ? std::optional(QString::fromUtf8(*body)) : std::nullopt);
                                     ++coreAnswered;
                                   });
  };
  auto n = notifier(core, [&](AppUpdateNotifier::Parts& p) {
    p.routeCarrier = true;
    p.nowMs = [&] { return now; };
    p.teamUserId = [&](const std::optional<QString>& id) { team.rememberManifestTeamUserId(id); };
  });
  publish(80, package, QStringLiteral("\"team_user_id\":\" u-team \","));
  n->carrierCheckIfDue();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return team.value() == std::optional<QString>("u-team"); }, 30s));
  EXPECT_EQ(n->state().phase, UpdatePhase::idle) << "no release is looked up";
  EXPECT_FALSE(prefs->contains("update_manifest"));

  // The next day, before the core is loaded.
  now += kDay;
  coreLoaded = false;
  publish(81, package, QStringLiteral("\"team_user_id\":\"u-team-2\","));
  n->carrierCheckIfDue();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return team.value() == std::optional<QString>("u-team-2"); }, 30s));
  n->carrierCheckIfDue();
  EXPECT_EQ(coreAsked, 2) << "once a day";

  now += kDay;
  coreLoaded = true;
  ASSERT_EQ(service->ask(QStringLiteral("tampered {\"kind\":\"orlind-android-apk\",\"team_user_id\":\"evil\"}")),
            QStringLiteral("ok"));
  n->carrierCheckIfDue();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return coreAnswered == 2; }, 30s));
  EXPECT_EQ(team.value(), std::optional<QString>("u-team-2"));
}

TEST_F(AppUpdateTest, ADamagedPackageEndsAsCorrupt) {
  QByteArray changed = package;
  changed[100] = static_cast<char>(changed[100] ^ 0x40);
  publish(81, changed);
  auto n = notifier();
  ASSERT_TRUE(check(*n));
  download(*n);
  EXPECT_EQ(n->state().phase, UpdatePhase::failed);
  EXPECT_EQ(n->state().error, UpdateError{UpdateError::Kind::corrupt});
  EXPECT_FALSE(n->state().apkPath);
}

// A host that installs silently, recording what it was handed.
struct RecordingPlatform final : UpdatePlatform {
  bool silent = true;
  QStringList handed;
  std::expected<bool, QString> canInstall() override { return true; }
  std::expected<void, QString> install(const QString& path) override {
    handed << "install " + path;
    return {};
  }
  bool canSilentInstall() override { return silent; }
  std::expected<void, QString> installSilently(const QString& path, bool interactive) override {
    handed << QString(interactive ? "interactive " : "silent ") + path;
    return {};
  }
  std::expected<void, QString> openInstallSettings() override { return {}; }
  std::optional<QString> installedApkPath() override { return std::nullopt; }
};

TEST_F(AppUpdateTest, OnThisDesktopAnInstallEndsAtTheVerifiedFileInAPrivateFolderAndIsRefused) {
  publish(81, package);
  auto n = notifier();
  // The install checks and downloads first; the host that nobody serves refuses it.
  EXPECT_FALSE(install(*n, false));
  ASSERT_EQ(n->state().phase, UpdatePhase::ready);
  const QFileInfo file(*n->state().apkPath);
  EXPECT_TRUE(file.exists());
  EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() & 0x0777, 0x0700) << "the user's alone";
  // A silent install is answered, its failure logged; nothing counts as installed.
  EXPECT_TRUE(install(*n, true));
  EXPECT_EQ(takeLog().filter("step=error").size(), 1);
  // This build cannot update itself: the silent path does nothing at all.
  EXPECT_FALSE(silentUpdate(*n, "timer"));
  EXPECT_TRUE(takeLog().isEmpty());
}

TEST_F(AppUpdateTest, TheSilentUpdateHandsOnOnlyAVerifiedPackageAndWaitsWhileInUse) {
  publish(81, package);
  auto platform = std::make_shared<RecordingPlatform>();
  bool foreground = true;
  std::vector<QString> notified;
  auto n = notifier({}, [&](AppUpdateNotifier::Parts& p) {
    p.supported = true;
    p.platform = platform;
    p.foreground = [&] { return foreground; };
    p.notify = [&](const ReleaseManifest& m) { notified.push_back(m.version); };
  });
  EXPECT_FALSE(silentUpdate(*n, "start"));
  EXPECT_EQ(takeLog(), (QStringList{"update step=start trigger=start", "update step=waiting_in_use"}));
  EXPECT_EQ(n->state().phase, UpdatePhase::ready) << "downloaded while waiting";
  EXPECT_TRUE(platform->handed.isEmpty());

  foreground = false;
  EXPECT_TRUE(silentUpdate(*n, "hide"));
  EXPECT_EQ(takeLog(), (QStringList{"update step=start trigger=hide", "update step=installing build=81"}));
  EXPECT_EQ(platform->handed, QStringList{"silent " + *n->state().apkPath});

  // A second run while one is under way is turned away.
  std::optional<bool> first;
  n->androidSilentUpdate("timer", [&](bool v) { first = v; });
  EXPECT_FALSE(silentUpdate(*n, "push"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return first.has_value(); }, 30s));
  EXPECT_TRUE(takeLog().contains("update step=busy trigger=push"));

  // A package of another application is deleted instead of handed on.
  platform->handed.clear();
  auto foreign = notifier({}, [&](AppUpdateNotifier::Parts& p) {
    p.supported = true;
    p.platform = platform;
    p.packageOf = [](const QString&) { return std::optional<QString>("com.example.other"); };
  });
  const QString path = *n->state().apkPath;
  EXPECT_FALSE(silentUpdate(*foreign, "timer"));
  EXPECT_EQ(foreign->state().phase, UpdatePhase::failed);
  EXPECT_EQ(foreign->state().error, UpdateError{UpdateError::Kind::corrupt});
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(platform->handed.isEmpty());

  // Where the host allows no silent install, the release is announced once per build.
  platform->silent = false;
  EXPECT_FALSE(silentUpdate(*n, "timer"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !notified.empty(); }, 30s));
  EXPECT_FALSE(silentUpdate(*n, "timer"));
  QTest::qWait(300);
  EXPECT_EQ(notified, std::vector<QString>{"0.3.81"});
  EXPECT_TRUE(takeLog().contains("update step=not_allowed"));
}

TEST_F(AppUpdateTest, TheSilentUpdateRefusesADamagedPackage) {
  QByteArray changed = package;
  changed[5] = static_cast<char>(changed[5] ^ 1);
  publish(81, changed);
  auto platform = std::make_shared<RecordingPlatform>();
  auto n = notifier({}, [&](AppUpdateNotifier::Parts& p) {
    p.supported = true;
    p.platform = platform;
  });
  EXPECT_FALSE(silentUpdate(*n, "server"));
  EXPECT_TRUE(takeLog().contains("update step=download_failed why=corrupt"));
  EXPECT_TRUE(platform->handed.isEmpty());
}

TEST_F(AppUpdateTest, TheDesktopSetupRunsOnlyVerifiedAndNeverDuringACall) {
  const QString path = QStringLiteral("/download/OrlindSetup-0.3.81-81.exe");
  auto serve = [&](const QByteArray& bytes) {
    const QString file = dir.path() + QStringLiteral("/setup-") + QString::number(++serial);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_EQ(service->ask(QStringLiteral("package %1 %2").arg(path, file)), QStringLiteral("ok"));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    ASSERT_EQ(service->ask(QStringLiteral("document /download/latest-windows.json "
                                          "{\"kind\":\"orlind-windows-setup\",\"version\":\"0.3.81\",\"build\":81,"
                                          "\"url\":\"https://127.0.0.1:1%1\",\"sha256\":\"%2\",\"size\":%3,"
                                          "\"team_user_id\":\"team_42\"}")
                                   .arg(path, sha)
                                   .arg(package.size())),
              QStringLiteral("ok"));
  };
  QStringList ran;
  bool inCall = false;
  std::optional<QString> team;
  auto n = notifier({}, [&](AppUpdateNotifier::Parts& p) {
    p.windowsSelfUpdate = true;
    p.inCall = [&] { return inCall; };
    p.runSetup = [&](const QString& file) -> std::expected<void, QString> {
      ran << file;
      return {};
    };
    p.teamUserId = [&](const std::optional<QString>& id) { team = id; };
  });
  auto run = [&] {
    bool done = false;
    n->windowsSelfUpdate([&] { done = true; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return done; }, 30s));
  };
  QByteArray changed = package;
  changed[9] = static_cast<char>(changed[9] ^ 2);
  serve(changed);
  run();
  EXPECT_TRUE(ran.isEmpty()) << "a damaged setup is never started";
  EXPECT_EQ(team, QStringLiteral("team_42"));

  serve(package);
  inCall = true;
  run();
  EXPECT_TRUE(ran.isEmpty()) << "not during a call";
  inCall = false;
  run();
  ASSERT_EQ(ran.size(), 1);
  EXPECT_EQ(QFileInfo(ran[0]).absolutePath(), QDir(dir.path() + "/orlind-update").absolutePath());
  QFile started(ran[0]);
  ASSERT_TRUE(started.open(QIODevice::ReadOnly));
  EXPECT_EQ(started.readAll(), package);
}

#endif

}  // namespace
}  // namespace orlind::app
