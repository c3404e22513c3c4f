#pragma once

// Where the conversation's smaller screens are composed (the privacy rows, the
// contact picker, the saved messages' row, the contact's page): what each takes,
// read out of the app's scope here. The chat page itself is composed in
// chat_page_wiring.

#include "features/chat_list/chat_list_wiring.h"
#include "features/chats/chat_privacy.h"
#include "features/chats/contact_profile.h"
#include "features/chats/rich/rich_drafts.h"
#include "features/chats/saved_messages.h"

namespace orlind::app {

ChatPrivacyValues::Ports chatPrivacyPorts(ProviderScope& scope);
ContactShareList::Ports contactSharePorts(ProviderScope& scope);
SavedChatRow::Ports savedChatRowPorts(ProviderScope& scope);
ContactProfilePorts contactProfilePorts(ProviderScope& scope);

}  // namespace orlind::app
