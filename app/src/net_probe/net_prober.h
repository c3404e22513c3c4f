#pragma once

// The network probe's run: decides whether a run is due, probes the service's own
// servers and the signed probe list's targets through the core, hands the core's
// detection to the verdicts and sends the whole result as a network report. Its
// collaborators are plain functions so that a run can be driven from anywhere.

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/runtime/pending.h"
#include "shell/deployment_config.h"
#include "data/messaging/media_types.h"
#include "orlind_bridge_gen/records/messenger_error.h"
#include "orlind_bridge_gen/records/net_target.h"
#include "orlind_bridge_gen/records/net_target_result.h"
#include "orlind_bridge_gen/records/probe_list.h"
#include "data/probe_rules.h"

namespace orlind::app {

class SharedPreferences;

enum class ProbeTrigger { daily, failures };

// The report's JSON text, members in their fixed order; `blob_bytes` is the
// count the core answers for each target.
QString buildNetReport(const std::optional<QJsonObject>& detect,
                       const std::optional<QJsonObject>& links, NetworkType network,
                       qint64 probeListVersion, const QList<bridge::NetTargetResult>& results,
                       ProbeTrigger trigger, const QString& appVersion, const QString& platform);

// What the hand-over of a detection needs: the verdicts, the messenger's
// `noteDetect` (empty without a core-backed messenger), the connection log and the
// start-up log for a failure that comes after the hand-over returned.
struct DetectHandover {
  NetVerdicts* verdicts = nullptr;
  std::function<qint64()> nowMs;
  std::function<bridge::Pending<QList<QString>, bridge::MessengerError>(const QString&,
                                                                         const QString&)>
      noteDetect;
  std::function<void(const QString& kind, const QVariantMap& fields)> connLog;
  std::function<void(const QString&)> log;
  QObject* context = nullptr;
};

// Records the network's verdict from the detection's "blocks", hands the answer
// to the messenger and, when something is blocked, logs a "net_detect" event with
// the messenger's answer (none without a messenger). A failure of the messenger
// is logged as "detect use: ".
std::optional<QString> applyDetect(const DetectHandover& h, NetworkType network,
                                   const QString& url, const QString& answer);

struct NetProberParts {
  template <class T, class E>
  using Pending = bridge::Pending<T, E>;

  std::shared_ptr<SharedPreferences> prefs;
  // The current server address, then its fallbacks.
  std::function<QStringList()> serverUrls;
  // None when signed out.
  std::function<std::optional<QString>()> deviceToken;
  std::function<NetworkType()> networkType;
  std::function<bool()> enabled;
  std::function<Pending<QList<bridge::NetTargetResult>, bridge::NoError>(
      const QList<bridge::NetTarget>&)>
      netCheck;
  // Answers a verified list only when the service has one newer than the version.
  std::function<Pending<std::optional<bridge::ProbeList>, bridge::NoError>(const QStringList&,
                                                                           qint64)>
      fetchProbeList;
  std::function<Pending<bridge::Unit, bridge::CoreTextError>(const QStringList&, const QString&,
                                                             const QString&)>
      sendNetReport;
  std::function<Pending<QString, bridge::NoError>(const QString&, const QString&, bool)> netDetect;
  // The messenger's link statistics as JSON text, empty without a core-backed messenger.
  std::function<QString()> linkStats;
  // Hands a detection's answer on; a failure comes back as its text.
  std::function<std::optional<QString>(NetworkType, const QString& url, const QString& answer)>
      applyDetect;
  std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
  // Problems go to the start-up log by default.
  std::function<void(const QString&)> log;
  QString platform = QString::fromLatin1(deployment::kClientPlatform);
  QString appVersion;
};

class NetProber : public QObject {
  Q_OBJECT
 public:
  explicit NetProber(NetProberParts parts, QObject* parent = nullptr);

  // True when a report was sent; false when the run was skipped or failed. A
  // trigger that comes while a run is going on is dropped.
  bridge::Pending<bool, bridge::NoError> maybeRun(ProbeTrigger trigger,
                                                  std::optional<QString> job = std::nullopt,
                                                  std::optional<NetworkType> network = std::nullopt);
  bool running() const { return _running; }

 private:
  struct Run;
  bool due(ProbeTrigger trigger, const std::optional<QString>& job, const QDateTime& now) const;
  void withCandidates(const QStringList& urls, std::function<void(QList<bridge::NetTarget>)> next);
  QList<bridge::NetTarget> cachedTargets() const;
  void probe(std::shared_ptr<Run> run);
  void detectThenSend(std::shared_ptr<Run> run);
  void send(std::shared_ptr<Run> run);
  void finish(const std::shared_ptr<Run>& run, bool sent, const QString& error = {});

  NetProberParts _p;
  bool _running = false;
};

}  // namespace orlind::app
