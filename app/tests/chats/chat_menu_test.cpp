/*
 * Checks the menu that chatMenuEntries builds from a ChatMenuContext, with no window, repository
 * or profile set up. The first test compares the whole list of keys, in order, for several kinds
 * and states of chat. The second looks up single entries by key and checks their text key, action
 * and enabled state, so a key renamed in the menu has to be renamed in both.
 */
#include "features/chats/chat_menu.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace orlind::app {
namespace {

QStringList keysOf(const std::vector<ChatMenuEntry>& entries) {
  QStringList out;
  for (const ChatMenuEntry& e : entries) out << e.key;
  return out;
}

// Points into the given vector, so the vector must outlive the result; the tests keep each menu in
// a local for that reason. Null when no entry has the key.
const ChatMenuEntry* entry(const std::vector<ChatMenuEntry>& entries, const QString& key) {
  for (const ChatMenuEntry& e : entries) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

TEST(ChatMenu, EntriesFollowTheKindAndStateOfTheChatInTheirOrder) {
  // The run shared by people and groups that can be written to. The bot's case spells its keys out
  // because it lacks chat-meeting.
  const QString extras = "chat-poll chat-checklist chat-contact chat-meeting chat-mute chat-timer";
  const QString always = "chat-appearance chat-wallpaper chat-delete";
  // Fields a case does not name keep their defaults. "left group" leaves canChangeTimer out and
  // still expects chat-timer.
  struct Case {
    const char* name;
    ChatMenuContext context;
    QString keys;
  };
  const Case cases[] = {
      {"person",
       {.canChangeTimer = true},
       extras + " chat-set-photo " + always + " chat-block chat-report"},
      {"person with an own picture",
       {.canChangeTimer = true, .ownPicture = true, .peerPhoto = true},
       extras + " chat-set-photo chat-remove-photo " + always + " chat-block chat-report"},
      // The contact's own photo shows and no own picture replaces it: no photo entries.
      {"person with a photo of their own",
       {.canChangeTimer = true, .peerPhoto = true},
       extras + " " + always + " chat-block chat-report"},
      // A chat that takes no messages offers nothing that writes into it.
      {"blocked person",
       {.blocked = true, .sendingClosed = true, .canChangeTimer = true},
       "chat-mute chat-timer chat-set-photo " + always + " chat-unblock-menu chat-report"},
      {"left group",
       {.group = true, .sendingClosed = true},
       "chat-mute chat-timer " + always + " chat-report"},
      {"bot",
       {.bot = true, .canChangeTimer = true},
       "chat-poll chat-checklist chat-contact chat-mute chat-timer chat-set-photo " + always},
      {"saved messages", {.saved = true, .canChangeTimer = true}, always},
      {"group", {.group = true, .canChangeTimer = true}, extras + " " + always + " chat-report"},
      // A group's own picture or photo does not bring the contact's photo entries.
      {"group with a photo",
       {.group = true, .ownPicture = true, .peerPhoto = true},
       extras + " " + always + " chat-report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Joined into one string, a missing, extra or swapped key fails. For "saved messages" the
    // whole menu must be "chat-appearance chat-wallpaper chat-delete".
    EXPECT_EQ(keysOf(chatMenuEntries(c.context)).join(' '), c.keys);
  }
}

TEST(ChatMenu, TextsEnabledStateAndActionsFollowTheState) {
  using A = ChatMenuAction;
  const auto plain = chatMenuEntries({.canChangeTimer = true});
  EXPECT_EQ(entry(plain, "chat-mute")->textKey, "mute");
  EXPECT_EQ(entry(plain, "chat-mute")->action, A::toggleMute);
  EXPECT_EQ(entry(plain, "chat-set-photo")->textKey, "contactSetPhoto");
  EXPECT_EQ(entry(plain, "chat-report")->textKey, "safetyReport");
  EXPECT_EQ(entry(plain, "chat-block")->textKey, "safetyBlock");
  EXPECT_TRUE(entry(plain, "chat-timer")->enabled);
  EXPECT_EQ(entry(plain, "chat-timer")->action, A::changeTimer);
  EXPECT_EQ(entry(plain, "chat-delete")->action, A::deleteChat);
  EXPECT_EQ(entry(plain, "chat-set-photo")->action, A::setPhoto);
  EXPECT_EQ(entry(plain, "chat-poll")->action, A::poll);
  EXPECT_EQ(entry(plain, "chat-checklist")->action, A::checklist);
  EXPECT_EQ(entry(plain, "chat-contact")->action, A::contact);
  EXPECT_EQ(entry(plain, "chat-meeting")->action, A::meeting);
  EXPECT_EQ(entry(plain, "chat-meeting")->textKey, "meetingScheduleTitle");
  // Covers the whole menu, so an entry added later with no working action fails here even without
  // a check of its own.
  for (const ChatMenuEntry& e : plain) EXPECT_NE(e.action, A::unavailable) << e.key.toStdString();
  EXPECT_EQ(entry(plain, "chat-wallpaper")->action, A::wallpaper);
  EXPECT_EQ(entry(plain, "chat-appearance")->action, A::quickTheme);
  EXPECT_EQ(entry(plain, "chat-block")->action, A::block);
  EXPECT_EQ(entry(plain, "chat-report")->action, A::report);

  // Three states at once, as they touch different entries: muted changes the text under the same
  // key, ownPicture changes the text of chat-set-photo and adds chat-remove-photo, and blocked
  // brings chat-unblock-menu with its own key.
  const auto changed = chatMenuEntries({.blocked = true, .muted = true, .ownPicture = true});
  EXPECT_EQ(entry(changed, "chat-mute")->textKey, "unmute");
  EXPECT_EQ(entry(changed, "chat-set-photo")->textKey, "contactChangePhoto");
  EXPECT_EQ(entry(changed, "chat-remove-photo")->textKey, "contactRemovePhoto");
  EXPECT_EQ(entry(changed, "chat-remove-photo")->action, A::removePhoto);
  EXPECT_EQ(entry(changed, "chat-unblock-menu")->textKey, "safetyUnblock");
  EXPECT_EQ(entry(changed, "chat-unblock-menu")->action, A::unblock);
  // A member who may not change the group sees the timer entry, disabled.
  const auto member = chatMenuEntries({.group = true, .canChangeTimer = false});
  EXPECT_FALSE(entry(member, "chat-timer")->enabled);
  // Groups keep the key chat-report; only the text differs from a person's "safetyReport".
  EXPECT_EQ(entry(member, "chat-report")->textKey, "safetyReportGroup");
}

}  // namespace
}  // namespace orlind::app
