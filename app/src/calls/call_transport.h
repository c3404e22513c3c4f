#pragma once

// One-to-one call signalling: the call controller's door to the core. The core-backed
// transport sends and receives signals through the messenger; the fake one keeps what is
// sent and lets tests (and the demo mode) put signals in.

#include <QObject>
#include <QPointer>

#include <expected>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "bridge/runtime/stream.h"
#include "calls/call_types.h"
#include "data/messaging/session_ports.h"
#include "orlind_bridge_gen/api.h"
#include "data/messaging/message_models.h"
#include "orlind_bridge_gen/records/call_card.h"
#include "orlind_bridge_gen/records/call_signal_in.h"
#include "orlind_bridge_gen/records/call_signal_kind.h"
#include "orlind_bridge_gen/records/call_signal_out.h"
#include "orlind_bridge_gen/records/messenger_error.h"
#include "orlind_bridge_gen/records/messenger_event.h"

namespace orlind::app::calls {

template <class T>
using TransportResult = std::expected<T, CallTransportError>;
template <class T>
using TransportReply = std::function<void(TransportResult<T>)>;
using TransportDone = std::function<void(TransportResult<std::monostate>)>;

class CallTransport : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~CallTransport() override = default;

  virtual void send(const QString& peerUserId, const QByteArray& callId, const CallSignalOut& signal,
                    TransportDone done) = 0;
  virtual void turnCredentials(TransportReply<QList<IceServer>> done) = 0;
  virtual void recordCall(const QByteArray& callId, CallOutcome outcome, bool outgoing, const QString& peer,
                          const QDateTime& start, qint64 durationMs, TransportReply<ChatMessage> done) = 0;
  // Never fails: no answer gives none.
  virtual void probeServer(std::function<void(std::optional<ServerLeg>)> done) = 0;
  virtual void dispose() {}

 signals:
  void signalReceived(const orlind::app::calls::CallSignalIn& signal);
  void signalError(const QString& error);
};

// Conversions between the app's and the core's forms of a signal.
namespace call_forms {
// A link goes as an ice signal; an ice signal comes back as one until its texts are read.
bridge::CallSignalKind toCore(CallSignalKind k);
CallSignalKind fromCore(bridge::CallSignalKind k);
bridge::CallSignalOut toCore(const CallSignalOut& s);
CallSignalIn fromCore(const bridge::CallSignalIn& s);
CallTransportError error(const bridge::CallError<bridge::MessengerError>& e);
QMap<QString, QVariant> iceServerMap(const IceServer& s);
}  // namespace call_forms

// Runs `use` with the messenger once it is open, while `context` lives; `fail` when it did
// not open or when `closed` answers true by then.
void whenMessengerOpen(QObject* context, const MessengerOpening& opening, std::function<bool()> closed,
                       std::function<void(const std::shared_ptr<bridge::Messenger>&)> use,
                       std::function<void(CallTransportError)> fail);

// Over the core messenger that the core-backed repository opens.
class CoreCallTransport : public CallTransport {
  Q_OBJECT
 public:
  explicit CoreCallTransport(MessengerOpening opening, QObject* parent = nullptr);
  ~CoreCallTransport() override;

  void send(const QString& peerUserId, const QByteArray& callId, const CallSignalOut& signal,
            TransportDone done) override;
  void turnCredentials(TransportReply<QList<IceServer>> done) override;
  void recordCall(const QByteArray& callId, CallOutcome outcome, bool outgoing, const QString& peer,
                  const QDateTime& start, qint64 durationMs, TransportReply<ChatMessage> done) override;
  void probeServer(std::function<void(std::optional<ServerLeg>)> done) override;
  void dispose() override;

 private:
  using Handle = std::shared_ptr<bridge::Messenger>;
  void whenOpen(std::function<void(const Handle&)> use, std::function<void(CallTransportError)> fail);
  MessengerOpening _opening;
  std::shared_ptr<bridge::EventStream<bridge::MessengerEvent>> _events;
  bool _disposed = false;
};

// Keeps what is sent; signals put in reach the listeners before deliver() returns.
class FakeCallTransport : public CallTransport {
  Q_OBJECT
 public:
  struct Sent {
    QString peerUserId;
    QByteArray callId;
    CallSignalOut signal;
  };
  struct Record {
    QByteArray callId;
    CallOutcome outcome;
    bool outgoing;
    QString peer;
    QDateTime start;
    qint64 durationMs;
  };
  using CallTransport::CallTransport;

  void send(const QString& peerUserId, const QByteArray& callId, const CallSignalOut& signal,
            TransportDone done) override;
  void turnCredentials(TransportReply<QList<IceServer>> done) override;
  void recordCall(const QByteArray& callId, CallOutcome outcome, bool outgoing, const QString& peer,
                  const QDateTime& start, qint64 durationMs, TransportReply<ChatMessage> done) override;
  void probeServer(std::function<void(std::optional<ServerLeg>)> done) override;

  void deliver(const CallSignalIn& signal) { emit signalReceived(signal); }

  QList<IceServer> iceServers;
  std::optional<CallTransportError> turnError;
  // While set, credential requests are never answered (a server that is slow to reply).
  bool turnSilent = false;
  // The next sends fail with this error, while set.
  std::optional<CallTransportError> sendError;
  // Called for every send after it was kept (wires two fakes together in tests).
  std::function<void(const Sent&)> onSend;
  std::vector<Sent> sent;
  // Called for every call record after it was kept.
  std::function<void(const Record&)> onRecord;
  std::vector<Record> records;
  std::optional<ServerLeg> probe;
  int probes = 0;
  int turnRequests = 0;
};

// Asks for TURN credentials ahead of a call, so the transport has them at hand; the answer
// and any failure are dropped. For a one-to-one conversation being opened, and a ringing call.
void warmCallServers(CallTransport& transport);

}  // namespace orlind::app::calls
