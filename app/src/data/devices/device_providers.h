#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "shell/state/provider.h"
#include "data/devices/devices_api.h"

namespace orlind::app {

// The devices api of the present repository: the demo's in-memory devices
// until a core-backed repository serves the account. Rebuilt with it.
class DevicesApiHolder : public QObject {
  Q_OBJECT
 public:
  using Factory = std::function<std::unique_ptr<DevicesApi>()>;
  explicit DevicesApiHolder(Factory factory, QObject* parent = nullptr);
  DevicesApi& api() const { return *_api; }
  void rebuild();

 signals:
  void apiChanged();

 private:
  Factory _factory;
  std::unique_ptr<DevicesApi> _api;
};

extern const Provider<DevicesApiHolder> devicesApiProvider;

}  // namespace orlind::app
