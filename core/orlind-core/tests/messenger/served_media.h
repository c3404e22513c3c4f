#pragma once
// A media state standing in for the one a handle makes: over the media folder of a context
// made with `config`, with the default policy, and the context's transfer wake-ups, link class
// and policy changes go to it, as they go to the handle's. Call it on the options before the
// context is made.
#include <memory>

#include "messenger/base/config.h"
#include "messenger/base/folders.h"
#include "messenger/base/media_state.h"
#include "test_support/context.h"

namespace orlind::test {

inline std::shared_ptr<messenger::media::MediaState> served_media(
    test_support::ContextOptions& options, const messenger::MessengerConfig& config) {
  auto state = std::make_shared<messenger::media::MediaState>(messenger::media_path(config),
                                                              messenger::media::MediaPolicy{});
  options.wire = [state, before = std::move(options.wire)](messenger::Shared::Ports& ports) {
    if (before) before(ports);
    messenger::media::serve(ports, state);
  };
  return state;
}

}  // namespace orlind::test
