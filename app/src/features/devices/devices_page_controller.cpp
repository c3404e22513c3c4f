#include "features/devices/devices_page_controller.h"

#include <QLocale>
#include <QVariantMap>
#include <algorithm>

#include "features/devices/device_services.h"

namespace orlind::app {

QList<DeviceInfo> sortDevices(QList<DeviceInfo> devices) {
  auto timeOf = [](const DeviceInfo& d) {
    return d.createdAt ? d.createdAt->toMSecsSinceEpoch() : qint64(0);
  };
  std::stable_sort(devices.begin(), devices.end(), [&](const DeviceInfo& a, const DeviceInfo& b) {
    if (a.isCurrent != b.isCurrent) return a.isCurrent;
    return timeOf(a) > timeOf(b);
  });
  return devices;
}

bool looksLikePhone(const QString& name) {
  const QString n = name.toLower();
  return n.contains("android") || n.contains("iphone") || n.contains("phone");
}

DevicesPageController::DevicesPageController(QObject* parent) : QObject(parent) {}
DevicesPageController::DevicesPageController(DeviceServices& services, QObject* parent)
    : QObject(parent), _s(&services) {
  load();
}
DevicesPageController::~DevicesPageController() = default;

void DevicesPageController::componentComplete() {
  if (auto* s = DeviceServices::of(this)) {
    _s = s;
    load();
  }
}

QVariantList DevicesPageController::devices() const {
  QVariantList out;
  if (!_list) return out;
  const QLocale locale(_localeName);
  for (const auto& d : *_list) {
    QVariantMap m;
    m["id"] = d.id;
    m["name"] = d.name;
    m["current"] = d.isCurrent;
    m["phone"] = looksLikePhone(d.name);
    m["busy"] = _running.contains(d.id);
    m["time"] = d.createdAt ? locale.toString(d.createdAt->toLocalTime(), "MMM d, yyyy HH:mm")
                            : QString();
    out.append(m);
  }
  return out;
}

void DevicesPageController::load() {
  if (!_s) return;
  _failed = false;
  emit changed();
  std::weak_ptr<bool> alive = _alive;
  _s->devices().list([this, alive](DeviceResult<QList<DeviceInfo>> r) {
    if (alive.expired() || _closed) return;
    if (r) {
      _list = sortDevices(*r);
    } else {
      _failed = true;  // an earlier list stays on screen
    }
    emit changed();
  });
}

void DevicesPageController::revoke(qint64 id, const QString& name) {
  if (!_s || _closed || _running.contains(id)) return;
  _running.insert(id);
  emit changed();
  std::weak_ptr<bool> alive = _alive;
  _s->devices().revoke(id, [this, alive, id, name](DeviceResult<DeviceDone> r) {
    if (alive.expired() || _closed) return;
    if (r) {
      emit snack("deviceRevoked", name);
      _running.remove(id);
      load();
    } else {
      emit snack("deviceRevokeFailed", name);
      _running.remove(id);
      emit changed();
    }
  });
}

void DevicesPageController::back() {
  if (_s) _s->go("/settings");
}

}  // namespace orlind::app
