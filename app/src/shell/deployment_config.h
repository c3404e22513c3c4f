#pragma once

#include <array>

#include "orlind_app_version.h"

// Deployment settings of the App: the service's public addresses and keys. One
// place, so a deployment changes them here and nowhere else.
namespace orlind::app::deployment {

// The service's public web domain (invite links, download page).
inline constexpr const char* kWebDomain = "orlind.app";
// The service's built-in base address, used while the preference "server_url"
// is unset.
inline constexpr const char* kServerUrl = "https://api.orlind.app";
// Further base addresses tried when the built-in one cannot be reached. None
// is deployed yet; the signed server list ("server_list_urls") adds more.
inline constexpr std::array<const char*, 0> kFallbackServerUrls{};

// The store page of the phone edition, and that edition's application
// identifier, which invitations from a store build link to.
inline constexpr const char* kPhoneStorePage = "https://store.orlind.app/apps/details";
inline constexpr const char* kPhoneAppId = "app.orlind.phone";

// The app's own link scheme.
inline constexpr const char* kLinkScheme = "orlind";

// The public key that verifies the service's signed documents (server list,
// probe list, release manifest): an Ed25519 public key, standard base64 of its
// 32 bytes. The core gets it with every messenger it opens and with each list
// fetch. This value is a placeholder of the right form whose private half
// nobody holds, so nothing verifies against it until a deployment sets the
// service's own key here.
inline constexpr const char* kSigningKey = "uzv6YFvJbxhJrhQRmctzHOXfQGdMZMYO1vSWvxkW4dY=";

// The phone secretary's number, to which a person forwards their calls; the app stores
// no other number the service names. This one is fictional (555-0100 to 555-0199 are
// reserved for fiction in North America), so no call goes anywhere real until a deployment
// sets the service's own number here.
inline constexpr const char* kSecretaryNumber = "+12025550100";

// The version text the core reports to the service: version "+" build.
inline constexpr const char* kAppVersion = ORLIND_APP_VERSION "+" ORLIND_APP_BUILD;

// The client platform this build names in its reports to the service: the system
// it is built for.
inline constexpr const char* kClientPlatform = ORLIND_APP_PLATFORM;

}  // namespace orlind::app::deployment
