/*
 * Sends HTTP requests through one QNetworkAccessManager and hands back either a transport error or
 * a response whose head has arrived. During send a Pending record holds the handlers and the
 * time-out; once a status code is known they are cut and an IoResponse takes over the reply, to be
 * read by stream or text. Each stage hangs its timers and connections on a guard object, whose
 * deletion ends them. Cancelling aborts the reply, and the finished handler then works out why it
 * ended.
 */
#include "data/model/model_transport.h"

#include "data/model/event_stream.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace orlind::app {
namespace {

// The connections of one request or response die with this object.
using Guard = std::unique_ptr<QObject>;

// Runs f on a later turn of the event loop, or not at all if context is destroyed first. Early
// failures go through here so that the callback does not run inside the call.
void post(QObject* context, std::function<void()> f) {
  QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

QString failureText(QNetworkReply* reply) { return reply->errorString(); }

// A key or a device token goes only over TLS, or to this machine.
bool credentialsExposed(const ModelRequest& request) {
  const QUrl& url = request.url;
  if (url.scheme() == QLatin1String("https")) return false;
  const QString host = url.host();
  if (host == QLatin1String("localhost") || QHostAddress(host).isLoopback()) return false;
  for (const auto& [name, value] : request.headers) {
    const QByteArray n = name.toLower();
    if (n == "authorization" || n == "x-api-key") return true;
  }
  return false;
}

// The network reports an HTTP status of 400 and above as an error too; after the
// head that is the answer, not a failure. Only a broken connection or protocol is.
bool brokenConnection(QNetworkReply::NetworkError e) {
  // Qt puts network and proxy errors in 1 to 199 and protocol errors in 300 to 399; a 404 is error
  // 203 and stays out. A cancelled operation is 5 and falls inside, so it has to be tested for
  // beforehand.
  return (e >= 1 && e < 200) || (e >= 300 && e < 400);
}

class IoResponse final : public ModelResponse, public std::enable_shared_from_this<IoResponse> {
 public:
  IoResponse(QNetworkReply* reply, std::optional<CancelSignal> cancel)
      : _reply(reply), _cancel(std::move(cancel)) {
    _status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (_cancel) {
      QPointer<QNetworkReply> r = reply;
      _cancelId = _cancel->listen([r] {
        if (r) r->abort();
      });
    }
  }
  ~IoResponse() override {
    _onStopped = {};
    abort();
  }

  int status() const override { return _status; }

  void stream(std::chrono::milliseconds silence, BytesFn onBytes, EndFn onEnd) override {
    if (!_reply) {
      post(_guard.get(), [onEnd] { onEnd(ModelException{ModelErrorKind::unreachable, {}, QStringLiteral("closed")}); });
      return;
    }
    auto* timer = new QTimer(_guard.get());
    timer->setSingleShot(true);
    timer->setInterval(silence);
    // Arrivals only note their time: restarting the timer on each (there is one per piece of
    // a streamed answer) cost more than reading the piece. When it fires it looks back.
    auto heard = std::make_shared<QElapsedTimer>();
    heard->start();
    std::weak_ptr<IoResponse> weak = weak_from_this();
    auto drain = [weak, onBytes, heard]() -> bool {
      auto self = weak.lock();
      if (!self || !self->_reply) return false;
      heard->start();
      while (self->_reply && self->_reply->bytesAvailable() > 0) {
        // One buffer for every read: a new 64 KiB one per arrival was most of its cost.
        QByteArray& buffer = self->_buffer;
        if (buffer.size() != kReadBytes) buffer.resize(kReadBytes);
        const qint64 n = self->_reply->read(buffer.data(), kReadBytes);
        if (n <= 0) break;
        // The view points into the shared buffer, which the next read overwrites, so onBytes must
        // copy what it wants to keep. When it returns false the reply is aborted and onEnd is not
        // called.
        if (!onBytes(QByteArrayView(buffer.constData(), n))) {
          self->abort();
          return false;
        }
        self = weak.lock();
        if (!self) return false;
      }
      return true;
    };
    auto end = [weak, onEnd, drain, silence] {
      auto self = weak.lock();
      if (!self || !self->_reply) return;
      // Bytes can still be unread when the reply finishes, so they go out before the end is
      // reported. A false result means the reading was stopped, and no end follows.
      if (!drain()) return;
      self = weak.lock();
      if (!self || !self->_reply) return;
      QNetworkReply* reply = self->_reply;
      std::optional<ModelException> error;
      // Must come before the brokenConnection test, which also covers this error code. An abort
      // without a fired signal, such as the one from the transport's close, is reported as
      // unreachable.
      if (reply->error() == QNetworkReply::OperationCanceledError && self->_cancel &&
          self->_cancel->fired()) {
        error = ModelException{ModelErrorKind::cancelled, {}, {}};
      } else if (brokenConnection(reply->error())) {
        error = ModelException{ModelErrorKind::unreachable, {}, failureText(reply)};
      }
      self->release();
      onEnd(error);
    };
    QObject::connect(timer, &QTimer::timeout, _guard.get(), [weak, onEnd, heard, timer, silence] {
      auto self = weak.lock();
      if (!self || !self->_reply) return;
      // With a silence of 30000 ms and the last bytes at 20000, the first firing sees 10000
      // elapsed and restarts for 20000; if nothing more comes by 50000, the stream times out.
      if (const qint64 left = silence.count() - heard->elapsed(); left > 0) {
        timer->start(int(left));
        return;
      }
      self->abort();
      onEnd(ModelException{ModelErrorKind::timeout, {}, QString::fromLatin1(stream_text::kSilence)});
    });
    QObject::connect(_reply, &QNetworkReply::readyRead, _guard.get(), [drain] { drain(); });
    QObject::connect(_reply, &QNetworkReply::finished, _guard.get(), end);
    timer->start();
    // Bytes that came with the head, or an answer already complete.
    post(_guard.get(), [weak, drain, end] {
      auto self = weak.lock();
      if (!self || !self->_reply) return;
      // A reply that finished before the connections were made will not emit finished again, so
      // its end is run from here. If the signal was handled in the meantime, _reply is null and
      // the check above has returned.
      if (self->_reply->isFinished()) {
        end();
      } else {
        drain();
      }
    });
  }

  void text(std::chrono::milliseconds limit, std::function<void(QString)> done,
            qsizetype maxBytes) override {
    auto body = std::make_shared<QByteArray>();
    std::weak_ptr<IoResponse> weak = weak_from_this();
    auto* timer = new QTimer(_guard.get());
    timer->setSingleShot(true);
    // Time-out, end of body and abort can each try to answer. Taking the function out before
    // calling it leaves the later ones nothing to run, even when they come from inside done.
    auto once = std::make_shared<std::function<void(QString)>>(std::move(done));
    auto finish = [once](QString text) {
      if (!*once) return;
      auto f = std::exchange(*once, {});
      f(std::move(text));
    };
    QObject::connect(timer, &QTimer::timeout, _guard.get(), [weak, finish] {
      // Must precede abort, which runs _onStopped and would answer with the partial body instead
      // of the empty text.
      finish({});
      if (auto self = weak.lock()) self->abort();
    });
    timer->start(limit);
    stream(
        limit,
        [body, maxBytes](QByteArrayView bytes) {
          // With maxBytes 10 and 7 bytes held, an arrival of 5 adds 3 and returns false; the
          // stream then aborts, and _onStopped delivers the 10 bytes.
          const qsizetype room = maxBytes - body->size();
          body->append(bytes.first(std::min(room, bytes.size())));
          return body->size() < maxBytes;
        },
        [body, finish](const std::optional<ModelException>& error) {
          finish(error ? QString() : QString::fromUtf8(*body));
        });
    // A body cut at `maxBytes` stops the reading: what was read is the text.
    _onStopped = [body, finish] { finish(QString::fromUtf8(*body)); };
  }

  void abort() override {
    if (!_reply) return;
    // Released before it is aborted, so the finished signal caused by the abort reaches none of
    // the stream's handlers and onEnd stays silent.
    QNetworkReply* reply = release();
    reply->abort();
    reply->deleteLater();
    if (_onStopped) std::exchange(_onStopped, {})();
  }

 private:
  QNetworkReply* release() {
    QNetworkReply* reply = _reply;
    if (_cancel && _cancelId) _cancel->forget(_cancelId);
    _cancelId = 0;
    if (reply) QObject::disconnect(reply, nullptr, _guard.get(), nullptr);
    if (reply && reply->isFinished()) reply->deleteLater();
    _reply = nullptr;
    return reply;
  }

  static constexpr qint64 kReadBytes = 64 * 1024;
  QPointer<QNetworkReply> _reply;
  QByteArray _buffer;  // what a stream's reads go through
  std::optional<CancelSignal> _cancel;
  int _cancelId = 0;
  int _status = 0;
  Guard _guard = std::make_unique<QObject>();
  std::function<void()> _onStopped;
};

}  // namespace

struct IoModelTransport::Shared {
  QNetworkAccessManager nam;
};

IoModelTransport::IoModelTransport(std::chrono::milliseconds connectTimeout)
    : _shared(std::make_shared<Shared>()), _connectTimeout(connectTimeout) {
  _shared->nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

IoModelTransport::~IoModelTransport() { close(); }

void IoModelTransport::send(ModelRequest request, std::chrono::milliseconds timeout,
                            std::function<void(SendResult)> done) {
  struct Pending {
    Guard guard = std::make_unique<QObject>();
    QPointer<QNetworkReply> reply;
    std::function<void(SendResult)> done;
    std::optional<CancelSignal> cancel;
    int cancelId = 0;
    bool cancelled = false;
    bool timedOut = false;
  };
  auto p = std::make_shared<Pending>();
  p->done = std::move(done);
  p->cancel = request.cancel;
  auto finish = [p](SendResult result) {
    if (!p->done) return;
    if (p->cancel && p->cancelId) p->cancel->forget(p->cancelId);
    auto f = std::exchange(p->done, {});
    // The guard lives on until the event loop deletes it, and a timer still running on it could
    // abort the reply that an IoResponse is now reading.
    for (QTimer* t : p->guard->findChildren<QTimer*>()) t->stop();
    // Drop the guard after this handler returns: it may be the signal's receiver.
    p->guard.release()->deleteLater();
    f(std::move(result));
  };
  QObject* guard = p->guard.get();
  if (_closed || !request.url.isValid() || request.url.scheme().isEmpty()) {
    const QString why = _closed ? QStringLiteral("transport closed") : QStringLiteral("invalid URL");
    post(guard, [finish, why] { finish(std::unexpected(TransportError{TransportError::Kind::failed, why})); });
    return;
  }
  if (credentialsExposed(request)) {
    post(guard, [finish] {
      finish(std::unexpected(TransportError{TransportError::Kind::failed,
                                            QStringLiteral("credentials are not sent over plain HTTP")}));
    });
    return;
  }
  if (request.cancel && request.cancel->fired()) {
    post(guard, [finish] {
      finish(std::unexpected(TransportError{TransportError::Kind::cancelled, QStringLiteral("cancelled")}));
    });
    return;
  }
  QNetworkRequest req(request.url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
  QByteArray body;
  if (request.body) {
    body = request.body->toUtf8();
    // Counted after encoding: "é" is one character in the QString but two bytes here.
    req.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  }
  QNetworkReply* reply = request.body
                             ? _shared->nam.sendCustomRequest(req, request.method, body)
                             : _shared->nam.sendCustomRequest(req, request.method);
  // Asks the network layer to hold at most this much for a reader that lags behind.
  // Qt 6.4's HTTP layer does not keep to it (a whole burst of several megabytes can
  // wait unread), so the streams are drained on every arrival and their readers cap
  // what they keep themselves.
  reply->setReadBufferSize(256 * 1024);
  p->reply = reply;
  auto* timer = new QTimer(guard);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, guard, [p] {
    // Set before aborting, because the finished handler reads the flag to tell a time-out from a
    // failure.
    p->timedOut = true;
    if (p->reply) p->reply->abort();
  });
  timer->start(timeout);
  if (request.cancel) {
    p->cancelId = request.cancel->listen([p] {
      p->cancelled = true;
      if (p->reply) p->reply->abort();
    });
  }
  auto head = [p, finish] {
    QNetworkReply* r = p->reply;
    if (!r || !p->done) return;
    if (!r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return;
    QObject::disconnect(r, nullptr, p->guard.get(), nullptr);
    // The new response registers its own cancel listener while this argument is built, before
    // finish forgets the one made by send, so cancelling stays covered across the handover.
    finish(std::make_shared<IoResponse>(r, p->cancel));
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, guard, head);
  QObject::connect(reply, &QNetworkReply::finished, guard, [p, finish, head] {
    QNetworkReply* r = p->reply;
    if (!r || !p->done) return;
    // A 404 sets an error yet has a status, so it is delivered as a response. A reply aborted by
    // time-out or cancel is kept out even if it has a status.
    if (r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
        r->error() != QNetworkReply::OperationCanceledError) {
      head();
      return;
    }
    r->deleteLater();
    if (p->cancelled) {
      finish(std::unexpected(TransportError{TransportError::Kind::cancelled, QStringLiteral("cancelled")}));
    } else if (p->timedOut) {
      finish(std::unexpected(TransportError{TransportError::Kind::timeout, QStringLiteral("time-out")}));
    } else {
      finish(std::unexpected(TransportError{TransportError::Kind::failed, failureText(r)}));
    }
  });
}

void IoModelTransport::close() {
  if (_closed) return;
  // Set ahead of the aborts, so a send made from a callback they trigger is turned down.
  _closed = true;
  // The manager is the parent of its replies, so this also finds those already handed to a
  // response. A send still waiting for its head gets a failed result.
  const auto replies = _shared->nam.findChildren<QNetworkReply*>();
  for (QNetworkReply* r : replies) r->abort();
  _shared->nam.clearConnectionCache();
}

void sendAndDrain(ModelTransport& transport, ModelRequest request, std::chrono::milliseconds timeout,
                  std::function<void(bool answered)> done) {
  transport.send(std::move(request), timeout, [timeout, done](SendResult result) {
    if (!result) {
      if (done) done(false);
      return;
    }
    ResponsePtr response = *result;
    // The callback holds the response because nothing else keeps it alive during the read; text
    // lets go of the callback once it has answered. The limit starts anew for the body, so a
    // timeout of 4 s allows about 8 s in all. An error status or a broken body still counts as
    // answered.
    response->text(timeout, [response, done](QString) {
      if (done) done(true);
    });
  });
}

std::shared_ptr<ModelTransport> newModelTransport() { return std::make_shared<IoModelTransport>(); }

}  // namespace orlind::app
