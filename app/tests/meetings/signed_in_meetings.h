#pragma once

// What the meeting holders are built over in tests: a signed-in account (user "u1"),
// a demo repository of type `Repo` on a manual clock, the chat list and the meeting
// clock that reads the same manual clock.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "harness/session_scope.h"
#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/messaging/chat_state.h"
#include "demo/fake_messaging_repository.h"
#include "features/meetings/meeting_reminders.h"
#include "harness/test_profile.h"

namespace orlind::app::test {

template <class Repo = FakeMessagingRepository>
struct SignedInMeetings : ::testing::Test {
  explicit SignedInMeetings(QDateTime start)
      : clock(std::make_shared<ManualSimulationClock>(std::move(start))) {}
  ~SignedInMeetings() override { SharedPreferences::resetForTests(); }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::signedInProfile(dir);
  MemoryKeychain keychain;
  SecureTokenStore tokens{keychain, ""};
  AccountNotifier account{prefs, tokens};
  std::shared_ptr<ManualSimulationClock> clock;
  Repo* repo = nullptr;
  MessagingRepositoryHolder repos{[this] {
    auto r = std::make_unique<Repo>(clock);
    repo = r.get();
    return r;
  }};
  orlind::testing::SessionScope ports{repos};
  ChatListNotifier chats{ports.session(), ports.port(chatListPortProvider)};
  MeetingClock meetingClock{[this] { return clock->now(); }};
};

}  // namespace orlind::app::test
