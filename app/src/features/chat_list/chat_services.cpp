/*
 * Gathers the session, its ports and the app's notifiers into one ChatServices, made by its
 * provider and found by QML-made objects through ChatServices::of. The constructor takes what is
 * required; the provider then fills in the scope, the media sender and the voice holders, which
 * stay empty in an instance built by hand.
 */
#include "features/chat_list/chat_services.h"

#include <QQmlContext>

#include "calls/ui/call_voice_request.h"
#include "shell/phone_format.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/state/scope_of.h"
#include "data/messaging/messaging_clock.h"
#include "data/account/account_state.h"
#include "data/media/media_sender.h"
#include "data/router.h"
#include "data/voice/voice_providers.h"
#include "features/chat_list/chat_folders.h"

namespace orlind::app {

ChatServices* ChatServices::of(QObject* object) {
  return holderOf(object, chatServicesProvider);
}

void ChatServices::selectChatTab(const QString& tabId) {
  if (tabId == selectedChatTab) return;
  selectedChatTab = tabId;
  emit chatTabSelected();
}

// The first call decides: the folders are made with the preferences found at that moment and kept,
// so the scope has to be set before it.
std::shared_ptr<ChatFolders> ChatServices::chatFolders() {
  // Bare services (no scope) keep their folders in memory.
  if (!_folders) _folders = std::make_shared<ChatFolders>(scope ? preferencesOf(*scope) : nullptr);
  return _folders;
}

const Provider<ChatServices> chatServicesProvider{
    "chatServicesProvider", [](ProviderScope& s) {
      auto services = std::make_unique<ChatServices>(
          s.read(messagingSessionProvider), s.read(serviceLinkPortProvider),
          s.read(chatListPortProvider), s.read(messagesPortProvider), s.read(richContentPortProvider),
          s.read(mediaPortProvider), s.read(locationPortProvider), s.read(groupsPortProvider),
          s.read(peoplePortProvider), s.read(profilePortProvider),
          s.read(chatListProvider), s.read(draftsProvider),
          s.read(connectionProvider), s.read(routerProvider), s.read(settingsProvider),
          s.read(accountProvider), s.read(messagingClockProvider).shared());
      // Set before the services are handed out, since chatFolders falls back to memory without it.
      services->scope = &s;
      // Read on first use: the sender needs the opened preferences.
      services->mediaSenders = [&s]() -> MediaSenderHolder* {
        try {
          return &s.read(mediaSenderProvider);
        } catch (const std::logic_error&) {
          // Null is not cached; the next call reads the provider again.
          return nullptr;
        }
      };
      services->voice = &s.read(voiceServicesProvider);
      services->voiceRequest = &s.read(calls::chatVoiceRequestProvider);
      return services;
    }};

}  // namespace orlind::app
