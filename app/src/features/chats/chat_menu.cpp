#include "features/chats/chat_menu.h"

namespace orlind::app {

std::vector<ChatMenuEntry> chatMenuEntries(const ChatMenuContext& c) {
  using A = ChatMenuAction;
  const bool person = !c.group && !c.saved;
  std::vector<ChatMenuEntry> out;
  if (!c.saved) {
    // What writes into the chat goes with its composer.
    if (!c.sendingClosed) {
      out.push_back({"chat-poll", "attachPoll", A::poll});
      out.push_back({"chat-checklist", "attachChecklist", A::checklist});
      out.push_back({"chat-contact", "attachContact", A::contact});
      // A bot takes no meeting: it answers neither the invitation nor the call.
      if (!c.bot) out.push_back({"chat-meeting", "meetingScheduleTitle", A::meeting});
    }
    out.push_back({"chat-mute", c.muted ? "unmute" : "mute", A::toggleMute});
    out.push_back({"chat-timer", "timerMenu", A::changeTimer, c.canChangeTimer});
  }
  if (person) {
    // Setting a picture is not offered over the contact's own photo until one of
    // the person's own replaces it.
    if (c.ownPicture || !c.peerPhoto) {
      out.push_back(
          {"chat-set-photo", c.ownPicture ? "contactChangePhoto" : "contactSetPhoto", A::setPhoto});
    }
    if (c.ownPicture) out.push_back({"chat-remove-photo", "contactRemovePhoto", A::removePhoto});
  }
  out.push_back({"chat-appearance", "appearanceTitle", A::quickTheme});
  out.push_back({"chat-wallpaper", "wallpaperForChat", A::wallpaper});
  out.push_back({"chat-delete", "deleteChat", A::deleteChat});
  if (person && !c.bot) {
    out.push_back(c.blocked ? ChatMenuEntry{"chat-unblock-menu", "safetyUnblock", A::unblock}
                            : ChatMenuEntry{"chat-block", "safetyBlock", A::block});
  }
  if (!c.bot && !c.saved) {
    out.push_back({"chat-report", c.group ? "safetyReportGroup" : "safetyReport", A::report});
  }
  return out;
}

}  // namespace orlind::app
