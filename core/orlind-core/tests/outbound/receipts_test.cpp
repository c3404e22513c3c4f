// Receipt rows: merging while they wait, and rescuing ids that joined a row being sent.
#include "messenger/records/outbox/receipts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "outbound/support.h"
#include "proto/conversation.h"
#include "store/tables.h"

namespace orlind::messenger::outbound::testing {
namespace {

std::string mid(int i) { return std::string(15, '\0') + static_cast<char>(i); }

class ReceiptsTest : public OutboxTest {
 protected:
  void queue(const std::string& peer, const std::string& chat, std::int32_t kind,
             std::vector<std::string> ids) {
    auto db = shared->db();
    ASSERT_TRUE(queue_receipt(*db, peer, chat, kind, ids));
  }
  std::vector<std::vector<std::string>> receipt_rows() {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : rows()) {
      EXPECT_TRUE(r.low);
      auto c = proto::decode<v1::Content>(std::span<const std::uint8_t>(r.item.content));
      EXPECT_TRUE(c && c->has_receipt());
      out.emplace_back(c->receipt().message_ids().begin(), c->receipt().message_ids().end());
    }
    return out;
  }
};

TEST_F(ReceiptsTest, MergeTable) {
  struct Step {
    std::string peer, chat;
    std::int32_t kind;
    std::vector<std::string> ids;
  };
  const std::string g = "g:000102030405060708090a0b0c0d0e0f";
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"same sender and chat merge", {{"@a", "@a", 1, {mid(1)}}, {"@a", "@a", 1, {mid(2)}}},
       {{mid(1), mid(2)}}},
      {"a held id is not added twice", {{"@a", "@a", 1, {mid(1), mid(1)}}, {"@a", "@a", 1, {mid(1)}}},
       {{mid(1), mid(1)}}},
      {"kinds never mix", {{"@a", "@a", 1, {mid(1)}}, {"@a", "@a", 2, {mid(1)}}},
       {{mid(1)}, {mid(1)}}},
      {"a group receipt is not a one-to-one receipt", {{"@a", "@a", 2, {mid(1)}}, {"@a", g, 2, {mid(2)}}},
       {{mid(1)}, {mid(2)}}},
      {"other senders get their own rows", {{"@a", "@a", 1, {mid(1)}}, {"@b", "@b", 1, {mid(2)}}},
       {{mid(1)}, {mid(2)}}},
      {"nothing for no ids", {{"@a", "@a", 1, {}}}, {}},
  };
  for (const auto& c : cases) {
    {
      auto db = shared->db();
      ASSERT_TRUE(db->connection().prepare("DELETE FROM outbox")->run());
    }
    for (const auto& s : c.steps) queue(s.peer, s.chat, s.kind, s.ids);
    EXPECT_EQ(receipt_rows(), c.rows) << c.name;
  }
}

TEST_F(ReceiptsTest, ARowNeverGrowsPastThreeHundredIds) {
  std::vector<std::string> first;
  for (int i = 0; i < 300; ++i) first.push_back(std::to_string(i));
  queue("@a", "@a", 1, first);
  queue("@a", "@a", 1, {"new"});
  auto r = receipt_rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].size(), 300u);
  EXPECT_EQ(r[1], std::vector<std::string>{"new"});

  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("m" + std::to_string(i));
  queue("@b", "@b", 1, many);
  EXPECT_EQ(receipt_rows().back().size(), 1000u);
}

// A join that is rolled back leaves no trace in what the row holds: the row is one id short
// of full again, takes the next id and turns away the one after it.
TEST_F(ReceiptsTest, ARolledBackJoinLeavesTheRowItsRoom) {
  std::vector<std::string> first;
  for (int i = 0; i < 298; ++i) first.push_back(std::to_string(i));
  queue("@a", "@a", 1, first);
  queue("@a", "@a", 1, {"a"});
  {
    auto db = shared->db();
    auto undone = db->atomically([](store::Store& s) -> std::expected<void, store::StoreError> {
      if (auto r = queue_receipt(s, "@a", "@a", 1, {"b"}); !r) return r;
      return std::unexpected(store::StoreError::database("given up"));
    });
    ASSERT_FALSE(undone);
  }
  queue("@a", "@a", 1, {"c"});
  queue("@a", "@a", 1, {"d"});
  auto r = receipt_rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].size(), 300u);
  EXPECT_EQ(r[0].back(), "c");
  EXPECT_EQ(r[1], std::vector<std::string>{"d"});
}

// Rows of several chats joined in turn, as a backlog from many peers joins them, each keep
// their own count of ids, also across a join that is rolled back: each fills to exactly
// 300 and turns away the id after.
TEST_F(ReceiptsTest, RowsJoinedInTurnEachKeepTheirOwnRoom) {
  const std::vector<std::string> peers = {"@a", "@b", "@c"};
  for (std::size_t p = 0; p < peers.size(); ++p) {
    std::vector<std::string> first;
    for (std::size_t i = 0; i < 297 - p; ++i) first.push_back(peers[p] + std::to_string(i));
    queue(peers[p], peers[p], 1, first);
  }
  auto join = [&](int round) {
    for (const auto& peer : peers) queue(peer, peer, 1, {peer + "r" + std::to_string(round)});
  };
  join(1);
  {
    auto db = shared->db();
    auto undone = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      for (const auto& peer : peers)
        if (auto r = queue_receipt(s, peer, peer, 1, {peer + "undone"}); !r) return r;
      return std::unexpected(store::StoreError::database("given up"));
    });
    ASSERT_FALSE(undone);
  }
  for (int round = 2; round <= 5; ++round) join(round);
  // Filled after 3, 4 and 5 rounds: each peer's later ids start a row of their own.
  const auto r = receipt_rows();
  ASSERT_EQ(r.size(), 5u);
  for (std::size_t p = 0; p < peers.size(); ++p) {
    SCOPED_TRACE(peers[p]);
    EXPECT_EQ(r[p].size(), 300u);
    const int last_in = 3 + static_cast<int>(p);
    EXPECT_EQ(r[p].back(), peers[p] + "r" + std::to_string(last_in));
    std::vector<std::string> rest;
    for (int round = last_in + 1; round <= 5; ++round) rest.push_back(peers[p] + "r" + std::to_string(round));
    if (rest.empty()) continue;
    const auto it = std::find(r.begin() + 3, r.end(), rest);
    EXPECT_NE(it, r.end());
  }
}

TEST_F(ReceiptsTest, APreparedRowTakesNoMoreIdsAndLateJoinersAreRequeued) {
  queue("@a", "@a", 2, {mid(1), mid(2)});
  store::OutboxEntry taken = rows().front();  // what the flush read
  queue("@a", "@a", 2, {mid(3)});             // merged after the read
  {
    auto db = shared->db();
    ASSERT_TRUE(requeue_joined(*db, taken));
    ASSERT_TRUE(store::outbox(*db).set_prepared(taken.n, store::Bytes{1}));
  }
  EXPECT_EQ(receipt_rows(), (std::vector<std::vector<std::string>>{{mid(1), mid(2), mid(3)}, {mid(3)}}));
  // The prepared row is left alone; a new id goes to the newer waiting row.
  queue("@a", "@a", 2, {mid(4)});
  EXPECT_EQ(receipt_rows().back(), (std::vector<std::string>{mid(3), mid(4)}));
  // Nothing joined: nothing requeued. A normal row is never looked at.
  const auto before = rows().size();
  const store::OutboxEntry last = rows().back();
  store::OutboxEntry normal = last;
  normal.low = false;
  normal.item.content = {};
  {
    auto db = shared->db();
    ASSERT_TRUE(requeue_joined(*db, last));
    ASSERT_TRUE(requeue_joined(*db, normal));
  }
  EXPECT_EQ(rows().size(), before);
}

// A row takes later ids beside its sealed cell, which stays as written; every read sees
// them in the order they came, and they go with the row.
TEST_F(ReceiptsTest, JoinedIdsWaitBesideTheRowAndGoWithIt) {
  queue("@a", "@a", 1, {mid(1)});
  const std::int64_t n = rows().front().n;
  auto cell = [&] {
    auto db = shared->db();
    auto stmt = db->connection().prepare("SELECT item FROM outbox WHERE n = ?1");
    stmt->bind(1, n);
    EXPECT_TRUE(*stmt->step());
    return *stmt->blob(0);
  };
  const store::Bytes written = cell();
  queue("@a", "@a", 1, {mid(3), mid(2)});
  queue("@a", "@a", 1, {mid(2), mid(1), mid(4)});
  EXPECT_EQ(cell(), written);
  const std::vector<std::string> all{mid(1), mid(3), mid(2), mid(4)};
  EXPECT_EQ(receipt_rows(), std::vector<std::vector<std::string>>{all});
  {
    auto db = shared->db();
    auto item = store::outbox(*db).item(n);
    ASSERT_TRUE(item && *item);
    auto c = proto::decode<v1::Content>(std::span<const std::uint8_t>((*item)->content));
    ASSERT_TRUE(c);
    EXPECT_EQ(std::vector<std::string>(c->receipt().message_ids().begin(),
                                       c->receipt().message_ids().end()),
              all);
    EXPECT_EQ(c->receipt().kind(), 1);
    EXPECT_EQ(c->receipt().conversation().user_id(), "@a");

    // A row given back to the queue after a failed send takes ids again.
    ASSERT_TRUE(store::outbox(*db).set_prepared(n, store::Bytes{1}));
    ASSERT_TRUE(store::outbox(*db).set_prepared(n, std::nullopt));
  }
  queue("@a", "@a", 1, {mid(5)});
  EXPECT_EQ(receipt_rows().front().back(), mid(5));
  {
    auto db = shared->db();
    ASSERT_TRUE(store::outbox(*db).remove(n));
    auto left = db->connection().prepare(
        "SELECT (SELECT count(*) FROM receipt_ids) + (SELECT count(*) FROM receipt_rows)");
    ASSERT_TRUE(*left->step());
    EXPECT_EQ(*left->int64(0), 0);
  }
  queue("@a", "@a", 1, {mid(1)});
  EXPECT_EQ(receipt_rows(), (std::vector<std::vector<std::string>>{{mid(1)}}));
}

// Receipt rows written before rows were filed are opened and rewritten as before; filed rows
// of the same recipient and kind only come after them.
TEST_F(ReceiptsTest, RowsWrittenBeforeFilingStillTakeIds) {
  auto unfiled = [&](std::int32_t kind, std::vector<std::string> ids) {
    v1::Content body;
    auto& r = *body.mutable_receipt();
    *r.mutable_conversation() = proto::conversation_for_chat("@a");
    for (auto& id : ids) r.add_message_ids(id);
    r.set_kind(kind);
    auto db = shared->db();
    ASSERT_TRUE(
        store::outbox(*db).insert(std::nullopt, outbox_item("@a", body, false, false), true));
  };
  unfiled(1, {mid(1)});
  queue("@a", "@a", 1, {mid(2), mid(1)});
  queue("@a", "@a", 2, {mid(3)});
  queue("@a", "@a", 1, {mid(4)});
  queue("@a", "@a", 2, {mid(5)});
  EXPECT_EQ(receipt_rows(), (std::vector<std::vector<std::string>>{{mid(1), mid(2), mid(4)},
                                                                   {mid(3), mid(5)}}));
}

// The store handle keeps whether any waiting row is unfiled: a row written unfiled after it
// saw none, and one that an undone transaction brings back, still take the ids.
TEST_F(ReceiptsTest, AnUnfiledRowIsFoundAfterTheHandleSawNone) {
  auto unfiled = [&](store::Store& s, const std::string& peer, std::vector<std::string> ids) {
    v1::Content body;
    auto& r = *body.mutable_receipt();
    *r.mutable_conversation() = proto::conversation_for_chat(peer);
    for (auto& id : ids) r.add_message_ids(id);
    r.set_kind(1);
    return store::outbox(s).insert(std::nullopt, outbox_item(peer, body, false, false), true);
  };
  queue("@b", "@b", 1, {mid(9)});
  {
    auto db = shared->db();
    ASSERT_TRUE(unfiled(*db, "@a", {mid(1)}));
  }
  queue("@a", "@a", 1, {mid(2)});
  EXPECT_EQ(receipt_rows(), (std::vector<std::vector<std::string>>{{mid(9)}, {mid(1), mid(2)}}));

  // Undone: the unfiled row deleted, another written and deleted, and a receipt queued
  // while no unfiled row was left.
  const std::int64_t a_row = rows().back().n;
  {
    auto db = shared->db();
    auto undone = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      if (auto r = store::outbox(s).remove(a_row); !r) return r;
      if (auto r = unfiled(s, "@d", {mid(5)}); !r) return r;
      if (auto r = store::outbox(s).remove(s.connection().last_insert_rowid()); !r) return r;
      if (auto r = queue_receipt(s, "@c", "@c", 1, {mid(7)}); !r) return r;
      return std::unexpected(store::StoreError::database("given up"));
    });
    ASSERT_FALSE(undone);
  }
  queue("@a", "@a", 1, {mid(3)});
  EXPECT_EQ(receipt_rows(),
            (std::vector<std::vector<std::string>>{{mid(9)}, {mid(1), mid(2), mid(3)}}));
}

// A filed waiting row takes the ids wherever it lies, however many other chats' rows wait
// above it (the match index finds it); a row being sent is not waiting and takes none.
TEST_F(ReceiptsTest, AFiledRowTakesIdsWhereverItLies) {
  struct Case {
    int others;
    bool sending;  // the first row of "@a" is being sent
    std::size_t rows;
  } cases[] = {{47, false, 48}, {48, false, 49}, {200, false, 201}, {60, true, 62}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.others);
    {
      auto db = shared->db();
      ASSERT_TRUE(db->connection().prepare("DELETE FROM outbox")->run());
    }
    queue("@a", "@a", 1, {mid(1)});
    for (int i = 0; i < c.others; ++i) {
      const std::string peer = "@p" + std::to_string(i);
      queue(peer, peer, 1, {mid(2)});
    }
    if (c.sending) {
      const std::int64_t first = rows().front().n;
      auto db = shared->db();
      ASSERT_TRUE(store::outbox(*db).set_prepared(first, store::Bytes{1}));
    }
    queue("@a", "@a", 1, {mid(3)});
    const auto r = receipt_rows();
    EXPECT_EQ(r.size(), c.rows);
    if (c.sending) {
      EXPECT_EQ(r.front(), std::vector<std::string>{mid(1)});
      EXPECT_EQ(r.back(), std::vector<std::string>{mid(3)});
    } else {
      EXPECT_EQ(r.front(), (std::vector<std::string>{mid(1), mid(3)}));
      EXPECT_EQ(r.back(), std::vector<std::string>{mid(2)});
    }
  }
}

TEST_F(ReceiptsTest, DamagedWaitingContentIsSkipped) {
  store::OutboxItem bad;
  bad.peer_user_id = "@a";
  bad.content = {0xff};
  {
    auto db = shared->db();
    ASSERT_TRUE(store::outbox(*db).insert(std::nullopt, bad, true));
  }
  queue("@a", "@a", 1, {mid(1)});
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(ReceiptsTest, ReadReceiptsAreOffOnlyForExactlyZero) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{std::nullopt, true}, {"0", false}, {"00", true}, {"false", true}, {"1", true}, {"", true}};
  for (const auto& c : cases) {
    auto db = shared->db();
    if (c.value) {
      ASSERT_TRUE(db->set_meta("read_receipts", store::testing::bytes(*c.value)));
    } else {
      ASSERT_TRUE(db->delete_meta("read_receipts"));
    }
    auto on = read_receipts_on(*db);
    ASSERT_TRUE(on);
    EXPECT_EQ(*on, c.on) << c.value.value_or("(absent)");
  }
}

}  // namespace
}  // namespace orlind::messenger::outbound::testing
