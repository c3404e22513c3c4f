#include "net_probe/net_prober.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/media/media_settings.h"

namespace orlind::app {
namespace {

const QString kLastKey = QStringLiteral("net_probe_last_ms");
const QString kFailuresKey = QStringLiteral("net_probe_failures_ms");
const QString kListVersionKey = QStringLiteral("probe_list_version");
const QString kListTargetsKey = QStringLiteral("probe_list_targets");
const QString kListDetectKey = QStringLiteral("probe_list_detect");
constexpr qsizetype kMaxTargets = 12;

// One JSON value as text; QJsonObject sorts its keys, so the report is written by hand.
QString json(const QJsonValue& v) {
  const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString member(const char* name, const QString& valueText) {
  return json(QString::fromLatin1(name)) + QLatin1Char(':') + valueText;
}

template <class Enum>
QString memberName(Enum e) {
  const auto i = static_cast<std::size_t>(e);
  const auto& names = bridge::WireEnum<Enum>::members;
  return i < names.size() ? QString::fromLatin1(names[i]) : QString();
}

QString targetsJson(const QList<bridge::NetTarget>& targets) {
  QStringList items;
  for (const auto& t : targets) {
    items << QLatin1Char('{') + member("id", json(t.id)) + QLatin1Char(',') + member("url", json(t.url)) +
                 QLatin1Char(',') + member("steps", json(QJsonArray::fromStringList(t.steps))) +
                 QLatin1Char(',') + member("https_path", json(t.httpsPath)) + QLatin1Char(',') +
                 member("blob_path", json(t.blobPath)) + QLatin1Char('}');
  }
  return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Every element must be an object with text members and a list of texts; anything
// else leaves no targets at all.
std::optional<QList<bridge::NetTarget>> targetsFrom(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  QList<bridge::NetTarget> out;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    bridge::NetTarget t;
    QString* texts[] = {&t.id, &t.url, &t.httpsPath, &t.blobPath};
    const char* names[] = {"id", "url", "https_path", "blob_path"};
    for (int i = 0; i < 4; ++i) {
      const QJsonValue m = o.value(QLatin1String(names[i]));
      if (!m.isString()) return std::nullopt;
      *texts[i] = m.toString();
    }
    const QJsonValue steps = o.value(QLatin1String("steps"));
    if (!steps.isArray()) return std::nullopt;
    for (const QJsonValue& s : steps.toArray()) {
      if (!s.isString()) return std::nullopt;
      t.steps << s.toString();
    }
    out << t;
  }
  return out;
}

}  // namespace

QString buildNetReport(const std::optional<QJsonObject>& detect,
                       const std::optional<QJsonObject>& links, NetworkType network,
                       qint64 probeListVersion, const QList<bridge::NetTargetResult>& results,
                       ProbeTrigger trigger, const QString& appVersion, const QString& platform) {
  QStringList members{member("v", QStringLiteral("1")), member("app_version", json(appVersion)),
                      member("platform", json(platform)),
                      member("network", json(networkTypeName(network)))};
  // "mcc_mnc" would follow for mobile networks; this desktop never learns the code.
  members << member("trigger", json(trigger == ProbeTrigger::daily ? QStringLiteral("daily")
                                                                   : QStringLiteral("failures")));
  if (probeListVersion > 0) members << member("probe_list", QString::number(probeListVersion));
  if (links && !links->isEmpty()) members << member("links", json(*links));
  if (detect && !detect->isEmpty()) members << member("detect", json(*detect));
  QStringList targets;
  for (const auto& r : results) {
    QStringList steps;
    for (const auto& s : r.steps) {
      QString step = QLatin1Char('{') + member("step", json(memberName(s.step))) + QLatin1Char(',') +
                     member("outcome", json(memberName(s.outcome))) + QLatin1Char(',') +
                     member("ms", QString::number(s.elapsedMs));
      if (!s.detail.isEmpty()) step += QLatin1Char(',') + member("detail", json(s.detail));
      steps << step + QLatin1Char('}');
    }
    targets << QLatin1Char('{') + member("id", json(r.id)) + QLatin1Char(',') +
                   member("url", json(r.url)) + QLatin1Char(',') +
                   member("blob_bytes", QString::number(r.elapsedMs)) + QLatin1Char(',') +
                   member("steps", QLatin1Char('[') + steps.join(QLatin1Char(',')) + QLatin1Char(']')) +
                   QLatin1Char('}');
  }
  members << member("targets", QLatin1Char('[') + targets.join(QLatin1Char(',')) + QLatin1Char(']'));
  return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

std::optional<QString> applyDetect(const DetectHandover& h, NetworkType network,
                                   const QString& url, const QString& answer) {
  const QStringList classes = detectClasses(decodeLinks(answer).value_or(QJsonObject()));
  const QString id = currentNetworkId(network);
  h.verdicts->record(id, classes, h.nowMs());
  const auto noted = [h, id, classes](const QStringList& engine) {
    if (classes.isEmpty()) return;
    h.connLog(QStringLiteral("net_detect"), {{QStringLiteral("network"), id},
                                             {QStringLiteral("blocks"), classes.join(QLatin1Char(','))},
                                             {QStringLiteral("engine"), engine.join(QLatin1Char(','))}});
  };
  if (!h.noteDetect) {
    noted({});
    return std::nullopt;
  }
  h.noteDetect(url, answer).then(h.context, [h, noted](const auto& r) {
    if (!r) return h.log(QStringLiteral("detect use: ") + bridge::errorText(r.error()));
    noted(*r);
  });
  return std::nullopt;
}

struct NetProber::Run {
  bridge::Pending<bool, bridge::NoError> out;
  ProbeTrigger trigger = ProbeTrigger::daily;
  NetworkType network = NetworkType::None;
  QString token;
  QList<bridge::NetTarget> own, set;
  QStringList ownUrls;
  QList<bridge::NetTargetResult> results;
  std::optional<QJsonObject> detect;
};

NetProber::NetProber(NetProberParts parts, QObject* parent) : QObject(parent), _p(std::move(parts)) {
  if (!_p.log) _p.log = [](const QString& text) { startupLog(text); };
}

bool NetProber::due(ProbeTrigger trigger, const std::optional<QString>& job,
                    const QDateTime& now) const {
  const auto last = _p.prefs->getInt(kLastKey);
  if (trigger == ProbeTrigger::failures)
    return ProbeSchedule::failuresDue(now, _p.prefs->getInt(kFailuresKey), last);
  if (job) return ProbeSchedule::jobDue(now, last, *job == QLatin1String("quiet"));
  return ProbeSchedule::dailyDue(now, last);
}

bridge::Pending<bool, bridge::NoError> NetProber::maybeRun(ProbeTrigger trigger,
                                                           std::optional<QString> job,
                                                           std::optional<NetworkType> network) {
  using Out = bridge::Pending<bool, bridge::NoError>;
  if (_running || !_p.enabled()) return Out::ready(false);
  const NetworkType type = network ? *network : _p.networkType();
  if (type == NetworkType::None) return Out::ready(false);
  _running = true;
  auto run = std::make_shared<Run>();
  run->trigger = trigger;
  run->network = type;
  const QDateTime now = _p.clock();
  if (!due(trigger, job, now)) {
    finish(run, false);
    return run->out;
  }
  const auto token = _p.deviceToken();
  if (!token) {
    finish(run, false);
    return run->out;
  }
  run->token = *token;
  _p.prefs->setInt(kLastKey, now.toMSecsSinceEpoch());
  if (trigger == ProbeTrigger::failures) _p.prefs->setInt(kFailuresKey, now.toMSecsSinceEpoch());
  for (const QString& url : _p.serverUrls()) {
    run->own << ownTarget(url);
    run->ownUrls << run->own.back().url;
  }
  withCandidates(run->ownUrls, [this, run](QList<bridge::NetTarget> candidates) {
    run->set = run->own;
    for (const auto& c : candidates) {
      if (run->set.size() >= kMaxTargets) break;
      const bool known = std::any_of(run->set.begin(), run->set.end(),
                                     [&](const bridge::NetTarget& t) { return t.url == c.url; });
      if (!known) run->set << c;
    }
    probe(run);
  });
  return run->out;
}

void NetProber::withCandidates(const QStringList& urls,
                               std::function<void(QList<bridge::NetTarget>)> next) {
  const auto cached = [this, next] { next(cachedTargets()); };
  auto fetch = _p.fetchProbeList(urls, _p.prefs->getInt(kListVersionKey).value_or(0));
  fetch.then(this, [this, cached](const auto& r) {
    if (!r) {
      _p.log(QStringLiteral("probe list: ") + bridge::errorText(r.error()));
    } else if (*r) {
      const bridge::ProbeList& list = **r;
      _p.prefs->setInt(kListVersionKey, list.version);
      _p.prefs->setString(kListTargetsKey, targetsJson(list.targets));
      _p.prefs->setString(kListDetectKey, list.detect);
    }
    cached();
  });
}

QList<bridge::NetTarget> NetProber::cachedTargets() const {
  const auto stored = _p.prefs->getString(kListTargetsKey);
  if (!stored) return {};
  return targetsFrom(*stored).value_or(QList<bridge::NetTarget>());
}

void NetProber::probe(std::shared_ptr<Run> run) {
  _p.netCheck(run->set).then(this, [this, run](const auto& r) {
    if (!r) return finish(run, false, bridge::errorText(r.error()));
    run->results = *r;
    detectThenSend(run);
  });
}

void NetProber::detectThenSend(std::shared_ptr<Run> run) {
  if (run->own.isEmpty()) return send(run);
  bool failing = run->trigger == ProbeTrigger::failures;
  for (const auto& r : run->results) {
    const bool own = std::any_of(run->own.begin(), run->own.end(),
                                 [&](const bridge::NetTarget& t) { return t.id == r.id; });
    if (!own) continue;
    for (const auto& s : r.steps)
      if (s.outcome != bridge::NetOutcome::ok && s.outcome != bridge::NetOutcome::skipped) failing = true;
  }
  const QString url = run->ownUrls.front();
  const auto detected = [this, run, url](const QString& answer) {
    run->detect = decodeLinks(answer);
    if (auto error = _p.applyDetect(run->network, url, answer))
      _p.log(QStringLiteral("detect use: ") + *error);
    send(run);
  };
  _p.netDetect(url, _p.prefs->getString(kListDetectKey).value_or(QString()), failing)
      .then(this, [this, run, detected](const auto& r) {
        if (!r) {
          _p.log(QStringLiteral("detect: ") + bridge::errorText(r.error()));
          return send(run);
        }
        detected(*r);
      });
}

void NetProber::send(std::shared_ptr<Run> run) {
  const std::optional<QJsonObject> links = decodeLinks(_p.linkStats());
  const QString report =
      buildNetReport(run->detect, links, run->network, _p.prefs->getInt(kListVersionKey).value_or(0),
                     run->results, run->trigger, _p.appVersion, _p.platform);
  _p.sendNetReport(run->ownUrls, run->token, report).then(this, [this, run](const auto& r) {
    if (!r) return finish(run, false, bridge::errorText(r.error()));
    finish(run, true);
  });
}

void NetProber::finish(const std::shared_ptr<Run>& run, bool sent, const QString& error) {
  if (!error.isEmpty()) _p.log(QStringLiteral("net probe: ") + error);
  _running = false;
  run->out.complete(sent);
}

}  // namespace orlind::app
