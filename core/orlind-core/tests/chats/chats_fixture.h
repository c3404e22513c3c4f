/*
 * Sets up what the chat tests run against and records what a call leaves behind. The constructor
 * hands the store and the clock to the shared context, whose events are collected by a listener. A
 * test adds messages with put, calls the code under test through port(), then reads the queue with
 * outbox(), which fills recipients and syncs in step with its result. Both vectors grow with each
 * read, so a second read needs them cleared first.
 */
#pragma once
// A messenger's shared state over a real store in a private folder, with a manual clock,
// the events it emits and the wake-ups it asks for.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "content.pb.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/holders.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "messenger/served_media.h"
#include "proto/codec.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace orlind::messenger::testing {

inline const std::string kMe = "@me";

class ChatsFixture : public ::testing::Test {
 protected:
  ChatsFixture() {
    auto opened = store::Store::open(dir.file("profile.db"), store::testing::root_key(7));
    EXPECT_TRUE(opened) << opened.error().message();
    MessengerConfig config;
    config.user_id = kMe;
    config.device_id = 1;
    test_support::ContextOptions options;
    // Must come before config is moved into the context below.
    media = orlind::test::served_media(config);
    options.clock = &clock;
    shared = test_support::context(std::move(config), std::move(*opened), std::move(options));
    shared->listen([this](Event e) { events.push_back(std::move(e)); });
  }

  outbound::SendPort port() {
    // The callbacks capture the fixture, so a test can set closed after making a port and the port
    // will see it.
    return {*shared, *media, expiry_state, [this] { return closed; }, [this] { ++wakes; }};
  }

  // A message of `chat` sent at `at`; `tune` sets anything else.
  std::string put(const std::string& chat, std::int64_t at, std::string text = "hi",
                  const std::function<void(store::StoredMessage&)>& tune = {}) {
    store::StoredMessage m;
    m.id = util::Uuid::now_v7().to_string();
    m.peer = chat;
    m.text = std::move(text);
    m.sent_at = at;
    if (tune) tune(m);
    auto db = shared->db();
    auto done = store::messages(*db).insert(m);
    // Checks both that the insert worked and that it reports a new row.
    EXPECT_TRUE(done && *done);
    return m.id;
  }

  std::vector<v1::Content> outbox() {
    std::vector<v1::Content> out;
    auto db = shared->db();
    for (const auto& r : store::testing::outbox_rows(*db)) {
      auto c = proto::decode<v1::Content>(std::span<const std::uint8_t>(r.item.content));
      EXPECT_TRUE(c);
      out.push_back(c ? *c : v1::Content{});
      recipients.push_back(r.item.peer_user_id);
      syncs.push_back(r.item.sync_own_devices);
    }
    return out;
  }

  template <class E>
  std::vector<E> events_of() const {
    std::vector<E> out;
    for (const auto& e : events)
      if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
    return out;
  }

  // Members are destroyed in reverse order, so the context and the store it holds go before the
  // clock it points to and the folder with the database file.
  store::testing::TempDir dir;
  util::ManualClock clock{1'700'000'000'000};
  std::unique_ptr<Shared> shared;
  Typing typing;
  // The media state a handle would give.
  std::shared_ptr<media::MediaState> media;
  // The expiry wake-ups the calls under test give.
  expiry::ExpiryState expiry_state;
  std::vector<Event> events;
  std::vector<std::string> recipients;
  std::vector<bool> syncs;
  bool closed = false;
  int wakes = 0;
};

}  // namespace orlind::messenger::testing
