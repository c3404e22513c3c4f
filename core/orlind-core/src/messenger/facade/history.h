// The chat history through an open messenger: the history transfer's status stream, its
// status now and its dismissal; earlier registrations of the account on this computer taken
// over, and the offer the service holds checked. The status is the history feature's record.
#pragma once

#include <expected>
#include <functional>
#include <optional>

#include "messenger/base/history_status.h"
#include "messenger/base/values/adopted.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::facade {

// The listener stays for the shared state's life.
void listen_history(Messenger& m, std::function<void(const history::Status&)> listener);
// None when no transfer is kept.
std::expected<std::optional<history::Status>, MessengerError> history_status(Messenger& m);
// Forgets the kept transfer and removes what it left behind.
std::expected<void, MessengerError> dismiss_history(Messenger& m);

std::expected<relogin::Adopted, MessengerError> adopt_earlier_profiles(Messenger& m);
// Whether an import of the service's offer was started.
std::expected<bool, MessengerError> history_import_check(Messenger& m);

}  // namespace orlind::messenger::facade
