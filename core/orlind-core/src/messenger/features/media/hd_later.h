#pragma once
// Own photos and videos sent without HD while the policy held HD back for Wi-Fi: once on
// Wi-Fi or ethernet, the application is asked for their HD files.
#include <cstdint>

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::media {

class MediaState;

// The network code went from `before` to `now` (media state codes). On a move onto Wi-Fi or
// ethernet with `hd_later_on_wifi` set, clears the HD-later mark of up to 200 own messages of
// the last 7 days that still lack HD and asks for the HD variant of those with a source.
// A store failure asks for nothing; the marks stay for the next move. The policy is the one
// in force in `media`.
void on_network_code(Shared& shared, const MediaState& media, std::uint8_t before,
                     std::uint8_t now);

}  // namespace orlind::messenger::media
