#pragma once

// The app's door to the platform's push delivery: the device's push token, the
// wake-ups the push service sends and the openings from a push notification.
// This desktop has no push channel, so its service never delivers anything.

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace orlind::app {

// One wake-up from the push service.
struct PushWake {
  // The push's call field, logged as it arrived.
  QVariant call;
  // Carried by the push; nothing reads it.
  qint64 stamp = 0;
  // The push asks for an application update.
  bool update = false;
  // A forwarded phone call for the phone secretary to answer.
  std::optional<QString> pstnCallId;
  // The delivery priority as it arrived.
  std::optional<QVariant> prio;
  bool deleted = false;
  bool retry = false;

  enum class Kind { Update, Phone, Message };
  Kind kind() const;
  // The form the start-up log shows.
  QString text() const;
};

// Asynchronous answers arrive on the event loop; the streams are the signals,
// delivered there too, to every receiver.
class PushService : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~PushService() override = default;

  virtual void isAvailable(std::function<void(bool)> done) = 0;
  virtual void token(std::function<void(std::optional<QString>)> done) = 0;
  // True when the person allowed notifications through push.
  virtual void requestPermission(std::function<void(bool)> done) = 0;

 signals:
  void tokenChanged(const QString& token);
  void woke(const orlind::app::PushWake& wake);
  // The person opened the app from a push notification.
  void opened();
};

// The service of a platform without push: unavailable, no token, and its
// streams never deliver.
class NoPushService final : public PushService {
  Q_OBJECT
 public:
  using PushService::PushService;
  void isAvailable(std::function<void(bool)> done) override;
  void token(std::function<void(std::optional<QString>)> done) override;
  void requestPermission(std::function<void(bool)> done) override;
};

}  // namespace orlind::app

Q_DECLARE_METATYPE(orlind::app::PushWake)
