/*
 * Supplies the shared provider whose factory makes transports with its default maker,
 * `newModelTransport`.
 */
#include "model_clients/model_transport_factory.h"

namespace orlind::app {

const Provider<ModelTransportFactory> secretaryTransportFactoryProvider{
    "secretaryTransportFactoryProvider",
    [](ProviderScope&) { return std::make_unique<ModelTransportFactory>(); }};

}  // namespace orlind::app
