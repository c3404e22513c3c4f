/*
 * Fills a chat page's wiring from the provider scope in two ways: some ports and holders are read
 * at once and kept as plain pointers, while others become functions that read the scope when
 * called. Those functions capture the scope's address, so the scope must outlive the wiring and
 * its copies. A page made by QML has its scope looked up first, and gets no wiring when none is
 * found.
 */
#include "features/chats/chat_page_wiring.h"

#include <stdexcept>

#include "calls/call_services.h"
#include "calls/group/group_call_services.h"
#include "calls/ui/call_voice_request.h"
#include "data/account/account_notifier.h"
#include "data/location/location_source.h"
#include "data/media/app_permissions.h"
#include "data/media/media_sender.h"
#include "data/messaging/messaging_clock.h"
#include "data/router.h"
#include "data/voice/video_note.h"
#include "data/voice/video_note_camera_gst.h"
#include "data/voice/video_note_camera_threads.h"
#include "data/voice/voice_providers.h"
#include "data/safety/safety_providers.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chats/group_chat_port.h"
#include "features/profile/peer_photo.h"
#include "shell/state/scope_of.h"
#include "features/chats/location/live_location.h"
#include "shell/preference_flags.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"

namespace orlind::app {

const Provider<ChatFileFolders> chatFileFoldersProvider{
    "chatFileFoldersProvider", [](ProviderScope&) { return std::make_unique<ChatFileFolders>(); }};

ChatPageWiring chatPageWiringOf(ProviderScope& scope) {
  ProviderScope* s = &scope;
  ChatPageWiring w;
  w.session = &s->read(messagingSessionProvider);
  w.link = &s->read(serviceLinkPortProvider);
  w.chatList = &s->read(chatListPortProvider);
  w.messages = &s->read(messagesPortProvider);
  w.content = &s->read(richContentPortProvider);
  w.media = &s->read(mediaPortProvider);
  w.groups = &s->read(groupsPortProvider);
  w.profile = &s->read(profilePortProvider);
  w.chats = &s->read(chatListProvider);
  w.drafts = &s->read(draftsProvider);
  w.router = &s->read(routerProvider);
  w.settings = &s->read(settingsProvider);
  w.account = &s->read(accountProvider);
  // Shared ownership: the wiring and the functions below that copy this pointer keep the clock
  // alive.
  w.clock = s->read(messagingClockProvider).shared();
  ChatFileFolders* folders = &s->read(chatFileFoldersProvider);
  // Both folder functions capture the holder, not its strings, so a folder set after the page was
  // wired still counts.
  w.downloadsFolder = [folders] { return folders->downloads; };
  w.forwardFolder = [folders] { return folders->forwards; };
  // Read on first use: the sender needs the opened preferences.
  w.mediaSenders = [s]() -> MediaSenderHolder* {
    // A std::logic_error from this read becomes null, which callers take as having no sender;
    // other exceptions pass through.
    try {
      return &s->read(mediaSenderProvider);
    } catch (const std::logic_error&) {
      return nullptr;
    }
  };
  w.voice = &s->read(voiceServicesProvider);
  w.voiceRequest = &s->read(calls::chatVoiceRequestProvider);
  w.scope = s;
  w.locations = [s, clock = w.clock] {
    LocationDeps d;
    d.locations = &*s->read(locationPortProvider);
    d.session = &s->read(messagingSessionProvider).events();
    // This is a bare pointer, kept valid by the shared copy this function captured, so the result
    // must not outlast the clock's last owner.
    d.clock = clock.get();
    d.source = &s->read(locationSourceProvider).source();
    d.live = &s->read(liveLocationProvider).controller();
    return d;
  };
  w.groupCalls = [s] { return &s->read(calls::groupCallServicesProvider); };
  w.groupChat = [s] { return madeHolder(s, groupChatPortProvider); };
  w.photos = [s] { return madeHolder(s, peerPhotoProvider); };
  w.safety = [s] { return madeHolder(s, safetyRepositoryProvider); };
  w.callServices = [s]() -> calls::CallServices* {
    // Checking exists first keeps the question itself from creating the call services.
    return s->exists(calls::callServicesProvider) ? &s->read(calls::callServicesProvider) : nullptr;
  };
  w.preferences = [s] { return preferencesIfSet(*s); };
  w.developerMode = [s]() -> PendingFlagNotifier* {
    // The flag's notifier is read only once preferences are set; until then the caller gets null
    // and may ask again later.
    return preferencesIfSet(*s) ? &s->read(developerModeProvider) : nullptr;
  };
  w.videoNote = [s, clock = w.clock] {
    VideoNoteComposer::Ports p;
    p.camera = s->read(videoNoteCameraProvider).factory();
    p.clock = clock;
    p.permissions = &s->read(appPermissionsProvider).permissions();
    p.threads = &s->read(videoNoteCameraThreadsProvider);
    // The sender stays a function inside the ports, so building them does not read it yet.
    p.sender = [s] { return &s->read(videoNoteSenderProvider); };
    return p;
  };
  return w;
}

std::optional<ChatPageWiring> wiredChatPage(const QObject* qmlObject) {
  ProviderScope* scope = chatScreensScopeOf(qmlObject);
  if (!scope) return std::nullopt;
  return chatPageWiringOf(*scope);
}

}  // namespace orlind::app
