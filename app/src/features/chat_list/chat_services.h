#pragma once

#include <QObject>
#include <QQmlEngine>
#include <functional>

#include "shell/state/provider.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

class AppRouter;
class SettingsNotifier;
class AccountNotifier;
class ChatFolders;
class MediaSenderHolder;
class VoiceServices;
namespace calls {
class ChatVoiceRequest;
}

// What the chat screens' controllers reach of the app: handed to controllers
// made by QML through the context property of its provider.
class ChatServices : public QObject {
  Q_OBJECT
 public:
  ChatServices(MessagingSession& session, SessionPort<ServiceLinkPort>& link,
               SessionPort<ChatListPort>& chatList, SessionPort<MessagesPort>& messages,
               SessionPort<RichContentPort>& content, SessionPort<MediaPort>& media,
               SessionPort<LocationPort>& locations, SessionPort<GroupsPort>& groups,
               SessionPort<PeoplePort>& people, SessionPort<ProfilePort>& profile,
               ChatListNotifier& chats, DraftsNotifier& drafts,
               ConnectionNotifier& connection, AppRouter& router, SettingsNotifier& settings,
               AccountNotifier& account, std::shared_ptr<SimulationClock> clock,
               QObject* parent = nullptr)
      : QObject(parent),
        session(session),
        link(link),
        chatList(chatList),
        messages(messages),
        content(content),
        media(media),
        locations(locations),
        groups(groups),
        people(people),
        profile(profile),
        chats(chats),
        drafts(drafts),
        connection(connection),
        router(router),
        settings(settings),
        account(account),
        clock(std::move(clock)) {}

  // The messaging session in use, and the ports of it the chat screens call.
  MessagingSession& session;
  SessionPort<ServiceLinkPort>& link;
  SessionPort<ChatListPort>& chatList;
  SessionPort<MessagesPort>& messages;
  SessionPort<RichContentPort>& content;
  SessionPort<MediaPort>& media;
  SessionPort<LocationPort>& locations;
  SessionPort<GroupsPort>& groups;
  SessionPort<PeoplePort>& people;
  SessionPort<ProfilePort>& profile;
  ChatListNotifier& chats;
  DraftsNotifier& drafts;
  ConnectionNotifier& connection;
  AppRouter& router;
  SettingsNotifier& settings;
  AccountNotifier& account;
  std::shared_ptr<SimulationClock> clock;
  // The app's holders (peer trust), for what the screens share app-wide; none in bare tests.
  ProviderScope* scope = nullptr;
  // The chat list's selected tab, kept while the list's page comes and goes.
  QString selectedChatTab = QStringLiteral("all");
  // Selects a tab for every chat list page (the folder editor selects the
  // folder it made).
  void selectChatTab(const QString& tabId);
  // The person's folders, one holder for the whole app, loaded on first use.
  std::shared_ptr<ChatFolders> chatFolders();

  // Where saved attachments go; empty for the person's Downloads folder.
  QString downloadsFolder;
  // Where copies of files sent again by a forward go; empty for the temporary folder.
  QString forwardFolder;
  // The media sender over the current repository, or none (files then go as they are).
  std::function<MediaSenderHolder*()> mediaSenders;
  // The app's voice recorder and player; none where the chats run without them.
  VoiceServices* voice = nullptr;
  // The chat the call screen asks to record a voice message in, instead of a call.
  calls::ChatVoiceRequest* voiceRequest = nullptr;

 signals:
  void chatTabSelected();

 public:
  // The services of the context `object` was made in, or none.
  static ChatServices* of(QObject* object);

 private:
  std::shared_ptr<ChatFolders> _folders;
};

extern const Provider<ChatServices> chatServicesProvider;

}  // namespace orlind::app
