#pragma once

#include <QObject>
#include <QQmlEngine>

#include "core/state/provider.h"
#include "data/messaging/chat_state.h"

namespace orlind::app {

class AppRouter;
class SettingsNotifier;
class AccountNotifier;

// What the chat screens' controllers reach of the app: handed to controllers
// made by QML through the context property of its provider.
class ChatServices : public QObject {
  Q_OBJECT
 public:
  ChatServices(MessagingRepositoryHolder& repos, ChatListNotifier& chats, DraftsNotifier& drafts,
               ConnectionNotifier& connection, AppRouter& router, SettingsNotifier& settings,
               AccountNotifier& account, std::shared_ptr<SimulationClock> clock,
               QObject* parent = nullptr)
      : QObject(parent),
        repos(repos),
        chats(chats),
        drafts(drafts),
        connection(connection),
        router(router),
        settings(settings),
        account(account),
        clock(std::move(clock)) {}

  MessagingRepositoryHolder& repos;
  ChatListNotifier& chats;
  DraftsNotifier& drafts;
  ConnectionNotifier& connection;
  AppRouter& router;
  SettingsNotifier& settings;
  AccountNotifier& account;
  std::shared_ptr<SimulationClock> clock;
  // The chat list's selected tab, kept while the list's page comes and goes.
  QString selectedChatTab = QStringLiteral("all");
  // Where saved attachments go; empty for the person's Downloads folder.
  QString downloadsFolder;
  // Where copies of files sent again by a forward go; empty for the temporary folder.
  QString forwardFolder;

  // The services of the context `object` was made in, or none.
  static ChatServices* of(QObject* object);
};

extern const Provider<ChatServices> chatServicesProvider;

// Registers the chat screens' C++ types with QML ("Orlind.Chats").
void registerChatTypes();

}  // namespace orlind::app
