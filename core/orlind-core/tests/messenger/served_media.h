#pragma once
// A media state standing in for the one a handle makes: over the record's media folder with
// the default policy, and the record's transfer wake-ups, link class and policy changes go
// to it, as they go to the handle's.
#include <memory>

#include "messenger/base/media_state.h"
#include "messenger/shared.h"

namespace orlind::test {

inline std::shared_ptr<messenger::media::MediaState> served_media(messenger::Shared& shared) {
  auto state = std::make_shared<messenger::media::MediaState>(shared.media_root(),
                                                              messenger::media::MediaPolicy{});
  messenger::media::serve(shared, state);
  return state;
}

}  // namespace orlind::test
