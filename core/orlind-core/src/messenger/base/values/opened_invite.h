// What an opened invite link of a first-generation group tells, apart from joining by it:
// the messenger hands it to whoever asked to open the link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cards.pb.h"
#include "crypto/secret_bytes.h"

namespace orlind::messenger::groups {

// An invite link read and its card opened.
struct OpenedInvite {
  std::string chat_id;
  std::string name;  // trimmed, at most 64 characters
  std::optional<std::string> avatar;
  std::uint32_t member_count = 0;
  // The group is kept here, not being joined, and lists the own user.
  bool already_member = false;
  std::string invite_id;
  crypto::SecretBytes invite_key;
  v1::GroupInviteCard card;
};

}  // namespace orlind::messenger::groups
