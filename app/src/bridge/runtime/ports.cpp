// Answer ports and the posting function. The core calls `postFromCore` from its
// worker threads; the message is taken over at once (the answer is always
// true) and travels to the UI thread as a queued call on the application
// object. Whatever happens to it then (delivered, dropped for a closed port,
// dropped because the runtime has shut down, or discarded with the event queue
// when the application ends), the one owner releases it exactly once.

#include "bridge/runtime/ports.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <deque>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "bridge/runtime/binding.h"
#include "shell/startup_log.h"

namespace orlind::app::bridge::runtime {
namespace {

// One message of the core; gives it back when the last reference goes.
class Message {
 public:
  explicit Message(const OrlindAppByteMessage& m)
      : _data(m.data), _length(m.length), _peer(m.peer), _release(m.release) {}
  ~Message() {
    if (_release != nullptr) _release(_peer);
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  QByteArrayView bytes() const {
    return _data != nullptr && _length > 0 ? QByteArrayView(_data, _length) : QByteArrayView();
  }

 private:
  const std::uint8_t* _data;
  std::int32_t _length;
  void* _peer;
  void (*_release)(void*);
};
using MessagePtr = std::shared_ptr<Message>;

// Everything but `number` is touched on the UI thread only.
struct PortState {
  std::int64_t number = 0;
  std::function<void(QByteArrayView)> receive;
  bool oneShot = false;
  bool closed = false;
  bool paused = false;
  bool drainQueued = false;
  std::deque<MessagePtr> backlog;
};
using PortPtr = std::shared_ptr<PortState>;

// The registry and the shutdown flag share one lock; it is never held while
// the core's shutdown callback or a receiver runs.
std::mutex g_mutex;
std::unordered_map<std::int64_t, PortPtr> g_ports;
std::int64_t g_nextPort = 1;
bool g_shutDown = false;
void (*g_coreShutdown)() = nullptr;
bool g_hooked = false;

PortPtr findPort(std::int64_t number) {
  std::lock_guard lock(g_mutex);
  auto it = g_ports.find(number);
  return it == g_ports.end() ? nullptr : it->second;
}

void closePort(const PortPtr& port) {
  if (port->closed) return;
  port->closed = true;
  {
    std::lock_guard lock(g_mutex);
    g_ports.erase(port->number);
  }
  auto dropped = std::move(port->backlog);
  port->backlog.clear();
  // `dropped` releases its messages here, outside the lock.
}

PortPtr newPort(std::function<void(QByteArrayView)> receive, bool oneShot) {
  auto port = std::make_shared<PortState>();
  port->receive = std::move(receive);
  port->oneShot = oneShot;
  std::lock_guard lock(g_mutex);
  port->number = g_nextPort++;
  if (g_shutDown) {
    port->closed = true;  // nothing will ever arrive
  } else {
    g_ports.emplace(port->number, port);
  }
  return port;
}

void hand(const PortPtr& port, const MessagePtr& message) {
  if (port->oneShot) closePort(port);
  try {
    port->receive(message->bytes());
  } catch (const std::exception& e) {
    startupLog(QStringLiteral("bridge: the receiver of port %1 failed: %2")
                   .arg(port->number)
                   .arg(e.what()));
  } catch (...) {
    startupLog(QStringLiteral("bridge: the receiver of port %1 failed").arg(port->number));
  }
}

void drain(const PortPtr& port) {
  port->drainQueued = false;
  while (!port->closed && !port->paused && !port->backlog.empty()) {
    auto message = std::move(port->backlog.front());
    port->backlog.pop_front();
    hand(port, message);
  }
}

void deliver(std::int64_t number, const MessagePtr& message) {
  auto port = findPort(number);
  if (!port || port->closed) return;
  // Anything kept back goes first, so the port sees the core's order.
  if (port->paused || !port->backlog.empty()) {
    port->backlog.push_back(message);
    return;
  }
  hand(port, message);
}

class PortObject final : public Port {
 public:
  explicit PortObject(PortPtr port) : _port(std::move(port)) {}
  ~PortObject() override { closePort(_port); }
  std::int64_t number() const override { return _port->number; }
  void close() override { closePort(_port); }
  void pause() override { _port->paused = true; }
  void resume() override {
    if (!_port->paused) return;
    _port->paused = false;
    if (_port->backlog.empty() || _port->drainQueued || _port->closed) return;
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return;
    _port->drainQueued = true;
    std::weak_ptr<PortState> weak = _port;
    QMetaObject::invokeMethod(
        app,
        [weak] {
          if (auto port = weak.lock()) drain(port);
        },
        Qt::QueuedConnection);
  }

 private:
  PortPtr _port;
};

}  // namespace

bool postFromCore(std::int64_t port, OrlindAppByteMessage* message) noexcept {
  if (message == nullptr) return false;
  MessagePtr owned;
  try {
    owned = std::make_shared<Message>(*message);
  } catch (...) {
    return false;  // not taken over: the core releases it
  }
  try {
    std::lock_guard lock(g_mutex);
    auto* app = QCoreApplication::instance();
    if (g_shutDown || app == nullptr || !g_ports.contains(port)) return true;
    QMetaObject::invokeMethod(
        app, [port, owned] { deliver(port, owned); }, Qt::QueuedConnection);
  } catch (...) {
  }
  return true;  // `owned` (and any copy of it dropped by Qt) releases the message once
}

std::int64_t openAnswerPort(std::function<void(QByteArrayView)> receive) {
  return newPort(std::move(receive), true)->number;
}

std::unique_ptr<Port> openPort(std::function<void(QByteArrayView)> receive, bool oneShot) {
  return std::make_unique<PortObject>(newPort(std::move(receive), oneShot));
}

void installShutdown(void (*coreShutdown)()) {
  bool hook = false;
  {
    std::lock_guard lock(g_mutex);
    g_coreShutdown = coreShutdown;
    hook = !g_hooked;
    g_hooked = true;
  }
  if (!hook) return;
  if (auto* app = QCoreApplication::instance()) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { shutdownRuntime(); });
  }
  // Also when the application object goes without a quit (tests, early exits).
  qAddPostRoutine(&shutdownRuntime);
}

void shutdownRuntime() {
  std::vector<PortPtr> ports;
  void (*coreShutdown)() = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (g_shutDown) return;
    g_shutDown = true;
    coreShutdown = std::exchange(g_coreShutdown, nullptr);
    for (auto& [number, port] : g_ports) ports.push_back(port);
    g_ports.clear();
  }
  for (auto& port : ports) {
    port->closed = true;
    port->backlog.clear();
  }
  // Outside the lock: the core waits here for posts still running on its threads.
  if (coreShutdown != nullptr) coreShutdown();
}

}  // namespace orlind::app::bridge::runtime
