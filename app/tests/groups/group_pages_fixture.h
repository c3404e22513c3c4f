#pragma once

// The group pages' fixture: the root view on a demo repository whose group
// changes can be made to fail, with the groups-v2 demo client beside it, and
// helpers to find and press what the pages show.

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "data/groups/group_providers.h"
#include "features/groups/group_pages.h"
#include "features/groups/group_screens.h"
#include "features/groups/groups_v2_providers.h"
#include "group_root_view.h"

namespace orlind::app {

using testing::drain;
using testing::kStep;

// A demo repository whose group changes can be made to fail.
class FailingGroupsRepo : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  bool failUpdate = false;
  std::vector<GroupUpdate> updates;
  void updateGroup(const QString& chatId, const GroupUpdate& u, DoneReply done) override {
    updates.push_back(u);
    if (failUpdate) return done(std::unexpected(MessagingError::badState("offline")));
    FakeMessagingRepository::updateGroup(chatId, u, std::move(done));
  }
  QStringList sentTexts;
  void sendText(const QString& chatId, const QString& text, std::optional<QString> replyToId,
                Reply<ChatMessage> done) override {
    sentTexts << text;
    FakeMessagingRepository::sendText(chatId, text, replyToId, std::move(done));
  }
};

class GroupPages : public testing::GroupRootView<FailingGroupsRepo> {
 protected:
  GroupPageServices& services() { return _scope.read(groupPageServicesProvider); }
  // A channel of two whose reader, this person, has yet to answer whether to stay.
  QString channelAwaitingConsent() {
    const QString id = groupWith({"u79001234567"});
    GroupV2Info channel;
    channel.chatId = id;
    channel.switches.mode = GroupMode::Channel;
    channel.memberCount = 2;
    channel.pendingConsent = true;
    groupsV2().seed(channel, {services().myId.value().value_or("u-me"), "u79001234567"});
    return id;
  }
  const GroupInfo* info(const QString& chatId) {
    if (!services().groups.infos.watched(chatId)) {
      services().groups.infos.state(chatId);
      step();
    }
    const auto& s = services().groups.infos.state(chatId);
    return s.value ? &*s.value : nullptr;
  }
  // The info page's list, scrolled to its end.
  void scrollDown() {
    QQuickItem* list = shown("group-info-list");
    ASSERT_NE(list, nullptr);
    list->setProperty("contentY",
                      std::max(0.0, list->property("contentHeight").toReal() - list->height()));
    drain();
  }
  // A theme without the root view's blend to wait for.
  void plainTheme(const QString& mode) {
    _scope.read(settingsProvider).setThemeModeByName(mode);
    drain();
  }
};

}  // namespace orlind::app
