#pragma once

// Group call signalling: the group call controller's door to the core. Every negotiation
// and roster signal (ring, join, leave, decline, offer, answer, ice, media) of a mesh call
// goes through the core to the whole group or to one device of one member. The core-backed
// transport speaks to the messenger; the fake keeps what is sent and lets tests and the demo
// mode put signals in. Incoming signals come from other people's clients: `fromCore` checks
// them before the controller sees them, and a signal that fails the checks is dropped.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <compare>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "calls/call_transport.h"
#include "calls/call_types.h"
#include "data/messaging/session_ports.h"
#include "orlind_bridge_gen/api.h"
#include "orlind_bridge_gen/records/group_call_participant.h"
#include "orlind_bridge_gen/records/group_call_signal_in.h"
#include "orlind_bridge_gen/records/group_call_signal_kind.h"
#include "orlind_bridge_gen/records/group_call_signal_out.h"
#include "orlind_bridge_gen/records/messenger_error.h"
#include "orlind_bridge_gen/records/messenger_event.h"

namespace orlind::app::calls {

// One device of one account in a call. Ordered by user id (code units), then device id
// (number); the first of two participants makes the offer between them.
struct GroupCallParticipant {
  QString userId;
  quint32 deviceId = 0;

  QString id() const { return userId + QLatin1Char(':') + QString::number(deviceId); }
  bool operator==(const GroupCallParticipant&) const = default;
  std::strong_ordering operator<=>(const GroupCallParticipant& o) const {
    if (const int c = QString::compare(userId, o.userId, Qt::CaseSensitive); c != 0)
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return deviceId <=> o.deviceId;
  }
};
size_t qHash(const GroupCallParticipant& p, size_t seed = 0) noexcept;

using GroupCallSignalKind = bridge::GroupCallSignalKind;
QString groupSignalKindName(GroupCallSignalKind k);

struct GroupCallSignalOut {
  GroupCallSignalKind kind = GroupCallSignalKind::ring;
  QString sdp;
  bool restart = false;
  QStringList candidates;
  bool video = false;
  QList<GroupCallParticipant> roster;
  quint32 toDevice = 0;
  bool operator==(const GroupCallSignalOut&) const = default;
};

struct GroupCallSignalIn {
  QString chatId;
  GroupCallParticipant from;
  bool fromOwnDevice = false;
  // The user the signal was addressed to alone; empty for a signal to the whole group.
  QString note;
  QByteArray callId;
  GroupCallSignalKind kind = GroupCallSignalKind::ring;
  QString sdp;
  QStringList candidates;
  bool video = false;
  QList<GroupCallParticipant> roster;
  bool stale = false;
  QDateTime sentAt;
};

// Why an incoming signal was dropped.
struct GroupCallSignalError {
  QString reason;
};

// Bounds on what one incoming signal may carry; a signal over them is dropped whole.
struct GroupCallSignalLimits {
  static constexpr int kCallIdBytes = 16;
  static constexpr int kMaxIdChars = 256;
  static constexpr int kMaxSdpChars = 128 * 1024;
  static constexpr int kMaxCandidates = 64;
  static constexpr int kMaxCandidateChars = 2048;
  static constexpr int kMaxRoster = 64;
};

namespace group_call_forms {
bridge::GroupCallParticipant toCore(const GroupCallParticipant& p);
GroupCallParticipant fromCore(const bridge::GroupCallParticipant& p);
bridge::GroupCallSignalOut toCore(const GroupCallSignalOut& s);
std::expected<GroupCallSignalIn, GroupCallSignalError> fromCore(const bridge::GroupCallSignalIn& s);
// A network or closed messenger is `network`, anything else the messenger refused.
CallTransportError error(const bridge::CallError<bridge::MessengerError>& e);
}  // namespace group_call_forms

class GroupCallTransport : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~GroupCallTransport() override = default;

  virtual void me(std::function<void(GroupCallParticipant)> done) = 0;
  virtual void announce(const QString& chatId, const QByteArray& callId, const QString& notice, bool video,
                        TransportDone done) = 0;
  // An empty recipient list means every member of the group.
  virtual void send(const QString& chatId, const QByteArray& callId, const QStringList& recipients,
                    const GroupCallSignalOut& signal, TransportDone done) = 0;
  virtual void dispose() {}

 signals:
  void signalReceived(const orlind::app::calls::GroupCallSignalIn& signal);
};

// Over the core messenger that the core-backed repository opens.
class CoreGroupCallTransport : public GroupCallTransport {
  Q_OBJECT
 public:
  CoreGroupCallTransport(MessengerOpening opening, GroupCallParticipant me, QObject* parent = nullptr);
  ~CoreGroupCallTransport() override;

  void me(std::function<void(GroupCallParticipant)> done) override;
  void announce(const QString& chatId, const QByteArray& callId, const QString& notice, bool video,
                TransportDone done) override;
  void send(const QString& chatId, const QByteArray& callId, const QStringList& recipients,
            const GroupCallSignalOut& signal, TransportDone done) override;
  void dispose() override;
  // Core events reach the controller through here (the messenger's stream calls it).
  void onEvent(const bridge::MessengerEvent& e);

 private:
  using Handle = std::shared_ptr<bridge::Messenger>;
  void whenOpen(std::function<void(const Handle&)> use, std::function<void(CallTransportError)> fail);
  MessengerOpening _opening;
  GroupCallParticipant _me;
  std::shared_ptr<bridge::EventStream<bridge::MessengerEvent>> _events;
  bool _disposed = false;
};

// Keeps announcements and sends; nothing is delivered. Signals put in with `deliver` reach
// the listeners before it returns.
class FakeGroupCallTransport : public GroupCallTransport {
  Q_OBJECT
 public:
  struct Sent {
    QString chatId;
    QByteArray callId;
    QStringList recipients;
    GroupCallSignalOut signal;
  };
  struct Announcement {
    QString chatId;
    bool video;
    QString notice;
  };
  explicit FakeGroupCallTransport(GroupCallParticipant me = {QStringLiteral("me"), 1}, QObject* parent = nullptr)
      : GroupCallTransport(parent), participant(std::move(me)) {}

  void me(std::function<void(GroupCallParticipant)> done) override { done(participant); }
  void announce(const QString& chatId, const QByteArray& callId, const QString& notice, bool video,
                TransportDone done) override;
  void send(const QString& chatId, const QByteArray& callId, const QStringList& recipients,
            const GroupCallSignalOut& signal, TransportDone done) override;
  void dispose() override { _disposed = true; }

  void deliver(const GroupCallSignalIn& signal) {
    if (!_disposed) emit signalReceived(signal);
  }

  GroupCallParticipant participant;
  std::vector<Sent> sent;
  std::vector<Announcement> announcements;
  // While set, sends and announcements fail with it (the demo never sets it).
  std::optional<CallTransportError> failWith;
  // Called for every send after it was kept (wires fakes together in tests).
  std::function<void(const Sent&)> onSend;

 private:
  bool _disposed = false;
};

}  // namespace orlind::app::calls
