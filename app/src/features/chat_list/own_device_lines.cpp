/*
 * Keeps the trust states, names and earlier ids of the account's devices current for QML. Device
 * events, a changed api or session and the end of an action lead to reload(), which sends two
 * independent requests. Each has its own counter, so only the newest answer of its kind counts,
 * and a signal goes out only if that answer differs from what is held. Confirming and unlinking
 * share run(), which allows one action per device at a time.
 */
#include "features/chat_list/own_device_lines.h"

#include <QPointer>
#include <QQmlContext>
#include <algorithm>

#include "shell/state/scope_of.h"
#include "data/devices/device_providers.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "features/chat_list/chat_list_wiring.h"

namespace orlind::app {

namespace {
QString stateName(OwnDeviceState s) {
  switch (s) {
    case OwnDeviceState::trusted: return QStringLiteral("trusted");
    case OwnDeviceState::unconfirmed: return QStringLiteral("unconfirmed");
    case OwnDeviceState::suspected: return QStringLiteral("suspected");
  }
  return {};
}
}  // namespace

OwnDeviceLines::OwnDeviceLines(QObject* parent) : QObject(parent) {}

OwnDeviceLines::OwnDeviceLines(DevicesApiHolder& devices, MessagingSession* session,
                               QObject* parent)
    : QObject(parent) {
  attach(devices, session);
}

void OwnDeviceLines::componentComplete() {
  // An object made in C++ has no QML context; the constructor that takes the holder attaches it
  // instead.
  if (!qmlContext(this)) return;
  auto* devices = holderOf(this, devicesApiProvider);
  if (devices) attach(*devices, wiredChatSession(this));
}

void OwnDeviceLines::attach(DevicesApiHolder& devices, MessagingSession* session) {
  _devices = &devices;
  connect(&devices, &DevicesApiHolder::apiChanged, this, &OwnDeviceLines::reload);
  if (session) {
    // Run now and again on each session change, so that the object events() returns at that moment
    // has a listener.
    auto listen = [this, session] {
      connect(&session->events(), &MessagingEvents::event, this, [this](const MessagingEvent& e) {
        if (e.kind == MessagingEvent::Kind::OwnDevicesChanged ||
            e.kind == MessagingEvent::Kind::PeerDeviceAdded) {
          reload();
        }
      });
    };
    listen();
    connect(session, &MessagingSession::changed, this, listen);
  }
  reload();
}

QList<int> OwnDeviceLines::busyList() const {
  // A QSet has no fixed order; sorting gives QML a stable list.
  QList<int> out(_busy.begin(), _busy.end());
  std::sort(out.begin(), out.end());
  return out;
}

QString OwnDeviceLines::stateOf(int deviceId) const {
  return _states.of(deviceId);
}

void OwnDeviceLines::reload() {
  if (!_devices) return;
  // Two quick reloads take tokens 1 and 2; the answer to 1 is then dropped even if it arrives
  // last.
  const quint64 token = ++_load;
  // The reply may come after this object is destroyed; the pointer is null by then and the
  // callbacks stop.
  QPointer<OwnDeviceLines> self(this);
  _devices->api().ownDeviceTrust(
      [self, token](DeviceResult<QList<QPair<qint64, OwnDeviceState>>> r) {
        if (!self || token != self->_load) return;  // a newer load runs
        if (!r) return;                             // keep what was shown
        OwnDeviceTexts states;
        for (const auto& [id, state] : *r) states.byId.insert(id, stateName(state));
        if (states == self->_states) return;
        self->_states = states;
        emit self->statesChanged();
      });
  const quint64 names = ++_nameLoad;
  _devices->api().list([self, names](DeviceResult<QList<DeviceInfo>> r) {
    if (!self || names != self->_nameLoad || !r) return;
    OwnDeviceTexts out;
    qint64 current = 0;
    for (const DeviceInfo& d : *r) {
      // A blank name is left out, so of() gives "" for that device.
      if (!d.name.trimmed().isEmpty()) out.byId.insert(d.id, d.name);
      if (d.isCurrent) current = d.id;
    }
    QList<int> earlier;
    // A second pass, because the current device may stand anywhere in the list. Ids 7, 2 and 5
    // with 5 current give only 2. With no current device the bound stays 0, and no positive id
    // counts as earlier.
    for (const DeviceInfo& d : *r) {
      if (!d.isCurrent && d.id < current) earlier.append(int(d.id));
    }
    // Sorted so that the same devices listed in another order do not count as a change.
    std::sort(earlier.begin(), earlier.end());
    if (out == self->_names && earlier == self->_earlier) return;
    self->_names = out;
    self->_earlier = earlier;
    emit self->namesChanged();
  });
}

// The action must call the function it is given on success and on failure alike, or the device
// stays busy and later actions on it are refused.
void OwnDeviceLines::run(int deviceId, std::function<void(std::function<void()>)> action) {
  if (!_devices || _busy.contains(deviceId)) return;
  _busy.insert(deviceId);
  emit busyChanged();
  QPointer<OwnDeviceLines> self(this);
  action([self, deviceId] {
    if (!self) return;
    self->_busy.remove(deviceId);
    emit self->busyChanged();
    self->reload();
  });
}

void OwnDeviceLines::confirm(int deviceId) {
  run(deviceId, [this, deviceId](std::function<void()> finish) {
    // The result is not looked at: finish() frees the device and reloads in either case. _devices
    // needs no test here, as run() has made it.
    _devices->api().confirmOwnDevice(deviceId, [finish](DeviceResult<bool>) { finish(); });
  });
}

void OwnDeviceLines::unlink(int deviceId) {
  run(deviceId, [this, deviceId](std::function<void()> finish) {
    _devices->api().revoke(deviceId, [finish](DeviceResult<DeviceDone>) { finish(); });
  });
}

}  // namespace orlind::app
