#include "features/chats/chat_page_wiring.h"

#include "calls/group/group_call_services.h"
#include "data/location/location_source.h"
#include "data/media/app_permissions.h"
#include "data/voice/video_note.h"
#include "data/voice/video_note_camera_gst.h"
#include "data/voice/video_note_camera_threads.h"
#include "features/chat_list/chat_services.h"
#include "features/chats/location/live_location.h"
#include "shell/preference_flags.h"
#include "shell/preferences_provider.h"

namespace orlind::app {

ChatPageWiring chatPageWiringOf(ChatServices& s) {
  ChatPageWiring w;
  w.session = &s.session;
  w.link = &s.link;
  w.chatList = &s.chatList;
  w.messages = &s.messages;
  w.content = &s.content;
  w.media = &s.media;
  w.groups = &s.groups;
  w.profile = &s.profile;
  w.chats = &s.chats;
  w.drafts = &s.drafts;
  w.router = &s.router;
  w.settings = &s.settings;
  w.account = &s.account;
  w.clock = s.clock;
  w.downloadsFolder = [&s] { return s.downloadsFolder; };
  w.forwardFolder = [&s] { return s.forwardFolder; };
  w.mediaSenders = s.mediaSenders;
  w.voice = s.voice;
  w.voiceRequest = s.voiceRequest;
  w.scope = s.scope;
  ProviderScope* scope = s.scope;
  w.locations = [&s, scope] {
    LocationDeps d;
    d.locations = &*s.locations;
    d.session = &s.session.events();
    d.clock = s.clock.get();
    if (scope) {
      d.source = &scope->read(locationSourceProvider).source();
      d.live = &scope->read(liveLocationProvider).controller();
    }
    return d;
  };
  if (!scope) return w;
  w.groupCalls = [scope] { return &scope->read(calls::groupCallServicesProvider); };
  w.preferences = [scope] { return preferencesIfSet(*scope); };
  w.developerMode = [scope]() -> PendingFlagNotifier* {
    return preferencesIfSet(*scope) ? &scope->read(developerModeProvider) : nullptr;
  };
  w.videoNote = [scope, clock = s.clock] {
    VideoNoteComposer::Ports p;
    p.camera = scope->read(videoNoteCameraProvider).factory();
    p.clock = clock;
    p.permissions = &scope->read(appPermissionsProvider).permissions();
    p.threads = &scope->read(videoNoteCameraThreadsProvider);
    p.sender = [scope] { return &scope->read(videoNoteSenderProvider); };
    return p;
  };
  return w;
}

}  // namespace orlind::app
