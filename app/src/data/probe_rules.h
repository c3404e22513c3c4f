#pragma once

// The network probe's own rules, apart from the runs: when a run is due, the
// target of a server address, the blocked-path classes of a detection's answer,
// and the per-network verdicts kept for a day in the preferences
// ("net_verdict:" + network id = {"c": [class names], "at": ms}).

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "shell/state/provider.h"
#include "orlind_bridge_gen/records/net_target.h"

namespace orlind::app {

class SharedPreferences;

// Ages are now minus the stored time; a stored time in the future counts as recent.
struct ProbeSchedule {
  // Due without a last run, never under 20 hours, always from 30 hours, and in
  // between only while the local hour of `now` is 1 to 5.
  static bool dailyDue(const QDateTime& now, std::optional<qint64> lastMs);
  // Due without a last run, or from 20 hours for the "quiet" job and 30 for others.
  static bool jobDue(const QDateTime& now, std::optional<qint64> lastMs, bool quiet);
  // Not within 6 hours of the last failures run, nor within 1 hour of any run.
  static bool failuresDue(const QDateTime& now, std::optional<qint64> lastFailuresMs,
                          std::optional<qint64> lastMs);
};

// A probe target, in the form the core runs it.
using NetTargetSpec = bridge::NetTarget;

// The probe target of one of the service's own addresses.
NetTargetSpec ownTarget(const QString& serverUrl);

// The text as a JSON object, or nothing (empty text, parse error, not an object).
std::optional<QJsonObject> decodeLinks(const QString& text);
// The non-empty texts of "blocks" when it is an array.
QStringList detectClasses(const QJsonObject& detect);

class NetVerdicts {
 public:
  explicit NetVerdicts(std::shared_ptr<SharedPreferences> prefs) : _prefs(std::move(prefs)) {}
  // Empty classes remove the network's verdict; an empty id does nothing.
  void record(const QString& networkId, const QStringList& classes, qint64 nowMs);
  static constexpr qint64 kKeptMs = 24 * 3'600'000LL;
  // The classes while at most 24 hours old and not more than 5 minutes ahead;
  // a verdict too old, from the future or unreadable is removed. With `withinMs`, only a
  // verdict at most that old answers; an older one is kept for readers that take it.
  QStringList classes(const QString& networkId, qint64 nowMs, qint64 withinMs = kKeptMs);

 private:
  std::shared_ptr<SharedPreferences> _prefs;
};

// The verdicts as the app holds them: the probe records them, a call reads them.
class NetVerdictsHolder : public QObject {
  Q_OBJECT
 public:
  explicit NetVerdictsHolder(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr)
      : QObject(parent), _verdicts(std::move(prefs)) {}
  NetVerdicts& verdicts() { return _verdicts; }

 private:
  NetVerdicts _verdicts;
};

extern const Provider<NetVerdictsHolder> netVerdictsProvider;

}  // namespace orlind::app
