/*
 * Drives updates around one AppUpdateState, which a check moves to available or upToDate and a
 * download moves on to ready or failed. After construction each change goes through `set`, which
 * replaces the whole state and emits `changed`. Manual and silent installs both run a check, then
 * a download unless a package is ready, then the platform call, and read the outcome of each step
 * from the state. The Windows self-update and the carrier check fetch the manifest for themselves
 * and leave that state alone. Asynchronous callbacks hold a weak pointer to `_alive` and test it
 * before they touch a member.
 */
#include "updates/app_update.h"

#include <QFile>
#include <QTimer>

#include "shell/shared_preferences.h"

namespace orlind::app {
namespace {

constexpr qint64 kDayMs = 86400LL * 1000;

const QString kManifestKey = QStringLiteral("update_manifest");
const QString kLastCheckKey = QStringLiteral("update_last_check");
const QString kDismissedBuildKey = QStringLiteral("update_dismissed_build");
const QString kDismissedAtKey = QStringLiteral("update_dismissed_at");
const QString kNotifiedBuildKey = QStringLiteral("update_notified_build");
const QString kCarrierLastCheckKey = QStringLiteral("route_carrier_last_check");
const QString kUpdateEvent = QStringLiteral("update");

// A download that stopped without one of the downloader's own kinds (a file step) counts
// as a network failure.
UpdateError::Kind downloadFailureKind(const DownloadError& error) {
  const auto* e = std::get_if<UpdateDownloadException>(&error);
  if (!e) return UpdateError::Kind::network;
  switch (e->kind) {
    case UpdateDownloadException::Kind::network:
      return UpdateError::Kind::network;
    case UpdateDownloadException::Kind::corrupt:
      return UpdateError::Kind::corrupt;
    case UpdateDownloadException::Kind::cancelled:
      return UpdateError::Kind::cancelled;
  }
  return UpdateError::Kind::network;
}

}  // namespace

bool updateCheckDue(std::optional<qint64> lastMs, qint64 nowMs) {
  // A last time ahead of now means the clock was set back; without that test no check would be due
  // until the clock had caught up. The limit itself counts as due: with a last time of 1000, a
  // check is due at 86401000 but not at 86400999.
  return !lastMs || nowMs < *lastMs || nowMs - *lastMs >= kDayMs;
}

bool shouldShowUpdateBanner(const AppVersion& running, std::optional<qint64> dismissedAtMs,
                            std::optional<qint64> dismissedBuild, const std::optional<ReleaseManifest>& manifest,
                            qint64 nowMs) {
  if (!manifest || manifest->build <= running.build) return false;
  // An empty optional compares unequal to a build, so no dismissal at all shows the banner, and so
  // does one of another build: dismissing 41 does not silence 42.
  if (dismissedBuild != manifest->build || !dismissedAtMs) return true;
  if (*dismissedAtMs > nowMs) return true;
  const qint64 quiet = manifest->isRequiredFor(running) ? kDayMs : 7 * kDayMs;
  // Dismissed two days ago, 172800000 ms, an optional release stays hidden, as its quiet time is
  // 604800000 ms, while a required one shows again after 86400000 ms.
  return nowMs - *dismissedAtMs >= quiet;
}

QString UpdateError::code() const {
  // Indexed by the enum's value, so the order has to follow Kind, and a new kind needs its entry
  // here or the lookup reads past the end.
  static constexpr const char* kCodes[] = {"check", "network", "corrupt", "cancelled"};  // by Kind
  return QString::fromLatin1(kCodes[static_cast<int>(kind)]);
}

QString updateFailureKey(const AppUpdateState& s) {
  // A failed check over a known release sets an error but goes back to the earlier phase, so an
  // error alone does not mean there is a failure to show.
  if (s.phase != UpdatePhase::failed || !s.error) return {};
  if (s.error->kind == UpdateError::Kind::corrupt) return QStringLiteral("updateCorrupt");
  if (s.error->kind == UpdateError::Kind::network) return QStringLiteral("updateDownloadFailed");
  return {};
}

AppUpdateNotifier::AppUpdateNotifier(Parts parts, QObject* parent) : QObject(parent), _p(std::move(parts)) {
  _state.dismissedAtMs = _p.prefs->getInt(kDismissedAtKey);
  _state.dismissedBuild = _p.prefs->getInt(kDismissedBuildKey);
  if (const auto stored = _p.prefs->getString(kManifestKey)) {
    // The stored text is verified again with the key before use. A build no newer than the running
    // one, as after the update was installed, is ignored. The package's path is not stored, so a
    // restart comes back at `available` and not at `ready`.
    auto m = verifyReleaseManifest(*stored, _p.key);
    if (m && m->build > _p.running.build) {
      _state.manifest = std::move(m);
      _state.phase = UpdatePhase::available;
    }
  }
}

void AppUpdateNotifier::set(AppUpdateState next) {
  _state = std::move(next);
  emit changed();
}

bool AppUpdateNotifier::bannerVisible() const {
  return shouldShowUpdateBanner(_p.running, _state.dismissedAtMs, _state.dismissedBuild, _state.manifest,
                                _p.nowMs());
}

void AppUpdateNotifier::check(std::function<void(bool)> done) {
  // A check or download already on is not waited for: the answer is what is known now, given on a
  // later turn of the event loop. `done` is called unchecked throughout `check`, so it must not be
  // empty.
  if (_state.phase == UpdatePhase::checking || _state.phase == UpdatePhase::downloading) {
    const bool known = _state.manifest.has_value();
    QTimer::singleShot(0, this, [done, known] { done(known); });
    return;
  }
  // Kept because `checking` overwrites the phase: afterFetch needs the earlier one to go back to
  // after a failure, or to stay `ready` for the same build.
  const AppUpdateState before = _state;
  AppUpdateState checking = _state;
  checking.phase = UpdatePhase::checking;
  checking.error.reset();
  set(checking);
  const QStringList bases = _p.bases ? _p.bases() : QStringList();
  std::weak_ptr<bool> alive = _alive;
  auto direct = [this, alive, before, bases, done] {
    if (alive.expired()) return;
    fetchReleaseManifest(bases, _p.key, _p.get, ManifestKind::android,
                         [this, alive, before, done](std::optional<FetchedManifest> m) {
                           if (!alive.expired()) afterFetch(before, std::move(m), done);
                         });
  };
  if (!_p.through) {
    direct();
    return;
  }
  // The core's fetch first, for at most the limit; its error or silence falls back
  // to the direct fetch, an answer without a document does not.
  auto settled = std::make_shared<bool>(false);
  QTimer::singleShot(_p.throughLimit, this, [settled, direct] {
    // The timer and the core's answer race for this flag, and whichever comes second does nothing.
    // With the limit at 30 seconds, an answer at 31 is dropped, since the direct fetch has been
    // started by then.
    if (std::exchange(*settled, true)) return;
    direct();
  });
  fetchReleaseManifestThrough(
      _p.through, bases, _p.key,
      [this, alive, settled, before, done, direct](std::expected<std::optional<FetchedManifest>, QString> r) {
        if (alive.expired() || std::exchange(*settled, true)) return;
        if (!r) {
          direct();
          return;
        }
        afterFetch(before, std::move(*r), done);
      });
}

void AppUpdateNotifier::afterFetch(AppUpdateState before, std::optional<FetchedManifest> fetched,
                                   std::function<void(bool)> done) {
  if (!fetched) {
    // A failed check costs nothing already known: the earlier state returns, a downloaded package
    // included, with the error added. Only without a known release does the phase become `failed`.
    AppUpdateState back = before;
    back.error = UpdateError{UpdateError::Kind::check};
    if (!before.manifest) back.phase = UpdatePhase::failed;
    set(back);
    done(before.manifest.has_value());
    return;
  }
  // Written only once a manifest has arrived, so after a failed check the next one is due at once.
  _p.prefs->setInt(kLastCheckKey, _p.nowMs());
  if (_p.teamUserId) _p.teamUserId(fetched->manifest.teamUserId);
  AppUpdateState next = _state;
  next.received = 0;
  next.error.reset();
  if (fetched->manifest.build > _p.running.build) {
    // The raw document is kept, not the parsed values, because the constructor verifies it again
    // at the next start.
    _p.prefs->setString(kManifestKey, fetched->document);
    const bool same = before.manifest && before.manifest->build == fetched->manifest.build;
    next.apkPath = same ? before.apkPath : std::nullopt;
    // With 42 downloaded, a manifest for 42 keeps the path and `ready`; one for 43 drops the path
    // and goes back to `available`, so the older package is not installed in its place.
    next.phase = same && before.phase == UpdatePhase::ready ? UpdatePhase::ready : UpdatePhase::available;
    next.manifest = std::move(fetched->manifest);
    set(next);
    done(true);
    return;
  }
  // Removed so that the next start does not bring back a release that is no longer offered as
  // newer.
  _p.prefs->remove(kManifestKey);
  next.phase = UpdatePhase::upToDate;
  next.manifest.reset();
  next.apkPath.reset();
  set(next);
  done(false);
}

void AppUpdateNotifier::download(std::function<void()> done) {
  // `done` carries no result and also runs when nothing was downloaded, or while another download
  // is still going, so callers have to look at the phase afterwards.
  if (!_state.manifest || _state.phase == UpdatePhase::downloading || !_p.downloader || _p.store) {
    if (done) QTimer::singleShot(0, this, done);
    return;
  }
  AppUpdateState downloading = _state;
  downloading.phase = UpdatePhase::downloading;
  downloading.received = 0;
  downloading.error.reset();
  set(downloading);
  const ReleaseManifest manifest = *_state.manifest;
  std::weak_ptr<bool> alive = _alive;
  const QStringList bases = _p.bases ? _p.bases() : QStringList();
  _p.downloader->download(
      manifest, manifest.downloadSources(bases), _p.folder,
      [this, alive](qint64 received, qint64) {
        if (alive.expired()) return false;
        // Copied afresh for each report, so a dismissal made during the download is not
        // overwritten by an older copy.
        AppUpdateState s = _state;
        s.received = received;
        set(s);
        return true;
      },
      [this, alive, manifest, done](DownloadResult r) {
        if (alive.expired()) return;
        AppUpdateState s = _state;
        if (r) {
          s.phase = UpdatePhase::ready;
          s.received = manifest.size;
          s.apkPath = *r;
        } else {
          s.phase = UpdatePhase::failed;
          s.error = UpdateError{downloadFailureKind(r.error())};
        }
        set(s);
        if (done) done();
      });
}

void AppUpdateNotifier::dismiss() {
  if (!_state.manifest) return;
  const qint64 now = _p.nowMs();
  // Stored for the next start, and set in the state below for bannerVisible, which does not read
  // the preferences.
  _p.prefs->setInt(kDismissedBuildKey, _state.manifest->build);
  _p.prefs->setInt(kDismissedAtKey, now);
  AppUpdateState s = _state;
  s.dismissedBuild = _state.manifest->build;
  s.dismissedAtMs = now;
  set(s);
}

// A missing callback counts as no call; silentBlocked treats a missing foreground callback the
// same way.
bool AppUpdateNotifier::windowsBlocked() const { return _p.inCall && _p.inCall(); }

bool AppUpdateNotifier::silentBlocked() const { return (_p.foreground && _p.foreground()) || windowsBlocked(); }

void AppUpdateNotifier::log(const QString& step, ConnLogFields more) {
  if (!_p.log) return;
  more.prepend({QStringLiteral("step"), step});
  _p.log(kUpdateEvent, more);
}

void AppUpdateNotifier::install(bool silent, std::function<void(bool)> done) {
  if (_p.store) {
    QTimer::singleShot(0, this, [done] { done(true); });
    return;
  }
  std::weak_ptr<bool> alive = _alive;
  // The check's answer is ignored in favour of the phase: a failed check puts `ready` back, so a
  // package downloaded earlier can be installed while offline.
  check([this, alive, silent, done](bool) {
    if (alive.expired()) return done(true);
    if (_state.phase == UpdatePhase::ready) return handOver(silent, done);
    if (!_state.manifest) return done(true);
    download([this, alive, silent, done] {
      if (alive.expired() || _state.phase != UpdatePhase::ready) return done(true);
      handOver(silent, done);
    });
  });
}

bool AppUpdateNotifier::rejectForeignPackage(const QString& path) {
  const auto name = _p.packageOf ? _p.packageOf(path) : std::nullopt;
  if (!name || *name == QLatin1String("app.orlind")) return false;
  // The file and its path go together; with the path left in place, a later install could hand on
  // a file that is gone. The manifest stays, so the package can be downloaded again.
  QFile::remove(path);
  AppUpdateState s = _state;
  s.phase = UpdatePhase::failed;
  s.error = UpdateError{UpdateError::Kind::corrupt};
  s.apkPath.reset();
  set(s);
  return true;
}

void AppUpdateNotifier::handOver(bool silent, std::function<void(bool)> done) {
  const QString path = _state.apkPath.value_or(QString());
  if (path.isEmpty()) return done(true);
  if (rejectForeignPackage(path)) return done(true);
  UpdatePlatform& platform = *_p.platform;
  if (silent) {
    // A silent install that fails is only logged and still answers true, because false tells the
    // caller that the platform refused.
    const auto r = platform.installSilently(path, false);
    if (!r) log(QStringLiteral("error"), {{QStringLiteral("why"), r.error()}});
    return done(true);
  }
  if (_p.handover || !platform.canSilentInstall()) {
    // A platform that cannot answer refuses installs: its caller asks for the
    // permission instead of reporting an install that never happened.
    const auto allowed = platform.canInstall();
    if (!allowed || !*allowed) return done(false);
    return done(platform.install(path).has_value());
  }
  done(platform.installSilently(path, true).has_value());
}

void AppUpdateNotifier::checkIfDue(std::function<void()> done) {
  if (!_p.supported || !updateCheckDue(_p.prefs->getInt(kLastCheckKey), _p.nowMs())) {
    if (done) QTimer::singleShot(0, this, done);
    return;
  }
  check([done](bool) {
    if (done) done();
  });
}

void AppUpdateNotifier::carrierCheckIfDue() {
  // The carrier check has a time of its own, so it and the ordinary check do not put each other
  // off. As that time is stored before the fetch, a failed fetch also waits a day for the next
  // try.
  if (!_p.routeCarrier || !updateCheckDue(_p.prefs->getInt(kCarrierLastCheckKey), _p.nowMs())) return;
  // The time goes first, so triggers that overlap within the day fetch once.
  _p.prefs->setInt(kCarrierLastCheckKey, _p.nowMs());
  // The core takes the route record the document carries; here the document is verified
  // as every other, for the one thing of it this build uses: the team account's id, which
  // no update check will tell where updates are not supported.
  std::weak_ptr<bool> alive = _alive;
  auto take = [this, alive](std::optional<FetchedManifest> fetched) {
    if (!alive.expired() && fetched && _p.teamUserId) _p.teamUserId(fetched->manifest.teamUserId);
  };
  const QStringList b = bases();
  auto direct = [this, alive, b, take] {
    if (alive.expired() || !_p.get) return;
    fetchReleaseManifest(b, _p.key, _p.get, ManifestKind::android, take);
  };
  if (!_p.through) return direct();
  fetchReleaseManifestThrough(
      _p.through, b, _p.key,
      [take, direct](std::expected<std::optional<FetchedManifest>, QString> r) {
        // The core not loaded yet: the document is fetched here.
        if (!r) return direct();
        take(std::move(*r));
      });
}

void AppUpdateNotifier::windowsSelfUpdate(std::function<void()> done) {
  auto finish = [done] {
    if (done) done();
  };
  // A second call during a run completes without waiting for it and starts no second download.
  if (_windowsRunning || !_p.windowsSelfUpdate || !_p.downloader) {
    QTimer::singleShot(0, this, finish);
    return;
  }
  _windowsRunning = true;
  std::weak_ptr<bool> alive = _alive;
  const QStringList b = bases();
  fetchReleaseManifest(b, _p.key, _p.get, ManifestKind::windows,
                       [this, alive, b, finish](std::optional<FetchedManifest> fetched) {
                         if (alive.expired()) return finish();
                         if (fetched && _p.teamUserId) _p.teamUserId(fetched->manifest.teamUserId);
                         // An equal build ends the run too: running 50 with a manifest for 50
                         // downloads nothing. Each way out with the notifier alive has to clear
                         // the flag, or later calls would do nothing until a restart.
                         if (!fetched || fetched->manifest.build <= _p.running.build) {
                           _windowsRunning = false;
                           return finish();
                         }
                         const ReleaseManifest m = fetched->manifest;
                         _p.downloader->download(
                             m, m.downloadSources(b), _p.windowsFolder, {},
                             [this, alive, finish](DownloadResult r) {
                               if (alive.expired()) return finish();
                               _windowsRunning = false;
                               // During a call the verified setup waits in its folder for the next run.
                               if (r && !windowsBlocked()) (void)_p.runSetup(*r);
                               finish();
                             });
                       });
}

void AppUpdateNotifier::androidSilentUpdate(const QString& trigger, std::function<void(bool)> done) {
  // Used for the early ways out, so `done` does not run inside the caller's own call.
  auto answer = [this, done](bool v) {
    if (done) QTimer::singleShot(0, this, [done, v] { done(v); });
  };
  const ConnLogFields from{{QStringLiteral("trigger"), trigger}};
  if (_silentRunning) {
    log(QStringLiteral("busy"), from);
    return answer(false);
  }
  if (!_p.supported) return answer(false);
  log(QStringLiteral("start"), from);
  std::weak_ptr<bool> alive = _alive;
  // Where silent installs are not possible, the release is announced instead. False is answered
  // without waiting for the check, whose result only decides about the notification.
  if (!_p.platform->canSilentInstall()) {
    log(QStringLiteral("not_allowed"));
    check([this, alive](bool known) {
      if (known && !alive.expired()) notifyOnce();
    });
    return answer(false);
  }
  _silentRunning = true;
  check([this, alive, done](bool known) {
    if (alive.expired()) {
      if (done) done(false);
      return;
    }
    // silentAfterCheck has to call this on every path: it is what clears the flag, and without it
    // each later trigger would be logged as busy and refused.
    silentAfterCheck(known, [this, alive, done](bool v) {
      if (!alive.expired()) _silentRunning = false;
      if (done) done(v);
    });
  });
}

void AppUpdateNotifier::silentAfterCheck(bool known, std::function<void(bool)> done) {
  if (!known) {
    // A check that got through has cleared the error, so an error of this kind tells a failed
    // check from having nothing newer.
    const bool checkFailed = _state.error && _state.error->kind == UpdateError::Kind::check;
    log(checkFailed ? QStringLiteral("check_failed") : QStringLiteral("up_to_date"));
    return done(false);
  }
  if (_state.phase == UpdatePhase::ready) return silentInstall(done);
  std::weak_ptr<bool> alive = _alive;
  download([this, alive, done] {
    if (alive.expired()) return done(false);
    // Called after a failed download as well; silentInstall sees that the phase is not `ready` and
    // logs why.
    silentInstall(done);
  });
}

void AppUpdateNotifier::silentInstall(std::function<void(bool)> done) {
  if (_state.phase != UpdatePhase::ready) {
    log(QStringLiteral("download_failed"), {{QStringLiteral("why"), _state.error ? _state.error->code() : QStringLiteral("null")}});
    return done(false);
  }
  // Asked after the download, when the app may have come into use. The package stays `ready`, so a
  // later run that finds the same build installs it without downloading again.
  if (silentBlocked()) {
    log(QStringLiteral("waiting_in_use"));
    return done(false);
  }
  log(QStringLiteral("installing"), {{QStringLiteral("build"), _state.manifest ? _state.manifest->build : 0}});
  const QString path = _state.apkPath.value_or(QString());
  if (path.isEmpty()) return done(false);
  if (rejectForeignPackage(path)) return done(false);
  const auto r = _p.platform->installSilently(path, false);
  if (!r) {
    log(QStringLiteral("error"), {{QStringLiteral("why"), r.error()}});
    return done(false);
  }
  done(true);
}

void AppUpdateNotifier::notifyOnce() {
  // One notification per build: with 42 stored, a manifest for 42 stays quiet and one for 43
  // notifies. With nothing stored the comparison is false and the first release notifies.
  if (!_state.manifest || _state.manifest->build == _p.prefs->getInt(kNotifiedBuildKey)) return;
  // While blocked nothing is stored, so a later call may still notify.
  if (silentBlocked()) return;
  _p.prefs->setInt(kNotifiedBuildKey, _state.manifest->build);
  if (_p.notify) _p.notify(*_state.manifest);
}

}  // namespace orlind::app
