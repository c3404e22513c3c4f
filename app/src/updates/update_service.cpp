/*
 * Decides when the app looks for updates and starts them. Messaging events carry the server's
 * demand into one notifier, and a rise in its strength starts whichever update path the build has.
 * Independently, a scheduler drives checks and installs by timers and by the app's lifecycle. Both
 * act on one `AppUpdateNotifier`, assembled by its provider from deployment settings, preferences,
 * network access and callbacks into the scope; they hold it by reference, so it must outlive them.
 */
#include "updates/update_service.h"

#include <QGuiApplication>

#include "calls/call_controller.h"
#include "calls/call_services.h"
#include "calls/group/group_call_controller.h"
#include "calls/group/group_call_services.h"
#include "shell/deployment_config.h"
#include "shell/message_notifier.h"
#include "shell/platform_facts.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/team_account.h"
#include "data/background_service.h"
#include "data/connlog/connection_log.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/session_ports.h"
#include "data/account/server_urls.h"
#include "l10n_catalogue.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

// ---- the server's demand ---------------------------------------------------------

ServerUpdateDemandNotifier::ServerUpdateDemandNotifier(MessagingSession& session,
                                                       AppUpdateNotifier& updates, QObject* parent)
    : QObject(parent), _session(session), _updates(updates) {
  // The direct call below covers the session present now, this connection the later ones.
  connect(&session, &MessagingSession::changed, this, &ServerUpdateDemandNotifier::subscribe);
  subscribe();
}

ServerUpdateDemandNotifier::~ServerUpdateDemandNotifier() { disconnect(_subscription); }

void ServerUpdateDemandNotifier::subscribe() {
  // The old connection goes first, or a second one to the same events object would handle each
  // event twice.
  disconnect(_subscription);
  // Another account's session starts without a demand.
  setDemand(UpdateDemand::none);
  _subscription = connect(&_session.events(), &MessagingEvents::event, this,
                          &ServerUpdateDemandNotifier::onEvent);
}

void ServerUpdateDemandNotifier::setDemand(UpdateDemand d) {
  if (d == _demand) return;
  _demand = d;
  emit demandChanged();
}

void ServerUpdateDemandNotifier::onEvent(const MessagingEvent& e) {
  if (e.kind == MessagingEvent::Kind::ConnectionChanged) {
    // A completed connection lifts a hard demand only; a soft one stays, and a lost connection
    // changes nothing.
    if (e.connected && _demand == UpdateDemand::hard) setDemand(UpdateDemand::none);
    return;
  }
  if (e.kind != MessagingEvent::Kind::ServerUpdateDemand) return;
  const UpdateDemand next = e.required ? UpdateDemand::hard : UpdateDemand::soft;
  // Compared before `setDemand` overwrites `_demand`. The enum's order ranks the demands: soft to
  // hard starts an update, while hard to soft or a repeated soft does not.
  const bool stronger = next > _demand;
  setDemand(next);
  if (!stronger) return;
  if (const auto& log = _updates.logger())
    log(QStringLiteral("update"), {{QStringLiteral("step"), QStringLiteral("server_demand")},
                                   {QStringLiteral("required"), e.required}});
  startUpdate(QStringLiteral("server"));
}

bool ServerUpdateDemandNotifier::startUpdate(const QString& trigger) {
  if (_updates.supported()) {
    _updates.androidSilentUpdate(trigger);
    return true;
  }
  if (_updates.windowsSelfUpdateApplies()) {
    _updates.windowsSelfUpdate();
    return true;
  }
  return false;
}

// ---- the timers --------------------------------------------------------------------

AppUpdateScheduler::AppUpdateScheduler(AppUpdateNotifier& updates, ServerUpdateDemandNotifier&,
                                       std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent), _updates(updates), _clock(std::move(clock)) {
  // `routeCarrierCheck` requires an unsupported build, so with the provider's parts the first two
  // branches cannot both apply. With neither, no timer is started at all.
  if (_updates.routeCarrier()) {
    later(kFirstCheckMs, [this] { _updates.carrierCheckIfDue(); });
    later(kFirstInstallMs, [this] { _updates.windowsSelfUpdate(); });
  } else if (_updates.supported()) {
    if (const auto& log = _updates.logger())
      log(QStringLiteral("update"), {{QStringLiteral("step"), QStringLiteral("scheduled")}});
    later(kFirstCheckMs, [this] { _updates.checkIfDue(); });
    later(kFirstInstallMs, [this] { _updates.androidSilentUpdate(QStringLiteral("start")); });
  } else {
    return;
  }
  later(kEveryMs, [this] { every(); });
}

AppUpdateScheduler::~AppUpdateScheduler() {
  // The callbacks capture `this`, so a timer left pending would call into a destroyed scheduler.
  for (const auto id : _timers) _clock->cancel(id);
}

void AppUpdateScheduler::later(int ms, std::function<void()> fn) {
  // A timer that fired is cancelled again at the end: cancelling a spent id is harmless.
  _timers.push_back(_clock->schedule(ms, std::move(fn)));
}

void AppUpdateScheduler::every() {
  if (_updates.routeCarrier()) {
    _updates.carrierCheckIfDue();
    _updates.windowsSelfUpdate();
  } else {
    // The manifest check waits for the install's answer: after a successful install it is skipped,
    // otherwise it runs if due.
    _updates.androidSilentUpdate(QStringLiteral("timer"), [this](bool installed) {
      if (!installed) _updates.checkIfDue();
    });
  }
  // Each run schedules its successor; without this the periodic work would stop after one round.
  later(kEveryMs, [this] { every(); });
}

void AppUpdateScheduler::resumed() {
  if (_updates.routeCarrier()) _updates.carrierCheckIfDue();
}

void AppUpdateScheduler::hidden() {
  if (_updates.routeCarrier() || !_updates.supported()) return;
  const qint64 now = _clock->now().toMSecsSinceEpoch();
  // Runs when a release is ready, on the first hide, or once 30 minutes have passed since the last
  // run. With nothing ready, a hide 10 minutes later is ignored and one after 31 minutes runs.
  const bool run = _updates.state().phase == UpdatePhase::ready || !_lastHideRunMs ||
                   now - *_lastHideRunMs >= kHideGapMs;
  if (!run) return;
  // Set only for hides that ran, so ignored ones do not push the gap forward.
  _lastHideRunMs = now;
  _updates.androidSilentUpdate(QStringLiteral("hide"));
}

// ---- this build's answers ----------------------------------------------------------

bool appUpdateSupported(bool android, bool store, const QString& key) {
  return !store && android && !key.trimmed().isEmpty();
}

// Given the result of `appUpdateSupported` for the same key, exactly one of the two is true when
// the key is not blank, and neither when it is.
bool routeCarrierCheck(bool supported, const QString& key) { return !key.trimmed().isEmpty() && !supported; }

ManifestThrough coreReleaseFetch(MessagingSession& session, QObject* context) {
  // The session is captured by reference and must outlive the returned function; `guard` covers
  // only the end of the context.
  QPointer<QObject> guard(context);
  return [&session, guard](const QStringList& bases, std::function<void(ThroughAnswer)> done) {
    if (!guard) return done(std::unexpected(QStringLiteral("closed")));
    auto answer = [done](const auto& r) {
      if (!r) return done(std::unexpected(bridge::errorText(r.error())));
      done(ThroughAnswer(*r));
    };
    if (auto opening = session.messengerOpening()) {
      QObject* ctx = guard.data();
      opening->then(ctx, [ctx, done, answer](const MessengerOpening::Result& opened) {
        if (!opened) return done(std::unexpected(QStringLiteral("the messenger did not open")));
        (*opened)->fetchReleaseManifest().then(ctx, answer);
      });
      return;
    }
    // Before anything loaded the core, the messenger-less fetch answers the state error.
    bridge::servers::fetchReleaseManifest(bases).then(guard.data(), answer);
  };
}

namespace {

// Asking `exists` first avoids building the call services just to learn that no call is running.
bool callOn(ProviderScope& s) {
  if (s.exists(calls::callServicesProvider)) {
    const auto& call = s.read(calls::callServicesProvider).controller().state();
    // An ended call can still have a state, so its phase is checked too.
    if (call && call->phase != calls::CallPhase::ended) return true;
  }
  if (s.exists(calls::groupCallServicesProvider) &&
      s.read(calls::groupCallServicesProvider).controller().phase() != calls::GroupCallController::Phase::idle)
    return true;
  return false;
}

}  // namespace

const Provider<AppUpdateNotifier> appUpdateProvider{"appUpdateProvider", [](ProviderScope& s) {
  auto prefs = preferencesOf(s);
  ServerUrlNotifier& server = s.read(serverUrlProvider);
  MessagingSession& session = s.read(messagingSessionProvider);
  ConnectionLogger& connLog = s.read(connectionLogProvider);
  AppUpdateNotifier::Parts p;
  p.prefs = prefs;
  p.key = QString::fromLatin1(deployment::kSigningKey);
  p.store = kAppDistribution == AppDistribution::play;
  p.handover = kAppDistribution == AppDistribution::handover;
  p.supported = appUpdateSupported(kIsAndroid, p.store, p.key);
  // Depends on `p.supported`, which in turn needs `p.store` and `p.key`; keep this order.
  p.routeCarrier = routeCarrierCheck(p.supported, p.key);
  p.windowsSelfUpdate = false;  // not a desktop-setup build
  // The current server comes first, then the fallbacks. The list is built at each call, so a
  // changed server URL takes effect.
  p.bases = [prefs, &server] { return QStringList{server.url()} + fallbackServerUrls(*prefs, server.url()); };
  p.get = httpGetWith(newModelTransport);
  p.downloader = std::make_shared<ApkDownloader>();
  p.foreground = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
  p.inCall = [&s] { return callOn(s); };
  // Read when a manifest arrives, so that what the support account's store reads
  // at its making is what is stored then.
  p.teamUserId = [&s](const std::optional<QString>& id) { s.read(teamUserIdProvider).rememberManifestTeamUserId(id); };
  p.log = [&connLog](const QString& kind, const ConnLogFields& fields) { connLog.add(kind, fields); };
  p.notify = [&s](const ReleaseManifest& m) {
    const QString language = s.read(settingsProvider).languageCodeText();
    // An empty language setting is passed as no choice, with the system's language alongside, such
    // as "de" from "de_AT".
    const auto l10n = backgroundL10n(language.isEmpty() ? std::nullopt : std::optional<QString>(language),
                                     QLocale::system().name().section(u'_', 0, 0));
    LocalNotification n;
    n.time = QDateTime::currentDateTime();
    n.title = l10n->updateBannerTitle();
    n.text = l10n->updateBannerText(m.version);
    n.channel = l10n->notificationChannelMessages();
    n.tag = QStringLiteral("_orlind_update");
    s.read(messageNotifierProvider).show(n);
  };
  auto notifier = std::make_unique<AppUpdateNotifier>(std::move(p));
  // Set after construction because the fetch needs the finished notifier as its context.
  notifier->setThrough(coreReleaseFetch(session, notifier.get()));
  return notifier;
}};

const Provider<ServerUpdateDemandNotifier> serverUpdateDemandProvider{
    "serverUpdateDemandProvider", [](ProviderScope& s) {
      return std::make_unique<ServerUpdateDemandNotifier>(s.read(messagingSessionProvider),
                                                          s.read(appUpdateProvider));
    }};

const Provider<AppUpdateScheduler> appUpdateSchedulerProvider{
    "appUpdateSchedulerProvider", [](ProviderScope& s) {
      auto scheduler = std::make_unique<AppUpdateScheduler>(
          s.read(appUpdateProvider), s.read(serverUpdateDemandProvider), std::make_shared<SystemSimulationClock>());
      if (qGuiApp) {
        // The scheduler is the connection's context, so its destruction ends the connection and
        // the captured raw pointer is not used afterwards.
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, scheduler.get(),
                         [sch = scheduler.get()](Qt::ApplicationState st) {
                           if (st == Qt::ApplicationActive) sch->resumed();
                           // Hidden and suspended both count; when one follows the other, the 30
                           // minute gap in `hidden` drops the second unless a release is ready.
                           if (st == Qt::ApplicationHidden || st == Qt::ApplicationSuspended) sch->hidden();
                         });
      }
      return scheduler;
    }};

}  // namespace orlind::app
