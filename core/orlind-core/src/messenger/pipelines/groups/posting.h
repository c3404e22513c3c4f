// Whether a decrypted group post may stand: the state it names must belong to the held
// chain, and its sender must have had the right to send that kind of post then. Rights are
// judged on verified states, never on what the post says about itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/megolm/sender_session.h"
#include "group_keys.pb.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/records/groups/groups_v2.h"

namespace orlind::messenger::groups_v2 {

enum PostKind : std::int32_t {
  kMessagePost = 1,
  kChannelPost = 2,
  kCommentPost = 3,
  kReactionPost = 4,
  kControlPost = 5,
};

inline constexpr std::uint64_t kDefaultMaxAge = 16;

struct MemberSender {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string ed25519;
  std::optional<v1::GroupCert> cert;
};
struct ChannelKeySender {
  std::string csk;
};
using PostSender = std::variant<MemberSender, ChannelKeySender>;

// The sender of a session as the rights see it; a stored certificate that does not decode
// is Malformed "certificate".
Result<PostSender> post_sender(const crypto::megolm::AnnouncedSender& sender);

struct PostContext {
  const GroupV2State* bound = nullptr;
  const GroupV2State* held = nullptr;
  std::uint64_t message_epoch = 0;
  std::uint64_t max_age = kDefaultMaxAge;
  // Keys that act for nobody: a post signed by one, or by a member whose certificate one
  // issued, is refused.
  BarredKeys barred{};
};

Result<void> check_state_ref(const GroupV2State& held, const v1::GroupStateRef& ref,
                             const std::vector<GroupV2State>& chain);

// Whether the post leans on a barred key, so that it must wait for its user to bind the key
// again: the sender's own device key, or the issuer of the genuine certificate carried by a
// sender that is no admin device of `state`.
bool leans_on_barred(const GroupV2State& state, const PostSender& sender, BarredKeys barred);

Result<void> may_send_verified(const PostContext& context, const StateLookup& lookup,
                               const PostSender& sender, std::int32_t kind,
                               std::string_view topic_id, bool in_thread);

}  // namespace orlind::messenger::groups_v2
