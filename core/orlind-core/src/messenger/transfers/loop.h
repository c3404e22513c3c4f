#pragma once
// The body of a transfer thread ("orlind-upload", "orlind-download"): picks the most urgent
// row its direction may run now, steps it and applies the outcome, until the messenger
// closes or the service signs the device out.
#include <stop_token>

#include "messenger/command.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::transfers {

void run(Shared& shared, CommandSender commands, bool upload, std::stop_token stop);

}  // namespace orlind::messenger::transfers
