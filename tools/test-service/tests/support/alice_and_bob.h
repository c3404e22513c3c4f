#pragma once
// Alice and Bob on the service, each with a real messenger of its own: their laptops are
// added and their messengers opened (by the test's own `open`, which also starts recording
// what each announces) before each test, and closed before the service stops.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fixture.h"
#include "support/messenger_config.h"

namespace orlind::testsvc {

// `Client` holds at least the device's `creds` and its `messenger`.
template <class Client, class Base = ServiceFixture>
class AliceAndBob : public Base {
 protected:
  using Base::Base;

  // Adds both laptops under the given numbers, opens their messengers and waits until both
  // published their keys.
  void start(const std::string& alice_number, const std::string& bob_number,
             std::chrono::milliseconds limit) {
    alice_.creds = *this->service().add_device(alice_number, "alice laptop");
    bob_.creds = *this->service().add_device(bob_number, "bob laptop");
    for (Client* c : {&alice_, &bob_}) {
      open(*c);
      if (::testing::Test::HasFatalFailure()) return;
    }
    for (Client* c : {&alice_, &bob_})
      ASSERT_TRUE(testing::keys_published(this->service(), c->creds, limit));
  }
  void TearDown() override {
    for (Client* c : {&alice_, &bob_})
      if (c->messenger) c->messenger->close();
    Base::TearDown();
  }

  virtual void open(Client& c) = 0;

  Client alice_, bob_;
};

}  // namespace orlind::testsvc
