#pragma once

// The group pages' fixture: the root view on a demo repository whose group
// changes can be made to fail, with the groups-v2 demo client beside it, and
// helpers to find, press and picture what the pages show.

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "chats/demo_root_view.h"
#include "data/messaging/fake_groups_v2.h"
#include "features/groups/group_pages.h"
#include "features/groups/group_providers.h"
#include "features/groups/group_screens.h"
#include "features/groups/groups_v2_providers.h"

namespace orlind::app {

using testing::drain;
constexpr int kStep = FakeMessagingRepository::kStepMs;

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

class GroupPages : public testing::DemoRootView {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir);
    _scope.overrideWith<MessagingRepositoryHolder>(
        messagingRepositoryProvider, [this](ProviderScope&) {
          return std::make_unique<MessagingRepositoryHolder>(
              [this]() -> std::unique_ptr<MessagingRepository> {
                return std::make_unique<FailingGroupsRepo>(_clock);
              });
        });
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    _harness = std::make_unique<QmlHarness>();
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(900, 760);
    repo().lookupContacts({"+79001234567", "+491512345678"}, {});
    _clock->advance(kStep);
    repo().setPeerName("u79001234567", QString("Anna"));
    drain();
  }
  FailingGroupsRepo& repo() {
    return static_cast<FailingGroupsRepo&>(_scope.read(messagingRepositoryProvider).repository());
  }
  GroupPageServices& services() { return _scope.read(groupPageServicesProvider); }
  FakeGroupsV2& groupsV2() {
    return static_cast<FakeGroupsV2&>(services().groups.groupsV2.client());
  }
  QString location() { return _scope.read(routerProvider).location(); }
  void step() {
    drain();
    _clock->advance(kStep);
    drain();
  }
  QString groupWith(const QStringList& members) {
    std::optional<MessagingResult<QString>> got;
    repo().createGroup("Climbers", members, std::nullopt, [&](auto r) { got = r; });
    drain();
    return got && *got ? **got : QString();
  }
  const GroupInfo* info(const QString& chatId) {
    if (!services().groups.infos.watched(chatId)) {
      services().groups.infos.state(chatId);
      step();
    }
    const auto& s = services().groups.infos.state(chatId);
    return s.value ? &*s.value : nullptr;
  }
  bool showing(const QString& name) {
    return QmlHarness::waitFor([&] { return shown(name) != nullptr; });
  }
  bool gone(const QString& name) {
    return QmlHarness::waitFor([&] { return shown(name) == nullptr; });
  }
  // The info page's list, scrolled to its end.
  void scrollDown() {
    QQuickItem* list = shown("group-info-list");
    ASSERT_NE(list, nullptr);
    list->setProperty("contentY",
                      std::max(0.0, list->property("contentHeight").toReal() - list->height()));
    drain();
  }
  // Rows at the list's end take the press straight (the list scrolls under a synthetic click).
  void press(const QString& name) {
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (row = shown(name)) && row->isEnabled(); }))
        << name.toStdString();
    QMetaObject::invokeMethod(row, "clicked");
    drain();
  }
  // A theme without the root view's blend to wait for.
  void plainTheme(const QString& mode) {
    _scope.read(settingsProvider).setThemeModeByName(mode);
    drain();
  }
  QString textOf(const QString& name) {
    QQuickItem* i = shown(name);
    return i ? i->property("text").toString() : QString();
  }
};

}  // namespace orlind::app
