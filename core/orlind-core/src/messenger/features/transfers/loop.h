#pragma once
// The body of a transfer thread ("orlind-upload", "orlind-download"): picks the most urgent
// row its direction may run now, steps it and applies the outcome, until the messenger
// closes or the service signs the device out.
#include <stop_token>

#include "messenger/base/command.h"

namespace orlind::messenger {
class Shared;
}
namespace orlind::messenger::media {
class MediaState;
}

namespace orlind::messenger::transfers {

// `media` gives the network the rows may run on and wakes the thread when there is new work.
void run(Shared& shared, media::MediaState& media, CommandSender commands, bool upload,
         std::stop_token stop);

}  // namespace orlind::messenger::transfers
