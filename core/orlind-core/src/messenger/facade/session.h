// The messenger handle as the call interface holds it, before and beside its functions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "messenger/facade/messenger.h"
#include "store/store.h"

namespace orlind::messenger::facade {

// A handle over a record made as open makes it, over `store`, and no engine (tests of the
// call interface build their state by hand): never closed, and commands to it are dropped as
// to a stopped engine. Of `options` only the timings, clock, bot flag and servers count.
std::expected<std::unique_ptr<Messenger>, MessengerError> without_engine(
    MessengerConfig config, store::Store store, const OpenOptions& options = {});

// Flags and texts of the shared state, read without waiting for the engine.
bool groups_v2_available(Messenger& m);
bool logged_out(Messenger& m);
bool is_bot(Messenger& m);
// The profile's media folder, as valid UTF-8.
std::string media_path(Messenger& m);
// The server in use; a pushed route is named by its id, never by its address.
std::string server_url(Messenger& m);
// The messenger's own clock, which its engine and its stored times share.
std::int64_t now_ms(Messenger& m);
// How far this computer's wall clock is from the service's, once past what the messenger's
// clock corrects and held for an hour; 0 otherwise.
std::int64_t machine_clock_off_ms(Messenger& m);
// Keeps the push token in its stored form (push_tokens.h) and tells the engine.
std::expected<void, MessengerError> set_push_token(Messenger& m,
                                                   const std::optional<std::string>& token);
// The same for the VoIP token, whose form is checked first.
std::expected<void, MessengerError> set_voip_push_token(Messenger& m,
                                                        const std::optional<std::string>& token);

// The class of the upload rate the transfer workers measured: 0 (nothing measured) to 4.
std::uint8_t upload_class(Messenger& m);

}  // namespace orlind::messenger::facade
