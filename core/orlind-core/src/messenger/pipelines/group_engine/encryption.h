// Group message encryption: one plaintext of a v2 group becomes a Megolm ciphertext that
// every device holding the epoch key can open. This device keeps one outbound session per
// group and posting mode ("out:" + chat + ":d" or ":c" in the group store); the session's
// announcement is sealed with the epoch key, uploaded once and carried by the session's
// first post. Engine thread only; the store lock is never held across the upload.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/records/groups/groups_v2.h"
#include "messenger/records/groups/v2_record.h"

namespace orlind::v1 {
class GroupCiphertext;
class GroupPlaintext;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

inline constexpr std::uint32_t kMaxSessionMessages = 1000;
inline constexpr std::int64_t kMaxSessionAgeMs = 604'800'000;  // 7 days

// The stored outbound session of one chat and posting mode.
struct OutRec {
  std::vector<std::uint8_t> pickle;
  std::vector<std::uint8_t> sealed_announcement;
  std::vector<std::uint8_t> announcement_hash;
  bool sent = false;
  std::vector<std::uint8_t> cert;

  static std::string name(std::string_view chat_id, bool channel) {
    return "out:" + std::string(chat_id) + (channel ? ":c" : ":d");
  }
  // Compact JSON with the five members in order; byte strings as arrays of numbers.
  std::string to_json() const;
  // Members in any order, all required, none twice; nothing for anything else.
  static std::optional<OutRec> from_json(std::string_view text);
};

// Pads the plaintext with zero bytes so that its encoding is exactly 256, 1,024, 4,096,
// 16,384 or 61,440 bytes (the smallest that fits); larger ones stay as they are.
void pad(v1::GroupPlaintext& plaintext);

struct EncryptInput {
  const std::string& chat_id;
  const groups_v2::V2Record& record;
  const group_log::V2Keys& keys;
  const groups_v2::GroupV2State& state;
  const group_keys::EpochKey& epoch_key;
  bool channel = false;  // in the channel's name, by an admin device
};

// Encrypts the plaintext with the chat's outbound session, made and announced when there
// is none, or when the stored one is of another epoch, used up, a week old or (device
// posting) made under another member certificate. A refused upload keeps "sent" false, so
// that later posts carry the announcement until members can have it.
std::expected<v1::GroupCiphertext, EngineError> encrypt_v2(Engine& engine, const EncryptInput& in,
                                                           v1::GroupPlaintext plaintext);

}  // namespace orlind::messenger::group_engine
