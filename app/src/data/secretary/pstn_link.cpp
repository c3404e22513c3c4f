/*
 * Opens a WebSocket to one of several servers and carries a phone call over it: binary messages
 * become audio events, text messages become start or end events. IoPstnSocket::connect hands
 * connectWithin an operation that makes an Attempt for a server, and wraps the socket that opens
 * in an IoPstnSocket. Events and an end reason that arrive before `listen` are kept and handed
 * over by it. Socket errors, disconnects and missed pings all lead to `end`, which reports once.
 */
#include "data/secretary/pstn_link.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <cmath>

namespace orlind::app::secretary {
namespace {

using std::chrono::microseconds;

constexpr qsizetype kPiece = 160;
constexpr std::chrono::seconds kCloseWait{2};

using SocketPtr = std::unique_ptr<QWebSocket>;

// One connection attempt: answers once, with the open socket or why it did not open.
class Attempt final : public QObject {
 public:
  Attempt(SocketPtr socket, ConnectDone<SocketPtr> answer)
      : _socket(std::move(socket)), _answer(std::move(answer)) {
    QObject::connect(_socket.get(), &QWebSocket::connected, this,
                     [this] { finish(std::move(_socket)); });
    QObject::connect(
        _socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this](auto) {
          finish(std::unexpected(PstnError{PstnError::Kind::failed, _socket->errorString()}));
        });
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, this, [this] {
      finish(std::unexpected(
          PstnError{PstnError::Kind::timeout, QStringLiteral("connect timed out")}));
    });
  }
  void start(const QNetworkRequest& request, microseconds share) {
    // Rounded up, so a share under one millisecond does not become a zero timeout that fires at
    // once.
    _timer.start(std::chrono::ceil<std::chrono::milliseconds>(share));
    _socket->open(request);
  }

 private:
  void finish(std::expected<SocketPtr, PstnError> r) {
    if (!_answer) return;
    _timer.stop();
    // An empty `_answer` marks the attempt as finished, so a second signal returns at the top and
    // the caller hears once.
    auto answer = std::move(_answer);
    _answer = nullptr;
    // On success the connected handler has already moved the socket into `r`, so `_socket` is
    // empty and only the signal links are cut; on failure the socket is still here and is aborted.
    if (_socket) {
      _socket->disconnect(this);
      _socket->abort();
      _socket.release()->deleteLater();  // may be inside its own signal
    } else if (r) {
      (*r)->disconnect(this);
    }
    deleteLater();
    answer(std::move(r));
  }

  SocketPtr _socket;
  ConnectDone<SocketPtr> _answer;
  QTimer _timer;
};

}  // namespace

QUrl pstnSocketUri(const QString& base, const QString& callId) {
  QString trimmed = base.trimmed();
  trimmed.remove(QRegularExpression(QStringLiteral("/+$")));
  QUrl url(trimmed);
  // Only http maps to ws; any other scheme, https included, becomes wss.
  url.setScheme(url.scheme() == QLatin1String("http") ? QStringLiteral("ws")
                                                      : QStringLiteral("wss"));
  url.setPath(url.path() + QStringLiteral("/v1/pstn/ws"));
  QUrlQuery query;
  // addQueryItem expects an encoded value, so an identifier such as a&b must go in as a%26b to
  // stay one parameter.
  query.addQueryItem(QStringLiteral("call"), QString::fromUtf8(QUrl::toPercentEncoding(callId)));
  url.setQuery(query);
  url.setFragment({});
  return url;
}

bool pstnCredentialsSafe(const QUrl& url) {
  if (url.scheme() == QLatin1String("wss")) return true;
  const QString host = url.host();
  // A host name that is no literal address gives a null QHostAddress, which is not loopback, so
  // without wss only "localhost" and loopback literals pass.
  return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

std::optional<PstnEvent> parsePstnControl(const QString& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  const QJsonValue type = o.value(QLatin1String("type"));
  if (type == QLatin1String("end") || type == QLatin1String("hangup")) return PstnEnd{};
  if (type != QLatin1String("start")) return std::nullopt;
  PstnStart start;
  const QJsonValue from = o.value(QLatin1String("from"));
  if (from.isString() && !from.toString().isEmpty()) start.from = from.toString();
  // Integers only: JSON numbers carry no integer type, so a whole value within 2^53.
  const QJsonValue max = o.value(QLatin1String("max_secs"));
  if (max.isDouble()) {
    const double v = max.toDouble();
    // The range is checked before the cast: 1800.0 is taken, 30.5 leaves maxSecs as it was.
    if (std::abs(v) <= 9007199254740992.0 && v == std::trunc(v))
      start.maxSecs = static_cast<qint64>(v);
  }
  const QJsonValue attestation = o.value(QLatin1String("attestation"));
  if (attestation.isString()) {
    const QString a = attestation.toString().trimmed().toUpper();
    if (a == QLatin1String("A") || a == QLatin1String("B") || a == QLatin1String("C"))
      start.attestation = a;
  }
  return start;
}

QString pstnEndMessage(const QString& callId) {
  // The identifier as a JSON string, members in this order, no spaces.
  const QByteArray quoted =
      QJsonDocument(QJsonObject{{QStringLiteral("x"), callId}}).toJson(QJsonDocument::Compact);
  // For the identifier ab the document is {"x":"ab"}, 10 bytes; skipping 5 and taking 4 leaves
  // "ab" with its quotes.
  const QString id = QString::fromUtf8(quoted.mid(5, quoted.size() - 6));  // {"x": ... }
  return QStringLiteral("{\"type\":\"end\",\"call_id\":") + id + QLatin1Char('}');
}

microseconds connectShare(microseconds remaining, qsizetype index, qsizetype count) {
  // The time left is split evenly over the servers not yet tried: 12 s over 4 servers is 3 s for
  // the first, and the last gets all that remains. A share below kMinConnectShare is raised to it,
  // or to what remains if that is less, so a long list can use up the time before its end.
  microseconds share(remaining.count() / std::max<qsizetype>(count - index, 1));
  if (share < kMinConnectShare)
    share = remaining >= kMinConnectShare ? microseconds(kMinConnectShare) : remaining;
  return share;
}

void IoPstnSocket::connect(const QStringList& servers, const QString& token, const QString& callId,
                           std::function<void(Opened)> done, Options options) {
  ConnectOp<SocketPtr> attempt = [token, callId, options](const QString& server, microseconds share,
                                                          ConnectDone<SocketPtr> answer) {
    const QUrl url = pstnSocketUri(server, callId);
    if (!url.isValid() || url.host().isEmpty()) {
      answer(std::unexpected(
          PstnError{PstnError::Kind::failed, QStringLiteral("bad server address")}));
      return;
    }
    // Refused before a socket exists, so the bearer token is not sent over an unencrypted link to
    // another machine.
    if (!pstnCredentialsSafe(url)) {
      answer(std::unexpected(
          PstnError{PstnError::Kind::refused, QStringLiteral("the phone link needs TLS")}));
      return;
    }
    auto socket = std::make_unique<QWebSocket>();
    socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options.maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(options.maxMessageBytes));
    QNetworkRequest request(url);
    request.setRawHeader("authorization", "Bearer " + token.toUtf8());
    (new Attempt(std::move(socket), std::move(answer)))->start(request, share);
  };
  connectWithin<SocketPtr>(
      servers, attempt,
      [callId, options, done = std::move(done)](std::expected<SocketPtr, PstnError> r) {
        if (!r) {
          done(std::unexpected(r.error()));
          return;
        }
        done(std::unique_ptr<IoPstnSocket>(new IoPstnSocket(std::move(*r), callId, options)));
      },
      options.elapsed);
}

IoPstnSocket::IoPstnSocket(SocketPtr socket, QString callId, Options options)
    : _socket(std::move(socket)), _callId(std::move(callId)), _options(std::move(options)) {
  QWebSocket* s = _socket.get();
  QObject::connect(s, &QWebSocket::binaryMessageReceived, this, &IoPstnSocket::onBinary);
  QObject::connect(s, &QWebSocket::textMessageReceived, this, &IoPstnSocket::onText);
  QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                   [this, s](auto) { end(s->errorString()); });
  QObject::connect(s, &QWebSocket::disconnected, this, [this, s] {
    const auto code = s->closeCode();
    end(code == QWebSocketProtocol::CloseCodeNormal ||
                code == QWebSocketProtocol::CloseCodeGoingAway
            ? QString()
            : QStringLiteral("closed with %1 %2").arg(int(code)).arg(s->closeReason()));
    for (auto& waiter : std::exchange(_closeWaiters, {})) waiter();
    _closeLimit.stop();
  });
  // A service that stops answering pings is gone.
  QObject::connect(s, &QWebSocket::pong, this,
                   [this](quint64, const QByteArray&) { _awaitingPong = false; });
  QObject::connect(&_ping, &QTimer::timeout, this, [this] {
    if (_awaitingPong) {
      // `end` comes first so that its reason stands: a disconnect caused by the abort calls `end`
      // again and is ignored. The service thus has one full ping interval to answer.
      end(QStringLiteral("no answer to ping"));
      _socket->abort();
      return;
    }
    _awaitingPong = true;
    _socket->ping();
  });
  _ping.start(_options.pingInterval);
  _closeLimit.setSingleShot(true);
  QObject::connect(&_closeLimit, &QTimer::timeout, this, [this] {
    _socket->abort();
    for (auto& waiter : std::exchange(_closeWaiters, {})) waiter();
  });
}

IoPstnSocket::~IoPstnSocket() {
  _ping.stop();
  _closeLimit.stop();
  if (_socket) {
    // Cut before the abort, so the signals it raises do not reach an object that is being
    // destroyed.
    _socket->disconnect(this);
    _socket->abort();
    _socket.release()->deleteLater();
  }
}

void IoPstnSocket::listen(EventFn onEvent, EndFn onEnd) {
  _onEvent = std::move(onEvent);
  _onEnd = std::move(onEnd);
  // Kept events go out in arrival order and before the end reason, so the listener hears of the
  // end last.
  while (!_pending.empty() && _onEvent) {
    PstnEvent e = std::move(_pending.front());
    _pending.pop_front();
    _onEvent(e);
  }
  if (_endReason && _onEnd) {
    // Moved out and cleared before the call, so the end is reported once even if the handler calls
    // back into this object.
    auto onEnd = std::move(_onEnd);
    _onEnd = nullptr;
    onEnd(*std::exchange(_endReason, std::nullopt));
  }
}

bool IoPstnSocket::isOpen() const {
  return !_ended && _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

void IoPstnSocket::sendFrame(const QByteArray& frame) {
  if (isOpen()) _socket->sendBinaryMessage(frame);
}

void IoPstnSocket::sendClear() {
  if (isOpen()) _socket->sendTextMessage(QString::fromLatin1(kPstnClearMessage));
}

void IoPstnSocket::sendEnd() {
  if (isOpen()) _socket->sendTextMessage(pstnEndMessage(_callId));
}

void IoPstnSocket::close(std::function<void()> done) {
  _ping.stop();
  if (!_socket || _socket->state() == QAbstractSocket::UnconnectedState) {
    end(QString());
    if (done) done();
    return;
  }
  if (done) _closeWaiters.push_back(std::move(done));
  // A second close while one is under way only adds its waiter; the 2 s limit aborts a peer that
  // does not finish the closing handshake.
  if (!_closeLimit.isActive()) {
    _closeLimit.start(kCloseWait);
    _socket->close(QWebSocketProtocol::CloseCodeNormal);
  }
}

void IoPstnSocket::onBinary(const QByteArray& bytes) {
  // Cut to 20 ms of 8000 Hz mu-law: a message of 400 bytes gives pieces of 160, 160 and 80.
  for (qsizetype at = 0; at < bytes.size(); at += kPiece)
    emitEvent(PstnAudio{bytes.mid(at, kPiece)});
}

void IoPstnSocket::onText(const QString& text) {
  if (auto e = parsePstnControl(text)) emitEvent(std::move(*e));
}

void IoPstnSocket::emitEvent(PstnEvent event) {
  if (_ended) return;
  if (_onEvent) {
    _onEvent(event);
    return;
  }
  // Nobody listens yet: keep the start and the end, and only the newest audio.
  if (std::holds_alternative<PstnAudio>(event) &&
      _pending.size() >= static_cast<std::size_t>(_options.maxPendingEvents)) {
    // The limit counts every kept event but only audio is dropped; if no audio is kept, the queue
    // grows past the limit.
    auto oldest = std::find_if(_pending.begin(), _pending.end(), [](const PstnEvent& e) {
      return std::holds_alternative<PstnAudio>(e);
    });
    if (oldest != _pending.end()) _pending.erase(oldest);
  }
  _pending.push_back(std::move(event));
}

void IoPstnSocket::end(const QString& reason) {
  if (_ended) return;
  _ended = true;
  _ping.stop();
  if (_onEnd) {
    auto onEnd = std::move(_onEnd);
    _onEnd = nullptr;
    _onEvent = nullptr;
    onEnd(reason);
  } else {
    // The reason waits for `listen`; an empty string still counts as an end there, because the
    // optional is set.
    _endReason = reason;
  }
}

}  // namespace orlind::app::secretary
