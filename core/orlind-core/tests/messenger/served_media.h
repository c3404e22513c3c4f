#pragma once
// A media state standing in for the one a handle makes: over the media folder of a context
// made with `config`, with the default policy. What a handle's parts are given of it (transfer
// wake-ups, link class, policy changes), a test gives them of this one.
#include <memory>

#include "messenger/base/config.h"
#include "messenger/base/folders.h"
#include "messenger/base/media_state.h"

namespace orlind::test {

inline std::shared_ptr<messenger::media::MediaState> served_media(
    const messenger::MessengerConfig& config) {
  return std::make_shared<messenger::media::MediaState>(messenger::media_path(config),
                                                        messenger::media::MediaPolicy{});
}

}  // namespace orlind::test
