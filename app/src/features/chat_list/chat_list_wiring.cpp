/*
 * Reads the shared holders of the chat screens out of a ProviderScope and hands them to
 * controllers as Ports. wireChatScreens comes first and ends by making the ChatTabState, whose
 * presence marks the scope as wired. After that, an object made by QML finds the scope through
 * chatScreensScopeOf, and wireOnce or wiredPorts passes it to one of the Ports functions. Some
 * Ports carry pointers into the scope or closures over it, so a controller must not use them once
 * the scope is gone.
 */
#include "features/chat_list/chat_list_wiring.h"

#include <stdexcept>

#include "calls/ui/call_voice_request.h"
#include "data/account/account_notifier.h"
#include "data/backup/backup_controller.h"
#include "data/meetings/conference_by_chat.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/messaging_clock.h"
#include "data/profiles/profile_providers.h"
#include "data/router.h"
#include "data/team_account.h"
#include "data/voice/voice_providers.h"
#include "features/chat_list/chat_tab_state.h"
#include "shell/settings.h"
#include "shell/state/scope_of.h"

namespace orlind::app {
namespace {

// A holder that needs the opened preferences or an installed port: none before.
template <class T>
T* readIfReady(ProviderScope& s, const Provider<T>& p) {
  // A std::logic_error is taken as "not ready yet"; other exceptions pass through. Nothing is
  // remembered, so a later call tries again and can succeed.
  try {
    return &s.read(p);
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

std::shared_ptr<SimulationClock> clockOf(ProviderScope& s) {
  return s.read(messagingClockProvider).shared();
}

}  // namespace

// If a read throws, the tab state is not made and chatScreensScopeOf goes on answering null.
// Reading chatTabStateProvider earlier than this would set that mark too soon.
void wireChatScreens(ProviderScope& s) {
  s.read(messagingSessionProvider);
  s.read(serviceLinkPortProvider);
  s.read(chatListPortProvider);
  s.read(messagesPortProvider);
  s.read(richContentPortProvider);
  s.read(mediaPortProvider);
  s.read(locationPortProvider);
  s.read(groupsPortProvider);
  s.read(peoplePortProvider);
  s.read(profilePortProvider);
  s.read(chatListProvider);
  s.read(draftsProvider);
  s.read(connectionProvider);
  s.read(routerProvider);
  s.read(settingsProvider);
  s.read(accountProvider);
  s.read(messagingClockProvider);
  s.read(voiceServicesProvider);
  s.read(calls::chatVoiceRequestProvider);
  // Last: its presence tells the screens QML makes that the rest is there.
  s.read(chatTabStateProvider);
}

// Asks with exists rather than read: a read would make the tab state itself, and the check would
// then pass in a scope that was not wired.
ProviderScope* chatScreensScopeOf(const QObject* qmlObject) {
  ProviderScope* scope = scopeOf(qmlObject);
  return scope && scope->exists(chatTabStateProvider) ? scope : nullptr;
}

ChatTabState* wiredChatTabs(const QObject* qmlObject) {
  ProviderScope* scope = chatScreensScopeOf(qmlObject);
  return scope ? &scope->read(chatTabStateProvider) : nullptr;
}

MessagingSession* wiredChatSession(const QObject* qmlObject) {
  ProviderScope* scope = chatScreensScopeOf(qmlObject);
  return scope ? &scope->read(messagingSessionProvider) : nullptr;
}

std::optional<ServiceTime> wiredServiceTime(const QObject* qmlObject) {
  ProviderScope* scope = chatScreensScopeOf(qmlObject);
  if (!scope) return std::nullopt;
  // The lambda keeps the port holder's address and goes through it at each call, so the time is
  // asked for anew rather than fixed here.
  SessionPort<ServiceLinkPort>* link = &scope->read(serviceLinkPortProvider);
  return ServiceTime{clockOf(*scope), [link] { return (*link)->serverNow(); }};
}

// The team and conferences are functions because their holders may not be ready when the
// controller is made: a call gives null until then, the holder afterwards. The initialisers must
// keep the declaration order of the Ports fields, as C++ demands of designated initialisers.
ChatListController::Ports chatListControllerPorts(ProviderScope& s) {
  return {.session = s.read(messagingSessionProvider),
          .chats = s.read(chatListProvider),
          .drafts = s.read(draftsProvider),
          .connection = s.read(connectionProvider),
          .account = s.read(accountProvider),
          .router = s.read(routerProvider),
          .tabs = s.read(chatTabStateProvider),
          .clock = clockOf(s),
          .team = [&s] { return readIfReady(s, teamUserIdProvider); },
          .conferences = [&s] { return readIfReady(s, conferenceByChatProvider); }};
}

// wireOnce and wiredPorts take these functions as plain pointers, so a further parameter, even a
// defaulted one, would stop them from matching.
ClosePeopleModel::Ports closePeoplePorts(ProviderScope& s) {
  return {.chats = s.read(chatListProvider), .account = s.read(accountProvider)};
}

ProfileNudgeState::Ports profileNudgePorts(ProviderScope& s) {
  return {.session = s.read(messagingSessionProvider),
          .profile = s.read(profilePortProvider),
          .router = s.read(routerProvider),
          .saves = &s.read(ownProfileSavesProvider)};
}

// The two backup holders are not among those wireChatScreens reads, so this call may be what first
// makes them. They are read without readIfReady: a std::logic_error goes on to the caller.
ChatBannersController::Ports chatBannersPorts(ProviderScope& s) {
  return {.connection = s.read(connectionProvider),
          .link = s.read(serviceLinkPortProvider),
          .account = s.read(accountProvider),
          .clock = clockOf(s),
          .keyInfo = &s.read(backupKeyInfoProvider),
          .backup = &s.read(backupControllerProvider)};
}

ChatFolderEditor::Ports chatFolderEditorPorts(ProviderScope& s) {
  return {.chats = s.read(chatListProvider), .tabs = s.read(chatTabStateProvider)};
}

ChatActions::Ports chatActionsPorts(ProviderScope& s) {
  return {.chats = s.read(chatListProvider),
          .chatList = s.read(chatListPortProvider),
          .drafts = s.read(draftsProvider),
          .router = s.read(routerProvider)};
}

NewChatController::Ports newChatPorts(ProviderScope& s) {
  return {.account = s.read(accountProvider),
          .chats = s.read(chatListProvider),
          .people = s.read(peoplePortProvider),
          .router = s.read(routerProvider),
          .settings = s.read(settingsProvider)};
}

ContactsController::Ports contactsPorts(ProviderScope& s) {
  return {.account = s.read(accountProvider),
          .people = s.read(peoplePortProvider),
          .router = s.read(routerProvider)};
}

NewBotSheetController::Ports newBotSheetPorts(ProviderScope& s) {
  return {.session = s.read(messagingSessionProvider),
          .chatList = s.read(chatListPortProvider),
          .messages = s.read(messagesPortProvider),
          .clock = clockOf(s)};
}

SearchResultsController::Ports searchResultsPorts(ProviderScope& s) {
  return {.chats = s.read(chatListProvider),
          .people = s.read(peoplePortProvider),
          .messages = s.read(messagesPortProvider),
          .clock = clockOf(s),
          .router = s.read(routerProvider)};
}

}  // namespace orlind::app
