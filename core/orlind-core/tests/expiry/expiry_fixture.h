// A profile's store and shared state in a private folder on a manual clock, with the
// events the shared state emits collected, and helpers that store timed messages.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messenger/base/expiry_state.h"
#include "messenger/base/shared.h"
#include "messenger/served_media.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace orlind::messenger::expiry::testing {

inline const std::string kMe = "@me";
inline const std::string kPeer = "@peer";

class ExpiryTest : public ::testing::Test {
 protected:
  ExpiryTest() {
    auto opened = store::Store::open(dir.file("profile.db"), store::testing::root_key(7));
    EXPECT_TRUE(opened) << opened.error().message();
    opened->set_media_root(dir.file("media"));
    MessengerConfig config;
    config.user_id = kMe;
    config.device_id = 1;
    config.data_dir = dir.path();
    test_support::ContextOptions options;
    media = orlind::test::served_media(config);
    options.clock = &clock;
    shared = test_support::context(std::move(config), std::move(*opened), std::move(options));
    shared->listen([this](Event e) {
      {
        std::lock_guard lock(events_mutex);
        events.push_back(std::move(e));
      }
      events_changed.notify_all();
    });
  }

  // A stored message of the chat with `kPeer`, sent now unless told.
  store::StoredMessage message(bool outgoing, std::uint32_t expires_in,
                               std::optional<std::int64_t> expire_at,
                               std::optional<std::int64_t> sent_at = {}) {
    store::StoredMessage m;
    m.id = util::Uuid::v4().to_string();
    m.peer = kPeer;
    m.outgoing = outgoing;
    m.sent_at = sent_at.value_or(clock.wall_ms());
    m.text = "hello";
    m.status = outgoing ? store::MessageStatus::sent : store::MessageStatus::read;
    m.expires_in = expires_in;
    m.expire_at = expire_at;
    return m;
  }

  // A message this device has kept since its timer's state began, the two clocks agreeing
  // all along: its hold here ends when its expire_at (or its unstarted life) does.
  void put(const store::StoredMessage& m) {
    arrive(m);
    const std::int64_t now = shared->now_ms();
    const std::int64_t end = m.expire_at ? *m.expire_at : m.sent_at + 2'592'000'000;
    auto db = shared->db();
    auto stmt = db->connection().prepare(
        "INSERT OR REPLACE INTO expiry_holds (id, phase, until) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(stmt);
    stmt->bind(1, m.id)
        .bind(2, std::int64_t{m.view_once} * 2 + (m.expire_at ? 1 : 0))
        .bind(3, shared->server_clock().here_ms() + (end - now));
    ASSERT_TRUE(stmt->run());
  }
  // A message just stored, as the pipelines store one: its hold is the sweeper's to set.
  void arrive(const store::StoredMessage& m) {
    auto db = shared->db();
    (void)store::chats(*db).ensure(m.peer);
    auto r = store::messages(*db).insert(m);
    ASSERT_TRUE(r && *r);
  }

  bool exists(const std::string& id) {
    auto db = shared->db();
    auto m = store::messages(*db).find(id);
    return m && m->has_value();
  }

  std::optional<store::StoredMessage> load(const std::string& id) {
    auto db = shared->db();
    auto m = store::messages(*db).find(id);
    if (!m || !*m) return std::nullopt;
    return **m;
  }

  // (blob id, due time, attempts) of every queued deletion, by blob id.
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> blob_rows() {
    auto db = shared->db();
    auto stmt = db->connection().prepare(
        "SELECT blob_id, due_at, attempts FROM blob_deletes ORDER BY blob_id");
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> out;
    while (stmt && *stmt->step())
      out.emplace_back(*stmt->text(0), *stmt->int64(1), *stmt->int64(2));
    return out;
  }

  std::vector<Event> taken_events() {
    std::lock_guard lock(events_mutex);
    return std::exchange(events, {});
  }

  // Waits, bounded, until `pred` holds for the events so far.
  template <class Pred>
  bool wait_events(Pred pred, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(events_mutex);
    return events_changed.wait_for(lock, limit, [&] { return pred(events); });
  }

  test_support::TempDir dir;
  util::ManualClock clock{1'700'000'000'000};
  std::unique_ptr<Shared> shared;
  // The media state a handle would give.
  std::shared_ptr<media::MediaState> media;
  // The expiry wake-ups the calls under test give.
  expiry::ExpiryState expiry_state;
  std::mutex events_mutex;
  std::condition_variable events_changed;
  std::vector<Event> events;
};

inline store::StoredVariant variant(std::string blob_id, bool shared_blob = false) {
  store::StoredVariant v;
  v.blob_id = std::move(blob_id);
  v.size = 10;
  v.encrypted_size = 60;
  v.key.assign(64, 1);
  v.digest.assign(32, 2);
  v.mime_type = "image/jpeg";
  v.shared_blob = shared_blob;
  return v;
}

}  // namespace orlind::messenger::expiry::testing
