// The system lines that tell the person about a change of someone's devices: a device was
// added, the identity changed, a verification broke. Each line's id derives from what it
// says, so writing the same line twice stores it once. The caller holds the store lock,
// normally inside its transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "store/store_error.h"

namespace orlind::messenger::devices {

// Stored notice kinds of these lines.
inline constexpr std::uint8_t kIdentityChangedNotice = 4;
inline constexpr std::uint8_t kChatRestoredNotice = 5;
inline constexpr std::uint8_t kDeviceAddedNotice = 6;
inline constexpr std::uint8_t kVerificationBrokenNotice = 7;
inline constexpr std::uint8_t kDeviceRejectedNotice = 8;

// The chats that hear of a user's devices (restore_engine::notice_chats): the account's own
// chat for the account; else the direct chat once it holds a message; else the first ten
// legacy groups the two share.
std::expected<std::vector<std::string>, store::StoreError> notice_chats(store::Store& db,
                                                                        std::string_view own_user,
                                                                        std::string_view user);

// The base time of a change's lines: the service-corrected now, no later than the replay
// cap of held events while they are replayed, nor than just after the newest server time the
// inbox delivered (0: none yet; a time the clock would not take counts as none).
std::int64_t line_base(std::int64_t now_ms, std::optional<std::int64_t> replay_cap,
                       std::int64_t newest_server_time_ms);

// A line's time in one chat: after its last settled message and, where there is room,
// before what is still being sent.
std::expected<std::int64_t, store::StoreError> place(store::Store& db, std::string_view chat,
                                                     std::int64_t base_ms);

// Each writer gives the new row, or none when the line was stored before.
std::expected<std::optional<store::StoredMessage>, store::StoreError> device_added_line(
    store::Store& db, std::string_view chat, std::string_view user, std::uint32_t device_id,
    std::span<const std::uint8_t> ed25519, std::int64_t at_ms);

std::expected<std::optional<store::StoredMessage>, store::StoreError> identity_line(
    store::Store& db, std::string_view chat, std::string_view user,
    std::vector<std::vector<std::uint8_t>> curve25519_keys, std::int64_t at_ms);

// What a device of `user` sent was refused: one line per chat, user, device and UTC day.
std::expected<std::optional<store::StoredMessage>, store::StoreError> rejected_line(
    store::Store& db, std::string_view chat, std::string_view user, std::uint32_t device_id,
    std::int64_t at_ms);

// The same for a device that `user`'s device list does not name at all: such a device is only
// the claim of whoever delivered the message, so however many are claimed, a chat gets one
// line per user and UTC day (naming the first device claimed).
std::expected<std::optional<store::StoredMessage>, store::StoreError> unlisted_rejected_line(
    store::Store& db, std::string_view chat, std::string_view user, std::uint32_t device_id,
    std::int64_t at_ms);

// The chat came back through a restore: written only into a chat that holds no message yet
// (its own earlier line included), so it is written at most once.
std::expected<std::optional<store::StoredMessage>, store::StoreError> restored_line(
    store::Store& db, std::string_view chat, std::int64_t at_ms);

std::expected<std::optional<store::StoredMessage>, store::StoreError> verification_broken_line(
    store::Store& db, std::string_view user, std::int64_t verified_at_ms, std::int64_t at_ms);

}  // namespace orlind::messenger::devices
