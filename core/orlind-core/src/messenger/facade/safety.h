// The block list, reports and the account's deletion through an open messenger. The work is
// the safety feature's (messenger/safety/); its records are re-exported from there.
#pragma once

#include <expected>

#include "messenger/messenger.h"
#include "messenger/safety/blocking.h"
#include "messenger/safety/reports.h"

namespace orlind::messenger::facade {

// The messenger as the safety operations reach it: closed, woken and stopped through `m`.
safety::SafetyPort safety_port(Messenger& m);

// Closes the messenger and wipes its local data (safety::wipe_files).
void wipe_local(Messenger& m);

// Leaves the groups, tells the contacts, deletes the account at the service and only then
// wipes the local data (safety::delete_account).
std::expected<void, MessengerError> delete_account(
    Messenger& m, std::chrono::milliseconds outbox_wait = std::chrono::seconds(20));

}  // namespace orlind::messenger::facade
