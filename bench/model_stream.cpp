// A streamed model answer from the test service's scripted model, read two ways in the
// same run: through ModelClient (transport, event-stream reader, delta reader) and as
// raw bytes from a bare socket sending the same request. Counters: time to the first
// piece and pieces per second; the ratio to the raw read is the client's cost.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "ai/model_client.h"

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

void report(benchmark::State& state, double firstMs, double totalMs, int pieces) {
  state.counters["first_piece_ms"] = firstMs;
  state.counters["pieces_per_s"] = totalMs > 0 ? pieces * 1000.0 / totalMs : 0;
}

void BM_ModelClientStream(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  ModelProvider row = modelProvider("openai")->withHost(service().http.toString());
  row.path = QStringLiteral("/v1/model-test/openai");
  ModelClient client(row, "test-large", "sk-bench-0123456789abcdef");
  double first = 0, total = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    int got = 0;
    bool ended = false;
    client.reply({{"user", turnFor(pieces)}}, "s",
                 [&](const QString&) {
                   if (got++ == 0) first = t.nsecsElapsed() / 1e6;
                 },
                 [&](const std::optional<ModelException>&) { ended = true; });
    spin([&] { return ended; });
    total = t.nsecsElapsed() / 1e6;
    if (got != pieces) state.SkipWithError("pieces missing");
  }
  report(state, first, total, pieces);
}

// The same request over a bare socket: bytes counted, nothing parsed.
void BM_RawSocketStream(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  const QByteArray body = "{\"model\":\"test-large\",\"messages\":[{\"role\":\"user\",\"content\":\"" +
                          turnFor(pieces).toUtf8() + "\"}],\"stream\":true}";
  const QByteArray request = "POST /v1/model-test/openai/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "authorization: Bearer sk-bench-0123456789abcdef\r\n"
                             "content-type: application/json\r\ncontent-length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body;
  double first = 0, total = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    QTcpSocket socket;
    bool sawPiece = false;
    QByteArray window;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
      const QByteArray bytes = socket.readAll();
      if (!sawPiece) {
        window += bytes;
        if (window.contains("\"content\":\"t\"")) {
          sawPiece = true;
          first = t.nsecsElapsed() / 1e6;
        }
      }
    });
    socket.connectToHost(service().http.host(), service().http.port());
    socket.write(request);
    spin([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    total = t.nsecsElapsed() / 1e6;
  }
  report(state, first, total, pieces);
}

BENCHMARK(BM_ModelClientStream)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSocketStream)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orlind::app

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
