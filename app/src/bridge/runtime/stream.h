#pragma once

// An event stream from the core: a port whose number goes to the core as the
// stream's sink; every item is an answer (0 an item, 1 a text error that ends
// the stream, 2 the end marker the core sends when it drops the sink, 3 a
// panic that ends it). Items that arrive before anyone listens are kept and
// handed to the first listener; items arrive in the order the core posted them.

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "bridge/runtime/call.h"
#include "bridge/runtime/ports.h"

namespace orlind::app::bridge {

struct StreamEnd {
  // Absent when the core ended the stream or the listener cancelled.
  std::optional<std::variant<CoreTextError, CorePanic, CoreFailure, CoreStateError>> error;
};

template <class T>
class EventStream : public std::enable_shared_from_this<EventStream<T>> {
 public:
  using OnItem = std::function<void(const T&)>;
  using OnEnd = std::function<void(const StreamEnd&)>;

  // Starts delivery to `onItem` (kept items first), only while `context` lives.
  void listen(QObject* context, OnItem onItem, OnEnd onEnd = {}) {
    _context = context;
    _onItem = std::move(onItem);
    _onEnd = std::move(onEnd);
    _listening = true;
    while (!_early.empty() && _context) {
      T item = std::move(_early.front());
      _early.pop_front();
      _onItem(item);
    }
    if (_end) deliverEnd();
  }
  void pause() {
    if (_port) _port->pause();
  }
  void resume() {
    if (_port) _port->resume();
  }
  // Ends the stream from the app's side: the port closes, later posts are dropped.
  void cancel() { finish(StreamEnd{}); }
  // Ends the stream with the reason its call was never sent.
  void refuse(CoreStateError why) { finish(StreamEnd{std::move(why)}); }
  bool ended() const { return _end.has_value(); }

  // The sink text to write as the stream function's argument.
  QString sinkText() const { return _port ? _port->sinkText() : QString(); }

  // Opens the port; `self` keeps the stream alive while its port is open.
  static std::shared_ptr<EventStream> open() {
    auto stream = std::shared_ptr<EventStream>(new EventStream());
    std::weak_ptr<EventStream> weak = stream;
    stream->_port = runtime::openPort(
        [weak](QByteArrayView answer) {
          if (auto s = weak.lock()) s->receive(answer);
        },
        false);
    return stream;
  }

 private:
  EventStream() = default;

  void receive(QByteArrayView answer) {
    if (_end) return;
    if (!answer.isEmpty() && static_cast<std::uint8_t>(answer[0]) == 2) {
      finish(StreamEnd{});
      return;
    }
    auto r = decodeAnswer<T, CoreTextError>(answer);
    if (!r) {
      StreamEnd end;
      std::visit([&](const auto& e) { end.error = e; }, r.error());
      finish(std::move(end));
      return;
    }
    if (_listening && _context) {
      _onItem(*r);
    } else if (!_listening) {
      _early.push_back(std::move(*r));
    }
  }

  void finish(StreamEnd end) {
    if (_end) return;
    _end = std::move(end);
    if (_port) _port->close();
    if (_listening) deliverEnd();
  }

  void deliverEnd() {
    if (_endDelivered) return;
    _endDelivered = true;
    if (_onEnd && _context) _onEnd(*_end);
  }

  std::unique_ptr<runtime::Port> _port;
  QPointer<QObject> _context;
  OnItem _onItem;
  OnEnd _onEnd;
  bool _listening = false;
  bool _endDelivered = false;
  std::deque<T> _early;
  std::optional<StreamEnd> _end;
};

// A stream function: the stream's port is opened first, then `encode` writes
// the arguments with the sink text in its place; the call's own answer is not
// awaited. The stream is returned at once; one whose call could not be sent has
// already ended with the state error.
template <class T>
std::shared_ptr<EventStream<T>> streamCall(std::int32_t functionId,
                                           const std::function<void(WireWriter&, const QString& sink)>& encode) {
  auto stream = EventStream<T>::open();
  const QString sink = stream->sinkText();
  if (auto refused =
          runtime::dispatchNormal(functionId, [&](WireWriter& w) { encode(w, sink); }, [](QByteArrayView) {}))
    stream->refuse(std::move(*refused));
  return stream;
}

}  // namespace orlind::app::bridge
