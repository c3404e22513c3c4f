#pragma once

// What a chat page is composed from: the app's ports and holders that the page
// and its parts use. The page hands each part only what that part calls. The
// app's wiring fills it from the app's scope (chatPageWiringOf); tests fill it
// themselves or from a scope of their own. Holders the page may never need are
// read on first use, through the functions.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "features/chats/location/location_flow.h"
#include "features/chats/video_note_compose.h"
#include "shell/simulation_clock.h"
#include "shell/state/provider.h"

namespace orlind::app {

class AccountNotifier;
class GroupChatPort;
class PeerPhotos;
class SafetyRepositoryHolder;
class AppRouter;
class MediaSenderHolder;
class PendingFlagNotifier;
class ProviderScope;
class SettingsNotifier;
class SharedPreferences;
class VoiceServices;
namespace calls {
class CallServices;
class ChatVoiceRequest;
class GroupCallServices;
}  // namespace calls

struct ChatPageWiring {
  MessagingSession* session = nullptr;
  SessionPort<ServiceLinkPort>* link = nullptr;
  SessionPort<ChatListPort>* chatList = nullptr;
  SessionPort<MessagesPort>* messages = nullptr;
  SessionPort<RichContentPort>* content = nullptr;
  SessionPort<MediaPort>* media = nullptr;
  SessionPort<GroupsPort>* groups = nullptr;
  SessionPort<ProfilePort>* profile = nullptr;
  ChatListNotifier* chats = nullptr;
  DraftsNotifier* drafts = nullptr;
  AppRouter* router = nullptr;
  SettingsNotifier* settings = nullptr;
  AccountNotifier* account = nullptr;
  std::shared_ptr<SimulationClock> clock;
  // Where saved attachments go, read at each save; empty for the person's Downloads folder.
  std::function<QString()> downloadsFolder;
  // Where copies of files sent again by a forward go; empty for the temporary folder.
  std::function<QString()> forwardFolder;
  // The media sender over the current repository, or none (files then go as they are).
  std::function<MediaSenderHolder*()> mediaSenders;
  // The app's voice recorder and player; none where the chats run without them.
  VoiceServices* voice = nullptr;
  // The chat the call screen asks to record a voice message in, instead of a call.
  calls::ChatVoiceRequest* voiceRequest = nullptr;

  // The app's holders, each read when first wanted; none where the page runs without them.
  std::function<calls::GroupCallServices*()> groupCalls;
  // The groups-v2 side of a group chat, the peer photos and the block list, if the app
  // made them; none otherwise.
  std::function<GroupChatPort*()> groupChat;
  std::function<PeerPhotos*()> photos;
  std::function<SafetyRepositoryHolder*()> safety;
  // The call services if the app made them, else none (nothing to warm).
  std::function<calls::CallServices*()> callServices;
  std::function<std::shared_ptr<SharedPreferences>()> preferences;
  std::function<PendingFlagNotifier*()> developerMode;
  std::function<VideoNoteComposer::Ports()> videoNote;
  std::function<LocationDeps()> locations;
  // Where the page's own trust questions, forwards and team log ask; none in bare tests.
  ProviderScope* scope = nullptr;
};

// Where the app's chat pages put the files they save and forward; empty for the
// person's Downloads folder and the temporary folder. Read at each save.
class ChatFileFolders : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  QString downloads;
  QString forwards;
};
extern const Provider<ChatFileFolders> chatFileFoldersProvider;

// What a chat page is composed from, out of the app's scope (wired for the chat screens).
ChatPageWiring chatPageWiringOf(ProviderScope& scope);
// The same for a page QML made; none before the chat screens are wired.
std::optional<ChatPageWiring> wiredChatPage(const QObject* qmlObject);

}  // namespace orlind::app
