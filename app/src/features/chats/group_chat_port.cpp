/*
 * Looks the port up through a provider with a null factory, so a lookup creates nothing.
 */
#include "features/chats/group_chat_port.h"

#include "shell/state/scope_of.h"

namespace orlind::app {

GroupChatPort* GroupChatPort::of(const QObject* object) { return holderOf(object, groupChatPortProvider); }

const Provider<GroupChatPort> groupChatPortProvider{"groupChatPortProvider", nullptr};

}  // namespace orlind::app
