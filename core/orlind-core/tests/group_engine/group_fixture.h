// An engine on a store in a temporary folder with a scripted link, and the group store
// helpers the group engine tests share: records of a chain, queued jobs, pending entries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "groups/chain_fixture.h"
#include "messenger/engine_fakes.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "store/tables.h"

namespace orlind::messenger::group_engine::test {

using messenger::test::answer_to;
using messenger::test::FakeLink;

inline const std::string kGroupId(16, '\x42');  // the chain fixture's group
// Computed from kGroupId during initialization, so it must stay defined after it.
inline const std::string kChat = proto::group_chat_id(kGroupId);

class GroupEngineTest : public messenger::test::EngineTest {
 public:
  using EngineTest::clock;

 protected:
  Engine& engine() {
    // Built on the first call and reused after that, so all helpers and the test work on one
    // engine and one open store.
    if (!engine_) engine_.emplace(make_engine(keyed_state()));
    return *engine_;
  }
  // The fixture's shared state, with the store key in the configuration as an opened
  // messenger has it.
  std::shared_ptr<Shared> keyed_state(bool bot = false) {
    auto store = store::Store::open(dir.path() / "s.db", messenger::test::store_key());
    EXPECT_TRUE(store.has_value());
    MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = "ws://127.0.0.1:1/v1/ws";
    config.user_id = kUser;
    config.device_id = kDevice;
    config.device_token = "token";
    config.store_key = crypto::SecretBytes(messenger::test::store_key());
    return record(std::move(config), std::move(*store), Timings{}, bot);
  }
  FakeLink* attach(FakeLink::Server server = {}) {
    auto link = std::make_unique<FakeLink>(clock, std::move(server));
    // Taken before the move: the engine owns the link from here on, and the returned pointer is
    // good only while that link lives.
    FakeLink* raw = link.get();
    engine().set_link(std::move(link));
    return raw;
  }

  groups_v2::V2Record record_of(const std::vector<v1::PublicGroupState>& states) {
    groups_v2::V2Record r;
    // Only the id and the states are filled, in the given order; a test sets the other fields
    // itself before saving.
    r.group_id = kGroupId;
    for (const auto& s : states) r.states.emplace_back(s.signed_state(), s.signature());
    return r;
  }
  void save(const groups_v2::V2Record& r, const std::string& chat = kChat) {
    auto db = engine().shared().db();
    ASSERT_TRUE(r.save(*db, chat));
  }
  std::optional<groups_v2::V2Record> load(const std::string& chat = kChat) {
    auto db = engine().shared().db();
    auto r = groups_v2::V2Record::load(*db, chat);
    EXPECT_TRUE(r);
    // A missing record and a failed read both come back as nothing, but the failed read also fails
    // the test.
    return r ? *r : std::nullopt;
  }
  void queue(const std::vector<group_log::Job>& jobs, const std::string& chat = kChat) {
    auto db = engine().shared().db();
    ASSERT_TRUE(group_log::append_jobs(*db, chat, jobs));
  }
  std::pair<std::uint64_t, std::uint64_t> ends(const std::string& chat = kChat) {
    auto db = engine().shared().db();
    // The head is the first queued position and the tail is one past the last, so equal ends mean
    // an empty queue.
    return *group_log::queue_ends(*db, chat);
  }
  // Every outbox row, in queue order.
  std::vector<store::OutboxEntry> outbox() {
    std::vector<store::OutboxEntry> out;
    auto db = engine().shared().db();
    std::int64_t cursor = 0;
    while (true) {
      auto row = store::outbox(*db).query(store::OutboxWalk::next_any, cursor, false);
      // A failed query ends the walk just as the end of the table does, and the rows read so far
      // are returned.
      if (!row || !*row) break;
      // The next query continues after this row; without this step the loop would read the same
      // row forever.
      cursor = (*row)->n;
      out.push_back(**row);
    }
    return out;
  }
  std::vector<std::string> pending(const std::string& chat = kChat) {
    auto db = engine().shared().db();
    return *group_log::pending_entries(*db, chat);
  }

  // A member of the derived class, so it is destroyed before the clock and the folder it inherits.
  std::optional<Engine> engine_;
};

}  // namespace orlind::messenger::group_engine::test
