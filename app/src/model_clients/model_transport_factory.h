#pragma once

// Where the model layer's users get their transports: the key checks, the relay
// clients and the assistant's model client each take a new one from here, so a
// test or a demo can hand out another.

#include <QObject>
#include <functional>
#include <memory>

#include "shell/state/provider.h"
#include "data/model/model_transport.h"

namespace orlind::app {

class ModelTransportFactory : public QObject {
  Q_OBJECT
 public:
  using Make = std::function<std::shared_ptr<ModelTransport>()>;
  explicit ModelTransportFactory(Make make = newModelTransport, QObject* parent = nullptr)
      : QObject(parent), _make(std::move(make)) {}
  std::shared_ptr<ModelTransport> make() const { return _make(); }

 private:
  Make _make;
};

extern const Provider<ModelTransportFactory> secretaryTransportFactoryProvider;

}  // namespace orlind::app
