// The update package downloader and the manifest fetch against the test service: a
// package served with ranges and with faults the tests choose (a body cut half-way, a
// body that stalls, a range ignored, bytes beyond the announced size, one changed byte),
// and a manifest signed with the key the service made at start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "updates/manifest_fetch.h"
#include "updates/package_downloader.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

#ifdef ORLIND_E2E_SERVICE

// Not a whole number of the network's 64 KiB reads, so a piece can straddle the end.
constexpr qint64 kSize = 256 * 1024 + 123;
// A port nothing listens on: its source fails at once.
const QString kClosed = QStringLiteral("http://127.0.0.1:1/download/closed.apk");

class PackageDownloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new AccountsService(QStringList{}); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(service->ready());
    package.resize(kSize);
    QRandomGenerator gen(7);
    for (char& c : package) c = static_cast<char>(gen.bounded(256));
    manifest.version = QStringLiteral("0.3.1");
    manifest.build = 81;
    manifest.url = QStringLiteral("https://127.0.0.1:1/download/orlind.apk");
    manifest.size = kSize;
    manifest.sha256 = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    folder = dir.path() + QStringLiteral("/cache/updates");
    const QString id = QString::number(++serial);
    good = QStringLiteral("/download/good-") + id + QStringLiteral(".apk");
    bad = QStringLiteral("/download/bad-") + id + QStringLiteral(".apk");
    serve(good, package);
  }

  QString url(const QString& path) const { return service->httpUrl + path; }
  void serve(const QString& path, const QByteArray& bytes) {
    const QString file = dir.path() + QStringLiteral("/served-") + QString::number(++serial);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_EQ(service->ask(QStringLiteral("package %1 %2").arg(path, file)), QStringLiteral("ok"));
  }
  void fault(const QString& path, const QString& kind, qint64 n) {
    ASSERT_EQ(service->ask(QStringLiteral("package-fault %1 %2 %3").arg(path, kind).arg(n)), QStringLiteral("ok"));
  }
  QStringList ranges(const QString& path) {
    const QStringList words = service->ask(QStringLiteral("package-ranges ") + path).value_or(QString()).split(' ');
    return words.mid(2);
  }

  // Runs a download to its end.
  DownloadResult run(const QStringList& sources, DownloadTimings timings = fast()) {
    ApkDownloader downloader(newModelTransport, timings);
    std::optional<DownloadResult> result;
    downloader.download(manifest, sources, folder,
                        [this](qint64 received, qint64 total) {
                          progress.push_back({received, total});
                          return true;
                        },
                        [&](DownloadResult r) { result = std::move(r); });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return result.has_value(); }, 60s));
    return result.value_or(std::unexpected(DownloadFileError{QStringLiteral("no answer")}));
  }
  static DownloadTimings fast() { return {.request = 2s, .passes = 3, .pause = 50ms}; }
  static QString code(const DownloadResult& r) {
    if (r) return QStringLiteral("ok");
    if (auto* e = std::get_if<UpdateDownloadException>(&r.error())) return e->code();
    return QStringLiteral("file: ") + std::get<DownloadFileError>(r.error()).text;
  }
  QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static unsigned mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777u : 0u;
  }
  QString target() const { return folder + QStringLiteral("/orlind-0.3.1-81.apk"); }

  static inline AccountsService* service = nullptr;
  static inline int serial = 0;
  QTemporaryDir dir;
  QByteArray package;
  ReleaseManifest manifest;
  QString folder, good, bad;
  std::vector<std::pair<qint64, qint64>> progress;
};

TEST_F(PackageDownloaderTest, SourcesAreTriedInTurnAndTheFileLandsInAPrivateFolder) {
  const DownloadResult r = run({manifest.url, kClosed, url(good)});
  ASSERT_EQ(code(r), QStringLiteral("ok"));
  EXPECT_EQ(*r, target());
  EXPECT_EQ(contents(*r), package);
  EXPECT_FALSE(QFileInfo::exists(target() + QStringLiteral(".part")));
  EXPECT_EQ(mode(folder), 0700u) << "the update folder is the user's alone";
  EXPECT_EQ(mode(*r), 0600u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<qint64, qint64>{kSize, kSize}));

  // A finished package is checked and handed back without a request.
  const qsizetype requests = ranges(good).size();
  progress.clear();
  ASSERT_EQ(code(run({url(good)})), QStringLiteral("ok"));
  EXPECT_EQ(ranges(good).size(), requests);
  EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{kSize, kSize}}));
}

TEST_F(PackageDownloaderTest, ADownloadCutHalfWayResumesFromWhereItStopped) {
  fault(good, QStringLiteral("cut"), kSize / 2);
  const DownloadResult r = run({url(good)});
  ASSERT_EQ(code(r), QStringLiteral("ok"));
  EXPECT_EQ(contents(*r), package);
  // (The network layer may quietly send the cut request once more before giving up.)
  const QStringList asked = ranges(good);
  ASSERT_GE(asked.size(), 2);
  EXPECT_EQ(asked.first(), QStringLiteral("-"));
  EXPECT_EQ(asked.last(), QStringLiteral("bytes=%1-").arg(kSize / 2)) << "the second source resumes the part";
}

TEST_F(PackageDownloaderTest, AStalledSourceGivesWayAndTheNextResumesItsPart) {
  fault(good, QStringLiteral("stall"), 1000);
  const DownloadResult r = run({url(good), url(good)}, {.request = 1s, .passes = 1, .pause = 50ms});
  ASSERT_EQ(code(r), QStringLiteral("ok"));
  EXPECT_EQ(contents(*r), package);
  EXPECT_EQ(ranges(good), (QStringList{QStringLiteral("-"), QStringLiteral("bytes=1000-")}));
}

TEST_F(PackageDownloaderTest, AChangedByteIsRefusedAndAGoodSourceStillWins) {
  QByteArray changed = package;
  changed[kSize / 3] = static_cast<char>(changed[kSize / 3] ^ 0x01);
  serve(bad, changed);
  const DownloadResult r = run({url(bad), url(good)});
  ASSERT_EQ(code(r), QStringLiteral("ok"));
  EXPECT_EQ(contents(*r), package);

  // The changed file alone, then the good source down: the code says it was damaged.
  QFile::remove(target());
  const DownloadResult only = run({url(bad), kClosed});
  EXPECT_EQ(code(only), QStringLiteral("corrupt"));
  EXPECT_FALSE(QFileInfo::exists(target()));
  EXPECT_FALSE(QFileInfo::exists(target() + QStringLiteral(".part"))) << "a damaged file is deleted";
  EXPECT_EQ(ranges(bad).size(), 4) << "three passes, each from the start";
}

TEST_F(PackageDownloaderTest, MisbehavingAnswersFailTheirSourceOnly) {
  struct Case {
    const char* what;
    QString kind;
    qint64 n;
    QString result;
  };
  const std::vector<Case> cases{
      {"bytes beyond the announced size", QStringLiteral("extra"), 10, QStringLiteral("network")},
      {"a refusing status", QStringLiteral("status"), 503, QStringLiteral("network")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(target());
    QFile::remove(target() + QStringLiteral(".part"));
    for (int i = 0; i < 2; ++i) fault(good, c.kind, c.n);
    EXPECT_EQ(code(run({url(good)}, {.request = 2s, .passes = 2, .pause = 10ms})), c.result);
    EXPECT_FALSE(QFileInfo::exists(target()));
  }
  // Nothing more misbehaves: the next download is whole.
  EXPECT_EQ(code(run({url(good)})), QStringLiteral("ok"));
}

TEST_F(PackageDownloaderTest, AServerIgnoringTheRangeRestartsTheFile) {
  fault(good, QStringLiteral("cut"), 5000);
  fault(good, QStringLiteral("whole"), 0);
  const DownloadResult r = run({url(good)});
  ASSERT_EQ(code(r), QStringLiteral("ok"));
  EXPECT_EQ(contents(*r), package) << "the 200 answer replaced the part, not appended to it";
}

TEST_F(PackageDownloaderTest, APartLongerThanThePackageOrAWrongFinishedFileIsDropped) {
  ASSERT_TRUE(ensurePrivateFolder(folder));
  QFile part(target() + QStringLiteral(".part"));
  ASSERT_TRUE(part.open(QIODevice::WriteOnly));
  part.write(QByteArray(kSize + 5, 'z'));
  part.close();
  QFile stale(target());
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write(QByteArray(kSize, 'q'));  // the right length, the wrong bytes
  stale.close();
  const DownloadResult r = run({url(good)});
  ASSERT_EQ(code(r), QStringLiteral("ok"));
  EXPECT_EQ(contents(*r), package);
  EXPECT_EQ(ranges(good), QStringList{QStringLiteral("-")});
}

TEST_F(PackageDownloaderTest, NoSourceAtAllIsANetworkFailureAndACancelStopsAtOnce) {
  EXPECT_EQ(code(run({kClosed}, {.request = 1s, .passes = 3, .pause = 10ms})), QStringLiteral("network"));

  ApkDownloader downloader(newModelTransport, fast());
  std::optional<DownloadResult> result;
  int calls = 0;
  downloader.download(manifest, {url(good), url(good)}, folder,
                      [&](qint64, qint64) { return ++calls < 2; },
                      [&](DownloadResult r) { result = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return result.has_value(); }, 30s));
  EXPECT_EQ(code(*result), QStringLiteral("cancelled"));
  EXPECT_EQ(ranges(good).size(), 1) << "no further source after a cancel";
}

TEST_F(PackageDownloaderTest, AFolderThatIsALinkIsRefused) {
  const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/cache")));
  ASSERT_TRUE(QFile::link(elsewhere, folder));
  EXPECT_TRUE(code(run({url(good)})).startsWith(QStringLiteral("file: not a real folder")));
  EXPECT_TRUE(ranges(good).isEmpty());
}

TEST_F(PackageDownloaderTest, TheManifestIsFetchedFromTheFirstBaseWhoseDocumentVerifies) {
  const QString key = service->signingKey;
  const QString payload = QStringLiteral(
                              "{\"kind\":\"orlind-android-apk\",\"version\":\"0.3.1\",\"build\":81,"
                              "\"url\":\"https://dl.example/download/o.apk\",\"sha256\":\"%1\",\"size\":%2}")
                              .arg(manifest.sha256)
                              .arg(kSize);
  auto fetch = [&](const QStringList& bases, const QString& withKey) {
    std::optional<std::optional<FetchedManifest>> out;
    fetchReleaseManifest(bases, withKey, httpGetWith(newModelTransport), ManifestKind::android,
                         [&](std::optional<FetchedManifest> m) { out = std::move(m); });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 30s));
    return out.value_or(std::nullopt);
  };
  ASSERT_EQ(service->ask(QStringLiteral("manifest ") + payload), QStringLiteral("ok"));
  const auto m = fetch({QStringLiteral("http://127.0.0.1:1"), service->httpUrl + QStringLiteral("//")}, key);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->manifest.build, 81);
  EXPECT_TRUE(verifyReleaseManifest(m->document, key)) << "the raw text is kept as it came";

  EXPECT_FALSE(fetch({service->httpUrl}, QString())) << "no key, no manifest";
  ASSERT_EQ(service->ask(QStringLiteral("tampered ") + payload), QStringLiteral("ok"));
  EXPECT_FALSE(fetch({service->httpUrl}, key)) << "a wrong signature gives nothing";

  // A body over 64 KiB is not read to its end.
  serve(QStringLiteral("/download/latest.json"), QByteArray(kMaxManifestChars + 1, ' '));
  EXPECT_FALSE(fetch({service->httpUrl}, key));
}

#endif

}  // namespace
}  // namespace orlind::app
