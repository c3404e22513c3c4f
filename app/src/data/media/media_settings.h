#pragma once

// The person's media policy (six preferences) and the device's network type,
// both pushed to the core so its attachment worker can decide downloads and
// HD upgrades. Calls to the core are fire-and-forget: a failure is one
// start-up-log line and the app's own state stays as it is.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/state/provider.h"
#include "data/messaging/media_types.h"
#include "data/messaging/session_ports.h"

class QNetworkInformation;

namespace orlind::app {

class SharedPreferences;

// Fields not given keep their present value.
struct MediaPolicyChange {
  std::optional<SendQuality> sendQuality;
  std::optional<bool> saveTraffic;
  std::optional<bool> hdLaterOnWifi;
  std::optional<AutoDownload> onWifi;
  std::optional<AutoDownload> onMobile;
  std::optional<AutoDownload> onRoaming;
};

// Reads a policy from the preferences: a missing key or a name that is no
// member of its enumeration takes that field's default.
MediaPolicy readMediaPolicy(const SharedPreferences& prefs);

class MediaPolicyNotifier : public QObject {
  Q_OBJECT
 public:
  explicit MediaPolicyNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);
  const MediaPolicy& policy() const { return _policy; }
  // Writes all six preferences, then makes the new policy the state.
  void update(const MediaPolicyChange& change);

 signals:
  void policyChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  MediaPolicy _policy;
};

// Pushes the policy to the core while an account is signed in: at sign-in, on
// a new session and on every change of the policy.
class MediaPolicySync : public QObject {
  Q_OBJECT
 public:
  MediaPolicySync(MediaPolicyNotifier& policy, MessagingSession& session,
                  SessionPort<ServiceLinkPort>& link, std::function<bool()> signedIn, QObject* parent = nullptr);
  void push();

 private:
  MediaPolicyNotifier& _policy;
  SessionPort<ServiceLinkPort>& _link;
  std::function<bool()> _signedIn;
};

enum class Connectivity { Ethernet, Wifi, Mobile, Vpn, Other };
// Ethernet before Wi-Fi before mobile; VPN or other alone count as Wi-Fi;
// nothing is `none`. Never `roaming`.
NetworkType networkTypeOf(const std::vector<Connectivity>& results);

// The platform's connectivity: `current` once, `changed` for each report that
// differs from the one before it.
class NetworkMonitor : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~NetworkMonitor() override = default;
  // Answers on the event loop with the type, or the reason none can be known.
  virtual void current(std::function<void(std::optional<NetworkType>, QString error)> done) = 0;

 signals:
  void changed(orlind::app::NetworkType type);
};

// Over Qt's network information. Its reports are turned into connectivity
// results; equal consecutive results are dropped before they reach `changed`.
class ConnectivityNetworkMonitor final : public NetworkMonitor {
  Q_OBJECT
 public:
  // `platform` false: no backend is loaded and only `report` feeds it (tests).
  explicit ConnectivityNetworkMonitor(bool platform = true, QObject* parent = nullptr);
  void current(std::function<void(std::optional<NetworkType>, QString error)> done) override;
  // Feeds one report (also the seam of tests).
  void report(const std::vector<Connectivity>& results);

 private:
  std::vector<Connectivity> read() const;
  QNetworkInformation* _info = nullptr;
  std::optional<std::vector<Connectivity>> _last;
};

// "", "wifi", "ethernet", "mobile" or "mobile:<country>-<network>" when the
// operator code is three digits then two or three.
QString networkIdOf(NetworkType type, const QString& operatorCode);
// This desktop has no operator information: a mobile network is "mobile".
QString currentNetworkId(NetworkType type);

class NetworkTypeNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString networkType READ networkTypeName NOTIFY networkTypeChanged)
 public:
  using ConnLog = std::function<void(const QString& event, const QVariantMap& fields)>;
  NetworkTypeNotifier(NetworkMonitor& monitor, MessagingSession& session,
                      SessionPort<ServiceLinkPort>& link, std::function<bool()> signedIn, ConnLog connLog = {},
                      QObject* parent = nullptr);
  NetworkType type() const { return _type; }
  QString networkTypeName() const { return orlind::app::networkTypeName(_type); }
  // The platform has answered since the last start: until then the type is only the assumption
  // the media policy works with.
  bool known() const { return _hasSet; }
  // Starts over: the first answer after it is logged and pushed again.
  void rebuild();

 signals:
  void networkTypeChanged();

 private:
  void set(NetworkType type, quint64 generation);

  NetworkMonitor& _monitor;
  SessionPort<ServiceLinkPort>& _link;
  std::function<bool()> _signedIn;
  ConnLog _connLog;
  NetworkType _type = NetworkType::Wifi;
  bool _hasSet = false;
  quint64 _generation = 0;
};

extern const Provider<MediaPolicyNotifier> mediaPolicyProvider;
extern const Provider<MediaPolicySync> mediaPolicySyncProvider;
extern const Provider<NetworkMonitor> networkMonitorProvider;
extern const Provider<NetworkTypeNotifier> networkTypeProvider;

}  // namespace orlind::app
