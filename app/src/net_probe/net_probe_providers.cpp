/*
 * Wires the network probes to the app's state: one holder keeps a probe scheduler in step with it,
 * and the providers build the prober from closures over other providers' objects. A change of
 * sign-in, the enabled flag or the session makes the holder throw its scheduler away and build a
 * new one, which receives connection events only while active. When the scheduler asks for a run,
 * the prober's `maybeRun` is called. Server list, token, network type and messenger are looked up
 * at each call, so the prober needs no rebuilding when they change.
 */
#include "net_probe/net_probe_providers.h"

#include "shell/deployment_config.h"
#include "shell/preference_flags.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/connlog/connection_log.h"
#include "data/media/media_settings.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/session_ports.h"
#include "data/account/server_urls.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

NetProbeSchedulerHolder::NetProbeSchedulerHolder(Parts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  connect(&_p.account, &AccountNotifier::signedInChanged, this, &NetProbeSchedulerHolder::rebuild);
  connect(&_p.enabled, &PendingFlagNotifier::valueChanged, this, &NetProbeSchedulerHolder::rebuild);
  connect(&_p.session, &MessagingSession::changed, this, &NetProbeSchedulerHolder::rebuild);
  // The signals tell only of later changes, so the first scheduler has to be built here.
  rebuild();
}

NetProbeSchedulerHolder::~NetProbeSchedulerHolder() {
  // Events are cut off before the scheduler goes, so none can arrive for one that is being
  // destroyed.
  disconnect(_events);
  _scheduler.reset();
}

void NetProbeSchedulerHolder::rebuild() {
  disconnect(_events);
  // The old scheduler is destroyed before the new one is built, so two never work on the same
  // `jobs`.
  _scheduler.reset();
  NetProbeScheduler::Parts s;
  // These three are plain values taken now. Sign-in and the flag are refreshed by another rebuild,
  // the connection state also through `onEvent`.
  s.signedIn = _p.account.signedIn();
  s.enabled = _p.enabled.value();
  s.connected = _p.link->connected();
  s.jobs = &_p.jobs;
  // The closures capture the notifier and the prober themselves, not `this`, so both must outlive
  // the scheduler.
  NetworkTypeNotifier& network = _p.network;
  s.network = [&network] { return std::optional<NetworkType>(network.type()); };
  NetProber& prober = _p.prober;
  s.run = [&prober](ProbeTrigger trigger, std::optional<QString> job, std::optional<NetworkType> type) {
    (void)prober.maybeRun(trigger, std::move(job), type);
  };
  s.times = _p.times;
  _scheduler = std::make_unique<NetProbeScheduler>(std::move(s));
  // An inactive scheduler is kept but hears no events. The connection is made anew each time
  // because the session may have changed.
  if (_scheduler->active())
    _events = connect(&_p.session.events(), &MessagingEvents::event, this, &NetProbeSchedulerHolder::onEvent);
}

void NetProbeSchedulerHolder::onEvent(const MessagingEvent& e) {
  // Other kinds of event are ignored.
  if (e.kind == MessagingEvent::Kind::ConnectionChanged && _scheduler) _scheduler->connectionChanged(e.connected);
}

namespace {

// The open messenger of a core-backed session, or none.
std::shared_ptr<bridge::Messenger> openMessenger(MessagingSession& session) {
  const auto opening = session.messengerOpening();
  if (!opening) return nullptr;
  const auto* opened = opening->result();
  // Gives none when the opening has no result yet, when it failed, or when it succeeded with a
  // null messenger.
  return opened && *opened ? **opened : nullptr;
}

}  // namespace

const Provider<ProbeJobsHolder> probeJobsProvider{"probeJobsProvider", [](ProviderScope&) {
  // Starts with `NoProbeJobs`; the scheduler's provider takes its jobs from this holder.
  return std::make_unique<ProbeJobsHolder>(std::make_unique<NoProbeJobs>());
}};

const Provider<NetProber> netProberProvider{"netProberProvider", [](ProviderScope& s) {
  auto prefs = preferencesOf(s);
  ServerUrlNotifier& server = s.read(serverUrlProvider);
  AccountNotifier& account = s.read(accountProvider);
  TokenStore& tokens = s.read(tokenStoreProvider);
  PendingFlagNotifier& enabled = s.read(netProbeEnabledProvider);
  NetworkTypeNotifier& network = s.read(networkTypeProvider);
  MessagingSession& session = s.read(messagingSessionProvider);
  NetVerdictsHolder& verdictsHolder = s.read(netVerdictsProvider);
  ConnectionLogger& connLog = s.read(connectionLogProvider);

  // The device token, read from the keychain when the account changes; none while
  // signed out or before the read answered.
  auto token = std::make_shared<std::optional<QString>>();
  // Kept alive by the `deviceToken` closure alone once this function returns. When the prober
  // drops that closure the account connection ends with it, and a keychain answer that comes later
  // is ignored.
  auto context = std::make_shared<QObject>();
  // The context is held weakly, since a strong copy inside its own connection would keep it alive
  // for as long as the connection exists.
  auto readToken = [token, &account, &tokens, ctx = std::weak_ptr<QObject>(context)] {
    // Cleared before the read, so the former account's token is not handed out while the keychain
    // is still answering.
    token->reset();
    if (!account.signedIn()) return;
    tokens.read([token, ctx](SecureResult<std::optional<QString>> r) {
      // A failed read leaves the token unset.
      if (!ctx.expired() && r) *token = *r;
    });
  };
  QObject::connect(&account, &AccountNotifier::accountChanged, context.get(), readToken);
  readToken();

  NetProberParts p;
  p.prefs = prefs;
  // Put together at each call, with the server in use first and the fallbacks worked out for that
  // server.
  p.serverUrls = [prefs, &server] { return QStringList{server.url()} + fallbackServerUrls(*prefs, server.url()); };
  p.deviceToken = [token, context] { return *token; };
  p.networkType = [&network] { return network.type(); };
  p.enabled = [&enabled] { return enabled.value(); };
  p.netCheck = [](const QList<bridge::NetTarget>& targets) { return bridge::netcheck::netCheck(targets); };
  p.fetchProbeList = [](const QStringList& urls, qint64 version) {
    return bridge::netcheck::fetchProbeList(urls, version);
  };
  p.sendNetReport = [](const QStringList& urls, const QString& deviceToken, const QString& report) {
    return bridge::netcheck::sendNetReport(urls, deviceToken, report);
  };
  p.netDetect = [](const QString& url, const QString& settings, bool suspect) {
    return bridge::netcheck::netDetect(url, settings, suspect);
  };
  p.linkStats = [&session] {
    // Looked up at each call, because the session may open or replace its messenger after the
    // prober is built. No messenger and no statistics both give an empty string.
    const auto messenger = openMessenger(session);
    if (!messenger) return QString();
    const auto stats = messenger->takeLinkStatsJson();
    return stats ? *stats : QString();
  };
  DetectHandover h;
  h.verdicts = &verdictsHolder.verdicts();
  h.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
  h.noteDetect = [&session](const QString& url, const QString& answer) {
    const auto messenger = openMessenger(session);
    if (!messenger)
      return bridge::Pending<QList<QString>, bridge::MessengerError>::ready(QList<QString>{});
    return messenger->noteDetect(url, answer);
  };
  h.connLog = [&connLog](const QString& kind, const QVariantMap& fields) { connLog.add(kind, fields); };
  h.context = &verdictsHolder;
  // The handover is captured by value because `h` ends with this function; the verdicts it points
  // to belong to the holder.
  p.applyDetect = [h](NetworkType type, const QString& url, const QString& answer) {
    return applyDetect(h, type, url, answer);
  };
  p.appVersion = QString::fromLatin1(deployment::kAppVersion);
  return std::make_unique<NetProber>(std::move(p));
}};

const Provider<NetProbeSchedulerHolder> netProbeSchedulerProvider{
    "netProbeSchedulerProvider", [](ProviderScope& s) {
      // Filled by position, so the order here must match the fields of `Parts`.
      return std::make_unique<NetProbeSchedulerHolder>(NetProbeSchedulerHolder::Parts{
          s.read(accountProvider), s.read(netProbeEnabledProvider), s.read(messagingSessionProvider),
          s.read(serviceLinkPortProvider), s.read(networkTypeProvider), s.read(probeJobsProvider).jobs(),
          s.read(netProberProvider)});
    }};

}  // namespace orlind::app
