#pragma once

// Deployment settings of the App: the service's public addresses. One place,
// so a deployment changes them here and nowhere else.
namespace orlind::app::deployment {

// The service's public web domain (invite links, download page).
inline constexpr const char* kWebDomain = "orlind.app";
// The app's own link scheme.
inline constexpr const char* kLinkScheme = "orlind";

}  // namespace orlind::app::deployment
