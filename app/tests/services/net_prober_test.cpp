// The network probe's run: which targets it probes, the report it sends, what it
// skips and how each failure ends a run; and, through the real core, the outcome
// of every step against the test service and against failures made here (a closed
// port, a listener that breaks the TLS handshake, a name that cannot resolve).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "bridge/core_loader.h"
#include "shell/shared_preferences.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "orlind_bridge_gen/api.h"
#include "net_probe/net_prober.h"

namespace orlind::app {
namespace {

using bridge::NetOutcome;
using bridge::NetStep;
template <class T, class E>
using Pending = bridge::Pending<T, E>;

constexpr qint64 kHour = 3600 * 1000;

bridge::NetTarget target(const QString& id, const QString& url) {
  return {id, url, {"dns", "tcp", "tls", "https"}, "/healthz", ""};
}

bridge::NetTargetResult okResult(const QString& id, const QString& url) {
  return {id, url, {{NetStep::https, NetOutcome::ok, 3, ""}}, 0};
}

// A prober over fakes: every call is recorded and answers at once.
struct Fakes {
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  QStringList servers{"https://a.example", "https://b.example/"};
  std::optional<QString> token = QString("tok");
  NetworkType network = NetworkType::Wifi;
  bool enabled = true;
  QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(14, 0));
  std::optional<bridge::ProbeList> list;
  bool listFails = false, checkFails = false, detectFails = false, sendFails = false;
  QString detectAnswer = R"({"blocks":["udp_blocked"]})";
  QString links = R"({"relay":{"rtt":40}})";
  std::optional<QString> applyError;
  QList<bridge::NetTargetResult> answer;  // empty: every probed target answers ok

  QList<bridge::NetTarget> probed;
  std::optional<bool> suspect;
  QString report;
  QStringList logs, applied;

  std::unique_ptr<NetProber> prober() {
    NetProberParts p;
    p.prefs = prefs;
    p.serverUrls = [this] { return servers; };
    p.deviceToken = [this] { return token; };
    p.networkType = [this] { return network; };
    p.enabled = [this] { return enabled; };
    p.fetchProbeList = [this](const QStringList&, qint64) {
      using R = Pending<std::optional<bridge::ProbeList>, bridge::NoError>;
      if (listFails) return R::ready(std::unexpected(bridge::CallError<bridge::NoError>(bridge::NoError{})));
      return R::ready(list);
    };
    p.netCheck = [this](const QList<bridge::NetTarget>& targets) {
      using R = Pending<QList<bridge::NetTargetResult>, bridge::NoError>;
      probed = targets;
      if (checkFails) return R::ready(std::unexpected(bridge::CallError<bridge::NoError>(bridge::NoError{})));
      QList<bridge::NetTargetResult> out = answer;
      if (out.isEmpty())
        for (const auto& t : targets) out << okResult(t.id, t.url);
      return R::ready(out);
    };
    p.netDetect = [this](const QString&, const QString&, bool s) {
      using R = Pending<QString, bridge::NoError>;
      suspect = s;
      if (detectFails) return R::ready(std::unexpected(bridge::CallError<bridge::NoError>(bridge::NoError{})));
      return R::ready(detectAnswer);
    };
    p.applyDetect = [this](NetworkType, const QString& url, const QString& text) {
      applied << url + " " + text;
      return applyError;
    };
    p.linkStats = [this] { return links; };
    p.sendNetReport = [this](const QStringList&, const QString&, const QString& r) {
      using R = Pending<bridge::Unit, bridge::CoreTextError>;
      report = r;
      if (sendFails)
        return R::ready(std::unexpected(bridge::CallError<bridge::CoreTextError>(bridge::CoreTextError{"down"})));
      return R::ready(bridge::Unit{});
    };
    p.clock = [this] { return now; };
    p.log = [this](const QString& t) { logs << t; };
    p.appVersion = "1.2.3";
    return std::make_unique<NetProber>(std::move(p));
  }

  std::optional<bool> run(ProbeTrigger trigger = ProbeTrigger::daily,
                          std::optional<QString> job = std::nullopt) {
    auto p = prober();
    auto r = p->maybeRun(trigger, job);
    if (!r.wait(5000) || !r.result()->has_value()) return std::nullopt;
    EXPECT_FALSE(p->running());
    return **r.result();
  }
  QJsonObject reportObject() const { return QJsonDocument::fromJson(report.toUtf8()).object(); }
};

TEST(NetProberTest, OwnServersFirstThenNewListTargetsUpToTwelve) {
  Fakes f;
  f.servers = {"https://s1", "https://s2", "https://s3"};
  bridge::ProbeList list{7, 1, {}, R"({"k":1})"};
  for (int i = 0; i < 15; ++i) list.targets << target(QString("t%1").arg(i), QString("https://t%1").arg(i));
  list.targets[2].url = "https://s2";
  list.targets[5].url = "https://s1";
  f.list = list;
  ASSERT_EQ(f.run(), true);
  QStringList ids;
  for (const auto& t : f.probed) ids << t.id;
  EXPECT_EQ(ids, QStringList({"own:s1", "own:s2", "own:s3", "t0", "t1", "t3", "t4", "t6", "t7", "t8",
                              "t9", "t10"}));
  EXPECT_EQ(f.prefs->getInt("probe_list_version"), 7);
  EXPECT_EQ(f.prefs->getString("probe_list_detect"), R"({"k":1})");
  EXPECT_TRUE(f.prefs->getString("probe_list_targets")->startsWith(
      R"([{"id":"t0","url":"https://t0","steps":["dns","tcp","tls","https"],"https_path":"/healthz","blob_path":""})"));

  // No newer list: the cached one is probed again, unchanged.
  f.list.reset();
  f.probed.clear();
  f.now = f.now.addSecs(31 * 3600);
  ASSERT_EQ(f.run(), true);
  EXPECT_EQ(f.probed.size(), 12);
  EXPECT_EQ(f.prefs->getInt("probe_list_version"), 7);
  EXPECT_EQ(f.reportObject().value("probe_list").toInt(), 7);
}

TEST(NetProberTest, UnreadableStoredTargetsLeaveOnlyTheOwnServers) {
  for (const char* stored : {"not json", R"({"id":"x"})", R"([{"id":1,"url":"u","steps":[],"https_path":"","blob_path":""}])",
                             R"([{"id":"x","url":"u","steps":[3],"https_path":"","blob_path":""}])",
                             R"([{"id":"x","url":"u","steps":"dns","https_path":"","blob_path":""}])",
                             R"([{"id":"x","url":"u","steps":[]}])", R"([7])"}) {
    Fakes f;
    f.prefs->setString("probe_list_targets", stored);
    ASSERT_EQ(f.run(), true) << stored;
    EXPECT_EQ(f.probed.size(), 2) << stored;
  }
}

TEST(NetProberTest, TheReportCarriesItsMembersInOrder) {
  const QList<bridge::NetTargetResult> results{
      {"own:a", "https://a", {{NetStep::dns, NetOutcome::ok, 4, ""}, {NetStep::tls, NetOutcome::failed, 9, "reset \"x\""}}, 65536}};
  EXPECT_EQ(buildNetReport(std::nullopt, QJsonObject(), NetworkType::Mobile, 0, results,
                           ProbeTrigger::failures, "1.0", "linux"),
            R"({"v":1,"app_version":"1.0","platform":"linux","network":"mobile","trigger":"failures",)"
            R"("targets":[{"id":"own:a","url":"https://a","blob_bytes":65536,"steps":[)"
            R"({"step":"dns","outcome":"ok","ms":4},{"step":"tls","outcome":"failed","ms":9,"detail":"reset \"x\""}]}]})");
  EXPECT_EQ(buildNetReport(QJsonObject{{"blocks", QJsonArray{"udp"}}}, QJsonObject{{"n", 1}},
                           NetworkType::Ethernet, 4, {}, ProbeTrigger::daily, "1.0", "linux"),
            R"({"v":1,"app_version":"1.0","platform":"linux","network":"ethernet","trigger":"daily",)"
            R"("probe_list":4,"links":{"n":1},"detect":{"blocks":["udp"]},"targets":[]})");
}

TEST(NetProberTest, SkippedRunsTouchNothing) {
  struct Case {
    const char* what;
    std::function<void(Fakes&)> set;
  };
  const std::vector<Case> cases{
      {"disabled", [](Fakes& f) { f.enabled = false; }},
      {"no network", [](Fakes& f) { f.network = NetworkType::None; }},
      {"signed out", [](Fakes& f) { f.token.reset(); }},
      {"not due", [](Fakes& f) { f.prefs->setInt("net_probe_last_ms", f.now.toMSecsSinceEpoch() - 2 * kHour); }},
  };
  for (const Case& c : cases) {
    Fakes f;
    c.set(f);
    const auto before = f.prefs->getInt("net_probe_last_ms");
    EXPECT_EQ(f.run(), false) << c.what;
    EXPECT_EQ(f.prefs->getInt("net_probe_last_ms"), before) << c.what;
    EXPECT_TRUE(f.probed.isEmpty() && f.report.isEmpty() && f.logs.isEmpty()) << c.what;
  }

  // A second trigger while a run waits on the core is dropped.
  Fakes f;
  Pending<QList<bridge::NetTargetResult>, bridge::NoError> held;
  auto slow = std::make_unique<NetProber>([&] {
    NetProberParts p;
    p.prefs = f.prefs;
    p.serverUrls = [] { return QStringList{"https://a"}; };
    p.deviceToken = [] { return std::optional<QString>("t"); };
    p.networkType = [] { return NetworkType::Wifi; };
    p.enabled = [] { return true; };
    p.fetchProbeList = [](const QStringList&, qint64) {
      return Pending<std::optional<bridge::ProbeList>, bridge::NoError>::ready(std::nullopt);
    };
    p.netCheck = [&](const QList<bridge::NetTarget>&) { return held; };
    p.log = [](const QString&) {};
    return p;
  }());
  auto first = slow->maybeRun(ProbeTrigger::daily);
  auto second = slow->maybeRun(ProbeTrigger::failures);
  ASSERT_TRUE(second.isDone());
  EXPECT_EQ(**second.result(), false);
  EXPECT_FALSE(f.prefs->contains("net_probe_failures_ms"));
  EXPECT_TRUE(slow->running());
  held.complete(std::unexpected(bridge::CallError<bridge::NoError>(bridge::NoError{})));
  ASSERT_TRUE(first.wait());
  EXPECT_FALSE(slow->running());
}

TEST(NetProberTest, EachFailureEndsTheRunAsItShould) {
  struct Case {
    const char* what;
    std::function<void(Fakes&)> set;
    bool sent;
    const char* log;  // the one start-up log line's prefix, or empty
    bool hasDetect, hasLinks;
  };
  const std::vector<Case> cases{
      {"all well", [](Fakes&) {}, true, "", true, true},
      {"probe list fetch fails", [](Fakes& f) { f.listFails = true; }, true, "probe list: ", true, true},
      {"detection fails", [](Fakes& f) { f.detectFails = true; }, true, "detect: ", false, true},
      {"handing over fails", [](Fakes& f) { f.applyError = "no messenger"; }, true, "detect use: ", true, true},
      {"link stats unreadable", [](Fakes& f) { f.links = "{oops"; }, true, "", true, false},
      {"network check fails", [](Fakes& f) { f.checkFails = true; }, false, "net probe: ", false, false},
      {"upload fails", [](Fakes& f) { f.sendFails = true; }, false, "net probe: down", true, true},
  };
  for (const Case& c : cases) {
    Fakes f;
    c.set(f);
    EXPECT_EQ(f.run(), c.sent) << c.what;
    EXPECT_EQ(f.prefs->getInt("net_probe_last_ms"), f.now.toMSecsSinceEpoch()) << c.what << ": stays";
    if (*c.log) {
      ASSERT_EQ(f.logs.size(), 1) << c.what;
      EXPECT_TRUE(f.logs[0].startsWith(c.log)) << c.what << ": " << f.logs[0].toStdString();
    } else {
      EXPECT_TRUE(f.logs.isEmpty()) << c.what;
    }
    if (f.report.isEmpty()) continue;
    EXPECT_EQ(f.reportObject().value("platform").toString(), "linux") << c.what;
    EXPECT_EQ(f.reportObject().contains("detect"), c.hasDetect) << c.what;
    EXPECT_EQ(f.reportObject().contains("links"), c.hasLinks) << c.what;
  }
}

TEST(NetProberTest, TheFailureFlagFollowsTheOwnTargets) {
  struct Case {
    const char* what;
    ProbeTrigger trigger;
    NetOutcome own, other;
    bool suspect;
  };
  const std::vector<Case> cases{
      {"all ok", ProbeTrigger::daily, NetOutcome::ok, NetOutcome::ok, false},
      {"only a list target fails", ProbeTrigger::daily, NetOutcome::ok, NetOutcome::failed, false},
      {"an own step skipped", ProbeTrigger::daily, NetOutcome::skipped, NetOutcome::ok, false},
      {"an own step stalls", ProbeTrigger::daily, NetOutcome::stalled, NetOutcome::ok, true},
      {"the failures trigger", ProbeTrigger::failures, NetOutcome::ok, NetOutcome::ok, true},
  };
  for (const Case& c : cases) {
    Fakes f;
    f.servers = {"https://a"};
    f.answer = {{"own:a", "https://a", {{NetStep::https, c.own, 1, ""}}, 0},
                {"t", "https://t", {{NetStep::https, c.other, 1, ""}}, 0}};
    ASSERT_EQ(f.run(c.trigger), true) << c.what;
    EXPECT_EQ(f.suspect, c.suspect) << c.what;
    EXPECT_EQ(f.applied, QStringList{"https://a " + f.detectAnswer}) << c.what;
    if (c.trigger == ProbeTrigger::failures) {
      EXPECT_EQ(f.prefs->getInt("net_probe_failures_ms"), f.now.toMSecsSinceEpoch());
    }
  }
}

TEST(NetProberTest, ADetectionSetsTheVerdictAndTellsTheMessenger) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  NetVerdicts verdicts(prefs);
  QObject context;
  QStringList events, logs, noted;
  std::optional<bridge::MessengerError> refuse;
  DetectHandover h;
  h.verdicts = &verdicts;
  h.nowMs = [] { return qint64(1'800'000'000'000); };
  h.noteDetect = [&](const QString& url, const QString& text) {
    noted << url + " " + text;
    using R = Pending<QList<QString>, bridge::MessengerError>;
    if (refuse) return R::ready(std::unexpected(bridge::CallError<bridge::MessengerError>(*refuse)));
    return R::ready(QList<QString>{"relay_tcp", "dns_doh"});
  };
  h.connLog = [&](const QString& kind, const QVariantMap& f) {
    events << kind + " " + f.value("network").toString() + " " + f.value("blocks").toString() + " " +
                  f.value("engine").toString();
  };
  h.log = [&](const QString& t) { logs << t; };
  h.context = &context;
  const auto settle = [] { QCoreApplication::processEvents(); };

  const QString udp = R"({"blocks":["udp_blocked",7,"","tls_sni"]})";
  EXPECT_FALSE(applyDetect(h, NetworkType::Wifi, "https://s", udp));
  settle();
  EXPECT_EQ(verdicts.classes("wifi", h.nowMs()), QStringList({"udp_blocked", "tls_sni"}));
  EXPECT_EQ(noted, QStringList{"https://s " + udp});
  EXPECT_EQ(events, QStringList{"net_detect wifi udp_blocked,tls_sni relay_tcp,dns_doh"});

  // Nothing blocked: the verdict goes, the messenger still hears of it, nothing is logged.
  events.clear();
  for (const char* clear : {R"({"blocks":[]})", "not json", R"({"blocks":"udp_blocked"})"}) {
    verdicts.record("wifi", {"udp_blocked"}, h.nowMs());
    EXPECT_FALSE(applyDetect(h, NetworkType::Wifi, "https://s", clear));
    settle();
    EXPECT_FALSE(prefs->contains("net_verdict:wifi")) << clear;
  }
  EXPECT_TRUE(events.isEmpty());
  EXPECT_EQ(noted.size(), 4);

  refuse = bridge::MessengerError{bridge::MessengerErrorKind{}, 0, "closed"};
  EXPECT_FALSE(applyDetect(h, NetworkType::Ethernet, "https://s", udp));
  settle();
  EXPECT_EQ(verdicts.classes("ethernet", h.nowMs()), QStringList({"udp_blocked", "tls_sni"}))
      << "the verdict is kept before the hand-over fails";
  EXPECT_EQ(logs, QStringList{"detect use: closed"});
  EXPECT_TRUE(events.isEmpty());

  // Without a messenger the event names no engine answer; without a network id
  // nothing is stored.
  h.noteDetect = nullptr;
  EXPECT_FALSE(applyDetect(h, NetworkType::None, "https://s", udp));
  EXPECT_EQ(events, QStringList{"net_detect  udp_blocked,tls_sni "});
  EXPECT_FALSE(prefs->contains("net_verdict:"));
}

#ifdef ORLIND_E2E_SERVICE

// A loopback listener that breaks every TLS handshake: it closes at once, or
// answers the client's hello with plain text.
class BadTls : public QTcpServer {
 public:
  explicit BadTls(bool garbage) {
    connect(this, &QTcpServer::newConnection, this, [this, garbage] {
      while (QTcpSocket* s = nextPendingConnection()) {
        if (garbage) {
          connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            s->disconnectFromHost();
          });
        } else {
          s->abort();
        }
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    listen(QHostAddress::LocalHost);
  }
  QString url() const { return QString("https://127.0.0.1:%1").arg(serverPort()); }
};

TEST(NetProberCoreTest, EveryStepGetsItsOutcome) {
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  auto loaded = bridge::ensureCore();
  ASSERT_TRUE(loaded.wait(30000));
  ASSERT_TRUE(loaded.result()->has_value());
  orlind::testing::AccountsService service(QStringList{"+15550004411"});
  ASSERT_TRUE(service.ready());
  ASSERT_EQ(service.devices.size(), 1);

  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const QString closedUrl = QString("https://127.0.0.1:%1").arg(closed.serverPort());
  closed.close();
  BadTls shut(false), garbage(true);
  ASSERT_TRUE(shut.isListening() && garbage.isListening());

  const QStringList all{"dns", "tcp", "tls", "https", "ws", "blob"};
  const auto t = [&](const QString& id, const QString& url) {
    return bridge::NetTarget{id, url, all, "/healthz", "/v1/netcheck/blob?size=65536"};
  };
  Fakes f;
  f.servers = {service.httpUrl};
  f.list = bridge::ProbeList{2, 1, {t("closed", closedUrl), t("shut", shut.url()),
                                    t("garbage", garbage.url()), t("dns", "https://no-such-host.invalid")}, ""};
  NetVerdicts verdicts(f.prefs);
  NetProberParts real;
  real.prefs = f.prefs;
  real.serverUrls = [&] { return f.servers; };
  real.deviceToken = [&] { return std::optional<QString>(service.devices[0].token); };
  real.networkType = [] { return NetworkType::Ethernet; };
  real.enabled = [] { return true; };
  real.fetchProbeList = [&](const QStringList&, qint64) {
    return Pending<std::optional<bridge::ProbeList>, bridge::NoError>::ready(f.list);
  };
  real.netCheck = [](const QList<bridge::NetTarget>& ts) { return bridge::netcheck::netCheck(ts); };
  real.netDetect = [](const QString& u, const QString& d, bool s) {
    return bridge::netcheck::netDetect(u, d, s);
  };
  real.sendNetReport = [&](const QStringList& urls, const QString& token, const QString& report) {
    f.report = report;
    return bridge::netcheck::sendNetReport(urls, token, report);
  };
  real.applyDetect = [&](NetworkType, const QString&, const QString& text) {
    verdicts.record("ethernet", detectClasses(decodeLinks(text).value_or(QJsonObject())), 0);
    return std::optional<QString>();
  };
  real.linkStats = [] { return QString(); };
  real.log = [&](const QString& text) { f.logs << text; };
  real.appVersion = "1.2.3";
  NetProber prober(std::move(real));
  auto run = prober.maybeRun(ProbeTrigger::daily);
  ASSERT_TRUE(run.wait(60000));
  ASSERT_TRUE(run.result()->has_value());
  EXPECT_TRUE(**run.result()) << f.logs.join("; ").toStdString();
  EXPECT_TRUE(f.logs.isEmpty()) << f.logs.join("; ").toStdString();

  // What each target's steps came to, as the report sent to the service shows them.
  const QString own = "own:127.0.0.1";
  const std::map<QString, QStringList> want{
      {own, {"dns ok", "tcp ok", "https ok", "ws ok", "blob ok"}},
      {"closed", {"dns ok", "tcp failed", "tls skipped", "https skipped", "ws skipped", "blob skipped"}},
      {"shut", {"dns ok", "tcp ok", "tls failed", "https skipped", "ws skipped", "blob skipped"}},
      {"garbage", {"dns ok", "tcp ok", "tls failed", "https skipped", "ws skipped", "blob skipped"}},
      {"dns", {"dns failed", "tcp skipped", "tls skipped", "https skipped", "ws skipped", "blob skipped"}},
  };
  const QJsonObject report = f.reportObject();
  EXPECT_EQ(report.value("network").toString(), "ethernet");
  EXPECT_EQ(report.value("probe_list").toInt(), 2);
  const QJsonArray targets = report.value("targets").toArray();
  ASSERT_EQ(targets.size(), 5);
  EXPECT_EQ(targets[0].toObject().value("id").toString(), own) << "own servers come first";
  for (const QJsonValue& v : targets) {
    const QJsonObject target = v.toObject();
    QStringList got;
    for (const QJsonValue& s : target.value("steps").toArray())
      got << s.toObject().value("step").toString() + " " + s.toObject().value("outcome").toString();
    const QString id = target.value("id").toString();
    ASSERT_TRUE(want.contains(id)) << id.toStdString();
    EXPECT_EQ(got, want.at(id)) << id.toStdString() << ": " << QJsonDocument(target).toJson().toStdString();
  }
  EXPECT_GE(targets[0].toObject().value("blob_bytes").toInteger(), 65536);
}

#endif

}  // namespace
}  // namespace orlind::app
