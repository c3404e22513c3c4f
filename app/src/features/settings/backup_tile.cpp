#include "features/settings/backup_tile.h"

#include <QFile>
#include <QLocale>

#include "bridge/runtime/result.h"
#include "core/state/scope_of.h"
#include "data/messaging/core_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "features/chats/chat_banners.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

namespace gen = orlind::app::bridge;

QString describeBackup(const L10nQml& l10n, const QString& language, const std::optional<BackupView>& view,
                       const QDateTime& now) {
  if (!view || !view->lastBackup || !view->lastBackup->isValid())
    return l10n.value(QStringLiteral("backupNotYet")).toString();
  const QDateTime at = view->lastBackup->toLocalTime();
  const QString time = QLocale(language).toString(at.time(), QStringLiteral("HH:mm"));
  // The calendar day decides, not the hours passed: yesterday 23:59 shows its date.
  const QString when = at.date() == now.toLocalTime().date()
                           ? l10n.format(QStringLiteral("backupToday"), {time})
                           : bannerDate(at, language) + u' ' + time;
  return l10n.format(QStringLiteral("backupInfo"), {when});
}

// ---- the core's backup ------------------------------------------------------------------

namespace {

class CoreBackupEngine final : public BackupEngine {
 public:
  CoreBackupEngine(MessengerOpening opening, QObject* context)
      : _opening(std::move(opening)), _context(context) {}

  void status(std::function<void(std::expected<BackupView, QString>)> done) override {
    withMessenger([context = _context, done](const std::shared_ptr<gen::Messenger>& m) {
      gen::backup::backupStatus(*m).then(context, [done](const auto& r) {
        if (!r) return done(std::unexpected(gen::errorText(r.error())));
        BackupView view;
        // The core counts from the epoch and writes 0 before the first backup.
        if (r->lastUploadMs > 0) view.lastBackup = QDateTime::fromMSecsSinceEpoch(r->lastUploadMs);
        done(view);
      });
    }, [done](const QString& e) { done(std::unexpected(e)); });
  }

  void reset(std::function<void(std::expected<void, QString>)> done) override {
    withMessenger([context = _context, done](const std::shared_ptr<gen::Messenger>& m) {
      gen::backup::backupReset(*m).then(context, [done](const auto& r) {
        if (!r) return done(std::unexpected(gen::errorText(r.error())));
        done({});
      });
    }, [done](const QString& e) { done(std::unexpected(e)); });
  }

 private:
  void withMessenger(std::function<void(const std::shared_ptr<gen::Messenger>&)> use,
                     std::function<void(const QString&)> fail) {
    _opening.then(_context, [use = std::move(use), fail = std::move(fail)](const MessengerOpening::Result& r) {
      if (!r || !*r) return fail(QStringLiteral("no messenger"));
      try {
        use(*r);
      } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
      }
    });
  }
  MessengerOpening _opening;
  QObject* _context;
};

}  // namespace

std::unique_ptr<BackupEngine> coreBackupEngineFor(MessagingRepositoryHolder& repos, QObject* context) {
  auto* core = dynamic_cast<CoreMessagingRepository*>(&repos.repository());
  if (!core) return nullptr;
  return std::make_unique<CoreBackupEngine>(core->ready(), context);
}

// ---- the app-wide state -----------------------------------------------------------------

BackupController::BackupController(MessagingRepositoryHolder& repos, EngineFactory engineFor, QObject* parent)
    : QObject(parent) {
  auto rebuild = [this, &repos, engineFor = std::move(engineFor)] { useEngine(engineFor(this)); };
  connect(&repos, &MessagingRepositoryHolder::repositoryChanged, this, rebuild);
  rebuild();
}

BackupController::BackupController(std::unique_ptr<BackupEngine> engine, QObject* parent) : QObject(parent) {
  useEngine(std::move(engine));
}

void BackupController::useEngine(std::unique_ptr<BackupEngine> engine) {
  const bool was = available();
  ++_generation;
  _engine = std::move(engine);
  setView(std::nullopt);
  if (was != available()) emit availableChanged();
  reload();
}

void BackupController::setView(std::optional<BackupView> view) {
  if (view == _view) return;
  _view = std::move(view);
  emit viewChanged();
}

void BackupController::reload() {
  if (!_engine) return;
  _engine->status([this, generation = _generation](std::expected<BackupView, QString> r) {
    if (generation != _generation) return;
    setView(r ? std::optional<BackupView>(*r) : std::nullopt);
  });
}

void BackupController::reset(std::function<void(bool)> done) {
  if (!_engine) return done(false);
  _engine->reset([this, generation = _generation, done = std::move(done)](std::expected<void, QString> r) {
    if (generation == _generation) reload();
    done(r.has_value());
  });
}

const Provider<BackupController> backupControllerProvider{
    "backupControllerProvider", [](ProviderScope& s) {
      MessagingRepositoryHolder& repos = s.read(messagingRepositoryProvider);
      return std::make_unique<BackupController>(
          repos, [&repos](QObject* context) { return coreBackupEngineFor(repos, context); });
    }};

// ---- the row ------------------------------------------------------------------------------

BackupTileController::BackupTileController(QObject* parent) : QObject(parent) {}

BackupTileController::BackupTileController(ProviderScope& scope, QObject* parent) : QObject(parent) {
  attach(scope);
}

void BackupTileController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void BackupTileController::attach(ProviderScope& scope) {
  _backup = &scope.read(backupControllerProvider);
  if (!_now) {
    std::shared_ptr<SimulationClock> clock = scope.read(messagingClockProvider).shared();
    _now = [clock] { return clock->now(); };
  }
  connect(_backup, &BackupController::availableChanged, this, &BackupTileController::availableChanged);
  connect(_backup, &BackupController::viewChanged, this, &BackupTileController::summaryChanged);
  emit availableChanged();
  emit summaryChanged();
  refresh();
}

void BackupTileController::setL10n(L10nQml* l10n) {
  if (_l10n == l10n) return;
  if (_l10n) disconnect(_l10n, nullptr, this, nullptr);
  _l10n = l10n;
  if (_l10n) connect(_l10n, &L10nQml::catalogueChanged, this, &BackupTileController::summaryChanged);
  emit l10nChanged();
  emit summaryChanged();
}

QString BackupTileController::summary() const {
  if (!_l10n || !_backup) return QString();
  return describeBackup(*_l10n, _l10n->localeName(), _backup->view(),
                        _now ? _now() : QDateTime::currentDateTime());
}

bool BackupTileController::canGive() const { return QFile::exists(QStringLiteral(":/qml/screens/BackupGivePage.qml")); }

void BackupTileController::refresh() {
  if (_backup) _backup->reload();
}

void BackupTileController::reset() {
  if (!_backup || _busy) return;
  _busy = true;
  emit busyChanged();
  _backup->reset([self = QPointer<BackupTileController>(this)](bool ok) {
    // A row that left the screen meanwhile shows nothing.
    if (!self) return;
    self->_busy = false;
    emit self->busyChanged();
    emit self->resetFinished(ok ? QStringLiteral("backupResetDone") : QStringLiteral("errNetwork"));
  });
}

}  // namespace orlind::app
