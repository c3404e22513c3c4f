#pragma once

// The app update's state: the newest release known to be newer than the
// running build, the download of its package and the person's dismissal of the
// banner. `AppUpdateNotifier` checks the signed manifest (through the given
// fetch, falling back to the direct one), keeps the raw document in
// "update_manifest", downloads with `ApkDownloader` into the private update
// folder, and publishes every change through `changed`. Installing is the
// platform's: this desktop has no installer, so nothing is ever opened or run
// here; the state stops at `ready` with a verified file.

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/manifest_fetch.h"
#include "services/package_downloader.h"
#include "services/release_manifest.h"

namespace orlind::app {

class SharedPreferences;

enum class UpdatePhase { idle, checking, upToDate, available, downloading, ready, failed };

struct AppUpdateState {
  UpdatePhase phase = UpdatePhase::idle;
  std::optional<ReleaseManifest> manifest;
  qint64 received = 0;
  std::optional<QString> apkPath;
  std::optional<QString> error;  // "check", "network", "corrupt", "cancelled"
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
    // Handed the team account's id of every verified document a check fetches (the
    // team-account store keeps it); empty: nobody listens.
    std::function<void(const std::optional<QString>&)> teamUserId;
  };
  explicit AppUpdateNotifier(Parts parts, QObject* parent = nullptr);

  const AppUpdateState& state() const { return _state; }
  // True when a release newer than the running build is known afterwards.
  void check(std::function<void(bool)> done);
  void download(std::function<void()> done = {});
  void dismiss();
  bool bannerVisible() const;

 signals:
  void changed();

 private:
  void set(AppUpdateState next);
  void afterFetch(AppUpdateState before, std::optional<FetchedManifest> fetched, std::function<void(bool)> done);

  Parts _p;
  AppUpdateState _state;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace orlind::app
