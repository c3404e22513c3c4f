#pragma once

// Answer ports: the core posts every answer and stream item to a port number
// from any of its threads; the app's posting function hands the bytes to the
// UI thread, where the port's receiver runs. A one-shot port closes itself
// after its first message; a stream port stays open until closed. A message
// for a closed or unknown port is dropped (the core frees it).

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace orlind::app::bridge::runtime {

class Port {
 public:
  virtual ~Port() = default;
  virtual std::int64_t number() const = 0;
  // The sink text a stream function takes: the port's number in decimal.
  QString sinkText() const { return QString::number(number()); }
  // Closes the port (destroying it does too); later messages are dropped.
  // Safe to call twice.
  virtual void close() = 0;
  // Stops and restarts delivery; messages that arrive meanwhile are kept.
  virtual void pause() = 0;
  virtual void resume() = 0;
};

// `receive` runs on the UI thread once per message (bytes valid during the call).
std::unique_ptr<Port> openPort(std::function<void(QByteArrayView)> receive, bool oneShot);

}  // namespace orlind::app::bridge::runtime
