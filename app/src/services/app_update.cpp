/*
 * Decides when a release check is due and when its banner shows, and moves the update state from a
 * check to a downloaded package. A check puts the state in `checking`, asks the given fetch or the
 * direct one, and ends in `afterFetch`, which either restores the earlier state with an error or
 * stores the newer document. Each state change after construction goes through `set`, so listeners
 * hear of it. Callbacks handed to the fetchers and the downloader hold a weak `_alive` and do
 * nothing once the notifier is gone.
 */
#include "services/app_update.h"

#include <QTimer>

#include "core/shared_preferences.h"

namespace orlind::app {
namespace {

constexpr qint64 kDayMs = 86400LL * 1000;

const QString kManifestKey = QStringLiteral("update_manifest");
const QString kLastCheckKey = QStringLiteral("update_last_check");
const QString kDismissedBuildKey = QStringLiteral("update_dismissed_build");
const QString kDismissedAtKey = QStringLiteral("update_dismissed_at");

}  // namespace

bool updateCheckDue(std::optional<qint64> lastMs, qint64 nowMs) {
  // The empty case must come first, since the other two read the value. A last time ahead of now
  // means the clock was set back; without that test the next check could wait far longer than a
  // day.
  return !lastMs || nowMs < *lastMs || nowMs - *lastMs >= kDayMs;
}

bool shouldShowUpdateBanner(const AppVersion& running, std::optional<qint64> dismissedAtMs,
                            std::optional<qint64> dismissedBuild, const std::optional<ReleaseManifest>& manifest,
                            qint64 nowMs) {
  if (!manifest || manifest->build <= running.build) return false;
  // An empty `dismissedBuild` equals no build, so a release nobody dismissed shows, and so does a
  // newer one after an older was dismissed.
  if (dismissedBuild != manifest->build || !dismissedAtMs) return true;
  if (*dismissedAtMs > nowMs) return true;
  // Dismissed three days ago, an optional update stays quiet (3 of 7 days) while a required one
  // shows again (3 of 1).
  const qint64 quiet = manifest->isRequiredFor(running) ? kDayMs : 7 * kDayMs;
  return nowMs - *dismissedAtMs >= quiet;
}

AppUpdateNotifier::AppUpdateNotifier(Parts parts, QObject* parent) : QObject(parent), _p(std::move(parts)) {
  _state.dismissedAtMs = _p.prefs->getInt(kDismissedAtKey);
  _state.dismissedBuild = _p.prefs->getInt(kDismissedBuildKey);
  if (const auto stored = _p.prefs->getString(kManifestKey)) {
    // The stored text is verified again at each start, not taken as it lies in the preferences. A
    // document that fails, or whose build the running app has reached, leaves the phase at `idle`.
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
  if (_state.phase == UpdatePhase::checking || _state.phase == UpdatePhase::downloading) {
    const bool known = _state.manifest.has_value();
    // Answered from the event loop, so `done` does not run inside `check`; with `this` as context
    // it is dropped if the notifier goes first.
    QTimer::singleShot(0, this, [done, known] { done(known); });
    return;
  }
  // Kept for a failed fetch, which must bring back the phase held before `checking`.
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
    // The timer and the answer share `settled`, and whichever comes first sets it. An answer
    // arriving after the limit is ignored, so the direct fetch is not started twice and `done`
    // does not run twice.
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
    AppUpdateState back = before;
    // With a known release the earlier phase returns, for example `ready` with its package, and
    // just the error is added. The last check time is not written, so a failure does not count as
    // a check.
    back.error = QStringLiteral("check");
    if (!before.manifest) back.phase = UpdatePhase::failed;
    set(back);
    done(before.manifest.has_value());
    return;
  }
  _p.prefs->setInt(kLastCheckKey, _p.nowMs());
  if (_p.teamUserId) _p.teamUserId(fetched->manifest.teamUserId);
  AppUpdateState next = _state;
  next.received = 0;
  next.error.reset();
  if (fetched->manifest.build > _p.running.build) {
    _p.prefs->setString(kManifestKey, fetched->document);
    // The same build keeps its downloaded package and its `ready` phase. Another build drops the
    // path, which belongs to the older package, and starts again at `available`.
    const bool same = before.manifest && before.manifest->build == fetched->manifest.build;
    next.apkPath = same ? before.apkPath : std::nullopt;
    next.phase = same && before.phase == UpdatePhase::ready ? UpdatePhase::ready : UpdatePhase::available;
    next.manifest = std::move(fetched->manifest);
    set(next);
    done(true);
    return;
  }
  // The running build has caught up with the published one, so the stored document goes too and
  // the next start does not load it.
  _p.prefs->remove(kManifestKey);
  next.phase = UpdatePhase::upToDate;
  next.manifest.reset();
  next.apkPath.reset();
  set(next);
  done(false);
}

void AppUpdateNotifier::download(std::function<void()> done) {
  if (!_state.manifest || _state.phase == UpdatePhase::downloading || !_p.downloader) {
    if (done) QTimer::singleShot(0, this, done);
    return;
  }
  AppUpdateState downloading = _state;
  downloading.phase = UpdatePhase::downloading;
  downloading.received = 0;
  downloading.error.reset();
  set(downloading);
  // A copy, so the size reported at the end is that of the release whose download began.
  const ReleaseManifest manifest = *_state.manifest;
  std::weak_ptr<bool> alive = _alive;
  const QStringList bases = _p.bases ? _p.bases() : QStringList();
  _p.downloader->download(
      manifest, manifest.downloadSources(bases), _p.folder,
      [this, alive](qint64 received, qint64) {
        if (alive.expired()) return false;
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
          // Errors of another type carry no code of their own and are reported as "network".
          const auto* e = std::get_if<UpdateDownloadException>(&r.error());
          s.error = e ? e->code : QStringLiteral("network");
        }
        set(s);
        if (done) done();
      });
}

void AppUpdateNotifier::dismiss() {
  if (!_state.manifest) return;
  // One reading of the clock serves both the preferences and the state, so the banner behaves the
  // same after a restart.
  const qint64 now = _p.nowMs();
  _p.prefs->setInt(kDismissedBuildKey, _state.manifest->build);
  _p.prefs->setInt(kDismissedAtKey, now);
  AppUpdateState s = _state;
  s.dismissedBuild = _state.manifest->build;
  s.dismissedAtMs = now;
  set(s);
}

}  // namespace orlind::app
