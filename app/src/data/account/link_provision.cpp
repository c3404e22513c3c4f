#include "data/account/link_provision.h"

namespace orlind::app {

std::optional<bridge::LinkProvision>& pendingProvision() {
  static std::optional<bridge::LinkProvision> slot;
  return slot;
}

std::optional<bridge::LinkProvision> takePendingProvisionFor(const QString& userId) {
  auto& slot = pendingProvision();
  if (!slot || slot->userId != userId) return std::nullopt;
  auto out = std::move(slot);
  slot.reset();
  return out;
}

}  // namespace orlind::app
