#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "data/devices/devices_api.h"

namespace orlind::app {

class DeviceServices;

// This device first, then the newest first; a device without a time last.
QList<DeviceInfo> sortDevices(QList<DeviceInfo> devices);
// A phone by its name ("android", "iphone" or "phone" in any case), else a computer.
bool looksLikePhone(const QString& name);

// The devices screen: the account's devices and signing one out.
class DevicesPageController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
  Q_PROPERTY(bool hasList READ hasList NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  // The locale whose month names the times use.
  Q_PROPERTY(QString localeName MEMBER _localeName NOTIFY changed)

 public:
  explicit DevicesPageController(QObject* parent = nullptr);
  DevicesPageController(DeviceServices& services, QObject* parent = nullptr);
  ~DevicesPageController() override;

  void classBegin() override {}
  void componentComplete() override;

  // One map per device: id, name, current, phone, busy, time ("" when none).
  QVariantList devices() const;
  const std::optional<QList<DeviceInfo>>& list() const { return _list; }
  bool hasList() const { return _list.has_value(); }
  bool failed() const { return _failed; }
  bool busy(qint64 id) const { return _running.contains(id); }

  Q_INVOKABLE void load();
  // After the person confirmed.
  Q_INVOKABLE void revoke(qint64 id, const QString& name);
  Q_INVOKABLE void back();
  void close() { _closed = true; }

 signals:
  void changed();
  // A snackbar: its catalogue key and the device's name.
  void snack(const QString& key, const QString& name);

 private:
  DeviceServices* _s = nullptr;
  std::optional<QList<DeviceInfo>> _list;
  bool _failed = false;
  bool _closed = false;
  QSet<qint64> _running;
  QString _localeName = "en";
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace orlind::app
