#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "chat_test_support.h"
#include "data/account/account_state.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chats/chat_page_controller.h"
#include "harness/demo_scope.h"
#include "harness/session_scope.h"
#include "harness/test_profile.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"

namespace orlind::app::testing {

// One conversation's controller without a window, signed in, on the demo
// repository with a manual clock a day back.
class ChatPageFixture : public ::testing::Test {
 protected:
  static constexpr int kStep = FakeMessagingRepository::kStepMs;
  static inline const QString kPeer = FakeMessagingRepository::kDemoUserId;

  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    // Signed in, but on the demo repository: these screens run without a core.
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                   demoMessagingRepositoryHolder);
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    _scope.read(routerProvider).start("/chats");
  }
  void TearDown() override {
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  // The scope with the chat screens wired (and the chat list with them) from the first use on.
  ProviderScope& wired() {
    wireChatScreens(_scope);
    return _scope;
  }
  ChatPageWiring wiring() { return chatPageWiringOf(wired()); }
  AppRouter& router() { return wired().read(routerProvider); }
  ChatListNotifier& chats() { return wired().read(chatListProvider); }
  DraftsNotifier& drafts() { return wired().read(draftsProvider); }
  AccountNotifier& account() { return wired().read(accountProvider); }
  // The demo session's repository.
  FakeMessagingRepository& repo() {
    wired();
    return static_cast<FakeMessagingRepository&>(
        _scope.read(messagingRepositoryProvider).repository());
  }
  // `count` messages from the peer, "in 1".."in count", a second apart.
  std::vector<QString> receive(int count, const QString& prefix = "in ") {
    std::vector<QString> ids;
    for (int i = 0; i < count; ++i) {
      ids.push_back(repo().receive(kPeer, prefix + QString::number(i + 1)).id);
      _clock->advance(1000);
    }
    drain();
    return ids;
  }
  std::unique_ptr<ChatPageController> openPage(const QString& chat = kPeer,
                                               const QVariantMap& args = {}) {
    auto page = std::make_unique<ChatPageController>(wiring(), chat, args);
    drain();
    return page;
  }
  // Sends a text from the composer; the id it got, once delivered.
  QString sendOwn(ChatPageController& page, const QString& text) {
    page.composer()->setDraftText(text);
    page.composer()->send();
    step(kStep);
    step(kStep);
    for (const ChatMessage& m : page.ordered()) {
      if (m.text == text) return m.id;
    }
    return {};
  }
  void step(int ms) {
    _clock->advance(ms);
    drain();
  }
  // The peer is verified, then a new device of theirs breaks the verification.
  void breakVerification(const QString& peer) {
    auto number = std::make_shared<SafetyNumber>();
    repo().safetyNumber(peer, false, [&](auto r) { *number = *r; });
    drain();
    repo().markVerified(peer, number->fingerprint, {});
    drain();
    repo().addPeerDevice(peer);
    drain();
  }
  // A bare chat page's wiring (no app scope behind it) over a demo repository of the
  // test's own kind.
  template <class Repo>
  struct OwnServices {
    explicit OwnServices(ChatPageFixture& t)
        : holder([this, &t]() {
            auto r = std::make_unique<Repo>(t._clock);
            repo = r.get();
            return r;
          }) {
      services.session = &ports.session();
      services.link = &ports.port(serviceLinkPortProvider);
      services.chatList = &ports.port(chatListPortProvider);
      services.messages = &ports.port(messagesPortProvider);
      services.content = &ports.port(richContentPortProvider);
      services.media = &ports.port(mediaPortProvider);
      services.groups = &ports.port(groupsPortProvider);
      services.profile = &ports.port(profilePortProvider);
      services.chats = &chats;
      services.drafts = &drafts;
      services.router = &t._scope.read(routerProvider);
      services.settings = &t._scope.read(settingsProvider);
      services.account = &t._scope.read(accountProvider);
      services.clock = t._clock;
      services.downloadsFolder = [] { return QString(); };
      services.forwardFolder = [] { return QString(); };
      services.locations = [this, clock = t._clock] {
        return LocationDeps{.locations = &*ports.port(locationPortProvider),
                            .session = &ports.session().events(),
                            .clock = clock.get()};
      };
    }
    Repo* repo = nullptr;
    MessagingRepositoryHolder holder;
    orlind::testing::SessionScope ports{holder};
    ChatListNotifier chats{ports.session(), ports.port(chatListPortProvider)};
    DraftsNotifier drafts{ports.session()};
    ChatPageWiring services;
  };

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::currentDateTime().addDays(-1));
  orlind::testing::DemoScope _scope;
};

}  // namespace orlind::app::testing
