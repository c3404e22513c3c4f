#pragma once
// The reset of the account's backup: the service deletes every generation (with the delete
// proofs this device holds), then the backup state starts afresh here and the kept root key
// is forgotten. "backup busy" at once while an upload or a restore holds the backup lock,
// which the reset holds to its end.
#include <expected>

#include "messenger/base/messenger_error.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::backup {

struct Runtime;

std::expected<void, MessengerError> reset(Shared& shared, Runtime& backup);

}  // namespace orlind::messenger::backup
