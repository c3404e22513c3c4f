/*
 * Loads the account's devices, turns them into display rows and revokes one on request. Each
 * change to the list, the locale or the running revocations goes through update, which rebuilds
 * all rows and then signals the changed properties. Answers arrive in callbacks that first check
 * that the controller still exists and is open.
 */
#include "features/devices/devices_page_controller.h"

#include <QLocale>
#include <algorithm>

#include "features/devices/device_services.h"

namespace orlind::app {

QList<DeviceInfo> sortDevices(QList<DeviceInfo> devices) {
  auto timeOf = [](const DeviceInfo& d) {
    // A missing time counts as 0: times 3000, none and 5000 sort as 5000, 3000, none.
    return d.createdAt ? d.createdAt->toMSecsSinceEpoch() : qint64(0);
  };
  // The sort is stable, so devices with equal times keep the order they came in.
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

DevicesPageController::DevicesPageController(QObject* parent) : QObject(parent) {
  _watch.look();
}
DevicesPageController::DevicesPageController(DeviceServices& services, QObject* parent)
    : QObject(parent), _s(&services) {
  _watch.look();
  load();
}
DevicesPageController::~DevicesPageController() = default;

void DevicesPageController::componentComplete() {
  if (auto* s = DeviceServices::of(this)) {
    _s = s;
    load();
  }
}

void DevicesPageController::setLocaleName(const QString& name) {
  if (name == _localeName) return;
  _localeName = name;
  update();
}

void DevicesPageController::update() {
  std::vector<DeviceLine> lines;
  const QLocale locale(_localeName);
  // Before the first answer there is no list and the rows are empty; hasList tells this apart from
  // an account with no devices.
  for (const auto& d : _list.value_or(QList<DeviceInfo>{})) {
    lines.push_back({.id = d.id,
                     .name = d.name,
                     .current = d.isCurrent,
                     .phone = looksLikePhone(d.name),
                     .busy = _running.contains(d.id),
                     .time = d.createdAt
                                 ? locale.toString(d.createdAt->toLocalTime(), "MMM d, yyyy HH:mm")
                                 : QString()});
  }
  _lines.setRows(std::move(lines));
  _watch.signalChanges();
}

void DevicesPageController::load() {
  if (!_s) return;
  // Cleared before the request, so a retry takes the failure off the screen at once.
  _failed = false;
  update();
  // Expires with the controller. The callback must test it before it touches any member.
  std::weak_ptr<bool> alive = _alive;
  _s->devices().list([this, alive](DeviceResult<QList<DeviceInfo>> r) {
    if (alive.expired() || _closed) return;
    if (r) {
      _list = sortDevices(*r);
    } else {
      _failed = true;  // an earlier list stays on screen
    }
    update();
  });
}

void DevicesPageController::revoke(qint64 id, const QString& name) {
  // One revocation per device at a time; other devices can still be revoked meanwhile.
  if (!_s || _closed || _running.contains(id)) return;
  _running.insert(id);
  update();
  std::weak_ptr<bool> alive = _alive;
  _s->devices().revoke(id, [this, alive, id, name](DeviceResult<DeviceDone> r) {
    if (alive.expired() || _closed) return;
    if (r) {
      emit snack("deviceRevoked", name);
      // Must come before load, which rebuilds the rows at once and would still draw this one as
      // busy.
      _running.remove(id);
      load();
    } else {
      emit snack("deviceRevokeFailed", name);
      _running.remove(id);
      update();
    }
  });
}

void DevicesPageController::back() {
  if (_s) _s->go("/settings");
}

}  // namespace orlind::app
