// The flush with its per-device preparation: envelopes per device, own copies and
// placeholders, holds, batching, and every kind of service answer.
#include <gtest/gtest.h>

#include <set>

#include "legacy_groups.pb.h"
#include "messenger/pipelines/groups/join_requests.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/groups/members.h"
#include "messenger/records/outbox/receipts.h"
#include "outbound/support.h"
#include "proto/envelopes.h"
#include "store/tables.h"

namespace orlind::messenger::outbound::testing {
namespace {

// Recomputes the identifier expected for one device from the row's salt, the user and the device
// number. The raw bytes are returned as a string so they compare directly with the protobuf field.
std::string id_text(const store::Bytes& salt, const std::string& user, std::uint32_t device) {
  const auto id = proto::derive_envelope_id(
      std::string_view(reinterpret_cast<const char*>(salt.data()), salt.size()), user, device);
  return {reinterpret_cast<const char*>(id.data()), id.size()};
}

// Keeps the envelopes in their order in the send, so a comparison with an Addr list checks the
// order as well as the set of devices.
std::vector<std::pair<std::string, std::uint32_t>> addressed(const v1::Send& s) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (const auto& e : s.envelopes()) out.emplace_back(e.recipient().user_id(), e.recipient().device_id());
  return out;
}

using Addr = std::vector<std::pair<std::string, std::uint32_t>>;

// The plain path from end to end: one queued text becomes three envelopes, the peer's devices
// first and the own device last, and one acceptance finishes the row.
TEST_F(OutboxTest, TextToTwoPeerDevicesAndOneOwnDeviceGoesOutInOneAcceptedSend) {
  devices.add_device("@bob", 1);
  devices.add_device("@bob", 2);
  devices.add_device(kMe, 2);
  // Listing the key of own device 2 here is what earns it a real copy. With an empty list the same
  // device gets a placeholder, as the next test shows.
  devices.send_keys = std::vector<std::vector<std::uint8_t>>{devices.key_of(kMe, 2)};
  const std::string id = send_text("@bob", "hello bob");
  // The salt has to be read before the flush, because an accepted send removes the row that
  // carries it.
  const store::Bytes salt = rows().front().item.salt;

  ASSERT_TRUE(outbox->flush(env));
  ASSERT_EQ(env.sent.size(), 1u);
  const v1::Send& s = env.sent[0];
  EXPECT_EQ(addressed(s), (Addr{{"@bob", 1}, {"@bob", 2}, {kMe, 2}}));
  EXPECT_TRUE(s.urgent());
  EXPECT_EQ(s.envelopes(0).envelope_id(), id_text(salt, "@bob", 1));
  EXPECT_EQ(s.envelopes(2).envelope_id(), id_text(salt, kMe, 2));

  // Each envelope is opened with the peer of the device it is addressed to: index 1 is @bob's
  // device 2, index 2 the own device 2.
  auto bob = devices.peer("@bob", 2).open(s.envelopes(1), my_identity());
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->chat_message().text().text(), "hello bob");
  auto mine = devices.peer(kMe, 2).open(s.envelopes(2), my_identity());
  ASSERT_TRUE(mine);
  ASSERT_TRUE(mine->has_sync_sent());
  // The own copy is wrapped in sync_sent and names the recipient, so the other device can tell
  // which chat the text belongs to.
  EXPECT_EQ(std::vector<std::string>(mine->sync_sent().recipient_user_ids().begin(),
                                     mine->sync_sent().recipient_user_ids().end()),
            std::vector<std::string>{"@bob"});
  EXPECT_EQ(mine->sync_sent().message().text().text(), "hello bob");

  // Finished: the row is gone, the message sent, the sessions stored, the peer counted.
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(status_of(id), store::MessageStatus::sent);
  ASSERT_EQ(status_events().size(), 1u);
  EXPECT_EQ(status_events()[0].message_id, id);
  // outbox_due is an optional: the flush must have set it to false, since no row is left. An
  // untouched flag would fail here too.
  EXPECT_EQ(env.outbox_due, false);
  // The unanswered count goes up for the peer's device but stays at zero for the own device,
  // although both received an envelope in the same send.
  EXPECT_EQ(devices.stored.at("@bob").devices[0].unanswered, 1u);
  EXPECT_EQ(devices.stored.at(kMe).devices[0].unanswered, 0u);
  EXPECT_TRUE(state.unanswered_users.contains("@bob"));
}

TEST_F(OutboxTest, UnboundOwnDeviceGetsAPlaceholderAndAHeldCopyUnlessViewOnce) {
  devices.add_device("@bob", 1);
  devices.add_device(kMe, 2);
  devices.send_keys = std::vector<std::vector<std::uint8_t>>{};  // nothing bound
  send_text("@bob", "for later");
  ASSERT_TRUE(outbox->flush(env));
  ASSERT_EQ(env.sent.size(), 1u);
  ASSERT_EQ(env.sent[0].envelopes_size(), 2);
  auto stand_in = devices.peer(kMe, 2).open(env.sent[0].envelopes(1), my_identity());
  ASSERT_TRUE(stand_in);
  // The placeholder decrypts like any other envelope but has no body. The real content is kept
  // aside in held_copies, under the number of the device that missed it.
  EXPECT_EQ(stand_in->body_case(), v1::Content::BODY_NOT_SET);
  ASSERT_EQ(devices.held_copies.size(), 1u);
  EXPECT_EQ(devices.held_copies[0].device_id, 2u);
  // What is held is the serialized sync_sent wrapper, the same form a bound device would have
  // received.
  auto copy = proto::decode<v1::Content>(std::span<const std::uint8_t>(devices.held_copies[0].content));
  ASSERT_TRUE(copy && copy->has_sync_sent());

  // A view-once message still sends the placeholder but keeps no copy.
  store::StoredMessage m;
  m.id = util::Uuid::now_v7().to_string();
  m.peer = "@bob";
  m.text = "once";
  m.outgoing = true;
  m.view_once = 1;
  {
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).insert(m));
    // The outbox row is inserted under the message's own id, which ties the row to the message
    // stored just before it.
    ASSERT_TRUE(store::outbox(*db).insert(m.id, message_outbox_item(m, kMe, std::nullopt), false));
  }
  ASSERT_TRUE(outbox->flush(env));
  ASSERT_EQ(env.sent.size(), 2u);
  EXPECT_EQ(env.sent[1].envelopes_size(), 2);
  // Still one: the copy held for the first message. The view-once content added none, though its
  // send also had two envelopes.
  EXPECT_EQ(devices.held_copies.size(), 1u);
}

// Without a salt there is nothing to derive identifiers from. If the empty salt were used all the
// same, both rows would get equal identifiers for the same device, and the set below would hold 2
// entries, not 4.
TEST_F(OutboxTest, RowsWithoutASaltGetFreshEnvelopeIds) {
  devices.add_device("@bob", 1);
  devices.add_device("@bob", 2);
  for (int i = 0; i < 2; ++i) {
    v1::Content c;
    c.mutable_typing()->set_typing(true);
    store::OutboxItem item = outbox_item("@bob", c, false, false);
    item.salt.clear();
    auto db = shared->db();
    ASSERT_TRUE(store::outbox(*db).insert(std::nullopt, item, false));
  }
  ASSERT_TRUE(outbox->flush(env));
  std::set<std::string> ids;
  for (const auto& s : env.sent)
    for (const auto& e : s.envelopes()) {
      ASSERT_EQ(e.envelope_id().size(), 16u);
      // The version sits in the high four bits of byte 6, so 0x70 to 0x7f all give 7. The cast to
      // unsigned keeps a byte of 0x80 or more from shifting as a negative number.
      EXPECT_EQ(static_cast<std::uint8_t>(e.envelope_id()[6]) >> 4, 7) << "a version-7 UUID";
      ids.insert(e.envelope_id());
    }
  EXPECT_EQ(ids.size(), 4u) << "two rows, two devices, no identifier shared";
}

// A hold applies to a chat, not to the whole outbox: @bob's second row must not overtake his
// first, while @carol's row, queued last, still goes out in the same flush.
TEST_F(OutboxTest, HeldChatKeepsItsOrderWhileOtherChatsGo) {
  devices.add_device("@bob", 1, /*settled=*/false);
  devices.add_device("@carol", 1);
  const std::string first = send_text("@bob", "one");
  const std::string second = send_text("@bob", "two");
  const std::string other = send_text("@carol", "hi");
  // The test clock does not advance during the flush, which is why the retry time can be compared
  // for exactly 30 seconds.
  const auto before = clock.monotonic();

  ASSERT_TRUE(outbox->flush(env));
  ASSERT_EQ(env.sent.size(), 1u);
  EXPECT_EQ(env.sent[0].envelopes(0).recipient().user_id(), "@carol");
  EXPECT_EQ(status_of(other), store::MessageStatus::sent);
  EXPECT_EQ(status_of(first), store::MessageStatus::sending);
  EXPECT_EQ(status_of(second), store::MessageStatus::sending);
  // Only the first of the held chat's rows was prepared.
  EXPECT_EQ(std::count(devices.synced.begin(), devices.synced.end(), std::pair<std::string, bool>{"@bob", true}), 1);
  // Two rows remain, so the outbox stays due, and retry_at tells the caller when a new attempt is
  // worthwhile.
  EXPECT_EQ(env.outbox_due, true);
  ASSERT_TRUE(env.retry_at);
  EXPECT_EQ(*env.retry_at - before, std::chrono::seconds(30));
  EXPECT_EQ(rows().size(), 2u);

  // Once the device settles, both rows go, in their order.
  devices.cache.at("@bob").devices[0].settled = true;
  // The clock has not moved since the hold. retry_at is thus only advice to the caller; the flush
  // does not refuse to run before it.
  ASSERT_TRUE(outbox->flush(env));
  EXPECT_EQ(status_of(first), store::MessageStatus::sent);
  EXPECT_EQ(status_of(second), store::MessageStatus::sent);
}

// With no peer and no other own device there are no envelopes to send, so no answer or receipt
// could ever move the status. The row is finished locally and goes straight to read.
TEST_F(OutboxTest, NoteToSelfWithoutOtherDevicesIsFinishedAsRead) {
  const std::string id = send_text(kMe, "note");
  ASSERT_TRUE(outbox->flush(env));
  EXPECT_TRUE(env.sent.empty());
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(status_of(id), store::MessageStatus::read);
}

// Calls prepare on single rows instead of flushing, so that the verdict for the message and the
// one for the receipt can be seen separately, even though both go to the same user.
TEST_F(OutboxTest, TrustHoldStopsChatContentButNotReceipts) {
  devices.add_device("@bob", 1);
  devices.held_by_trust.insert("@bob");
  send_text("@bob", "held");
  {
    auto db = shared->db();
    ASSERT_TRUE(queue_receipt(*db, "@bob", "@bob", kReceiptRead, {std::string(16, 'a')}));
  }
  // Rows come back in the order they were queued: the message is r[0], the receipt r[1].
  const auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  auto message = outbox->prepare(r[0]);
  ASSERT_TRUE(message);
  // A hold is a normal result, not an error, and it leaves the row without a prepared form, as the
  // last check confirms.
  EXPECT_EQ(message->kind, Prepared::Kind::hold);
  auto receipt = outbox->prepare(r[1]);
  ASSERT_TRUE(receipt);
  ASSERT_EQ(receipt->kind, Prepared::Kind::send);
  auto opened = devices.peer("@bob", 1).open(receipt->send.envelopes(0), my_identity());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->has_receipt());
  EXPECT_TRUE(rows()[1].prepared) << "stored before anything is sent";
  EXPECT_FALSE(rows()[0].prepared);
}

// While low_held is set the delivery receipt stays queued, and the flush reports the outbox as
// still due so that the row is not forgotten. Clearing the flag is enough for the next flush to
// send it.
TEST_F(OutboxTest, LowRowsWaitUntilTheInboxIsCaughtUp) {
  devices.add_device("@bob", 1);
  {
    auto db = shared->db();
    ASSERT_TRUE(queue_receipt(*db, "@bob", "@bob", kReceiptDelivered, {std::string(16, 'b')}));
  }
  env.low_held = true;
  ASSERT_TRUE(outbox->flush(env));
  EXPECT_TRUE(env.sent.empty());
  EXPECT_EQ(env.outbox_due, true);
  env.low_held = false;
  ASSERT_TRUE(outbox->flush(env));
  EXPECT_EQ(env.sent.size(), 1u);
  EXPECT_EQ(env.outbox_due, false);
  EXPECT_TRUE(rows().empty());
}

// batch_len returns how many envelopes from the front go into one send. It cuts only between users
// and takes the first user's run whole, even when that run alone passes a limit.
TEST(BatchLen, RunsOfOneUserStayTogether) {
  auto envelopes = [](std::vector<std::pair<std::string, std::size_t>> spec) {
    std::vector<v1::Envelope> out;
    for (const auto& [user, bytes] : spec) {
      v1::Envelope e;
      // An empty name leaves the recipient message unset instead of setting it to an empty string.
      if (!user.empty()) e.mutable_recipient()->set_user_id(user);
      e.set_ciphertext(std::string(bytes, 'x'));
      out.push_back(std::move(e));
    }
    return out;
  };
  std::vector<std::pair<std::string, std::size_t>> many;
  for (int i = 0; i < 501; ++i) many.emplace_back("@u" + std::to_string(i), 10);
  std::vector<std::pair<std::string, std::size_t>> one(600, {"@big", 10});
  // The byte limit is inclusive: a 100-byte ciphertext counts as 228 bytes, so two of them fit
  // into 456 but not into 300. In the third case the run of two @a envelopes fills the count of 2,
  // and @b waits for the next batch.
  struct Case {
    std::vector<std::pair<std::string, std::size_t>> spec;
    std::uint64_t max_n, max_bytes;
    std::size_t want;
  } cases[] = {
      {many, 500, kBatchMaxBytes, 500},
      {one, 500, kBatchMaxBytes, 600},                                  // a run is never split
      {{{"@a", 100}, {"@a", 100}, {"@b", 100}}, 2, kBatchMaxBytes, 2},  // run would pass the count
      {{{"@a", 100}, {"@b", 100}}, 500, 300, 1},                        // 228 + 228 bytes > 300
      {{{"@a", 100}, {"@b", 100}}, 500, 456, 2},
      {{{"", 1}, {"", 1}, {"@a", 1}}, 1, kBatchMaxBytes, 2},  // no recipient and empty are one user
      {{}, 500, kBatchMaxBytes, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(batch_len(envelopes(c.spec), c.max_n, c.max_bytes), c.want) << c.want;
}

// A TooLarge answer is handled by who is in the batch: several users can be split into smaller
// sends, but one user's run cannot be cut, so there the row fails.
TEST_F(OutboxTest, TooLargeHalvesTheLimitsForSeveralUsersAndFailsForOne) {
  for (const char* u : {"@a", "@b", "@c"}) devices.add_device(u, 1);
  // A group-like fan-out to three users in one row.
  store::OutboxItem item = outbox_item("g:00000000000000000000000000000001", [] {
    v1::Content c;
    c.mutable_receipt()->set_kind(1);
    return c;
  }(), false, false);
  item.recipients = {"@a", "@b", "@c"};
  {
    auto db = shared->db();
    ASSERT_TRUE(store::outbox(*db).insert(std::nullopt, item, false));
  }
  // Only the first answer is scripted. The smaller sends that follow are accepted by default.
  env.then_error(v1::Error::TooLarge);
  ASSERT_TRUE(outbox->flush(env));
  // The new limit comes from the refused batch: half of 3 envelopes, rounded down, is 1. Half of
  // its bytes lies below the floor, so the byte limit stops at kBatchMinBytes.
  EXPECT_EQ(state.batch_max_envelopes, 1u);
  EXPECT_EQ(state.batch_max_bytes, kBatchMinBytes);
  // The halved limits send the same envelopes one user at a time.
  ASSERT_EQ(env.sent.size(), 4u);
  EXPECT_EQ(env.sent[0].envelopes_size(), 3);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(env.sent[i].envelopes_size(), 1);
  // Equal ciphertext shows that the batches are cut again from the prepared send. Sealing anew
  // would have advanced the session and changed the bytes.
  EXPECT_EQ(env.sent[1].envelopes(0).ciphertext(), env.sent[0].envelopes(0).ciphertext());
  EXPECT_TRUE(rows().empty());

  const std::string single = send_text("@a", "too big");
  env.then_error(v1::Error::TooLarge);
  ASSERT_TRUE(outbox->flush(env));
  EXPECT_EQ(status_of(single), store::MessageStatus::failed);
  EXPECT_TRUE(rows().empty());
}

// Complements the previous test with a batch large enough to show real halving: 10 refused
// envelopes give a limit of 5, not half of the configured maximum.
TEST_F(OutboxTest, TooLargeLimitsFollowTheBatchSize) {
  std::vector<std::string> users;
  store::OutboxItem item = outbox_item("g:00000000000000000000000000000002", [] {
    v1::Content c;
    c.mutable_receipt()->set_kind(1);
    return c;
  }(), false, false);
  for (int i = 0; i < 10; ++i) item.recipients.push_back("@u" + std::to_string(i));
  for (const auto& u : item.recipients) devices.add_device(u, 1);
  {
    auto db = shared->db();
    ASSERT_TRUE(store::outbox(*db).insert(std::nullopt, item, false));
  }
  std::uint64_t bytes = 0;
  // The scripted answer measures the refused send itself, because the size of the ciphertexts is
  // not known before sealing.
  env.script.push_back([&](const v1::Send& s) {
    for (const auto& e : s.envelopes()) bytes += e.ciphertext().size();
    return ScriptedEnv::error(v1::Error::TooLarge);
  });
  ASSERT_TRUE(outbox->flush(env));
  EXPECT_EQ(state.batch_max_envelopes, 5u);
  // Half the refused ciphertext bytes, but no less than kBatchMinBytes, so repeated refusals
  // cannot shrink the limit towards zero.
  EXPECT_EQ(state.batch_max_bytes, std::max<std::uint64_t>(bytes / 2, kBatchMinBytes));
  EXPECT_EQ(env.sent.size(), 3u);  // 10, then 5 and 5
}

// A stale answer makes the flush prepare the row again with a refreshed device list. The number of
// such rounds is bounded, since a service that kept answering stale would otherwise hold the flush
// in a loop.
TEST_F(OutboxTest, StaleDevicesPrepareAgainUntilTheSixthAnswerFails) {
  devices.add_device("@bob", 1);
  const std::string id = send_text("@bob", "again");
  const store::Bytes salt = rows().front().item.salt;
  // Each stale answer brings a second device into the list.
  devices.on_stale = [&](const v1::Error&) {
    // The size check adds device 2 only once, so the further stale answers in the second half of
    // the test leave the list as it is.
    if (devices.cache.at("@bob").devices.size() == 1) devices.add_device("@bob", 2);
  };
  env.then_error(v1::Error::StaleDevices);
  env.then_accept();
  ASSERT_TRUE(outbox->flush(env));
  ASSERT_EQ(env.sent.size(), 2u);
  EXPECT_EQ(addressed(env.sent[1]), (Addr{{"@bob", 1}, {"@bob", 2}}));
  // Prepared again: the same envelope identifier for the same device.
  EXPECT_EQ(env.sent[1].envelopes(0).envelope_id(), env.sent[0].envelopes(0).envelope_id());
  // The new device's identifier comes from the same row salt, which a second preparation does not
  // replace.
  EXPECT_EQ(env.sent[1].envelopes(1).envelope_id(), id_text(salt, "@bob", 2));
  // The stale handler ran once and was given @bob, the one user the refused batch was addressed
  // to.
  EXPECT_EQ(devices.stale_calls, (std::vector<std::vector<std::string>>{{"@bob"}}));
  EXPECT_EQ(status_of(id), store::MessageStatus::sent);

  // Five stale answers re-prepare; the sixth fails the row.
  const std::string doomed = send_text("@bob", "never");
  // With default acceptance off, a seventh send would get no answer and end the flush with a
  // transport error. The flush succeeding therefore shows that it gave up by itself after the
  // sixth.
  env.accept_rest = false;
  for (int i = 0; i < 6; ++i) env.then_error(v1::Error::StaleDevices);
  env.sent.clear();
  ASSERT_TRUE(outbox->flush(env));
  EXPECT_EQ(env.sent.size(), 6u);
  EXPECT_EQ(status_of(doomed), store::MessageStatus::failed);
  EXPECT_TRUE(rows().empty());
}

// These answers say nothing against the message itself, so the row survives and the whole flush
// pauses. A retry time of 0 means none was given and becomes 5 seconds; 12 and 3 are taken as they
// are. An unknown code, here 42, backs off as well instead of failing the row.
TEST_F(OutboxTest, ServiceBackOffEndsTheFlushAndKeepsTheRow) {
  devices.add_device("@bob", 1);
  send_text("@bob", "later");
  struct Case {
    v1::Error::Code code;
    std::uint32_t retry;
    std::chrono::seconds want;
  } cases[] = {{v1::Error::RateLimited, 0, std::chrono::seconds(5)},
               {v1::Error::Internal, 12, std::chrono::seconds(12)},
               {v1::Error::Unspecified, 0, std::chrono::seconds(5)},
               {static_cast<v1::Error::Code>(42), 3, std::chrono::seconds(3)}};
  for (const auto& c : cases) {
    // Both optionals are cleared before each case, so a value left over from the previous one
    // cannot satisfy the checks.
    env.backoff_until.reset();
    env.outbox_due.reset();
    env.then_error(c.code, c.retry);
    ASSERT_TRUE(outbox->flush(env));
    ASSERT_TRUE(env.backoff_until) << c.code;
    EXPECT_EQ(*env.backoff_until - clock.monotonic(), c.want) << c.code;
    // Tests that the optional is empty, not that it holds false: a back-off makes no statement
    // about the outbox being due.
    EXPECT_FALSE(env.outbox_due) << "the due flag stays as it was";
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(rows().front().prepared) << "the same ciphertexts go again";
  }
  // Taken from the very first attempt. The final flush, four refusals later, must still send these
  // bytes, so the stored prepared form was used throughout.
  const std::string first_ct = env.sent.front().envelopes(0).ciphertext();
  ASSERT_TRUE(outbox->flush(env));
  EXPECT_EQ(env.sent.back().envelopes(0).ciphertext(), first_ct);
  EXPECT_TRUE(rows().empty());
}

// Unlike stale devices or a back-off, these answers end the row at the first refusal: the message
// is marked failed, the row is removed, and the flush itself still succeeds.
TEST_F(OutboxTest, FinalErrorsFailTheRow) {
  devices.add_device("@bob", 1);
  for (auto code : {v1::Error::Unauthorized, v1::Error::BadRequest, v1::Error::NotFound,
                    v1::Error::StaleEpoch, v1::Error::TooOld, v1::Error::Blocked}) {
    const std::string id = send_text("@bob", "x");
    env.then_error(code);
    ASSERT_TRUE(outbox->flush(env));
    EXPECT_EQ(status_of(id), store::MessageStatus::failed) << code;
    EXPECT_TRUE(rows().empty()) << code;
  }
}

// Here the errors come from syncing the devices, before anything is sealed. Blocked fails its own
// row and the flush moves on; a retry time ends the flush and leaves the row waiting.
TEST_F(OutboxTest, PreparationAnswersBlockedAndRetryAfter) {
  devices.add_device("@bob", 1);
  devices.add_device("@carol", 1);
  const std::string blocked = send_text("@bob", "x");
  const std::string waiting = send_text("@carol", "y");
  devices.sync_answers["@bob"] = [](const std::string&) -> std::expected<void, EngineError> {
    return std::unexpected(EngineError::of(EngineErrorKind::blocked));
  };
  devices.sync_answers["@carol"] = [](const std::string&) -> std::expected<void, EngineError> {
    return std::unexpected(EngineError::retry(std::chrono::seconds(7)));
  };
  ASSERT_TRUE(outbox->flush(env));
  EXPECT_EQ(status_of(blocked), store::MessageStatus::failed);
  EXPECT_EQ(status_of(waiting), store::MessageStatus::sending);
  ASSERT_TRUE(env.backoff_until);
  // @carol was queued after @bob, so her 7 seconds can only be seen if the blocked row did not
  // stop the flush.
  EXPECT_EQ(*env.backoff_until - clock.monotonic(), std::chrono::seconds(7));
  EXPECT_FALSE(env.outbox_due);
  EXPECT_TRUE(env.sent.empty());
}

TEST_F(OutboxTest, ARestartAfterTheFirstAcceptedBatchSendsOnlyTheRest) {
  // A limit of one envelope splits the row into two sends, which leaves a gap between them for the
  // connection to drop in.
  state.batch_max_envelopes = 1;
  devices.add_device("@a", 1);
  devices.add_device("@b", 1);
  store::OutboxItem item = outbox_item("@a", [] {
    v1::Content c;
    c.mutable_receipt()->set_kind(2);
    return c;
  }(), false, false);
  // Two users in one direct row: the own user's copies stand in for a second user here.
  item.peer_user_id = "@a";
  item.sync_own_devices = true;
  devices.add_device(kMe, 2);
  devices.send_keys = std::vector<std::vector<std::uint8_t>>{devices.key_of(kMe, 2)};
  {
    auto db = shared->db();
    ASSERT_TRUE(store::outbox(*db).insert(std::nullopt, item, false));
  }
  env.then_accept();
  env.accept_rest = false;  // then the connection drops
  auto ended = outbox->flush(env);
  ASSERT_FALSE(ended);
  // A lost connection is returned as an error, unlike the service's own refusals, which the flush
  // handles and reports through the row or the environment.
  EXPECT_EQ(ended.error().kind, EngineErrorKind::transport);
  ASSERT_EQ(env.sent.size(), 2u);
  // Remembered from the attempt that got no answer. The service may have received it, so the
  // repeat has to be identical, not sealed anew.
  const std::string rest_id = env.sent[1].envelopes(0).envelope_id();
  const std::string rest_ct = env.sent[1].envelopes(0).ciphertext();
  ASSERT_EQ(rows().size(), 1u);

  // A new engine over the same store: only the unsent envelope, byte for byte.
  OutboxState fresh;
  Outbox again(*shared, devices, my_identity(), fresh);
  ScriptedEnv env2;
  ASSERT_TRUE(again.flush(env2));
  ASSERT_EQ(env2.sent.size(), 1u);
  ASSERT_EQ(env2.sent[0].envelopes_size(), 1);
  EXPECT_EQ(env2.sent[0].envelopes(0).envelope_id(), rest_id);
  EXPECT_EQ(env2.sent[0].envelopes(0).ciphertext(), rest_ct);
  EXPECT_TRUE(rows().empty());
}

// Two faults that must stop the flush without losing the message: a reply of the wrong kind, then
// a prepared form that cannot be decoded. The row is still present after both.
TEST_F(OutboxTest, UnexpectedReplyAndDamagedPreparedFormEndTheFlush) {
  devices.add_device("@bob", 1);
  send_text("@bob", "x");
  env.script.push_back([](const v1::Send&) {
    v1::ServerFrame f;
    f.mutable_pong();
    return f;
  });
  auto r = outbox->flush(env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EngineErrorKind::protocol);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the text open.
  EXPECT_EQ(r.error().protocol.rfind("unexpected send reply ", 0), 0u) << r.error().protocol;
  ASSERT_EQ(rows().size(), 1u);

  {
    const std::int64_t n = rows().front().n;
    auto db = shared->db();
    // Three bytes that all have the continuation bit set: the protobuf tag never ends, so decoding
    // is bound to fail.
    const std::string junk = "\xff\xff\xff";
    ASSERT_TRUE(store::outbox(*db).set_prepared(n, store::Bytes(junk.begin(), junk.end())));
  }
  r = outbox->flush(env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EngineErrorKind::storage);
  EXPECT_EQ(r.error().storage->message(), "stored value failed to decrypt or decode: prepared send");
  EXPECT_EQ(rows().size(), 1u);
}

// @bob has no devices here, which alone would make the row wait. The decode error is reported
// instead, so damaged content does not hide behind a hold.
TEST_F(OutboxTest, DamagedContentEndsTheFlushAtItsRow) {
  store::OutboxItem item;
  item.peer_user_id = "@bob";
  item.content = {0xff, 0xff};
  item.salt = new_salt();
  {
    auto db = shared->db();
    ASSERT_TRUE(store::outbox(*db).insert(std::nullopt, item, false));
  }
  auto r = outbox->flush(env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().storage->message(), "stored value failed to decrypt or decode: outbox content");
  EXPECT_EQ(rows().size(), 1u);
}

// Sealing advances the session in memory before the transaction stores it. If that transaction
// fails, the memory must be discarded, or the next message would be sealed from a state the store
// does not know.
TEST_F(OutboxTest, AFailedFinalTransactionLeavesMemoryAsTheStoreHasIt) {
  devices.add_device("@bob", 1);
  send_text("@bob", "x");
  devices.fail_save = true;
  auto r = outbox->flush(env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EngineErrorKind::storage);
  // Nothing may leave before the prepared form is stored, so a failed save means no send at all.
  EXPECT_TRUE(env.sent.empty());
  EXPECT_FALSE(rows().front().prepared);
  // The advanced session was dropped with the cache; the stored one comes back.
  EXPECT_FALSE(devices.cache.contains("@bob"));
  devices.fail_save = false;
  ASSERT_TRUE(outbox->flush(env));
  ASSERT_EQ(env.sent.size(), 1u);
  // Opening succeeds with the peer's untouched session, which shows that the second attempt
  // started again from the stored state.
  EXPECT_TRUE(devices.peer("@bob", 1).open(env.sent[0].envelopes(0), my_identity()));
}

// With a limit of one envelope each user gets a separate send, so one user's stale answer can be
// told apart from the acceptance of another. Only the refused user is prepared again.
TEST_F(OutboxTest, GroupRowsExpectReceiptsAndResumeOnlyTheStaleUsers) {
  state.batch_max_envelopes = 1;
  devices.add_device("@a", 1);
  devices.add_device("@b", 1);
  devices.add_device("@b", 2);
  devices.add_device(kMe, 2);
  devices.send_keys = std::vector<std::vector<std::uint8_t>>{devices.key_of(kMe, 2)};
  const std::string chat = "g:000000000000000000000000000000aa";
  store::StoredMessage m;
  m.id = util::Uuid::now_v7().to_string();
  m.peer = chat;
  m.text = "to the group";
  m.outgoing = true;
  store::OutboxItem item = message_outbox_item(m, kMe, std::nullopt);
  // The list is untidy on purpose: the chat itself, an empty name, the own user and a repeated @b
  // must all drop out, leaving @a and then @b in sorted order.
  item.recipients = {"@b", chat, "", kMe, "@a", "@b"};
  {
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).insert(m));
    ASSERT_TRUE(store::outbox(*db).insert(m.id, item, false));
  }
  // @a accepted; @b stale; then everything accepted.
  env.then_accept();
  env.then_error(v1::Error::StaleDevices);
  ASSERT_TRUE(outbox->flush(env));
  ASSERT_EQ(env.sent.size(), 4u);
  EXPECT_EQ(addressed(env.sent[0]), (Addr{{"@a", 1}}));
  // Both of @b's devices travel together although the limit is 1, because a user's run is not
  // split.
  EXPECT_EQ(addressed(env.sent[1]), (Addr{{"@b", 1}, {"@b", 2}}));
  // Resumed: the unsent own copy first, then @b sealed anew; @a is not sent again.
  EXPECT_EQ(addressed(env.sent[2]), (Addr{{kMe, 2}}));
  EXPECT_EQ(addressed(env.sent[3]), (Addr{{"@b", 1}, {"@b", 2}}));
  // The session has moved on, so the ciphertext differs, while the identifier depends only on
  // salt, user and device and stays the same.
  EXPECT_NE(env.sent[3].envelopes(0).ciphertext(), env.sent[1].envelopes(0).ciphertext());
  EXPECT_EQ(env.sent[3].envelopes(0).envelope_id(), env.sent[1].envelopes(0).envelope_id());
  auto own = devices.peer(kMe, 2).open(env.sent[2].envelopes(0), my_identity());
  ASSERT_TRUE(own && own->has_sync_sent());
  // A group copy leaves the recipient list empty, unlike the copy of a one-to-one message, which
  // names the peer.
  EXPECT_EQ(own->sync_sent().recipient_user_ids_size(), 0);
  EXPECT_EQ(status_of(m.id), store::MessageStatus::sent);

  auto db = shared->db();
  // Counts one expected receipt per member device. @b was sealed twice, yet adds only two rows.
  auto stmt = db->connection().prepare("SELECT COUNT(*) FROM receipts WHERE message_id = ?1 AND expected = 1");
  ASSERT_TRUE(stmt);
  stmt->bind(1, m.id);
  ASSERT_TRUE(stmt->step());
  EXPECT_EQ(*stmt->int64(0), 3) << "@a 1, @b 1 and @b 2; never the own devices";
}

TEST_F(OutboxTest, AResumeOfAnotherRowIsDropped) {
  devices.add_device("@a", 1);
  devices.add_device("@b", 1);
  // Progress remembered for row 999, which is not the row queued below. Applied here, its user
  // list could leave @b without the message, so it has to be discarded.
  state.group_resume = GroupResume{999, {}, {"@a"}};
  store::OutboxItem item = outbox_item("g:000000000000000000000000000000bb", [] {
    v1::Content c;
    c.mutable_receipt()->set_kind(1);
    return c;
  }(), false, false);
  item.recipients = {"@a", "@b"};
  {
    auto db = shared->db();
    ASSERT_TRUE(store::outbox(*db).insert(std::nullopt, item, false));
  }
  ASSERT_TRUE(outbox->flush(env));
  ASSERT_EQ(env.sent.size(), 1u);
  EXPECT_EQ(addressed(env.sent[0]), (Addr{{"@a", 1}, {"@b", 1}}));
  EXPECT_FALSE(state.group_resume);
}


// A post to a legacy group names no recipients: the members come from the group's row, and a
// member never talked to is fetched with keys claimed before the sealing, like a one-to-one
// peer. A member with no device at all gets nothing, but the others still do.
TEST_F(OutboxTest, GroupPostReachesAMemberNeverTalkedTo) {
  devices.add_device("@old", 1);
  devices.sync_answers["@new"] = [this](const std::string& user) -> std::expected<void, EngineError> {
    // The device is added during the sync, as a fetch would do it. The check keeps a repeated sync
    // from adding it twice.
    if (!devices.peers.contains({user, 3})) devices.add_device(user, 3);
    return {};
  };
  const std::string chat = "g:000000000000000000000000000000cc";
  OutboxHooks hooks;
  hooks.group_members = [&](store::Store&, const std::string& c)
      -> std::expected<std::vector<std::string>, store::StoreError> {
    EXPECT_EQ(c, chat);
    // Includes the own user and a member without devices; neither may show up among the envelopes
    // checked below.
    return std::vector<std::string>{kMe, "@new", "@old", "@nobody"};
  };
  Outbox with_members(*shared, devices, my_identity(), state, hooks);
  const std::string id = send_text(chat, "hello all");
  ASSERT_TRUE(with_members.flush(env));
  ASSERT_EQ(env.sent.size(), 1u);
  EXPECT_EQ(addressed(env.sent[0]), (Addr{{"@new", 3}, {"@old", 1}}));
  auto opened = devices.peer("@new", 3).open(env.sent[0].envelopes(0), my_identity());
  ASSERT_TRUE(opened && opened->has_chat_message());
  EXPECT_EQ(opened->chat_message().text().text(), "hello all");
  EXPECT_TRUE(std::count(devices.synced.begin(), devices.synced.end(),
                         std::pair<std::string, bool>{"@new", true}));
  EXPECT_EQ(status_of(id), store::MessageStatus::sent);
  EXPECT_TRUE(rows().empty());
}

// When no member can be reached the post is never reported as sent: without any device it
// waits as a one-to-one send does (own devices get nothing yet), and when every member
// answers blocked it fails.
TEST_F(OutboxTest, GroupPostThatReachesNoMemberIsNeverSent) {
  struct Case {
    const char* name;
    bool blocked;
    store::MessageStatus status;
    std::size_t rows_left;
  };
  for (const Case& c : {Case{"no devices", false, store::MessageStatus::sending, 1},
                        Case{"blocked", true, store::MessageStatus::failed, 0}}) {
    SCOPED_TRACE(c.name);
    env.sent.clear();
    // An own device is present in both cases, so the empty list of sends also shows that no own
    // copy goes out ahead of the members.
    devices.add_device(kMe, 2);
    if (c.blocked)
      devices.sync_answers["@far"] = [](const std::string&) -> std::expected<void, EngineError> {
        return std::unexpected(EngineError::of(EngineErrorKind::blocked));
      };
    const std::string chat = std::string("g:00000000000000000000000000000") + (c.blocked ? "0d1" : "0d2");
    store::StoredMessage m;
    m.id = util::Uuid::now_v7().to_string();
    m.peer = chat;
    m.text = "anyone?";
    m.outgoing = true;
    store::OutboxItem item = message_outbox_item(m, kMe, std::nullopt);
    item.recipients = {"@far"};
    item.sync_own_devices = true;
    {
      auto db = shared->db();
      ASSERT_TRUE(store::messages(*db).insert(m));
      ASSERT_TRUE(store::outbox(*db).insert(m.id, item, false));
    }
    ASSERT_TRUE(outbox->flush(env));
    EXPECT_TRUE(env.sent.empty());
    EXPECT_EQ(status_of(m.id), c.status);
    EXPECT_EQ(rows().size(), c.rows_left);
    if (!c.blocked) {
      EXPECT_EQ(env.outbox_due, std::optional<bool>(true));
    }
    // The waiting row of the first case is removed, or the second flush would pick it up as well.
    // The device tables are cleared for the same reason, so @far and the own device start afresh.
    const auto left = rows();
    auto db = shared->db();
    for (const auto& r : left) ASSERT_TRUE(store::outbox(*db).remove(r.n));
    devices.cache.clear();
    devices.stored.clear();
    devices.peers.clear();
  }
}


// Receipts of a group post that come in while its row is still being sent are recorded but
// cannot move the status yet; the finish counts them, so the post does not stay at sent.
TEST_F(OutboxTest, GroupReceiptsThatCameDuringTheSendCountAtTheFinish) {
  devices.add_device("@a", 1);
  devices.add_device("@b", 1);
  v1::GroupState gs;
  gs.set_group_id(std::string(16, 'R'));
  gs.set_version(1);
  for (const char* u : {"@me", "@a", "@b"}) gs.add_members()->set_user_id(u);
  groups::Group g;
  g.chat = groups::chat_id(gs.group_id());
  const std::string bytes = gs.SerializeAsString();
  g.record.state.assign(bytes.begin(), bytes.end());
  g.state = gs;
  {
    auto db = shared->db();
    // Both hooks below read the membership from the store, so the group has to be saved before the
    // flush.
    ASSERT_TRUE(g.save(*db));
  }
  OutboxHooks hooks;
  hooks.group_members = [](store::Store& st, const std::string& c) { return groups::members(st, c); };
  hooks.group_receipt_status = [](store::Store& st, std::string_view own, std::string_view id) {
    return groups::receipt_status(st, own, id);
  };
  Outbox with_status(*shared, devices, my_identity(), state, hooks);
  struct Case {
    std::vector<std::string> delivered_by;
    store::MessageStatus status;
  };
  // One of the two members is not enough and the post stays at sent; receipts from both raise it
  // to delivered at the finish.
  for (const Case& c : {Case{{"@a"}, store::MessageStatus::sent},
                        Case{{"@a", "@b"}, store::MessageStatus::delivered}}) {
    SCOPED_TRACE(c.delivered_by.size());
    const std::string id = send_text(g.chat, "did you get it?");
    // The receipts are recorded inside the scripted answer, before the acceptance is returned,
    // which places them exactly between the send and the finish of the row.
    env.script.push_back([&](const v1::Send& s) {
      auto db = shared->db();
      for (const auto& u : c.delivered_by) EXPECT_TRUE(store::receipts(*db).record(id, u, 1, 1));
      return ScriptedEnv::accepted(s);
    });
    // Queueing and the previous case may have left events behind; only those of this flush should
    // count.
    events.clear();
    ASSERT_TRUE(with_status.flush(env));
    EXPECT_EQ(status_of(id), c.status);
    const auto changed = status_events();
    ASSERT_FALSE(changed.empty());
    // Only the last event is compared, so a step through sent on the way to delivered is allowed.
    EXPECT_EQ(changed.back().status, store::status_code(c.status));
  }
}

}  // namespace
}  // namespace orlind::messenger::outbound::testing
