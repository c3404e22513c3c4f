#include <gtest/gtest.h>

#include <QSignalSpy>

#include "chat_page_fixture.h"
#include "data/router.h"
#include "features/chats/chat_page_controller.h"

namespace orlind::app {
namespace {

// The conversation's header and chat menu.
class ChatPageHeader : public testing::ChatPageFixture {};

TEST_F(ChatPageHeader, TheChatMenuCarriesOutOnlyTheEntriesItShows) {
  receive(1);
  auto page = openPage();
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  QStringList keys;
  for (const ChatMenuEntry& e : page->header()->chatMenu()->entries()) keys << e.key;
  EXPECT_EQ(keys.front(), "chat-poll");
  EXPECT_EQ(keys.back(), "chat-report");
  // The page opens the timer sheet and the delete question itself.
  EXPECT_EQ(page->header()->chatMenuChosen("chat-timer"), "timer");
  EXPECT_EQ(page->header()->chatMenuChosen("chat-delete"), "delete");
  EXPECT_EQ(snacks.count(), 0);
  // The page runs the block flow and opens the report page itself.
  EXPECT_EQ(page->header()->chatMenuChosen("chat-block"), "block");
  EXPECT_EQ(page->header()->chatMenuChosen("chat-report"), "report");
  EXPECT_EQ(snacks.count(), 0);
  // A poll, a checklist or a card: the page opens its sheet.
  QSignalSpy sheets(page.get(), &ChatPageController::richSheetAsked);
  for (const char* k : {"chat-poll", "chat-checklist", "chat-contact"})
    EXPECT_EQ(page->header()->chatMenuChosen(k), "") << k;
  ASSERT_EQ(sheets.count(), 3);
  EXPECT_EQ(sheets.at(0).front().toString(), "poll");
  EXPECT_EQ(sheets.at(1).front().toString(), "checklist");
  EXPECT_EQ(sheets.at(2).front().toString(), "contact");
  // The wallpaper and the quick theme: the page opens their sheets.
  EXPECT_EQ(page->header()->chatMenuChosen("chat-wallpaper"), "wallpaper");
  EXPECT_EQ(page->header()->chatMenuChosen("chat-appearance"), "appearance");
  EXPECT_EQ(snacks.count(), 0);
  // Not on this chat's menu: nothing happens.
  for (const char* k : {"chat-unblock-menu", "chat-remove-photo", "no-such-entry"}) {
    EXPECT_EQ(page->header()->chatMenuChosen(k), "") << k;
  }
  EXPECT_EQ(snacks.count(), 0);
  EXPECT_EQ(page->header()->chatMenuChosen("chat-mute"), "");
  step(kStep);
  EXPECT_TRUE(chats().find(kPeer)->muted);

  // The saved chat offers appearance, wallpaper and delete only, and a group
  // member who may not edit gets no timer sheet.
  ChatPageController saved(wiring(), "u1");
  EXPECT_EQ(saved.header()->chatMenu()->rowCount(), 3);
  GroupInfo info;
  info.chatId = "g:quiet";
  info.name = "Quiet";
  info.onlyAdminsCanEdit = true;
  info.expiresInS = 3600;  // the group's timer: the list does not carry it
  repo().seedGroup(info);
  ChatPageController group(wiring(), info.chatId);
  testing::drain();
  EXPECT_EQ(group.header()->timer(), 3600);
  EXPECT_EQ(group.header()->chatMenuChosen("chat-timer"), "");
  EXPECT_EQ(group.header()->chatMenuChosen("chat-delete"), "delete");
}

TEST_F(ChatPageHeader, MuteFollowsTheSummaryAndDeletingTheChatLeavesIt) {
  repo().receive(kPeer, "hello");
  auto page = openPage();
  page->composer()->setDraftText("unsent words");
  EXPECT_FALSE(page->header()->muted());
  page->header()->toggleMute();
  step(kStep);
  EXPECT_TRUE(page->header()->muted());
  page->header()->toggleMute();
  step(kStep);
  EXPECT_FALSE(page->header()->muted());

  router().go("/chats/" + kPeer);
  page->header()->deleteChat();
  step(kStep);
  EXPECT_EQ(chats().find(kPeer), nullptr);
  EXPECT_TRUE(drafts().draftOf(kPeer).isEmpty());
  EXPECT_EQ(router().location(), "/chats");
}

TEST_F(ChatPageHeader, EachValueTellsOnlyItsOwnChangeAndTheMenuKeepsItsRoles) {
  repo().receive(kPeer, "hello");
  auto page = openPage();
  ChatHeader& header = *page->header();
  QSignalSpy muted(&header, &ChatHeader::mutedChanged);
  QSignalSpy timer(&header, &ChatHeader::timerChanged);
  QSignalSpy blockSaving(&header, &ChatHeader::blockSavingChanged);
  QSignalSpy title(&header, &ChatHeader::titleNameChanged);
  QSignalSpy pinned(&header, &ChatHeader::pinnedChanged);
  QSignalSpy menu(header.chatMenu(), &QAbstractItemModel::modelReset);
  header.toggleMute();
  step(kStep);
  EXPECT_EQ(muted.count(), 1);
  EXPECT_EQ(menu.count(), 1);  // its mute entry now unmutes
  header.changeTimer(30);
  step(kStep);
  EXPECT_EQ(timer.count(), 1);
  EXPECT_EQ(blockSaving.count(), 1);  // a timer keeps media from being saved
  EXPECT_EQ(muted.count(), 1);
  EXPECT_EQ(menu.count(), 1);
  chats().refresh();  // nothing changed: nothing to tell
  step(kStep);
  EXPECT_EQ(muted.count() + timer.count() + blockSaving.count() + menu.count(), 4);
  EXPECT_EQ(title.count(), 0);
  EXPECT_EQ(pinned.count(), 0);

  // What the chat menu's rows in QML read.
  ChatMenuModel& rows = *header.chatMenu();
  const QHash<int, QByteArray> roles = rows.roleNames();
  ASSERT_GT(rows.rowCount(), 0);
  const QModelIndex first = rows.index(0);
  EXPECT_EQ(rows.data(first, roles.key("key")).toString(), "chat-poll");
  EXPECT_FALSE(rows.data(first, roles.key("text")).toString().isEmpty());
  EXPECT_TRUE(rows.data(first, roles.key("enabled")).isValid());
}

}  // namespace
}  // namespace orlind::app
