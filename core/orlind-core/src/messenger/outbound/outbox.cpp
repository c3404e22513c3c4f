#include "messenger/outbound/outbox.h"

namespace orlind::messenger::outbound {

Outbox::Outbox(Shared& shared, DeviceSessions& devices, account::DeviceIdentity me,
               OutboxState& state, OutboxHooks hooks)
    : shared_(shared),
      devices_(devices),
      me_(std::move(me)),
      state_(state),
      hooks_(std::move(hooks)) {}

}  // namespace orlind::messenger::outbound
