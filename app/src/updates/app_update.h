#pragma once

// The app update's state: the newest release known to be newer than the
// running build, the download of its package and the person's dismissal of the
// banner. `AppUpdateNotifier` checks the signed manifest (through the given
// fetch, falling back to the direct one), keeps the raw document in
// "update_manifest", downloads with `ApkDownloader` into the private update
// folder, and publishes every change through `changed`. Installing is the
// platform's (`UpdatePlatform`): only a file the downloader verified against the
// signed manifest's size and SHA-256 is ever handed on. This desktop has no
// installer, so the install calls fail and the state stops at `ready`.
//
// Beside the phone's path it runs the desktop setup's self-update (downloaded
// into its own private folder and started only once verified, never during a
// call) and the route-carrier check: a fetch of the manifest that exists only
// so that the core takes the route record the document carries.

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "data/connlog/connection_log.h"
#include "updates/manifest_fetch.h"
#include "updates/package_downloader.h"
#include "updates/release_manifest.h"
#include "updates/update_platform.h"

namespace orlind::app {

class SharedPreferences;

enum class UpdatePhase { idle, checking, upToDate, available, downloading, ready, failed };

// Why the last check or download failed.
struct UpdateError {
  enum class Kind { check, network, corrupt, cancelled };
  Kind kind = Kind::check;
  // The kind's name ("check", "network", "corrupt", "cancelled"), as the logs carry it.
  QString code() const;
  bool operator==(const UpdateError&) const = default;
};

struct AppUpdateState {
  UpdatePhase phase = UpdatePhase::idle;
  std::optional<ReleaseManifest> manifest;
  qint64 received = 0;
  std::optional<QString> apkPath;
  std::optional<UpdateError> error;
  std::optional<qint64> dismissedBuild;
  std::optional<qint64> dismissedAtMs;
};

// Due without a last time, when now lies before it, or from 24 hours after it.
bool updateCheckDue(std::optional<qint64> lastMs, qint64 nowMs);
// The banner for a newer release: shown unless this build was dismissed less
// than a week ago (a day when the update is required); a dismissal in the
// future shows it.
bool shouldShowUpdateBanner(const AppVersion& running, std::optional<qint64> dismissedAtMs,
                            std::optional<qint64> dismissedBuild, const std::optional<ReleaseManifest>& manifest,
                            qint64 nowMs);

// The catalogue key of a failure that a retry may mend: "updateCorrupt",
// "updateDownloadFailed", or empty.
QString updateFailureKey(const AppUpdateState& state);

class AppUpdateNotifier : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    std::shared_ptr<SharedPreferences> prefs;
    QString key;  // the document-signing key; empty turns manifests off
    AppVersion running = currentAppVersion();
    std::function<QStringList()> bases;
    ManifestThrough through;  // the core's fetch; empty: direct only
    ManifestGet get;
    std::shared_ptr<ApkDownloader> downloader;
    QString folder = updateFolder();
    std::chrono::milliseconds throughLimit = std::chrono::seconds(30);
    std::function<qint64()> nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };

    // What this build may do: update itself in place (a phone package outside the
    // store), fetch the manifest only for its route record, run the desktop setup.
    bool supported = false;
    bool routeCarrier = false;
    bool windowsSelfUpdate = false;
    bool store = false;  // the store distribution: nothing is downloaded or installed
    bool handover = false;
    std::shared_ptr<UpdatePlatform> platform = std::make_shared<DesktopUpdatePlatform>();
    // The application identifier of a package file; this build knows none.
    std::function<std::optional<QString>(const QString& path)> packageOf;
    // The app is in the foreground, or a call is on (the desktop update waits then).
    std::function<bool()> foreground;
    std::function<bool()> inCall;
    // Shows the local notification of a release.
    std::function<void(const ReleaseManifest&)> notify;
    // The support account's id carried by a verified manifest.
    std::function<void(const std::optional<QString>&)> teamUserId;
    std::function<void(const QString& kind, const ConnLogFields& fields)> log;
    QString windowsFolder = windowsUpdateFolder();
    SetupRunner runSetup = runDetachedSetup;
  };
  explicit AppUpdateNotifier(Parts parts, QObject* parent = nullptr);

  const AppUpdateState& state() const { return _state; }
  // True when a release newer than the running build is known afterwards.
  void check(std::function<void(bool)> done);
  void download(std::function<void()> done = {});
  // False only when the platform refuses installs; true otherwise, also when
  // nothing was installed.
  void install(bool silent, std::function<void(bool)> done);
  void dismiss();
  bool bannerVisible() const;
  void checkIfDue(std::function<void()> done = {});
  void carrierCheckIfDue();
  void windowsSelfUpdate(std::function<void()> done = {});
  // True only when the package went to the platform's silent install.
  void androidSilentUpdate(const QString& trigger, std::function<void(bool)> done = {});

  bool supported() const { return _p.supported; }
  bool routeCarrier() const { return _p.routeCarrier; }
  bool windowsSelfUpdateApplies() const { return _p.windowsSelfUpdate; }
  bool silentBlocked() const;
  bool windowsBlocked() const;
  const AppVersion& running() const { return _p.running; }
  UpdatePlatform& platform() const { return *_p.platform; }
  const std::function<void(const QString&, const ConnLogFields&)>& logger() const { return _p.log; }
  // The core's fetch, given once the holder that needs this object exists.
  void setThrough(ManifestThrough through) { _p.through = std::move(through); }

 signals:
  void changed();

 private:
  void set(AppUpdateState next);
  void afterFetch(AppUpdateState before, std::optional<FetchedManifest> fetched, std::function<void(bool)> done);
  void afterCheckForInstall(bool silent, std::function<void(bool)> done);
  // A package of another application is deleted and the state fails as "corrupt".
  bool rejectForeignPackage(const QString& path);
  void handOver(bool silent, std::function<void(bool)> done);
  void silentAfterCheck(bool known, std::function<void(bool)> done);
  void silentInstall(std::function<void(bool)> done);
  void notifyOnce();
  void log(const QString& step, ConnLogFields more = {});
  QStringList bases() const { return _p.bases ? _p.bases() : QStringList(); }

  Parts _p;
  AppUpdateState _state;
  bool _windowsRunning = false;
  bool _silentRunning = false;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace orlind::app
