#pragma once

#include <QHash>
#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "data/devices/devices_api.h"

namespace orlind::app {

class DevicesApiHolder;
class MessagingSession;

// A text for each of the account's devices by its id: QML reads one with
// `of(deviceId)`, "" for a device it has none for.
struct OwnDeviceTexts {
  Q_GADGET
  QML_VALUE_TYPE(ownDeviceTexts)

 public:
  QHash<qint64, QString> byId;

  Q_INVOKABLE QString of(qint64 deviceId) const { return byId.value(deviceId); }
  bool operator==(const OwnDeviceTexts&) const = default;
};

// The trust states and names of the account's other devices, for the
// device-added notices of the conversation: "It's me" and "Unlink" settle a
// device from there, and a notice without a device name takes the listed one.
// Reloaded when the own devices change and after every action.
class OwnDeviceLines : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // Each device's "trusted", "unconfirmed" or "suspected".
  Q_PROPERTY(orlind::app::OwnDeviceTexts states READ states NOTIFY statesChanged)
  // The ids of the devices with an action running.
  Q_PROPERTY(QList<int> busy READ busyList NOTIFY busyChanged)
  // Each device's name as the account lists it.
  Q_PROPERTY(orlind::app::OwnDeviceTexts names READ names NOTIFY namesChanged)
  // The devices that were on the account before this one: the service numbers an account's
  // devices in the order they join, so on a new computer the older one is not "a new device".
  Q_PROPERTY(QList<int> earlier READ earlier NOTIFY namesChanged)
 public:
  explicit OwnDeviceLines(QObject* parent = nullptr);
  OwnDeviceLines(DevicesApiHolder& devices, MessagingSession* session,
                 QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  OwnDeviceTexts states() const { return _states; }
  OwnDeviceTexts names() const { return _names; }
  QList<int> earlier() const { return _earlier; }
  QList<int> busyList() const;
  Q_INVOKABLE QString stateOf(int deviceId) const;
  Q_INVOKABLE void reload();
  // Both run once the person said yes; a failure is dropped, the reload shows the truth.
  Q_INVOKABLE void confirm(int deviceId);
  Q_INVOKABLE void unlink(int deviceId);

 signals:
  void statesChanged();
  void busyChanged();
  void namesChanged();

 private:
  void attach(DevicesApiHolder& devices, MessagingSession* session);
  void run(int deviceId, std::function<void(std::function<void()>)> action);
  DevicesApiHolder* _devices = nullptr;
  OwnDeviceTexts _states;
  OwnDeviceTexts _names;
  QList<int> _earlier;
  QSet<int> _busy;
  quint64 _load = 0;
  quint64 _nameLoad = 0;
};

}  // namespace orlind::app
