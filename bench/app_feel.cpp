// The running app with a large history: the real app (offscreen, in child processes started
// as the host's main starts it) on a profile of 5,000 chats, 1,000,000 messages, 2,000
// contacts and 200 groups, against the local test service. Each figure is a median over
// runs with its baseline, measured in the same run, beside it:
//   start-up to the chat list's first frame   | an empty Qt Quick window's first frame plus
//                                              | the store's open and chat-list read, bare
//   a chat of 100,000 messages to its first    | the bare read of the same page
//   frame; scrolling it 50 views (each frame)  | one frame, 16.7 ms
//   CPU over an idle stretch, connected        | 0.5% of one core
//   the same with a chat open, its composer    | the idle chat list's, measured in the
//   holding the focus                          | same run
//   memory after opening 100 chats in turn     | memory after the first
//   the store's open, bare                     | (what the app's start costs beyond it)
//
//   bench_app_feel [--runs N] [--quick] [--cache DIR] [--idle-seconds S] [--skip-idle] [--perf]
//                  [--only start|open|memory|idle] [--open-only] [--instructions]
//
// The opening and each scrolling frame are also given in the CPU time of the app's main thread
// (which draws, too): the app's own work, which a machine busy with other things does not
// stretch as it stretches the times.
//
// --only measures that figure alone (with its baseline), the idle stretches left out too unless
// it names them: --only idle measures the two idle stretches alone.
//
// --open-only measures the chat's opening alone (no scrolling, no start-up, memory or idle
// figures): each run starts the app, waits for it to be quiet and opens the chat once; with
// --perf it records one more such open into DIR/perf-open-only.data. With --instructions it
// also opens the chat once under valgrind's callgrind, counting only the open's stretch, and
// gives the instructions the main thread ran over it: a figure that, unlike the times, does
// not wander with what else the machine runs, so that a change's worth shows in one run.
//
// Start-up is also given in the main thread's CPU time from the spawn to the first frame, beside
// the bare window's (and the bare store's open and list, in its thread's CPU time). With
// --instructions (and not --open-only) one more start of each is counted under callgrind from
// the spawn to its first frame: the main thread's instructions, beside the bare window's; and one
// more start from its first frame until it is quiet, the instructions of its main thread and of
// all its threads over the busy stretch.
//
// FEEL_CORE_DIR names the folder of another build's core library for the children, so that a
// copy of this program kept from an older build (with LD_LIBRARY_PATH naming the folder of that
// build's App library) measures that build beside this one in the same session.
//
// --perf records one more start and one more open-and-scroll (not counted) with
// `perf record --call-graph dwarf` into DIR/perf-start.data and DIR/perf-open.data (on the
// monotonic clock, the open's and the scroll's stretches printed for `perf report --time`), and 20
// s of idle into DIR/perf-idle.data; with --runs 0 that is all it does. The profile is prepared
// once, through the store's own writers, into DIR (by default
// $XDG_CACHE_HOME/orlind-feel-bench/<format>); delete the folder to prepare it again. The
// children run in a private session bus with a throw-away keyring (with-keyring), which holds
// the profile's store key and device token as the app keeps them; their standard error goes
// to DIR/logs. Run by hand on a Release build; never a timed test.
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "feel/app_children.h"
#include "feel/figures.h"
#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"

namespace {

using namespace orlind::bench::feel;

// Bumped whenever the prepared profile's shape or the store's format changes.
constexpr const char* kFormat = "v1";
constexpr const char* kProfile = "feel";

qint64 nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Options {
  int runs = 5;
  bool quick = false;
  bool skipIdle = false;
  bool perf = false;          // also records one start and one open under `perf record`
  bool openOnly = false;      // only the chat's opening: see measureOpen
  bool instructions = false;  // one more open (openOnly) or start counted under callgrind
  int idleSeconds = 60;
  QString cache;
  QString only;  // start, open or memory: that figure alone
  bool measures(const char* figure) const {
    return only.isEmpty() || only == QLatin1String(figure);
  }
};

// What the prepare step left in profile.txt.
struct Profile {
  QString user, token, phone, keyHex, big;
  int device = 0;
  QStringList opened;
};

std::optional<Profile> readProfile(const QString& dir) {
  QFile f(dir + "/profile.txt");
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  Profile p;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QList<QByteArray> w = raw.split(' ');
    if (w.size() != 2) continue;
    const QString value = QString::fromUtf8(w[1]);
    if (w[0] == "user")
      p.user = value;
    else if (w[0] == "device")
      p.device = value.toInt();
    else if (w[0] == "token")
      p.token = value;
    else if (w[0] == "phone")
      p.phone = value;
    else if (w[0] == "key")
      p.keyHex = value;
    else if (w[0] == "big")
      p.big = value;
    else if (w[0] == "open")
      p.opened << value;
  }
  if (p.user.isEmpty() || p.big.isEmpty()) return std::nullopt;
  return p;
}

// One child's report: its "feel" lines by first word, and when it was started.
struct ChildRun {
  bool ok = false;
  qint64 startedNs = 0;
  std::multimap<QString, QStringList> lines;
  QStringList first(const QString& key) const {
    auto it = lines.find(key);
    return it == lines.end() ? QStringList() : it->second;
  }
  qint64 value(const QString& key, int at = 0) const {
    const QStringList w = first(key);
    return at < w.size() ? w[at].toLongLong() : 0;
  }
};

class Bench {
 public:
  Bench(Options o) : _o(std::move(o)) {}

  int run() {
    QDir().mkpath(_o.cache + "/logs");
    QFile::setPermissions(_o.cache,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!readProfile(_o.cache) && !prepare()) return 1;
    auto profile = readProfile(_o.cache);
    if (!profile) return fail("the prepared profile cannot be read");
    _p = *profile;
    if (!writeKeychain() || !writePreferences() || !writeScreen() || !startService()) return 1;
    measure();
    stopService();
    return 0;
  }

 private:
  Options _o;
  Profile _p;
  QProcess _service;
  QString _serviceUrl;
  int _childCount = 0;

  static int fail(const QString& why) {
    out() << "bench_app_feel: " << why << Qt::endl;
    return 1;
  }

  bool prepare() {
    // A thumbnail as the service's clients send them: a small JPEG.
    QImage thumb(48, 36, QImage::Format_RGB32);
    thumb.fill(QColor(90, 140, 200));
    {
      QPainter p(&thumb);
      p.fillRect(8, 8, 20, 14, QColor(240, 200, 80));
    }
    const QString thumbFile = _o.cache + "/thumbnail.jpg";
    thumb.save(thumbFile, "JPEG", 60);
    out() << "Preparing the profile in " << _o.cache << " ..." << Qt::endl;
    QProcess prep;
    prep.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{"prepare", _o.cache, "--thumbnail", thumbFile};
    if (_o.quick) args << "--quick";
    QElapsedTimer t;
    t.start();
    prep.start(QStringLiteral(FEEL_STORE_PROGRAM), args);
    if (!prep.waitForFinished(-1) || prep.exitCode() != 0) {
      fail("preparing the profile failed");
      return false;
    }
    out() << prep.readAllStandardOutput();
    out() << "Prepared in " << t.elapsed() / 1000.0 << " s" << Qt::endl;
    return true;
  }

  // The store key and the device token, where the app looks for them.
  bool writeKeychain() {
    auto keychain = orlind::app::systemKeychain();
    const QString suffix = QStringLiteral(".") + kProfile;
    const QByteArray key = QByteArray::fromHex(_p.keyHex.toLatin1());
    int pending = 2;
    QString error;
    QObject context;
    auto done = [&](const orlind::app::KeychainResult& r) {
      if (!r.ok) error = r.error;
      --pending;
    };
    keychain->write("store_key" + suffix, QString::fromLatin1(key.toBase64()), &context, done);
    keychain->write("device_token" + suffix, _p.token, &context, done);
    QElapsedTimer t;
    t.start();
    while (pending > 0 && t.elapsed() < 30000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (pending > 0 || !error.isEmpty()) {
      fail("the keychain took no items: " +
           (error.isEmpty() ? QStringLiteral("no answer") : error));
      return false;
    }
    return true;
  }

  // A signed-in account, in the preference file the children's app reads.
  // A desktop's screen for the offscreen platform (its own default is 800 by 600, where the
  // app takes its narrow layout).
  bool writeScreen() {
    QFile f(_o.cache + "/offscreen.json");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return fail("cannot write offscreen.json") == 0;
    f.write(R"({"screens": [{"name": "feel", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
            R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    return true;
  }

  bool writePreferences() {
    orlind::app::SharedPreferences::setPrefix(
        QString(orlind::app::SharedPreferences::kStandardPrefix) + kProfile + ".");
    auto prefs = orlind::app::SharedPreferences::open(std::make_unique<QSettings>(
        _o.cache + "/xdg-config/orlind/preferences.conf", QSettings::IniFormat));
    prefs->setBool("onboarded", true);
    prefs->setString("account_user_id", _p.user);
    prefs->setInt("account_device_id", _p.device);
    prefs->setString("account_phone", _p.phone);
    return true;
  }

  bool startService() {
    _service.setProcessChannelMode(QProcess::SeparateChannels);
    _service.setStandardErrorFile(_o.cache + "/logs/service.log", QIODevice::Append);
    _service.start(QStringLiteral(FEEL_SERVICE_PROGRAM),
                   {"--local", "--data-dir", _o.cache + "/service", "--port", "0"});
    if (!_service.waitForStarted(30000)) return fail("the test service did not start") == 0;
    QElapsedTimer t;
    t.start();
    while (_serviceUrl.isEmpty() && t.elapsed() < 30000) {
      if (!_service.canReadLine() && !_service.waitForReadyRead(1000)) continue;
      const QString line = QString::fromUtf8(_service.readLine()).trimmed();
      if (line.startsWith("http ")) _serviceUrl = line.mid(5);
    }
    if (_serviceUrl.isEmpty()) return fail("the test service gave no address") == 0;
    return true;
  }

  void stopService() {
    _service.closeWriteChannel();
    if (!_service.waitForFinished(30000)) _service.kill();
  }

  QProcessEnvironment childEnv() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + _o.cache + "/offscreen.json");
    env.insert("ORLIND_PROFILE", kProfile);
    env.insert("XDG_DATA_HOME", _o.cache + "/xdg-data");
    env.insert("XDG_CONFIG_HOME", _o.cache + "/xdg-config");
    env.insert("ORLIND_SERVER_URL", _serviceUrl);
    // FEEL_CORE_DIR names another build's core, e.g. beside a copy of this program kept from it.
    env.insert("ORLIND_CORE_DIR",
               qEnvironmentVariable("FEEL_CORE_DIR", QStringLiteral(ORLIND_FFI_DIR)));
    return env;
  }

  // Starts this program as a child with `args` and collects its "feel" lines until it ends.
  ChildRun child(const QStringList& args, const QString& program, int limitMs) {
    ChildRun r;
    QProcess p;
    p.setProcessEnvironment(childEnv());
    p.setStandardErrorFile(_o.cache + QStringLiteral("/logs/child-%1.log").arg(++_childCount));
    r.startedNs = nowNs();
    p.start(program, args);
    QElapsedTimer t;
    t.start();
    bool done = false;
    while (!done && t.elapsed() < limitMs) {
      if (!p.canReadLine() && !p.waitForReadyRead(200)) {
        if (p.state() == QProcess::NotRunning) break;
        continue;
      }
      while (p.canReadLine()) {
        const QString line = QString::fromUtf8(p.readLine()).trimmed();
        if (!line.startsWith("feel ")) continue;
        QStringList words = line.mid(5).split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        const QString key = words.takeFirst();
        if (key == "done") done = true;
        r.lines.emplace(key, words);
      }
    }
    r.ok = done;
    if (!p.waitForFinished(20000)) {
      p.kill();
      p.waitForFinished(5000);
    }
    if (!done)
      out() << "  (a child " << args.join(' ') << " gave no result; see logs/child-" << _childCount
            << ".log)" << Qt::endl;
    for (const auto& [key, words] : r.lines) {
      if (key.startsWith("no_") || key.endsWith("_error") || key.endsWith("_timeout"))
        out() << "  child " << _childCount << ": " << key << " " << words.join(' ') << Qt::endl;
    }
    return r;
  }
  ChildRun appChild(const QStringList& args, int limitMs) {
    return child(QStringList{"--child=app"} + args, QCoreApplication::applicationFilePath(),
                 limitMs);
  }

  struct Bare {
    double openMs = 0, listMs = 0, pageMs = 0, processMs = 0;
    double openCpuMs = 0, listCpuMs = 0;  // the thread's CPU time over the open and the list
    bool ok = false;
  };
  Bare bareStore() {
    Bare b;
    QProcess p;
    const qint64 t0 = nowNs();
    p.start(QStringLiteral(FEEL_STORE_PROGRAM), {"open", _o.cache, _p.big});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return b;
    b.processMs = ms(nowNs() - t0);
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> w = line.split(' ');
      if (w.size() != 2) continue;
      if (w[0] == "open_ms")
        b.openMs = w[1].toDouble();
      else if (w[0] == "list_ms")
        b.listMs = w[1].toDouble();
      else if (w[0] == "page_ms")
        b.pageMs = w[1].toDouble();
      else if (w[0] == "open_cpu_ns")
        b.openCpuMs = ms(w[1].toLongLong());
      else if (w[0] == "list_cpu_ns")
        b.listCpuMs = ms(w[1].toLongLong());
    }
    b.ok = true;
    return b;
  }

  void measure();
  void measureOpen();
  void perfRecords(int pages);
  qint64 openInstructions();
  Counted callgrindChild(const QString& name, const QStringList& args, bool fromStart);
  qint64 callgrindStore();
  struct StartInstructions {
    qint64 app = -1, window = -1, store = -1;
    Counted busy;  // from the first frame until quiet
  };
  StartInstructions startInstructions();
};

// An idle stretch's CPU, in % of one core, and its frames; the CPU figure, 0 without one.
double idleFigure(const ChildRun& run, double baseline, const QString& baselineWhat) {
  if (!run.ok || run.first("idle").isEmpty()) {
    out() << "  no result: " << run.first("idle_error").join(' ') << Qt::endl;
    return 0;
  }
  const double cpu = static_cast<double>(run.value("idle", 0));
  const double wall = static_cast<double>(run.value("idle", 1));
  const double percent = 100.0 * cpu / wall;
  line(QString("CPU over %1 s, % of one core").arg(wall / 1e9, 0, 'f', 0), percent, "%", baseline,
       baselineWhat);
  out() << QString(
               "  exactly %1% of a core; frames drawn while idle: %2; connected at the end: %3; "
               "connected %4 ms "
               "after the first frame")
               .arg(percent, 0, 'f', 3)
               .arg(run.value("idle", 2))
               .arg(run.value("idle", 3) ? "yes" : "no")
               .arg(ms(run.value("connected_ns")), 0, 'f', 0)
        << Qt::endl;
  return percent;
}

void Bench::perfRecords(int pages) {
  const QString self = QCoreApplication::applicationFilePath();
  auto perfArgs = [&](const QString& name) {
    return QStringList{"record",
                       "-F",
                       "1000",
                       "-k",
                       "CLOCK_MONOTONIC",
                       "--call-graph",
                       "dwarf,16384",
                       "-o",
                       _o.cache + "/perf-" + name + ".data",
                       "--",
                       self,
                       "--child=app"};
  };
  if (_o.measures("start")) child(perfArgs("start") << "--phase=start", "perf", 300000);
  if (_o.measures("open")) {
    // On the monotonic clock, so that the open's and the scroll's stretches can be picked out.
    const ChildRun r = child(
        QStringList{"record", "-F", "1000", "-k", "CLOCK_MONOTONIC", "--call-graph", "dwarf,16384",
                    "-o", _o.cache + "/perf-open.data", "--", self, "--child=app", "--phase=open",
                    "--chat=" + _p.big, QString("--pages=%1").arg(pages)},
        "perf", 600000);
    const qint64 from = r.value("open_start");
    out() << QString(
                 "perf-open.data: the busy stretch after the first frame --time %5,%1; the open "
                 "--time %1,%2; the scroll --time %3,%4")
                 .arg(from / 1e9, 0, 'f', 6)
                 .arg((from + r.value("open_ns")) / 1e9, 0, 'f', 6)
                 .arg(r.value("scroll_start") / 1e9, 0, 'f', 6)
                 .arg(r.value("scroll_end") / 1e9, 0, 'f', 6)
                 .arg(r.value("first_frame") / 1e9, 0, 'f', 6)
          << Qt::endl;
  }
  if (_o.only.isEmpty())
    child(perfArgs("idle") << "--phase=idle"
                           << "--idle-seconds=20",
          "perf", 300000);
  out() << "perf records in " << _o.cache << "/perf-{start,open,idle}.data" << Qt::endl;
}

void Bench::measure() {
  const int n = _o.runs;
  const int pages = _o.quick ? 10 : 50;
  out() << "Service " << _serviceUrl << "; " << n << " runs each; load before: ";
  {
    QFile f("/proc/loadavg");
    if (f.open(QIODevice::ReadOnly)) out() << f.readAll().trimmed();
  }
  out() << Qt::endl;

  // One start that is not counted: the page cache and the app's own first-run work.
  appChild({"--phase=start"}, 180000);
  bareStore();
  if (_o.openOnly) return measureOpen();
  if (n == 0) return perfRecords(pages);

  std::vector<double> appStart, window, storeOpen, storeList, storePage, storeProcess, rssStart;
  // The main thread's CPU time from the spawn to the first frame, and the bare store's thread's.
  std::vector<double> appStartCpu, windowCpu, storeOpenCpu, storeListCpu;
  for (int i = 0; i < (_o.measures("start") || _o.measures("open") ? n : 0); ++i) {
    const ChildRun w =
        child({"--child=bare-window"}, QCoreApplication::applicationFilePath(), 60000);
    if (w.ok) {
      window.push_back(ms(w.value("first_frame") - w.startedNs));
      windowCpu.push_back(ms(w.value("first_frame_cpu")));
    }
    const Bare b = bareStore();
    if (b.ok) {
      storeOpen.push_back(b.openMs);
      storeList.push_back(b.listMs);
      storePage.push_back(b.pageMs);
      storeProcess.push_back(b.processMs);
      storeOpenCpu.push_back(b.openCpuMs);
      storeListCpu.push_back(b.listCpuMs);
    }
    if (!_o.measures("start")) continue;
    const ChildRun a = appChild({"--phase=start"}, 180000);
    if (a.ok) {
      appStart.push_back(ms(a.value("first_frame") - a.startedNs));
      appStartCpu.push_back(ms(a.value("first_frame_cpu")));
      rssStart.push_back(static_cast<double>(a.value("rss_start")) / (1024 * 1024));
    }
  }

  std::vector<double> open, openCpu, worst, mean, p95, loaded, waits, settled, busyUntil,
      settledCpu, settledMainCpu, cpuWorst, cpuMean, cpuP95;
  long long over16 = 0, frames = 0, cpuOver16 = 0;
  for (int i = 0; i < (_o.measures("open") ? n : 0); ++i) {
    const ChildRun a =
        appChild({"--phase=open", "--chat=" + _p.big, QString("--pages=%1").arg(pages)}, 600000);
    if (!a.ok) continue;
    settled.push_back(ms(a.value("settled_ns")));
    busyUntil.push_back(ms(a.value("settled_ns", 2)));
    settledCpu.push_back(ms(a.value("settled_ns", 3)));
    settledMainCpu.push_back(ms(a.value("settled_ns", 4)));
    open.push_back(ms(a.value("open_ns")));
    openCpu.push_back(ms(a.value("open_cpu")));
    std::vector<double> f;
    for (const QString& v : a.first("scroll_frames")) f.push_back(ms(v.toLongLong()));
    if (!f.empty()) {
      std::sort(f.begin(), f.end());
      worst.push_back(f.back());
      double sum = 0;
      for (double x : f) sum += x, over16 += x > 16.0 ? 1 : 0;
      frames += static_cast<long long>(f.size());
      mean.push_back(sum / static_cast<double>(f.size()));
      p95.push_back(f[std::min(f.size() - 1, f.size() * 95 / 100)]);
    }
    std::vector<double> c;
    for (const QString& v : a.first("scroll_cpu")) c.push_back(ms(v.toLongLong()));
    if (!c.empty()) {
      std::sort(c.begin(), c.end());
      cpuWorst.push_back(c.back());
      double sum = 0;
      for (double x : c) sum += x, cpuOver16 += x > 16.0 ? 1 : 0;
      cpuMean.push_back(sum / static_cast<double>(c.size()));
      cpuP95.push_back(c[std::min(c.size() - 1, c.size() * 95 / 100)]);
    }
    loaded.push_back(static_cast<double>(a.value("rows_loaded")));
    waits.push_back(ms(a.value("scroll_waits", 1)));
  }

  const ChildRun mem = _o.measures("memory")
                           ? appChild({"--phase=memory", "--chats=" + _p.opened.join(',')}, 1800000)
                           : ChildRun();
  std::vector<std::pair<int, double>> rss;
  std::vector<double> openEach;
  for (const auto& [key, words] : mem.lines) {
    if (key != "opened" || words.size() < 3) continue;
    rss.emplace_back(words[0].toInt(), words[2].toDouble() / (1024 * 1024));
    openEach.push_back(ms(words[1].toLongLong()));
  }
  std::sort(rss.begin(), rss.end());

  ChildRun idle, idleChat;
  if (!_o.skipIdle && _o.measures("idle")) {
    idle = appChild({"--phase=idle", QString("--idle-seconds=%1").arg(_o.idleSeconds)},
                    (_o.idleSeconds + 180) * 1000);
    idleChat = appChild({"--phase=idle-chat", "--chat=" + _p.opened.value(0, _p.big),
                         QString("--idle-seconds=%1").arg(_o.idleSeconds)},
                        (_o.idleSeconds + 240) * 1000);
  }

  if (_o.perf) perfRecords(pages);
  const StartInstructions counted =
      _o.instructions && _o.measures("start") ? startInstructions() : StartInstructions();

  const double bareStart = median(window) + median(storeOpen) + median(storeList);
  out() << Qt::endl << "App feel, profile " << _o.cache << Qt::endl;
  out() << "Start-up (spawn to the first frame of the chat list), medians of " << appStart.size()
        << " runs" << Qt::endl;
  line("app start-up", median(appStart), "ms", bareStart, "bare window + store open + chat list");
  line("  bare Qt Quick window, spawn to first frame", median(window), "ms", 0, "");
  line("  bare store open", median(storeOpen), "ms", 0, "");
  line("  bare chat list read", median(storeList), "ms", 0, "");
  line("  bare store process, spawn to exit", median(storeProcess), "ms", 0, "");
  line("app start-up beyond the bare store",
       median(appStart) - median(storeOpen) - median(storeList), "ms", median(window),
       "bare window");
  out() << "  in the main thread's CPU time, spawn to the first frame (which a busy machine does "
           "not stretch)"
        << Qt::endl;
  line("  app start-up, CPU", median(appStartCpu), "ms", median(windowCpu), "bare window, CPU");
  line("  app start-up, CPU", median(appStartCpu), "ms",
       median(windowCpu) + median(storeOpenCpu) + median(storeListCpu),
       "bare window + store open + list, CPU");
  line("    bare store open and chat list, CPU", median(storeOpenCpu) + median(storeListCpu), "ms",
       0, "");
  if (counted.app >= 0 && counted.window >= 0) {
    out() << QString(
                 "  the main thread's instructions, spawn to the first frame (callgrind, one start "
                 "each):")
          << Qt::endl;
    out() << QString("    app %L1 | bare window %L2 = %3x")
                 .arg(counted.app)
                 .arg(counted.window)
                 .arg(double(counted.app) / double(counted.window), 0, 'f', 2)
          << Qt::endl;
    if (counted.store >= 0)
      out() << QString("    app %L1 | bare window + store open + list %L2 = %3x")
                   .arg(counted.app)
                   .arg(counted.window + counted.store)
                   .arg(double(counted.app) / double(counted.window + counted.store), 0, 'f', 2)
            << Qt::endl;
  } else if (_o.instructions && _o.measures("start")) {
    out() << "  no instruction counts: valgrind is missing or a counted start failed" << Qt::endl;
  }
  line("after the first frame, busy until quiet", median(settled), "ms", 0, "");
  out() << "  (quiet: under 5% of a core for a second; the chat is opened after that)" << Qt::endl;
  line("  the last quarter second not quiet ends", median(busyUntil), "ms", 0, "");
  line("  the app's CPU time until quiet", median(settledCpu), "ms", 0, "");
  line("  the main thread's CPU time until quiet", median(settledMainCpu), "ms", 0, "");
  if (counted.busy.main >= 0)
    out() << QString(
                 "  instructions from the first frame until quiet (callgrind, one start): main "
                 "thread %L1, all threads %L2")
                 .arg(counted.busy.main)
                 .arg(counted.busy.all)
          << Qt::endl;
  out() << "Opening the chat of " << (_o.quick ? "3,000" : "100,000") << " messages, medians of "
        << open.size() << " runs" << Qt::endl;
  line("router to the chat's first frame", median(open), "ms", median(storePage),
       "bare read of its newest page");
  line("  beyond the bare read", median(open) - median(storePage), "ms", 33.3, "two frames");
  line("  the main thread's CPU over it", median(openCpu), "ms", 0, "");
  out() << "Scrolling it " << pages << " views, a quarter view a frame (" << frames
        << " frames in all)" << Qt::endl;
  line("worst frame", median(worst), "ms", 16.7, "one frame at 60 Hz");
  line("95th percentile frame", median(p95), "ms", 16.7, "one frame at 60 Hz");
  line("mean frame", median(mean), "ms", 16.7, "one frame at 60 Hz");
  out() << QString(
               "  frames over 16 ms: %1 of %2; waits at the loaded end: %3 ms (median); rows "
               "loaded %4")
               .arg(over16)
               .arg(frames)
               .arg(shown(median(waits), 1))
               .arg(shown(median(loaded), 0))
        << Qt::endl;
  out() << "  the app's main thread, which also draws, in CPU time over each frame (what a busy "
           "machine adds left out):"
        << Qt::endl;
  line("  worst frame, CPU", median(cpuWorst), "ms", 16.7, "one frame at 60 Hz");
  line("  95th percentile frame, CPU", median(cpuP95), "ms", 16.7, "one frame at 60 Hz");
  line("  mean frame, CPU", median(cpuMean), "ms", 16.7, "one frame at 60 Hz");
  out() << QString("  frames over 16 ms of CPU: %1 of %2").arg(cpuOver16).arg(frames) << Qt::endl;
  out() << "Memory (resident), opening " << rss.size() << " chats one after another" << Qt::endl;
  line("after start-up", median(rssStart), "MiB", 0, "");
  if (!rss.empty()) {
    const double firstRss = rss.front().second;
    for (const auto& [i, mib] : rss) {
      if (i == 1 || i == 5 || i == 10 || i == 25 || i == 50 || i == static_cast<int>(rss.size()))
        line(QString("after %1 chats").arg(i), mib, "MiB", firstRss, "after the first chat");
    }
    line("median chat open while doing so", median(openEach), "ms", 0, "");
  }
  if (!_o.skipIdle && _o.measures("idle")) {
    out() << "Idle, connected to the service, on the chat list" << Qt::endl;
    const double listCpu = idleFigure(idle, 0.5, "target");
    out() << "Idle with a chat open, its composer holding the window's focus" << Qt::endl;
    if (!idleChat.first("idle_focus").isEmpty()) {
      out() << QString("  window active: %1; composer focused: %2")
                   .arg(idleChat.value("idle_focus", 0) ? "yes" : "no")
                   .arg(idleChat.value("idle_focus", 1) ? "yes" : "no")
            << Qt::endl;
    }
    idleFigure(idleChat, listCpu, "the idle chat list");
  }
  {
    QFile f("/proc/loadavg");
    if (f.open(QIODevice::ReadOnly)) out() << "Load after: " << f.readAll().trimmed() << Qt::endl;
  }
}

// This program as a child `args` under callgrind (see callgrindArgs): the instructions
// counted, none where valgrind is missing or the child failed.
Counted Bench::callgrindChild(const QString& name, const QStringList& args, bool fromStart) {
  const ChildRun r = child(callgrindArgs(_o.cache, name, fromStart)
                               << QCoreApplication::applicationFilePath() << args,
                           "valgrind", 1800000);
  return r.ok ? callgrindTotals(QDir(_o.cache), name) : Counted();
}

// The bare store's open and chat-list read under callgrind, which counts only those.
qint64 Bench::callgrindStore() {
  QProcess p;
  p.setStandardErrorFile(_o.cache + "/logs/callgrind-store.log");
  p.start("valgrind", callgrindArgs(_o.cache, "store", false)
                          << QStringLiteral(FEEL_STORE_PROGRAM) << "open" << _o.cache << _p.big);
  if (!p.waitForFinished(1800000) || p.exitCode() != 0) return -1;
  return callgrindTotals(QDir(_o.cache), "store").main;
}

qint64 Bench::openInstructions() {
  return callgrindChild("open", {"--child=app", "--phase=open", "--chat=" + _p.big, "--pages=0"},
                        false)
      .main;
}

// One start of the app and of the bare window, each counted from the spawn to its first frame,
// the bare store's open and chat list, and one more start counted from its first frame until it
// is quiet.
Bench::StartInstructions Bench::startInstructions() {
  StartInstructions s;
  s.window = callgrindChild("window", {"--child=bare-window"}, true).main;
  s.store = callgrindStore();
  s.app = callgrindChild("start", {"--child=app", "--phase=start"}, true).main;
  s.busy = callgrindChild("busy", {"--child=app", "--phase=busy"}, false);
  return s;
}

// The chat's opening alone, each run beside the bare read of its newest page.
void Bench::measureOpen() {
  std::vector<double> open, page, cpu;
  for (int i = 0; i < _o.runs; ++i) {
    const Bare b = bareStore();
    if (b.ok) page.push_back(b.pageMs);
    const ChildRun a = appChild({"--phase=open", "--chat=" + _p.big, "--pages=0"}, 600000);
    if (a.ok && a.value("open_ns") > 0) {
      open.push_back(ms(a.value("open_ns")));
      cpu.push_back(ms(a.value("open_cpu")));
      out() << QString("  run %1: %2 ms (%3 ms of the main thread's CPU), %4 rows made")
                   .arg(i + 1)
                   .arg(open.back(), 0, 'f', 1)
                   .arg(cpu.back(), 0, 'f', 1)
                   .arg(a.value("open_rows"))
            << Qt::endl;
    }
  }
  if (_o.perf) {
    // On the monotonic clock, so that the open's stretch can be picked out of the record.
    const ChildRun r =
        child(QStringList{"record", "-F", "1000", "-k", "CLOCK_MONOTONIC", "--call-graph",
                          "dwarf,16384", "-o", _o.cache + "/perf-open-only.data", "--",
                          QCoreApplication::applicationFilePath(), "--child=app", "--phase=open",
                          "--chat=" + _p.big, "--pages=0"},
              "perf", 600000);
    const qint64 from = r.value("open_start");
    out() << QString("perf record in %1/perf-open-only.data; the open: perf report --time %2,%3")
                 .arg(_o.cache)
                 .arg(from / 1e9, 0, 'f', 6)
                 .arg((from + r.value("open_ns")) / 1e9, 0, 'f', 6)
          << Qt::endl;
  }
  const qint64 instructions = _o.instructions ? openInstructions() : -1;
  out() << Qt::endl
        << "Opening the chat of " << (_o.quick ? "3,000" : "100,000") << " messages, medians of "
        << open.size() << " runs" << Qt::endl;
  line("router to the chat's first frame", median(open), "ms", median(page),
       "bare read of its newest page");
  line("  beyond the bare read", median(open) - median(page), "ms", 33.3, "two frames");
  line("  the main thread's CPU over it", median(cpu), "ms", 0, "");
  if (instructions >= 0)
    out() << QString("    the main thread's instructions over it   %L1 (one open, callgrind)")
                 .arg(instructions)
          << Qt::endl;
  QFile f("/proc/loadavg");
  if (f.open(QIODevice::ReadOnly)) out() << "Load after: " << f.readAll().trimmed() << Qt::endl;
}

AppChildArgs childArgs(const QStringList& args) {
  AppChildArgs a;
  for (const QString& arg : args) {
    if (arg == "--phase=open")
      a.phase = AppPhase::open;
    else if (arg == "--phase=busy")
      a.phase = AppPhase::busy;
    else if (arg == "--phase=memory")
      a.phase = AppPhase::memory;
    else if (arg == "--phase=idle")
      a.phase = AppPhase::idle;
    else if (arg == "--phase=idle-chat")
      a.phase = AppPhase::idleChat;
    else if (arg.startsWith("--chat="))
      a.chat = arg.mid(7);
    else if (arg.startsWith("--chats="))
      a.chats = arg.mid(8).split(',', Qt::SkipEmptyParts);
    else if (arg.startsWith("--pages="))
      a.pages = arg.mid(8).toInt();
    else if (arg.startsWith("--idle-seconds="))
      a.idleSeconds = arg.mid(15).toInt();
  }
  return a;
}

QString defaultCache(bool quick) {
  QString base = qEnvironmentVariable("XDG_CACHE_HOME");
  if (base.isEmpty()) base = QDir::homePath() + "/.cache";
  return base + "/orlind-feel-bench/" + kFormat + (quick ? "-quick" : "");
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (args.contains("--child=app")) return runAppChild(argc, argv, childArgs(args));
  if (args.contains("--child=bare-window")) return runBareWindowChild(argc, argv);

  Options o;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "--quick")
      o.quick = true, o.runs = 1;
    else if (a == "--skip-idle")
      o.skipIdle = true;
    else if (a == "--perf")
      o.perf = true;
    else if (a == "--open-only")
      o.openOnly = true;
    else if (a == "--instructions")
      o.instructions = true;
    else if (a == "--runs" && i + 1 < args.size())
      o.runs = std::max(0, args[++i].toInt());
    else if (a == "--idle-seconds" && i + 1 < args.size())
      o.idleSeconds = std::max(1, args[++i].toInt());
    else if (a == "--cache" && i + 1 < args.size())
      o.cache = QDir(args[++i]).absolutePath();
    else if (a == "--only" && i + 1 < args.size() &&
             QStringList{"start", "open", "memory", "idle"}.contains(args[i + 1]))
      o.only = args[++i];
    else {
      std::fprintf(stderr,
                   "usage: bench_app_feel [--runs N] [--quick] [--cache DIR] [--idle-seconds S] "
                   "[--skip-idle] [--perf]"
                   " [--only start|open|memory|idle] [--open-only] [--instructions]\n");
      return 2;
    }
  }
  if (o.quick && o.idleSeconds == 60) o.idleSeconds = 5;
  if (o.cache.isEmpty()) o.cache = defaultCache(o.quick);

  // The children need a Secret Service of their own: run again inside a private session
  // bus with a throw-away keyring, the cache named outright (the bus gets its own home).
  if (qEnvironmentVariableIsEmpty("ORLIND_TEST_KEYRING")) {
    char self[4096] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    std::vector<QByteArray> keep{"sh", ORLIND_WITH_KEYRING,
                                 len > 0 ? QByteArray(self, len) : QByteArray(argv[0])};
    for (int i = 1; i < argc; ++i) keep.emplace_back(argv[i]);
    if (!args.contains("--cache")) {
      keep.emplace_back("--cache");
      keep.emplace_back(o.cache.toLocal8Bit());
    }
    std::vector<char*> exec;
    for (auto& k : keep) exec.push_back(k.data());
    exec.push_back(nullptr);
    execv("/bin/sh", exec.data());
    std::perror("bench_app_feel: with-keyring");
    return 1;
  }

  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  return Bench(o).run();
}
