/*
 * Checks the rules that decide whether a received receipt, typing notice, edit, timer or poll
 * emoji takes effect, and how values out of range are treated. Most cases change one field of a
 * message between calls, so the order of the setters matters: each expectation rests on what was
 * set before it.
 */
#include "proto/operation_rules.h"

#include <gtest/gtest.h>

#include "operations.pb.h"

namespace orlind::proto {
namespace {

TEST(Receipt, KindsAndIds) {
  EXPECT_EQ(receipt_kind(1), ReceiptKind::delivered);
  EXPECT_EQ(receipt_kind(2), ReceiptKind::read);
  EXPECT_EQ(receipt_kind(4), ReceiptKind::opened);
  for (int ignored : {0, 3, 5, -1}) EXPECT_EQ(receipt_kind(ignored), std::nullopt) << ignored;
  v1::Receipt r;
  r.add_message_ids(std::string(16, 'a'));
  r.add_message_ids(std::string(15, 'b'));
  r.add_message_ids(std::string(17, 'c'));
  r.add_message_ids(std::string(16, 'd'));
  const auto ids = receipt_message_ids(r);
  // Ids of 15 and 17 bytes are dropped one by one; the others keep their order.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1], std::string(16, 'd'));
}

TEST(Typing, Progress) {
  v1::Typing t;
  t.set_typing(true);
  t.set_progress(250);
  EXPECT_EQ(typing_progress(t), 100u);
  t.set_progress(40);
  EXPECT_EQ(typing_progress(t), 40u);
  t.set_typing(false);
  // Progress still holds 40 here, but it counts only while typing is true.
  EXPECT_EQ(typing_progress(t), 0u);
}

TEST(Edit, Times) {
  v1::Edit e;
  // An unset or negative time counts as 1.
  EXPECT_EQ(edit_time_ms(e), 1);
  e.set_edited_at_ms(-5);
  EXPECT_EQ(edit_time_ms(e), 1);
  EXPECT_TRUE(edit_is_newer(e, std::nullopt));
  e.set_edited_at_ms(100);
  EXPECT_FALSE(edit_is_newer(e, 100));
  EXPECT_TRUE(edit_is_newer(e, 99));
  EXPECT_EQ(next_change_time_ms(50, std::nullopt), 50);
  // A change must land after the previous one even if the clock is behind: 50 after 80 gives 81.
  EXPECT_EQ(next_change_time_ms(50, 80), 81);
  EXPECT_EQ(next_change_time_ms(0, std::nullopt), 1);
}

TEST(Edit, ContactCardsAreNeverEdited) {
  v1::Edit e;
  e.mutable_new_text()->mutable_poll();
  EXPECT_TRUE(edit_acceptable(e));
  e.mutable_new_text()->mutable_contact();
  EXPECT_FALSE(edit_acceptable(e));
}

TEST(ExpiryTimer, Verdicts) {
  v1::ExpiryTimer t;
  t.set_version(3);
  // 365 days in seconds, the longest timer taken; one second more is ignored.
  t.set_expires_in_s(31536000);
  EXPECT_EQ(expiry_timer_verdict(t, "bob", 2), TimerVerdict::Apply);
  EXPECT_EQ(expiry_timer_verdict(t, "bob", 3), TimerVerdict::Tie);
  EXPECT_EQ(expiry_timer_verdict(t, "bob", 4), TimerVerdict::Ignore);
  // A version that would apply for "bob" is ignored for a "g:" chat.
  EXPECT_EQ(expiry_timer_verdict(t, "g:00", 2), TimerVerdict::Ignore);
  t.set_expires_in_s(31536001);
  EXPECT_EQ(expiry_timer_verdict(t, "bob", 2), TimerVerdict::Ignore);
  t.set_expires_in_s(4);
  EXPECT_EQ(expiry_timer_verdict(t, "bob", 2), TimerVerdict::Ignore);
  t.set_expires_in_s(0);
  // Zero is accepted although 4 is too short.
  EXPECT_EQ(expiry_timer_verdict(t, "bob", 2), TimerVerdict::Apply);
  t.set_version(0);
  // Version 0 never ties, even with a stored 0.
  EXPECT_EQ(expiry_timer_verdict(t, "bob", 0), TimerVerdict::Ignore);
}

TEST(ChatStateSync, TimerNeedsPresenceAndHigherVersion) {
  v1::ChatStateSync s;
  s.set_expires_version(5);
  EXPECT_EQ(chat_state_sync_timer(s, "bob", 1), std::nullopt);  // absent: unchanged
  s.set_expires_in_s(3);
  EXPECT_EQ(chat_state_sync_timer(s, "bob", 1), std::nullopt);
  s.set_expires_in_s(0);
  // The result 0 is a real timer value, distinct from no change.
  EXPECT_EQ(chat_state_sync_timer(s, "bob", 1), 0u);
  EXPECT_EQ(chat_state_sync_timer(s, "bob", 5), std::nullopt);
  EXPECT_EQ(chat_state_sync_timer(s, "g:ab", 1), std::nullopt);
}

TEST(PollVotes, KeycapEmoji) {
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(poll_option_for_emoji(emoji_for_poll_option(i)), i) << i;
  }
  // Options count from 0 but keycaps from 1, so option 0 is the digit 1 followed by U+FE0F and
  // U+20E3. Option 9 is the single code point U+1F51F.
  EXPECT_EQ(emoji_for_poll_option(0), "1\xEF\xB8\x8F\xE2\x83\xA3");
  EXPECT_EQ(emoji_for_poll_option(9), "\xF0\x9F\x94\x9F");
  EXPECT_EQ(poll_option_for_emoji(""), std::nullopt);
  EXPECT_EQ(poll_option_for_emoji("0\xEF\xB8\x8F\xE2\x83\xA3"), std::nullopt);
  EXPECT_EQ(poll_option_for_emoji("\xF0\x9F\x91\x8D"), std::nullopt);
  EXPECT_EQ(emoji_for_poll_option(10), "");
}

}  // namespace
}  // namespace orlind::proto
