/*
 * Works out due times from plain timestamps and keeps the blocked classes of each network in the
 * preferences. The schedule functions hold no state: the caller passes in `now` and the stored
 * times, in milliseconds since the epoch. NetVerdicts keeps no cache either: record writes one
 * JSON string per network, and classes parses it again on each call through decodeLinks. Reading
 * can also delete, since classes removes an entry it can no longer use.
 */
#include "data/probe_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"

namespace orlind::app {
namespace {

constexpr qint64 kHourMs = 3600 * 1000;

QString verdictKey(const QString& id) { return QStringLiteral("net_verdict:") + id; }

}  // namespace

bool ProbeSchedule::dailyDue(const QDateTime& now, std::optional<qint64> lastMs) {
  if (!lastMs) return true;
  const qint64 age = now.toMSecsSinceEpoch() - *lastMs;
  // At 25 hours the run is due at 03:00 local time but not at 14:00; from 30 hours the clock no
  // longer matters.
  if (age < 20 * kHourMs) return false;
  if (age >= 30 * kHourMs) return true;
  const int hour = now.toLocalTime().time().hour();
  return hour >= 1 && hour <= 5;
}

bool ProbeSchedule::jobDue(const QDateTime& now, std::optional<qint64> lastMs, bool quiet) {
  if (!lastMs) return true;
  return now.toMSecsSinceEpoch() - *lastMs >= (quiet ? 20 : 30) * kHourMs;
}

bool ProbeSchedule::failuresDue(const QDateTime& now, std::optional<qint64> lastFailuresMs,
                                std::optional<qint64> lastMs) {
  const qint64 n = now.toMSecsSinceEpoch();
  if (lastFailuresMs && n - *lastFailuresMs < 6 * kHourMs) return false;
  // A failures run 7 hours ago passes the test above, but a run of any kind 30 minutes ago still
  // holds this one back.
  if (lastMs && n - *lastMs < kHourMs) return false;
  return true;
}

NetTargetSpec ownTarget(const QString& serverUrl) {
  static const QRegularExpression trailing(QStringLiteral("/+$"));
  QString url = serverUrl.trimmed();
  url.remove(trailing);
  const QUrl parsed(url, QUrl::StrictMode);
  // host() leaves out port and path, so addresses that differ only there share an id.
  const QString id = parsed.isValid() && !parsed.scheme().isEmpty() ? parsed.host() : url;
  return {QStringLiteral("own:") + id, url,
          {QStringLiteral("https"), QStringLiteral("ws"), QStringLiteral("blob")},
          QStringLiteral("/healthz"), QStringLiteral("/v1/netcheck/blob?size=65536")};
}

std::optional<QJsonObject> decodeLinks(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  // A parse error leaves a null document, which fails this test just as an array does.
  if (!doc.isObject()) return std::nullopt;
  return doc.object();
}

QStringList detectClasses(const QJsonObject& detect) {
  QStringList out;
  const QJsonValue blocks = detect.value(QLatin1String("blocks"));
  if (!blocks.isArray()) return out;
  for (const QJsonValue& v : blocks.toArray())
    if (v.isString() && !v.toString().isEmpty()) out.push_back(v.toString());
  return out;
}

void NetVerdicts::record(const QString& networkId, const QStringList& classes, qint64 nowMs) {
  if (networkId.isEmpty()) return;
  if (classes.isEmpty()) {
    _prefs->remove(verdictKey(networkId));
    return;
  }
  const QJsonObject verdict{{"c", QJsonArray::fromStringList(classes)}, {"at", static_cast<double>(nowMs)}};
  _prefs->setString(verdictKey(networkId), QString::fromUtf8(QJsonDocument(verdict).toJson(QJsonDocument::Compact)));
}

QStringList NetVerdicts::classes(const QString& networkId, qint64 nowMs, qint64 withinMs) {
  if (networkId.isEmpty()) return {};
  const auto stored = _prefs->getString(verdictKey(networkId));
  if (!stored) return {};
  const auto drop = [&] {
    _prefs->remove(verdictKey(networkId));
    return QStringList();
  };
  const auto verdict = decodeLinks(*stored);
  if (!verdict) return drop();
  const QJsonValue at = verdict->value(QLatin1String("at"));
  const QJsonValue c = verdict->value(QLatin1String("c"));
  if (!at.isDouble() || !c.isArray()) return drop();
  const qint64 atMs = static_cast<qint64>(at.toDouble());
  if (nowMs > atMs + kKeptMs || nowMs < atMs - 300 * 1000) return drop();
  // Tested after the removal: with `withinMs` of 1 hour, a verdict 3 hours old answers nothing yet
  // stays stored. A `withinMs` above 24 hours gains nothing.
  if (nowMs > atMs + withinMs) return {};
  QStringList out;
  for (const QJsonValue& v : c.toArray())
    if (v.isString()) out.push_back(v.toString());
  return out;
}

const Provider<NetVerdictsHolder> netVerdictsProvider{"netVerdictsProvider", [](ProviderScope& s) {
  return std::make_unique<NetVerdictsHolder>(preferencesOf(s));
}};

}  // namespace orlind::app
