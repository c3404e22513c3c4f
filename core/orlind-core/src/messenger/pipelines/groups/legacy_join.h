// Joining a first-generation group by its invite link, on the store: what an opened invite
// tells, the joiner's side (the group kept as being joined and the request queued to the
// card's admins) and the admin's side of making the link (the invite put into the next state).
// The network halves (posting and fetching cards) are the messenger's; these run inside the
// caller's transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cards.pb.h"
#include "crypto/secret_bytes.h"
#include "messenger/base/event.h"
#include "messenger/base/values/opened_invite.h"
#include "messenger/pipelines/groups/legacy_commits.h"
#include "profile.pb.h"
#include "store/store.h"

namespace orlind::messenger::groups {

inline constexpr std::size_t kMaxAdminsAsked = 100;

// The opened card of the invite `invite_id` described for the own user `me`, who is an
// `already_member` when the group is kept here, not being joined, and lists them.
std::expected<OpenedInvite, store::StoreError> describe_invite(store::Store& store,
                                                               std::string_view me,
                                                               std::string invite_id,
                                                               crypto::SecretBytes key,
                                                               v1::GroupInviteCard card);

// The card's admins other than the own user, in card order, at most 100.
std::vector<std::string> admins_to_ask(const v1::GroupInviteCard& card, std::string_view me);

// A refusal text for the caller to report as an invalid argument; nothing was written.
using JoinRefusal = std::string;

// Keeps the group as being joined (a placeholder from the card when none is kept) and queues
// one join request, carrying the link's invite id and key and `profile`, to the card's admins.
std::expected<std::optional<JoinRefusal>, store::StoreError> queue_join(
    store::Store& store, std::string_view me, const OpenedInvite& invite,
    const std::optional<v1::ProfileUpdate>& profile);

// Puts a new invite (id, key, owner `actor`) into the next state of the group and commits it
// locally; the events to emit once the transaction has committed, or a refusal (an empty one:
// no such group). `refresh` tells whether the replaced invite was this account's, whose card
// should be re-posted.
struct InviteCommitted {
  std::vector<Event> events;
  bool refresh = false;
};
std::expected<std::variant<InviteCommitted, JoinRefusal>, store::StoreError> commit_invite(
    store::Store& store, const LocalActor& actor, std::int64_t now_ms, std::string_view chat,
    std::string_view invite_id, crypto::ByteView invite_key);

}  // namespace orlind::messenger::groups
