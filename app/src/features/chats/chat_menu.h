#pragma once

#include <QString>
#include <vector>

namespace orlind::app {

// What decides the conversation header's chat menu.
struct ChatMenuContext {
  bool saved = false;
  bool group = false;
  bool bot = false;
  // The person blocked the peer (one-to-one chats).
  bool blocked = false;
  // The chat takes no messages now: a blocked peer, a group the person left, a
  // channel they only read.
  bool sendingClosed = false;
  bool muted = false;
  bool canChangeTimer = false;
  // The person set a picture of their own for the contact.
  bool ownPicture = false;
  // The contact shows a profile photo of its own.
  bool peerPhoto = false;
};

// What picking an entry does on the page.
enum class ChatMenuAction {
  toggleMute,
  changeTimer,
  deleteChat,
  // The person's own picture for the contact: pick one, or remove it.
  setPhoto,
  removePhoto,
  // The page runs the block flow (which asks first), the unblock or the report page.
  block,
  unblock,
  report,
  // The page opens the chat's own wallpaper sheet.
  wallpaper,
  // The page opens the quick sheet of theme and wallpaper.
  quickTheme,
  // The sheet that writes a poll, a checklist, a contact card or a meeting into the chat.
  poll,
  checklist,
  contact,
  meeting,
  // A flow this build does not have yet: the page says so.
  unavailable,
};

struct ChatMenuEntry {
  QString key;
  QString textKey;
  ChatMenuAction action = ChatMenuAction::unavailable;
  bool enabled = true;
  bool operator==(const ChatMenuEntry&) const = default;
};

// The menu's entries in their order, each only under its condition: poll,
// checklist, contact and meeting outside the saved chat where the chat takes
// messages; mute and timer outside the saved chat; the photo
// entries in a chat with a person; appearance, wallpaper and delete always;
// block in a chat with a person; report outside bot chats and the saved chat.
std::vector<ChatMenuEntry> chatMenuEntries(const ChatMenuContext& c);

}  // namespace orlind::app
