#pragma once

// The group screens' fixture: the root view, signed in, over a repository of
// the test's kind on the messaging clock, and the helpers the group tests
// share. A demo kind starts with two contacts found on the service, one of
// them named Anna; another kind makes its repository and clock itself.

#include <gtest/gtest.h>

#include <type_traits>

#include "chats/demo_root_view.h"
#include "demo/fake_groups_v2.h"
#include "design/motion.h"
#include "features/groups/groups_v2_providers.h"

namespace orlind::app::testing {

constexpr int kStep = FakeMessagingRepository::kStepMs;
inline const QString kAnnaId = QStringLiteral("u79001234567");

template <class Repo>
class GroupRootView : public DemoRootView {
 protected:
  static constexpr bool kDemo = std::is_base_of_v<FakeMessagingRepository, Repo>;

  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    const QString missing = prepare();
    ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
    _scope.overrideWith<MessagingRepositoryHolder>(
        messagingRepositoryProvider, [this](ProviderScope&) {
          return std::make_unique<MessagingRepositoryHolder>([this] { return makeRepository(); });
        });
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(messagingClock());
    });
    // Pictures show the rows at rest.
    _scope.read(motionEnabledProvider).setPlatformReducesMotion(true);
    _harness = std::make_unique<QmlHarness>();
    installRoot(*_harness->window()->engine());
    _harness->window()->resize(900, 760);
    if constexpr (kDemo) {
      repo().people().lookupContacts({"+79001234567", "+491512345678"}, {});
      _clock->advance(kStep);
      repo().profile().setPeerName(kAnnaId, QString("Anna"));
      drain();
    }
  }

  // Runs before the scope is read; empty when ready, else what is missing.
  virtual QString prepare() { return {}; }
  virtual std::unique_ptr<MessagingRepository> makeRepository() {
    if constexpr (std::is_constructible_v<Repo, std::shared_ptr<ManualSimulationClock>>) {
      return std::make_unique<Repo>(_clock);
    } else {
      ADD_FAILURE() << "this kind of repository is made by the test";
      return std::make_unique<FakeMessagingRepository>(_clock);
    }
  }
  virtual std::shared_ptr<SimulationClock> messagingClock() { return _clock; }

  Repo& repo() { return static_cast<Repo&>(_scope.read(messagingRepositoryProvider).repository()); }
  GroupsV2& groupsClient() { return _scope.read(groupsV2Provider).client(); }
  FakeGroupsV2& groupsV2() { return static_cast<FakeGroupsV2&>(groupsClient()); }
  QString location() { return _scope.read(routerProvider).location(); }
  void step() {
    drain();
    _clock->advance(kStep);
    drain();
  }
  QString groupWith(const QStringList& members) {
    std::optional<MessagingResult<QString>> got;
    repo().groups().createGroup("Climbers", members, std::nullopt, [&](auto r) { got = r; });
    if constexpr (kDemo) {
      drain();
    } else {
      QmlHarness::waitFor([&] { return got.has_value(); }, std::chrono::seconds(60));
    }
    return got && *got ? **got : QString();
  }
  // A bot chat of the person's own, which the meeting assistants work through (demo kinds).
  void addBot() {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.text = "hello";
    m.sentAt = repo().nextMessageTime();
    repo().seedMessages("u-bot", {m});
    repo().setBot("u-bot", _clock->now().addSecs(-60));
    _scope.read(chatListProvider).refresh();
    step();
  }
  bool gone(const QString& name) {
    return QmlHarness::waitFor([&] { return shown(name) == nullptr; });
  }
};

}  // namespace orlind::app::testing
