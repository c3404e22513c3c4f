#pragma once

// The one HTTP door of the model layer (replies, key checks, the relay), over
// the app's Qt network stack. A request's time-out bounds the wait for the
// response head; the body is read afterwards through `ModelResponse`, either
// streamed (with a silence limit) or whole. Redirects are not followed: a 3xx
// answer comes back like any other. A request with credentials (a bearer token,
// an API key) goes only over TLS or to a loopback host; any other fails before a
// connection is made. Everything answers later on the event
// loop; nothing calls back from inside the call that was given the callback.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "data/model/cancel_signal.h"
#include "data/model/model_error.h"
#include "data/model/model_providers.h"

class QNetworkAccessManager;

namespace orlind::app {

struct ModelRequest {
  QByteArray method = "POST";
  QUrl url;
  HeaderList headers;           // applied in this order
  std::optional<QString> body;  // sent as UTF-8 with its byte length
  std::optional<CancelSignal> cancel;
};

// Why a request got no answer. The text form of a cancelled one is "cancelled".
struct TransportError {
  enum class Kind { timeout, cancelled, failed };
  Kind kind = Kind::failed;
  QString text;
};

// An answer whose head has arrived.
class ModelResponse {
 public:
  using BytesFn = std::function<bool(QByteArrayView bytes)>;  // false: stop reading
  // No error: the body ended. Else `timeout` after a silence, or the connection's error.
  using EndFn = std::function<void(const std::optional<ModelException>& error)>;

  virtual ~ModelResponse() = default;
  virtual int status() const = 0;
  // Hands the body on as it arrives. `onEnd` runs once, unless `onBytes` stopped the reading.
  virtual void stream(std::chrono::milliseconds silence, BytesFn onBytes, EndFn onEnd) = 0;
  // The whole body as UTF-8 text, at most `maxBytes` of it; the empty text after
  // `limit` or on a read error.
  virtual void text(std::chrono::milliseconds limit, std::function<void(QString)> done,
                    qsizetype maxBytes = 256 * 1024) = 0;
  // Ends the request; no callback runs afterwards.
  virtual void abort() = 0;
};

using ResponsePtr = std::shared_ptr<ModelResponse>;
using SendResult = std::expected<ResponsePtr, TransportError>;

class ModelTransport {
 public:
  virtual ~ModelTransport() = default;
  virtual void send(ModelRequest request, std::chrono::milliseconds timeout,
                    std::function<void(SendResult)> done) = 0;
  // Ends open requests and connections; nothing is sent afterwards.
  virtual void close() = 0;
};

class IoModelTransport final : public ModelTransport {
 public:
  explicit IoModelTransport(std::chrono::milliseconds connectTimeout = std::chrono::seconds(4));
  ~IoModelTransport() override;
  void send(ModelRequest request, std::chrono::milliseconds timeout,
            std::function<void(SendResult)> done) override;
  void close() override;
  bool closed() const { return _closed; }

 private:
  struct Shared;
  std::shared_ptr<Shared> _shared;
  std::chrono::milliseconds _connectTimeout;
  bool _closed = false;
};

// Sends `request`, reads the answer's body to its end and drops it; `done(answered)`
// runs once, later. For requests that only open a connection early.
void sendAndDrain(ModelTransport& transport, ModelRequest request, std::chrono::milliseconds timeout,
                  std::function<void(bool answered)> done);

// A new transport with the default settings (what the key checks, the relay
// and the model clients use unless given another).
std::shared_ptr<ModelTransport> newModelTransport();

}  // namespace orlind::app
