#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "data/devices/devices_api.h"

namespace orlind::app {

class DevicesApiHolder;
class MessagingRepositoryHolder;

// The trust states and names of the account's other devices, for the
// device-added notices of the conversation: "It's me" and "Unlink" settle a
// device from there, and a notice without a device name takes the listed one.
// Reloaded when the own devices change and after every action.
class OwnDeviceLines : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // Device id (as text) to "trusted", "unconfirmed" or "suspected".
  Q_PROPERTY(QVariantMap states READ states NOTIFY statesChanged)
  // The ids of the devices with an action running.
  Q_PROPERTY(QList<int> busy READ busyList NOTIFY busyChanged)
  // Device id (as text) to the name the account lists for it.
  Q_PROPERTY(QVariantMap names READ names NOTIFY namesChanged)
 public:
  explicit OwnDeviceLines(QObject* parent = nullptr);
  OwnDeviceLines(DevicesApiHolder& devices, MessagingRepositoryHolder* repos,
                 QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  QVariantMap states() const { return _states; }
  QVariantMap names() const { return _names; }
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
  void attach(DevicesApiHolder& devices, MessagingRepositoryHolder* repos);
  void run(int deviceId, std::function<void(std::function<void()>)> action);
  DevicesApiHolder* _devices = nullptr;
  QVariantMap _states;
  QVariantMap _names;
  QSet<int> _busy;
  quint64 _load = 0;
  quint64 _nameLoad = 0;
};

}  // namespace orlind::app
