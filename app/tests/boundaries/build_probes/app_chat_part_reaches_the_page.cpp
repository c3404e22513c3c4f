// private: _chatId
// A part of the chat page sees the page only through ChatPageSite: the page's own fields
// stay the page's, and this read of one does not build.
#include "features/chats/chat_page_controller.h"

namespace orlind::app {

class PeekingComposer : public ChatComposer {
 public:
  using ChatComposer::ChatComposer;
  QString chatOf(const ChatPageController& page) const { return page._chatId; }
};

}  // namespace orlind::app
