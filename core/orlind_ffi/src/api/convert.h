#pragma once

// The core's messages and errors as the interface records the app receives.
// Every conversion consumes its input and cannot fail.

#include <vector>

#include "messenger/facade/messenger.h"
#include "orlind_ffi_gen/wire_types.h"

// The views are named only: a file that converts one has it from the facade call that gave it.
namespace orlind::messenger {
struct ChatMessage;
struct GroupEventView;
struct NoticeView;
}  // namespace orlind::messenger

namespace orlind::ffi::convert {

// Core error to the interface record, by the conversion table.
MessengerError error(messenger::MessengerError e);
// Core message view (messenger/facade/messages.h) to the interface record; moves.
ChatMessage message(messenger::ChatMessage m);
std::vector<ChatMessage> messages(std::vector<messenger::ChatMessage> list);
// The named views of a group event and of a chat notice.
GroupEvent group_event(messenger::GroupEventView v);
ChatNotice notice(messenger::NoticeView v);

}  // namespace orlind::ffi::convert
