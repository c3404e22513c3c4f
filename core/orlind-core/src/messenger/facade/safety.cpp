#include "messenger/facade/safety.h"

#include "messenger/facade/legacy_groups.h"
#include "messenger/messenger_parts.h"
#include "messenger/safety/account_deletion.h"

namespace orlind::messenger::facade {

safety::SafetyPort safety_port(Messenger& m) {
  return {*MessengerParts::shared(m), [&m] { return m.closed(); }, [&m] { m.wake(); },
          [&m] { (void)m.post(commands::Stop{}); }};
}

void wipe_local(Messenger& m) {
  m.close();
  safety::wipe_files(*MessengerParts::shared(m));
}

std::expected<void, MessengerError> delete_account(Messenger& m,
                                                   std::chrono::milliseconds outbox_wait) {
  const safety::DeletionSteps steps{
      .leave_group = [&m](const std::string& chat) { (void)legacy_groups::leave(m, chat); },
      .wipe_local = [&m] { wipe_local(m); }};
  return safety::delete_account(safety_port(m), steps, outbox_wait);
}

}  // namespace orlind::messenger::facade
