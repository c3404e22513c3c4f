// A streamed model answer from the test service's scripted model, read three ways in
// the same run: through ModelClient (transport, event-stream reader, delta reader), as
// raw bytes from a bare socket sending the same request, and as that raw read split
// into lines with the data lines counted (the least any event reader must do).
// Counters: time to the first piece, pieces per second over the whole request, and
// pieces per second after the first one. At the end a summary gives the client's
// figures against both baselines; the target (at least 0.9 of the rate, the first piece
// within 2 ms) is against the raw read. The event readers alone over the same body, with
// no network, show how much of the client's time is theirs. Last, the client and the
// line-split read in turns, many rounds: the medians of the rounds' ratios are the figures
// a busy machine moves least.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "model_clients/model_client.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;

// The test service as a child process; its first lines name its addresses.
struct Service {
  QProcess process;
  QUrl http;
  Service() {
    process.start(QStringLiteral(MODEL_SERVICE_PROGRAM), {});
    process.waitForStarted(30000);
    while (http.isEmpty() && process.waitForReadyRead(30000)) {
      while (process.canReadLine()) {
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (line.startsWith(QLatin1String("http "))) http = QUrl(line.mid(5));
      }
    }
  }
  ~Service() {
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) process.kill();
  }
};

Service& service() {
  static Service s;
  return s;
}

void spin(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

QString turnFor(int pieces) { return QStringLiteral("script:tiny %1").arg(pieces); }

// Means over a benchmark's iterations.
struct Figures {
  double firstMs = 0;
  double totalMs = 0;
  int runs = 0;
  int pieces = 0;
  void add(double first, double total) {
    firstMs += first;
    totalMs += total;
    ++runs;
  }
  double first() const { return runs ? firstMs / runs : 0; }
  double rate() const { return totalMs > 0 ? pieces * 1000.0 * runs / totalMs : 0; }
  double rateAfterFirst() const {
    const double after = (totalMs - firstMs) / std::max(runs, 1);
    return after > 0 ? (pieces - 1) * 1000.0 / after : 0;
  }
};

// What each way read, by name and piece count, for the summary.
std::map<std::pair<std::string, int>, Figures>& results() {
  static std::map<std::pair<std::string, int>, Figures> r;
  return r;
}

void report(benchmark::State& state, const char* way, const Figures& f) {
  state.counters["first_piece_ms"] = f.first();
  state.counters["pieces_per_s"] = f.rate();
  state.counters["after_first_per_s"] = f.rateAfterFirst();
  results()[{way, f.pieces}] = f;
}

// The request the client sends, written by hand for the bare sockets.
QByteArray rawRequest(int pieces) {
  const QByteArray body = "{\"model\":\"test-large\",\"messages\":[{\"role\":\"user\",\"content\":\"" +
                          turnFor(pieces).toUtf8() + "\"}],\"stream\":true}";
  return "POST /v1/model-test/openai/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "authorization: Bearer sk-bench-0123456789abcdef\r\n"
         "content-type: application/json\r\ncontent-length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One reading of the stream: the time to its first piece and to its end, in ms, and the
// pieces it got.
struct Run {
  double first = 0;
  double total = 0;
  int got = 0;
};

std::unique_ptr<ModelClient> benchClient() {
  ModelProvider row = modelProvider("openai")->withHost(service().http.toString());
  row.path = QStringLiteral("/v1/model-test/openai");
  return std::make_unique<ModelClient>(row, "test-large", "sk-bench-0123456789abcdef");
}

Run clientRun(ModelClient& client, int pieces) {
  Run run;
  QElapsedTimer t;
  t.start();
  bool ended = false;
  client.reply({{"user", turnFor(pieces)}}, "s",
               [&](const QString&) {
                 if (run.got++ == 0) run.first = t.nsecsElapsed() / 1e6;
               },
               [&](const std::optional<ModelException>&) { ended = true; });
  spin([&] { return ended; });
  run.total = t.nsecsElapsed() / 1e6;
  return run;
}

void BM_ModelClientStream(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  const auto client = benchClient();
  Figures figures{.pieces = pieces};
  for (auto _ : state) {
    const Run run = clientRun(*client, pieces);
    figures.add(run.first, run.total);
    if (run.got != pieces) state.SkipWithError("pieces missing");
  }
  report(state, "client", figures);
}

// `request` over a bare socket: `onBytes(bytes, ms)` for each read, with the time since
// the start, until the service closes. Answers the whole time in ms.
double rawExchange(const QByteArray& request, const std::function<void(const QByteArray&, double)>& onBytes) {
  QElapsedTimer t;
  t.start();
  QTcpSocket socket;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { onBytes(socket.readAll(), t.nsecsElapsed() / 1e6); });
  socket.connectToHost(service().http.host(), service().http.port());
  socket.write(request);
  spin([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
  return t.nsecsElapsed() / 1e6;
}

// The same request over a bare socket: bytes counted, nothing parsed. The first piece
// is the first time the bytes so far hold one.
void BM_RawSocketStream(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  const QByteArray request = rawRequest(pieces);
  Figures figures{.pieces = pieces};
  for (auto _ : state) {
    double first = 0;
    bool sawPiece = false;
    QByteArray window;
    const double total = rawExchange(request, [&](const QByteArray& bytes, double ms) {
      if (sawPiece) return;
      window += bytes;
      if (window.contains("\"content\":\"t\"")) {
        sawPiece = true;
        first = ms;
      }
    });
    figures.add(first, total);
  }
  report(state, "raw", figures);
}

// The bare socket again, its bytes split into lines in place and the data lines that
// hold a piece counted: no JSON, no text made, nothing handed on.
Run splitRun(const QByteArray& request) {
  Run run;
  QByteArray partial;
  run.total = rawExchange(request, [&](const QByteArray& bytes, double ms) {
    const auto line = [&](QByteArrayView l) {
      if (l.startsWith("data:") && l.contains("\"content\":\"t\"") && run.got++ == 0) run.first = ms;
    };
    QByteArrayView rest(bytes);
    for (qsizetype end; (end = rest.indexOf('\n')) >= 0; rest = rest.sliced(end + 1)) {
      if (partial.isEmpty()) {
        line(rest.first(end));
      } else {
        partial.append(rest.first(end));
        line(partial);
        partial.clear();
      }
    }
    partial.append(rest);
  });
  return run;
}

void BM_RawSocketLineSplit(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  const QByteArray request = rawRequest(pieces);
  Figures figures{.pieces = pieces};
  for (auto _ : state) {
    const Run run = splitRun(request);
    figures.add(run.first, run.total);
    if (run.got != pieces) state.SkipWithError("pieces missing");
  }
  report(state, "split", figures);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The client and the line-split read in turns, the one that goes first changing every round,
// so that whatever else the machine does falls on both alike: the medians of the rounds'
// ratios, which one slow round cannot move.
struct Turns {
  int rounds = 0;
  double rate = 0;       // the client's rate over the split read's, median of the rounds
  double afterFirst = 0;  // the same after the first piece
  double firstDiff = 0;   // the client's first piece less the split read's, ms, median
  double spread = 0;      // the rounds' ratios between their 10th and 90th percentiles
};
std::map<int, Turns>& turns() {
  static std::map<int, Turns> t;
  return t;
}

void BM_ClientAndSplitInTurns(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  const int rounds = static_cast<int>(state.range(1));
  const QByteArray request = rawRequest(pieces);
  const auto client = benchClient();
  for (auto _ : state) {
    std::vector<double> rate, after, first;
    for (int r = 0; r < rounds; ++r) {
      Run c, s;
      if (r % 2) {
        c = clientRun(*client, pieces);
        s = splitRun(request);
      } else {
        s = splitRun(request);
        c = clientRun(*client, pieces);
      }
      if (c.got != pieces || s.got != pieces) {
        state.SkipWithError("pieces missing");
        return;
      }
      rate.push_back(s.total / c.total);
      after.push_back((s.total - s.first) / std::max(c.total - c.first, 1e-6));
      first.push_back(c.first - s.first);
    }
    std::vector<double> sorted = rate;
    std::sort(sorted.begin(), sorted.end());
    turns()[pieces] = Turns{rounds, median(rate), median(after), median(first),
                            sorted[sorted.size() * 9 / 10] - sorted[sorted.size() / 10]};
    state.counters["rate_of_split"] = median(rate);
    state.counters["first_piece_diff_ms"] = median(first);
  }
}

// The client's event readers alone over the answer's body, read once beforehand, in the
// transport's 64 KiB reads: what of the client's time is reading events, not waiting.
void BM_EventReadersOnly(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  QByteArray answer;
  rawExchange(rawRequest(pieces), [&](const QByteArray& bytes, double) { answer += bytes; });
  const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
  const ClipFn clip = [](const QString& t) { return t; };
  int got = 0;
  for (auto _ : state) {
    SseReader sse;
    DeltaReader deltas(DeltaStyle::chatCompletions, clip);
    got = 0;
    const SseReader::DataFn onData = [&](QByteArrayView data) {
      const DeltaStep::Kind kind = deltas.read(data);
      if (kind == DeltaStep::Kind::piece) ++got;
      return kind != DeltaStep::Kind::done;
    };
    for (qsizetype at = 0; at < body.size(); at += 64 * 1024)
      if (auto more = sse.feed(QByteArrayView(body).sliced(at, std::min<qsizetype>(64 * 1024, body.size() - at)), onData);
          !more || !*more)
        break;
  }
  if (got != pieces) state.SkipWithError("pieces missing");
  state.counters["pieces_per_s"] = benchmark::Counter(double(pieces), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ModelClientStream)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSocketStream)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSocketLineSplit)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EventReadersOnly)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientAndSplitInTurns)
    ->Args({200, 101})
    ->Args({20000, 21})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The client against each baseline, for every piece count all three ways ran; then the
// figures of the turns, which are the ones to compare between runs.
void summary() {
  for (const auto& [key, client] : results()) {
    if (key.first != "client") continue;
    std::printf("\n%d pieces: the client %.0f pieces/s, first piece %.2f ms\n", key.second, client.rate(),
                client.first());
    for (const char* base : {"raw", "split"}) {
      const auto it = results().find({base, key.second});
      if (it == results().end()) continue;
      const Figures& b = it->second;
      std::printf("  against the %s: %.2f of its rate (%.0f/s), %.2f after the first piece; first piece %+.2f ms%s\n",
                  base == std::string("raw") ? "raw read" : "raw read split into lines",
                  client.rate() / b.rate(), b.rate(), client.rateAfterFirst() / b.rateAfterFirst(),
                  client.first() - b.first(),
                  base == std::string("raw") ? "  [target: 0.9 of the rate, first piece within 2 ms]" : "");
    }
  }
  for (const auto& [pieces, t] : turns()) {
    std::printf("\n%d pieces, the client and the line-split read in %d turns each (medians of the rounds):\n"
                "  %.3f of its rate (rounds spread %.3f between the 10th and 90th percentiles), %.3f after "
                "the first piece; first piece %+.2f ms  [target: 0.9 of the rate, first piece within 2 ms]\n",
                pieces, t.rounds, t.rate, t.spread, t.afterFirst, t.firstDiff);
  }
}

}  // namespace
}  // namespace orlind::app

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  orlind::app::summary();
  benchmark::Shutdown();
  return 0;
}
