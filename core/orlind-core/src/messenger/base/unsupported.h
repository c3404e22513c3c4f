// The identifier each outgoing envelope carries, and the contents this client cannot show
// yet: their raw bytes are kept with the message and its id is listed in table unsupported.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "content.pb.h"

namespace orlind::messenger {

namespace engine {
// Deterministic for one salt and recipient device; a new v7 UUID for an empty salt.
std::array<std::uint8_t, 16> envelope_id(std::string_view salt, std::string_view user_id,
                                         std::uint32_t device_id);
}  // namespace engine

namespace unsupported_engine {
// Whether the raw bytes of the content are held while it is dispatched.
bool may_need_raw(const v1::Content& content);
// Whether the content carries a body this client does not know.
bool unknown_body(v1::Content::BodyCase body, std::optional<std::string_view> raw);
}  // namespace unsupported_engine

}  // namespace orlind::messenger
