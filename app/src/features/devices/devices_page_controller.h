#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "data/devices/devices_api.h"

namespace orlind::app {

class DeviceServices;

// This device first, then the newest first; a device without a time last.
QList<DeviceInfo> sortDevices(QList<DeviceInfo> devices);
// A phone by its name ("android", "iphone" or "phone" in any case), else a computer.
bool looksLikePhone(const QString& name);

// One device of the screen; `time` is "" when the device has none.
struct DeviceLine {
  qint64 id = 0;
  QString name;
  bool current = false;
  bool phone = false;
  bool busy = false;
  QString time;
};

// The devices screen: the account's devices and signing one out.
class DevicesPageController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // Roles id, name, current, phone, busy, time.
  Q_PROPERTY(orlind::app::RecordListModel* devices READ devices CONSTANT)
  Q_PROPERTY(bool hasList READ hasList NOTIFY hasListChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
  // The locale whose month names the times use.
  Q_PROPERTY(QString localeName READ localeName WRITE setLocaleName NOTIFY localeNameChanged)

 public:
  explicit DevicesPageController(QObject* parent = nullptr);
  DevicesPageController(DeviceServices& services, QObject* parent = nullptr);
  ~DevicesPageController() override;

  void classBegin() override {}
  void componentComplete() override;

  RecordList<DeviceLine>* devices() { return &_lines; }
  QString localeName() const { return _localeName; }
  void setLocaleName(const QString& name);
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
  void hasListChanged();
  void failedChanged();
  void localeNameChanged();
  // A snackbar: its catalogue key and the device's name.
  void snack(const QString& key, const QString& name);

 private:
  // Shows the list as it is now and signals what else changed.
  void update();

  DeviceServices* _s = nullptr;
  std::optional<QList<DeviceInfo>> _list;
  bool _failed = false;
  bool _closed = false;
  QSet<qint64> _running;
  QString _localeName = "en";
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  RecordList<DeviceLine> _lines{{{"id", &DeviceLine::id},
                                 {"name", &DeviceLine::name},
                                 {"current", &DeviceLine::current},
                                 {"phone", &DeviceLine::phone},
                                 {"busy", &DeviceLine::busy},
                                 {"time", &DeviceLine::time}},
                                this};
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
