#pragma once
// The device's push tokens: stored, kept in the shared state and handed to the engine,
// which registers them with the service on its next connected turn (and after every
// reconnect).
#include <expected>
#include <optional>
#include <string>

#include "messenger/base/holders.h"
#include "messenger/base/messenger_error.h"

namespace orlind::messenger {

class Shared;

inline constexpr std::size_t kMaxVoipTokenBytes = 200;
inline constexpr const char* kBadVoipToken = "voip token must be hex, at most 200 characters";

// The push token as it is kept: trimmed of white space; absent is the empty text.
std::string push_token_form(const std::optional<std::string>& token);
// The VoIP token as it is kept (trimmed, lower case), or the invalid-argument error when it
// is longer than 200 bytes or not hexadecimal. The empty text passes.
std::expected<std::string, MessengerError> voip_token_form(const std::optional<std::string>& token);

// Stores the token under its meta key and replaces the in-memory copy; a store failure
// leaves both as they were. The caller then tells the engine.
std::expected<void, MessengerError> keep_push_token(Shared& shared, PushTokens& tokens,
                                                    const std::string& token);
std::expected<void, MessengerError> keep_voip_token(Shared& shared, PushTokens& tokens,
                                                    const std::string& token);

}  // namespace orlind::messenger
