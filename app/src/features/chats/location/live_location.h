#pragma once

// The live locations this device is sharing: one location message per share,
// sent once with its end and then moved by updates of the same message, at
// most once every 20 seconds and always with the newest position.

#include <QObject>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "data/location/location_source.h"
#include "data/messaging/message_content.h"
#include "data/messaging/session_ports.h"
#include "shell/simulation_clock.h"
#include "shell/state/provider.h"

namespace orlind::app {

class LiveLocationController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kThrottleMs = 20'000;

  LiveLocationController(MessagingSession& session, SessionPort<LocationPort>& port,
                         LocationSourceHolder& locations, std::shared_ptr<SimulationClock> clock,
                         QObject* parent = nullptr);
  ~LiveLocationController() override;

  // The ids of the location messages this device is sharing live right now.
  const QSet<QString>& sharing() const { return _state; }
  Q_INVOKABLE bool isSharing(const QString& messageId) const { return _state.contains(messageId); }

  // The notice texts handed to the source when the stream opens.
  void setNotice(const QString& title, const QString& text);

  // Sends the first message of a share of `durationS` seconds and answers it.
  // A failure reaches `done` and leaves nothing behind.
  void start(const QString& chatId, const Fix& fix, int durationS, const QString& fallback,
             Reply<ChatMessage> done);
  // Ends a share of this device (no more updates) and tells the others. The share
  // stays in `sharing` until that notice went through: a failed one reaches `done`
  // and stopFailed and is sent again by itself, sooner when the person stops again,
  // until the share's end time tells the others anyway.
  void stop(const QString& messageId, DoneReply done);
  Q_INVOKABLE void stop(const QString& messageId) { stop(messageId, DoneReply{}); }
  // Sends a failed stop notice again now; nothing for any other id.
  Q_INVOKABLE void retryStop(const QString& messageId);

  static constexpr int kStopRetryMs = 5'000;
  static constexpr int kStopRetryMaxMs = 300'000;

  // For tests: whether a position stream is open.
  bool tracking() const { return _positions != nullptr; }

 signals:
  void sharingChanged();
  // The stop notice of `messageId` failed: the others still see it live.
  void stopFailed(const QString& messageId, const QString& error);

 private:
  struct Share {
    ChatLocation location;
    QString text;
    QDateTime sentAt;
    SimulationClock::TimerId expiry = 0;
  };

  LocationPort& repo() const { return *_port; }
  void onFix(const Fix& fix);
  // Sends the pending position once the newest share's last update is 20 s old.
  void arm();
  void send();
  // `batch`: the stream's count of closings when the batch started.
  void sendNext(std::shared_ptr<std::vector<QString>> ids, size_t at, Fix fix, quint64 batch);
  void forget(const QString& id);
  // Ends the share's updates, timer and stream here; its place in `sharing` stays.
  void drop(const QString& id);
  void unpublish(const QString& id);
  void stopStream();
  void stopAll();
  void publish(QSet<QString> state);
  // `asked`: the person stopped (a failure is reported), not a retry of its own.
  void sendStop(const QString& id, bool asked, DoneReply done);
  void stopAnswered(const QString& id, bool asked, const Done& r);
  void retryLater(const QString& id);
  // Drops a pending stop whose share is past its end time; whether it did.
  bool endedByTime(const QString& id);

  SessionPort<LocationPort>& _port;
  LocationSourceHolder& _locations;
  std::shared_ptr<SimulationClock> _clock;
  std::map<QString, Share> _shares;
  std::vector<QString> _order;  // share ids in the order they started
  QSet<QString> _state;
  std::unique_ptr<PositionStream> _positions;
  std::optional<Fix> _pending;
  std::optional<SimulationClock::TimerId> _throttle;
  // A batch of updates is waiting for its answers; `_batch` counts the stream's closings.
  bool _inFlight = false;
  quint64 _batch = 0;
  QString _noticeTitle = QStringLiteral("Orlind");
  QString _noticeText;
  // Stop notices that have not reached the others yet.
  struct StopNotice {
    ChatLocation location;  // stopped
    QString text;
    bool inFlight = false;
    int failures = 0;
    std::optional<SimulationClock::TimerId> retry;
  };
  std::map<QString, StopNotice> _stops;
};

class LiveLocationHolder : public QObject {
  Q_OBJECT
 public:
  explicit LiveLocationHolder(std::unique_ptr<LiveLocationController> c, QObject* parent = nullptr)
      : QObject(parent), _c(std::move(c)) {}
  LiveLocationController& controller() const { return *_c; }

 private:
  std::unique_ptr<LiveLocationController> _c;
};

extern const Provider<LiveLocationHolder> liveLocationProvider;

}  // namespace orlind::app
