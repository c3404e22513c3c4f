/*
 * Builds the identity that a peer's device is sealed for, and constructs the Outbox. The Outbox
 * holds references to the shared, device and state objects, so these must outlive it.
 */
#include "messenger/pipelines/outbound/outbox.h"

#include <cstring>

namespace orlind::messenger::outbound {

account::DeviceIdentity recipient_identity(const devices::DeviceRecord& d, const std::string& user) {
  account::DeviceIdentity to;
  to.user_id = user;
  to.device_id = d.device_id;
  std::memcpy(to.curve25519.bytes.data(), d.curve25519.data(), 32);
  // A signing key of any other length is left unset.
  if (d.ed25519.size() == 32) {
    crypto::olm::Ed25519PublicKey ed;
    std::memcpy(ed.bytes.data(), d.ed25519.data(), 32);
    to.ed25519 = ed;
  }
  return to;
}

Outbox::Outbox(Shared& shared, DeviceSessions& devices, account::DeviceIdentity me,
               OutboxState& state, OutboxHooks hooks)
    : shared_(shared),
      devices_(devices),
      me_(std::move(me)),
      state_(state),
      hooks_(std::move(hooks)) {}

}  // namespace orlind::messenger::outbound
