#pragma once

// The app-wide services the root view keeps alive for the whole life of the
// app, in the fixed order in which it first reads them.

#include <functional>
#include <vector>

namespace orlind::app {

class ProviderScope;

struct KeptAliveService {
  const char* holder;
  // Reads the holder so that the scope keeps it.
  std::function<void(ProviderScope&)> keep;
};

// All 34 rows, in order.
const std::vector<KeptAliveService>& keptAliveServices();

// Reads every service, in order; the holders stay in `scope`.
void keepAppServicesAlive(ProviderScope& scope);

}  // namespace orlind::app
