// The group seal: values inside group messages that only holders of one group key may read
// (a state post's state, the roster snapshots, an epoch's link slot). The key is derived
// from the group key, the purpose and the group id, so a value sealed for one purpose or
// group never opens for another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/secret_bytes.h"

namespace orlind::messenger::group_log {

// A 32-byte secret drawn for one of a group's keys.
class Secret {
 public:
  static Secret random();
  static std::optional<Secret> of(std::string_view bytes);  // exactly 32 bytes
  std::string_view bytes() const {
    return {reinterpret_cast<const char*>(key_.data()), key_.size()};
  }

 private:
  crypto::Key32 key_;
};

crypto::Key32 seal_key(std::string_view group_key, std::string_view purpose,
                       std::string_view group_id);
std::string seal_aad(std::string_view purpose, std::string_view group_id);

std::string seal(std::string_view group_key, std::string_view purpose, std::string_view group_id,
                 std::string_view plaintext);
// Nothing when the value is not a seal or does not open under this key, purpose and group.
std::optional<crypto::SecretBytes> open(std::string_view group_key, std::string_view purpose,
                                        std::string_view group_id, std::string_view sealed);

}  // namespace orlind::messenger::group_log
