// The pin of a peer's account group key: the first verified key of a user is remembered in
// the group store, and a later key of that user is taken only as a forward step of its
// serial, or, for the same serial, once the device that signed the pinned key is no longer
// trusted for the user.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

namespace orlind::messenger::group_engine {

inline constexpr std::uint32_t kMaxSerialStep = 1024;

struct AgkPin {
  std::uint32_t serial = 0;
  std::string x25519;  // 32 bytes
  std::string signer;  // the signing device's Ed25519 key
};

// "agkpin:" + user id.
std::string pin_name(std::string_view user_id);
// [serial,[x25519 bytes],[signer bytes]], compact.
std::string pin_json(const AgkPin& pin);
// None for anything but such an array with a 32-byte key and nothing but white space after.
std::optional<AgkPin> parse_pin(std::string_view text);

// Whether a verified key (its serial, X25519 key and signer) may replace the pin;
// `trusted` tells whether a signing key still speaks for the user.
bool pin_allows(const std::optional<AgkPin>& pin, std::uint32_t serial, std::string_view x25519,
                const std::function<bool(std::string_view)>& trusted);

// The stored pin of the user; a damaged row reads as none.
std::expected<std::optional<AgkPin>, store::StoreError> load_pin(store::Store& store,
                                                                 std::string_view user_id);
std::expected<void, store::StoreError> save_pin(store::Store& store, std::string_view user_id,
                                                const AgkPin& pin);

}  // namespace orlind::messenger::group_engine
