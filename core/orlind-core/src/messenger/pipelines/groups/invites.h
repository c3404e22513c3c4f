// The client of the service's invite endpoints and the two short background requests that keep
// an invite card on the service current: a refresh after the group changed on the invite
// owner's device, and a delete once an invite is no longer used. The background requests make
// one attempt each and drop their answer; they run on the shared state's invite crew, which
// close stops and joins.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "account/accounts_client.h"
#include "crypto/bytes.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::groups {

inline constexpr std::string_view kInviteThread = "orlind-invite";

class Invites {
 public:
  // On the server URL in use, with a copy of the account's device token.
  static Invites make(Shared& shared);
  ~Invites();
  Invites(Invites&&) = default;
  Invites& operator=(Invites&&) = delete;

  // Posts a sealed card; the id the service gave it.
  std::expected<std::string, account::accounts::ApiError> create(crypto::ByteView blob) const;
  std::expected<void, account::accounts::ApiError> update(std::string_view invite_id,
                                                crypto::ByteView blob) const;
  std::expected<void, account::accounts::ApiError> remove(std::string_view invite_id) const;
  // The sealed card kept under `invite_id`, which must be a valid id; asked without the token,
  // since anyone with the id may read the card.
  std::expected<std::string, account::accounts::ApiError> fetch(std::string_view invite_id) const;

 private:
  Invites(account::accounts::AccountsClient client, std::string token);

  account::accounts::AccountsClient client_;
  std::string token_;
};

// Re-posts the card of the legacy group `chat` when this account owns its invite; returns at
// once. Only after the change that prompted it has committed.
void refresh_invite_later(Shared& shared, std::string chat);
// Asks the service to drop the card `invite_id`; returns at once.
void delete_invite_later(Shared& shared, std::string invite_id);

}  // namespace orlind::messenger::groups
