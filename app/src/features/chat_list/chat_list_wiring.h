#pragma once

// Where the chat list's screens are composed: what each of its controllers takes,
// read out of the app's scope here and nowhere else. A controller that QML makes
// asks for its ports once (wiredPorts); one made in C++ is handed them.

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat_list/chat_actions.h"
#include "features/chat_list/chat_banners.h"
#include "features/chat_list/chat_folders_page.h"
#include "features/chat_list/chat_list_model.h"
#include "features/chat_list/close_people.h"
#include "features/chat_list/contacts_controller.h"
#include "features/chat_list/new_bot_sheet.h"
#include "features/chat_list/new_chat_controller.h"
#include "features/chat_list/profile_nudge.h"
#include "features/chat_list/search_results.h"
#include "shell/simulation_clock.h"

namespace orlind::app {

class MessagingSession;
class ProviderScope;

// Makes the holders the chat screens share (the session's ports, the chat list, the
// drafts, the connection, the tabs), in their fixed order; the screens QML makes
// find their ports from then on.
void wireChatScreens(ProviderScope& scope);
// The scope the chat screens were wired in, for an object QML made; none before.
ProviderScope* chatScreensScopeOf(const QObject* qmlObject);

// Fills `ports` once, for an object QML made, if the chat screens are wired.
template <class Ports>
void wireOnce(std::optional<Ports>& ports, const QObject* qmlObject, Ports (*of)(ProviderScope&)) {
  if (ports) return;
  if (ProviderScope* scope = chatScreensScopeOf(qmlObject)) ports.emplace(of(*scope));
}
template <class Ports>
std::optional<Ports> wiredPorts(const QObject* qmlObject, Ports (*of)(ProviderScope&)) {
  if (ProviderScope* scope = chatScreensScopeOf(qmlObject)) return of(*scope);
  return std::nullopt;
}

ChatListController::Ports chatListControllerPorts(ProviderScope& scope);
ClosePeopleModel::Ports closePeoplePorts(ProviderScope& scope);
ProfileNudgeState::Ports profileNudgePorts(ProviderScope& scope);
ChatBannersController::Ports chatBannersPorts(ProviderScope& scope);
ChatFolderEditor::Ports chatFolderEditorPorts(ProviderScope& scope);
ChatActions::Ports chatActionsPorts(ProviderScope& scope);
NewChatController::Ports newChatPorts(ProviderScope& scope);
ContactsController::Ports contactsPorts(ProviderScope& scope);
NewBotSheetController::Ports newBotSheetPorts(ProviderScope& scope);
SearchResultsController::Ports searchResultsPorts(ProviderScope& scope);
// The chat list's tabs, and the session, for an object QML made; none before the wiring.
ChatTabState* wiredChatTabs(const QObject* qmlObject);
MessagingSession* wiredChatSession(const QObject* qmlObject);
// The messaging clock and the service's corrected time, as the core counts expiry by it.
struct ServiceTime {
  std::shared_ptr<SimulationClock> clock;
  std::function<QDateTime()> now;
};
std::optional<ServiceTime> wiredServiceTime(const QObject* qmlObject);

}  // namespace orlind::app
