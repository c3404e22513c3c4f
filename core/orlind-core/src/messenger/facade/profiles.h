// Profiles through an open messenger: the own profile and about text, what the person chooses
// for a contact, a user's profile view, asking a user's devices for the full profile, a
// linked device's provision and a restore's profile hint, and the discovery setting of the
// own phone number. Checks of the arguments are the ones the call interface documents.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/values/photo_input.h"
#include "messenger/base/values/profile_view_types.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::profiles {
struct PhotoState;  // held by the caller, used here only
}  // namespace orlind::messenger::profiles

namespace orlind::messenger::facade {

// The own profile's name and avatar (a JPEG; empty when none).
struct ProfileCard {
  std::string name;
  std::string avatar_jpeg;
};

std::expected<std::optional<ProfileCard>, MessengerError> my_profile(Messenger& m);
// The name is trimmed and cut to 64 characters; the avatar must be a JPEG of at most 48 KiB.
std::expected<void, MessengerError> set_my_profile(
    Messenger& m, std::string_view name, std::optional<std::span<const std::uint8_t>> avatar);
std::expected<void, MessengerError> set_my_about(Messenger& m, std::string_view about);

std::expected<void, MessengerError> set_peer_name(Messenger& m, const std::string& peer,
                                                  std::optional<std::string_view> name);
// An empty picture clears it.
std::expected<void, MessengerError> set_peer_avatar(
    Messenger& m, std::string_view peer, std::optional<std::span<const std::uint8_t>> picture);

// The user a profile request goes to: the trimmed id, else the own account; a group is refused.
std::expected<std::string, MessengerError> profile_target(Messenger& m,
                                                          const std::optional<std::string>& user);
// Queues a profile request to `target` naming the profile time this device knows, and wakes
// the engine.
std::expected<void, MessengerError> request_profile(Messenger& m, const std::string& target);

std::expected<UserProfileView, MessengerError> user_profile(Messenger& m,
                                                            const std::optional<std::string>& user);

// The profile photos' locks and deletions of one open messenger, shared with its photo
// refresher; `stop_photo_deletes` ends the deletions at close.
std::shared_ptr<profiles::PhotoState> new_photo_state();
void stop_photo_deletes(profiles::PhotoState& photos);

// A user's profile photo fetched into its local file: the file's path. A rejected device
// token also stops the engine.
std::expected<std::string, MessengerError> fetch_profile_photo(
    Messenger& m, profiles::PhotoState& photos, const std::optional<std::string>& user_id,
    const std::string& photo_id);
// The own profile photos replaced, the avatar among them; a rejected token stops the engine.
std::expected<void, MessengerError> set_own_photos(Messenger& m, profiles::PhotoState& photos,
                                                   const std::vector<profiles::PhotoInput>& inputs,
                                                   const std::optional<std::string>& avatar);

// A contact as a linked device's provision names it.
struct ProvisionPeer {
  std::string user_id;
  std::optional<std::string> name;
  std::optional<std::string> phone;
};
// Takes over the provision's contacts where the person has chosen nothing yet, and asks the
// own devices for the profile when none is stored.
std::expected<void, MessengerError> import_provision(Messenger& m, const std::string& user_id,
                                                     const std::vector<ProvisionPeer>& peers);
// The profile a restore left as a hint, while no own profile is stored.
std::expected<std::optional<ProfileCard>, MessengerError> restore_profile_hint(Messenger& m);

// Whether the own phone number is hidden from discovery; with `hidden`, set first.
std::expected<bool, MessengerError> discovery(Messenger& m, std::optional<bool> hidden);

}  // namespace orlind::messenger::facade
