/*
 * Loads and saves the media policy, works out the network type from Qt's connectivity data, and
 * passes both to the current session's service link. A policy update is stored first and then
 * announced by a signal, which triggers the push. A connectivity reading is reduced to one network
 * type, which the type notifier logs, announces and pushes along with a network id. Both pushes
 * are skipped while no account is signed in, though the local state still changes. A session
 * change triggers both again, and a generation counter discards network answers requested before
 * the latest restart.
 */
#include "data/media/media_settings.h"

#include <QNetworkInformation>

#include "data/connlog/connection_log.h"
#include <QRegularExpression>
#include <QTimer>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

namespace {

// These keys name values already on disk: renaming one makes the saved choice unreadable, and the
// field falls back to its default.
const QString kSendQuality = QStringLiteral("media_send_quality");
const QString kSaveTraffic = QStringLiteral("media_save_traffic");
const QString kHdLater = QStringLiteral("media_hd_later_wifi");
const QString kAutoWifi = QStringLiteral("media_auto_wifi");
const QString kAutoMobile = QStringLiteral("media_auto_mobile");
const QString kAutoRoaming = QStringLiteral("media_auto_roaming");

AutoDownload autoOf(const SharedPreferences& p, const QString& key, AutoDownload fallback) {
  const auto v = p.getString(key);
  return v ? autoDownloadFromName(*v).value_or(fallback) : fallback;
}

}  // namespace

MediaPolicy readMediaPolicy(const SharedPreferences& p) {
  // A default-constructed policy is the one source of fallbacks here, so a default changed in
  // MediaPolicy needs no change in this function.
  const MediaPolicy d;
  MediaPolicy m;
  const auto q = p.getString(kSendQuality);
  m.sendQuality = q ? sendQualityFromName(*q).value_or(d.sendQuality) : d.sendQuality;
  m.saveTraffic = p.getBool(kSaveTraffic).value_or(d.saveTraffic);
  m.hdLaterOnWifi = p.getBool(kHdLater).value_or(d.hdLaterOnWifi);
  m.onWifi = autoOf(p, kAutoWifi, d.onWifi);
  m.onMobile = autoOf(p, kAutoMobile, d.onMobile);
  m.onRoaming = autoOf(p, kAutoRoaming, d.onRoaming);
  return m;
}

// The policy is read through the member, since the parameter is empty once moved from. This relies
// on _prefs being declared before _policy, and the pointer must not be null.
MediaPolicyNotifier::MediaPolicyNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)), _policy(readMediaPolicy(*_prefs)) {}

void MediaPolicyNotifier::update(const MediaPolicyChange& c) {
  MediaPolicy m = _policy;
  m.sendQuality = c.sendQuality.value_or(m.sendQuality);
  m.saveTraffic = c.saveTraffic.value_or(m.saveTraffic);
  m.hdLaterOnWifi = c.hdLaterOnWifi.value_or(m.hdLaterOnWifi);
  m.onWifi = c.onWifi.value_or(m.onWifi);
  m.onMobile = c.onMobile.value_or(m.onMobile);
  m.onRoaming = c.onRoaming.value_or(m.onRoaming);
  // All six values are written even when one was given, so defaults never chosen become stored
  // values too and no longer follow a later change of the default.
  _prefs->setString(kSendQuality, sendQualityName(m.sendQuality));
  _prefs->setBool(kSaveTraffic, m.saveTraffic);
  _prefs->setBool(kHdLater, m.hdLaterOnWifi);
  _prefs->setString(kAutoWifi, autoDownloadName(m.onWifi));
  _prefs->setString(kAutoMobile, autoDownloadName(m.onMobile));
  _prefs->setString(kAutoRoaming, autoDownloadName(m.onRoaming));
  // Compared before the assignment, which would make both sides equal. An update that changes
  // nothing still rewrites the preferences but emits no signal, so it causes no push.
  const bool changed = !(m == _policy);
  _policy = m;
  if (changed) emit policyChanged();
}

MediaPolicySync::MediaPolicySync(MediaPolicyNotifier& policy, MessagingSession& session,
                                 SessionPort<ServiceLinkPort>& link,
                                 std::function<bool()> signedIn, QObject* parent)
    : QObject(parent), _policy(policy), _link(link), _signedIn(std::move(signedIn)) {
  connect(&_policy, &MediaPolicyNotifier::policyChanged, this, &MediaPolicySync::push);
  connect(&session, &MessagingSession::changed, this, &MediaPolicySync::push);
  // The signals only tell of later changes, so the policy already loaded needs this first push.
  push();
}

void MediaPolicySync::push() {
  // An empty callback counts as signed out. A skipped push is not queued; the next policy or
  // session change sends the whole policy.
  if (!_signedIn || !_signedIn()) return;
  _link->setMediaPolicy(
      _policy.policy(), guardedDone(this, [](Done r) {
        if (!r) startupLog(QStringLiteral("setMediaPolicy failed: ") + r.error().message);
      }));
}

// Physical links are tested before VPN, so a tunnel does not hide what carries it: VPN with Mobile
// gives Mobile, VPN alone gives Wifi. The order of the results does not matter.
NetworkType networkTypeOf(const std::vector<Connectivity>& results) {
  const auto has = [&](Connectivity c) {
    return std::find(results.begin(), results.end(), c) != results.end();
  };
  if (has(Connectivity::Ethernet)) return NetworkType::Ethernet;
  if (has(Connectivity::Wifi)) return NetworkType::Wifi;
  if (has(Connectivity::Mobile)) return NetworkType::Mobile;
  if (has(Connectivity::Vpn) || has(Connectivity::Other)) return NetworkType::Wifi;
  return NetworkType::None;
}

ConnectivityNetworkMonitor::ConnectivityNetworkMonitor(bool platform, QObject* parent)
    : NetworkMonitor(parent) {
  // An already loaded backend is reused, and loading is tried only when there is none. The
  // instance belongs to Qt, so it is never deleted here. If loading fails, _info stays null and
  // current() answers with an error.
  if (platform && (QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend())) {
    _info = QNetworkInformation::instance();
  }
  if (!_info) return;
  // Either signal triggers a full new reading. When one switch fires both and the readings are
  // equal, report() lets only the first through.
  const auto again = [this] { report(read()); };
  connect(_info, &QNetworkInformation::reachabilityChanged, this, again);
  connect(_info, &QNetworkInformation::transportMediumChanged, this, again);
}

std::vector<Connectivity> ConnectivityNetworkMonitor::read() const {
  if (!_info) return {};
  const auto r = _info->reachability();
  // Only a definite disconnect ends here. With unknown reachability a known medium still counts,
  // so Unknown with WiFi gives Wifi.
  if (r == QNetworkInformation::Reachability::Disconnected) return {};
  switch (_info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
      return {Connectivity::Ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
      return {Connectivity::Wifi};
    case QNetworkInformation::TransportMedium::Cellular:
      return {Connectivity::Mobile};
    default:
      break;
  }
  // A backend that knows the reach but not the medium: some link, kind unknown.
  return r == QNetworkInformation::Reachability::Unknown ? std::vector<Connectivity>{}
                                                         : std::vector{Connectivity::Other};
}

void ConnectivityNetworkMonitor::report(const std::vector<Connectivity>& results) {
  // Raw results are compared, not types: Vpn followed by Other emits twice, both times as Wifi.
  // The first report always passes, even an empty one, because _last is unset until then.
  if (_last && *_last == results) return;
  _last = results;
  emit changed(networkTypeOf(results));
}

void ConnectivityNetworkMonitor::current(
    std::function<void(std::optional<NetworkType>, QString)> done) {
  const bool known = _info != nullptr;
  const auto results = read();
  // The zero timer makes the answer arrive after this call has returned, so callers never see the
  // callback run inside their own call. With this as context, the callback is dropped if the
  // monitor is destroyed first.
  QTimer::singleShot(0, this, [done = std::move(done), known, results] {
    if (!known) return done(std::nullopt, QStringLiteral("no network information on this system"));
    done(networkTypeOf(results), {});
  });
}

QString networkIdOf(NetworkType type, const QString& operatorCode) {
  switch (type) {
    case NetworkType::None:
      return {};
    case NetworkType::Wifi:
      return QStringLiteral("wifi");
    case NetworkType::Ethernet:
      return QStringLiteral("ethernet");
    case NetworkType::Mobile:
    case NetworkType::Roaming:
      break;
  }
  // The first group takes exactly three digits and the second the rest: 12345 gives mobile:123-45
  // and 123456 gives mobile:123-456. Four digits, seven digits or an empty code give plain mobile.
  static const QRegularExpression code(QStringLiteral("^(\\d{3})(\\d{2,3})$"));
  const auto m = code.match(operatorCode.trimmed());
  if (!m.hasMatch()) return QStringLiteral("mobile");
  return QStringLiteral("mobile:") + m.captured(1) + QLatin1Char('-') + m.captured(2);
}

QString currentNetworkId(NetworkType type) {
  return networkIdOf(type, QString());
}

NetworkTypeNotifier::NetworkTypeNotifier(NetworkMonitor& monitor, MessagingSession& session,
                                         SessionPort<ServiceLinkPort>& link,
                                         std::function<bool()> signedIn, ConnLog connLog,
                                         QObject* parent)
    : QObject(parent),
      _monitor(monitor),
      _link(link),
      _signedIn(std::move(signedIn)),
      _connLog(std::move(connLog)) {
  // The generation is read when the signal arrives, so live reports always belong to the present
  // run and may count as its first answer.
  connect(&_monitor, &NetworkMonitor::changed, this,
          [this](NetworkType t) { set(t, _generation); });
  connect(&session, &MessagingSession::changed, this, &NetworkTypeNotifier::rebuild);
  rebuild();
}

// Raising the generation makes answers still pending from an earlier call stale. _type keeps its
// last value meanwhile, while known() is false until an answer arrives; a failed query leaves it
// so.
void NetworkTypeNotifier::rebuild() {
  const quint64 gen = ++_generation;
  _hasSet = false;
  // The callback is held by the monitor's side and can run after this notifier is gone, hence the
  // guarded pointer.
  QPointer<NetworkTypeNotifier> self(this);
  _monitor.current([self, gen](std::optional<NetworkType> t, QString error) {
    if (!self) return;
    if (!t) return startupLog(QStringLiteral("connectivity failed: ") + error);
    self->set(*t, gen);
  });
}

// From the assumed Wifi, a first answer of Wifi is logged and announced; a second Wifi is neither,
// yet is still pushed when signed in.
void NetworkTypeNotifier::set(NetworkType type, quint64 generation) {
  if (generation != _generation) return;
  if (!_hasSet || type != _type) {
    if (_connLog)
      _connLog(QStringLiteral("net"),
               {{QStringLiteral("type"), orlind::app::networkTypeName(type)}});
  }
  // The first answer changes what is known, even when it is the type assumed before.
  const bool changed = type != _type || !_hasSet;
  _hasSet = true;
  // Stored before the signal so that slots reading type() or known() see the new state.
  _type = type;
  if (changed) emit networkTypeChanged();
  if (!_signedIn || !_signedIn()) return;
  ServiceLinkPort& link = *_link;
  link.setNetworkType(type, guardedDone(this, [](Done r) {
                        if (!r)
                          startupLog(QStringLiteral("setNetworkType failed: ") + r.error().message);
                      }));
  // For None the id is empty and is still sent, right after the type.
  const QString id = currentNetworkId(type);
  // An id that comes after a newer type was set is dropped.
  if (generation != _generation || type != _type || !_signedIn()) return;
  link.setNetworkId(id, guardedDone(this, [](Done r) {
                      if (!r)
                        startupLog(QStringLiteral("setNetworkId failed: ") + r.error().message);
                    }));
}

const Provider<MediaPolicyNotifier> mediaPolicyProvider{
    "mediaPolicyProvider", [](ProviderScope& s) {
      return std::make_unique<MediaPolicyNotifier>(preferencesOf(s));
    }};

const Provider<MediaPolicySync> mediaPolicySyncProvider{
    "mediaPolicySyncProvider", [](ProviderScope& s) {
      // The callback keeps a reference to the account notifier, which must therefore outlive the
      // sync object. Sign-in is asked at each push, not fixed at creation.
      auto& accounts = s.read(accountProvider);
      return std::make_unique<MediaPolicySync>(s.read(mediaPolicyProvider),
                                               s.read(messagingSessionProvider),
                                               s.read(serviceLinkPortProvider),
                                               [&accounts] { return accounts.signedIn(); });
    }};

const Provider<NetworkMonitor> networkMonitorProvider{
    "networkMonitorProvider",
    [](ProviderScope&) { return std::make_unique<ConnectivityNetworkMonitor>(); }};

const Provider<NetworkTypeNotifier> networkTypeProvider{
    "networkTypeProvider", [](ProviderScope& s) {
      auto& accounts = s.read(accountProvider);
      return std::make_unique<NetworkTypeNotifier>(s.read(networkMonitorProvider),
                                                   s.read(messagingSessionProvider),
                                                   s.read(serviceLinkPortProvider),
                                                   [&accounts] { return accounts.signedIn(); }, connLog);
    }};

}  // namespace orlind::app
