#pragma once
// The phone link of one secretary call: a WebSocket on "/v1/pstn/ws?call=<id>" to the first
// server of the server list that opens within 6 s, under the device token. The service
// sends the caller's G.711 mu-law audio as binary messages (handed on in pieces of at most
// 160 bytes) and a few JSON control messages; the secretary sends 160-byte frames, "clear"
// and "end". The link delivers its events to one listener; events that arrive before the
// listener is set wait for it (at most a minute of audio). The link ends, once, when the
// service closes, the socket fails, the service stops answering pings, or a message is too
// big; it is never reopened. Everything runs on the thread's event loop.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWebSocket;

namespace orlind::app::secretary {

struct PstnStart {
  std::optional<QString> from;
  std::optional<qint64> maxSecs;
  std::optional<QString> attestation;  // "A", "B" or "C"
  // The carrier did not fully vouch for the caller's number.
  bool callerIdDisputed() const {
    return attestation == QLatin1String("B") || attestation == QLatin1String("C");
  }
  bool operator==(const PstnStart&) const = default;
};

struct PstnAudio {
  QByteArray bytes;  // 1 to 160 bytes of mu-law at 8000 Hz
  bool operator==(const PstnAudio&) const = default;
};

struct PstnEnd {
  bool operator==(const PstnEnd&) const = default;
};

using PstnEvent = std::variant<PstnStart, PstnAudio, PstnEnd>;

struct PstnError {
  enum class Kind { noServer, timeout, refused, failed };
  Kind kind = Kind::failed;
  QString text;
};

// The link's URL for a server base URL: ws for http, wss for every other scheme; the
// base's path followed by "/v1/pstn/ws"; the one query parameter "call".
QUrl pstnSocketUri(const QString& base, const QString& callId);

// The control message of a text message, or none.
std::optional<PstnEvent> parsePstnControl(const QString& text);
// {"type":"end","call_id":"<id>"}
QString pstnEndMessage(const QString& callId);
inline constexpr char kPstnClearMessage[] = R"({"type":"clear"})";

// A bearer token goes only over TLS, or to this machine.
bool pstnCredentialsSafe(const QUrl& url);

// `connectWithin`'s attempt: a server base URL and the time it may take; it answers once.
template <class T>
using ConnectDone = std::function<void(std::expected<T, PstnError>)>;
template <class T>
using ConnectOp = std::function<void(const QString& server, std::chrono::microseconds share,
                                     ConnectDone<T> done)>;
// Monotonic time since the start; tests pass their own.
using ElapsedFn = std::function<std::chrono::microseconds()>;

inline constexpr std::chrono::seconds kConnectBudget{6};
inline constexpr std::chrono::seconds kMinConnectShare{2};

// The share of the attempt at `index` of `count` with `remaining` left of the budget.
std::chrono::microseconds connectShare(std::chrono::microseconds remaining, qsizetype index,
                                       qsizetype count);

// Tries `op` on the servers in order within the 6-s budget and answers with the first
// connection; else with the last failure, or "no server address" when nothing was tried.
template <class T>
void connectWithin(QStringList servers, ConnectOp<T> op, ConnectDone<T> done,
                   ElapsedFn elapsed = {}) {
  if (!elapsed) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    elapsed = [clock] { return std::chrono::microseconds(clock->nsecsElapsed() / 1000); };
  }
  struct Run {
    QStringList servers;
    ConnectOp<T> op;
    ConnectDone<T> done;
    ElapsedFn elapsed;
    std::optional<PstnError> last;
  };
  auto run = std::make_shared<Run>(
      Run{std::move(servers), std::move(op), std::move(done), std::move(elapsed), {}});
  auto step = std::make_shared<std::function<void(qsizetype)>>();
  *step = [run, weak = std::weak_ptr(step)](qsizetype i) {
    const auto remaining = std::chrono::microseconds(kConnectBudget) - run->elapsed();
    if (i >= run->servers.size() || remaining <= std::chrono::microseconds::zero()) {
      run->done(std::unexpected(run->last.value_or(
          PstnError{PstnError::Kind::noServer, QStringLiteral("no server address")})));
      return;
    }
    auto next = weak.lock();
    run->op(run->servers[i], connectShare(remaining, i, run->servers.size()),
            [run, next, i](std::expected<T, PstnError> r) {
              if (r) {
                run->done(std::move(r));
                return;
              }
              run->last = std::move(r.error());
              (*next)(i + 1);
            });
  };
  // The chain holds itself through the attempts' callbacks only.
  auto first = step;
  (*first)(0);
}

class IoPstnSocket final : public QObject {
  Q_OBJECT
 public:
  // Why the link ended: empty when the service closed it normally.
  using EventFn = std::function<void(const PstnEvent&)>;
  using EndFn = std::function<void(const QString& reason)>;

  struct Options {
    std::chrono::milliseconds pingInterval{10000};
    // The largest message the service may send; a bigger one ends the link.
    qint64 maxMessageBytes = 64 * 1024;
    qsizetype maxPendingEvents = 3000;  // a minute of audio before a listener is set
    ElapsedFn elapsed;                  // the connect budget's clock (tests)
  };

  using Opened = std::expected<std::unique_ptr<IoPstnSocket>, PstnError>;
  static void connect(const QStringList& servers, const QString& token, const QString& callId,
                      std::function<void(Opened)> done, Options options);
  static void connect(const QStringList& servers, const QString& token, const QString& callId,
                      std::function<void(Opened)> done) {
    connect(servers, token, callId, std::move(done), Options());
  }

  ~IoPstnSocket() override;

  const QString& callId() const { return _callId; }
  // The one listener of the events; `onEnd` runs once, after the last event. Neither may
  // delete the link from inside the call (use deleteLater).
  void listen(EventFn onEvent, EndFn onEnd);
  bool isOpen() const;
  bool ended() const { return _ended; }

  // A 160-byte audio frame; skipped unless the socket is open.
  void sendFrame(const QByteArray& frame);
  void sendClear();
  void sendEnd();
  // Closes with 1000 and waits at most 2 s; `done` runs once, never with an error.
  void close(std::function<void()> done = {});

 private:
  IoPstnSocket(std::unique_ptr<QWebSocket> socket, QString callId, Options options);
  void onBinary(const QByteArray& bytes);
  void onText(const QString& text);
  void emitEvent(PstnEvent event);
  void end(const QString& reason);

  std::unique_ptr<QWebSocket> _socket;
  QString _callId;
  Options _options;
  EventFn _onEvent;
  EndFn _onEnd;
  std::deque<PstnEvent> _pending;
  std::optional<QString> _endReason;  // ended before a listener was set
  bool _ended = false;
  bool _awaitingPong = false;
  QTimer _ping;
  std::vector<std::function<void()>> _closeWaiters;
  QTimer _closeLimit;
};

}  // namespace orlind::app::secretary
