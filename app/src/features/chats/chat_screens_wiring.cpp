/*
 * Builds the port structs of the smaller chat screens by reading each provider out of the given
 * scope. The functions keep nothing themselves. The result of contactProfilePorts holds a pointer
 * to the scope and a callback that captures it by reference, so it must not be used after the
 * scope is gone.
 */
#include "features/chats/chat_screens_wiring.h"

#include "data/account/account_notifier.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/messaging_clock.h"
#include "data/profiles/profile_providers.h"
#include "data/router.h"
#include "features/profile/peer_photo.h"
#include "features/profile/profile_photo_values.h"
#include "features/safety/peer_trust.h"
#include "shell/settings.h"

namespace orlind::app {

ChatPrivacyValues::Ports chatPrivacyPorts(ProviderScope& s) {
  return {.chats = s.read(chatListProvider)};
}

ContactShareList::Ports contactSharePorts(ProviderScope& s) {
  return {.people = s.read(peoplePortProvider), .chats = s.read(chatListProvider)};
}

SavedChatRow::Ports savedChatRowPorts(ProviderScope& s) {
  return {.chats = s.read(chatListProvider),
          .account = s.read(accountProvider),
          .router = s.read(routerProvider),
          .clock = s.read(messagingClockProvider).shared()};
}

ContactProfilePorts contactProfilePorts(ProviderScope& s) {
  // The photo service is read when the callback runs, not while the struct is built. The
  // controller tests the pointers and the callback before use, so ports made elsewhere may leave
  // them null.
  return {.chats = s.read(chatListProvider),
          .chatList = s.read(chatListPortProvider),
          .profile = s.read(profilePortProvider),
          .settings = s.read(settingsProvider),
          .router = s.read(routerProvider),
          .clock = s.read(messagingClockProvider).shared(),
          .profiles = &s.read(profileViewServicesProvider).profiles,
          .trust = &s.read(peerTrustProvider),
          .profileStore = &s.read(profileRepositoryProvider),
          .photos = [&s] { return &s.read(peerPhotoProvider); },
          .scope = &s};
}

}  // namespace orlind::app
