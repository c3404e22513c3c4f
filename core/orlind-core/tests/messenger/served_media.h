#pragma once
// A media state standing in for the one a handle makes: over the media folder of a record
// made with `config`, with the default policy, and the record's transfer wake-ups, link class
// and policy changes go to it, as they go to the handle's. Call it on the ports before the
// record is made.
#include <memory>

#include "messenger/base/config.h"
#include "messenger/base/folders.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"

namespace orlind::test {

inline std::shared_ptr<messenger::media::MediaState> served_media(
    messenger::Shared::Ports& ports, const messenger::MessengerConfig& config) {
  auto state = std::make_shared<messenger::media::MediaState>(messenger::media_path(config),
                                                              messenger::media::MediaPolicy{});
  messenger::media::serve(ports, state);
  return state;
}

}  // namespace orlind::test
