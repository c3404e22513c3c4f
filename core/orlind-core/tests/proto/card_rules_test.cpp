/*
 * Checks the rules for cards in chats: locations, contacts, polls, checklists, meetings, call
 * cards, bot buttons and group invites. The prepare functions return a corrected copy or an error,
 * the normalize functions change a received message in place, and the check functions just accept
 * or refuse. Several rules depend on CardUse, because a state such as stopped, closed or cancelled
 * can't be set on a new card but may arrive with an edit. Tests often reuse one message and change
 * it step by step, so the order of their lines matters.
 */
#include "proto/card_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "bots.pb.h"
#include "cards.pb.h"

namespace orlind::proto {
namespace {

// A fixed time in milliseconds, which lets limits be tested to the exact millisecond.
constexpr std::int64_t kNow = 1'700'000'000'000;

TEST(Location, Checks) {
  v1::Location l;
  // Both values sit on the edge of their range, and the edges count as valid.
  l.set_latitude(90.0);
  l.set_longitude(-180.0);
  EXPECT_TRUE(prepare_location(l, kNow, CardUse::New));
  l.set_latitude(90.0001);
  EXPECT_EQ(prepare_location(l, kNow, CardUse::New).error().message, "not a place on Earth");
  // NaN compares false with everything, so a check written as "below -90 or above 90" would let it
  // through; it needs to be refused explicitly or by a check that demands being in range.
  l.set_latitude(std::nan(""));
  EXPECT_FALSE(prepare_location(l, kNow, CardUse::New));
  l.set_latitude(1);
  l.set_longitude(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(prepare_location(l, kNow, CardUse::New));
}

TEST(Location, CorrectedValues) {
  v1::Location l;
  // Latitude and longitude stay at their default of 0, a valid place, so these bad extras are
  // corrected and don't cause a refusal.
  l.set_accuracy_m(std::nanf(""));
  // Trimming comes with the cut to 200: all 200 remaining characters are x, with none lost to the
  // leading spaces.
  l.set_label("  " + std::string(250, 'x'));
  l.set_live_until_ms(-4);
  auto p = prepare_location(l, kNow, CardUse::New);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->accuracy_m(), 0.0f);
  EXPECT_EQ(p->label().size(), 200u);
  EXPECT_EQ(p->live_until_ms(), 0);
  l.set_accuracy_m(250000);
  EXPECT_EQ(prepare_location(l, kNow, CardUse::New)->accuracy_m(), 100000.0f);
}

TEST(Location, LiveSharing) {
  v1::Location l;
  // Four hours are 14'400'000 ms; the limit allows one minute more, and a single millisecond
  // beyond that is refused.
  l.set_live_until_ms(kNow + 14'460'000);
  EXPECT_TRUE(prepare_location(l, kNow, CardUse::New));
  l.set_live_until_ms(kNow + 14'460'001);
  EXPECT_EQ(prepare_location(l, kNow, CardUse::New).error().message,
            "live sharing lasts up to 4 hours");
  // An end equal to the current time leaves nothing to share, so it is refused just as an end that
  // is too late.
  l.set_live_until_ms(kNow);
  EXPECT_FALSE(prepare_location(l, kNow, CardUse::New));
  l.set_live_until_ms(kNow + 1000);
  l.set_stopped(true);
  EXPECT_EQ(prepare_location(l, kNow, CardUse::New).error().message,
            "a new location cannot be stopped");
  // The edit happens 4 seconds after the sharing ended, so a past end, refused for a new location,
  // must not block it.
  EXPECT_TRUE(prepare_location(l, kNow + 5000, CardUse::Edit));  // stopping later is an edit
}

TEST(ContactCard, NeedsNameAndPhoneOrAccount) {
  v1::ContactCard c;
  c.set_display_name("  Ann ");
  c.set_phone("+1 (555) 010-99");
  auto p = prepare_contact_card(c);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->display_name(), "Ann");
  // Spaces, brackets and dashes go, the plus and the digits stay.
  EXPECT_EQ(p->phone(), "+155501099");
  // No digits are left of this, so the phone counts as missing; the user id added below makes the
  // contact valid again.
  c.set_phone("call me");
  EXPECT_EQ(prepare_contact_card(c).error().message,
            "a contact needs a name and a phone or an account");
  c.set_user_id(" u1 ");
  EXPECT_EQ(prepare_contact_card(c)->user_id(), "u1");
  c.set_display_name(" ");
  EXPECT_FALSE(prepare_contact_card(c));
}

TEST(Poll, Options) {
  v1::Poll p;
  p.set_question("Lunch?");
  p.add_options("pizza");
  // Blank options don't count, which leaves one and so too few for a poll.
  p.add_options("  ");
  p.add_options("");
  EXPECT_EQ(prepare_poll(p, CardUse::New).error().message,
            "a poll needs a question and 2 to 10 options");
  // Now 11 usable options exist. The surplus is cut and not refused, so pizza and o0 to o8 remain
  // and o9 is lost.
  for (int i = 0; i < 10; ++i) p.add_options("o" + std::to_string(i));
  auto ok = prepare_poll(p, CardUse::New);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->options_size(), 10);
  EXPECT_EQ(ok->options(0), "pizza");
  EXPECT_EQ(ok->options(9), "o8");
  p.set_closed(true);
  EXPECT_EQ(prepare_poll(p, CardUse::New).error().message, "a new poll cannot be closed");
  EXPECT_TRUE(prepare_poll(p, CardUse::Edit));
}

TEST(Checklist, DoneIndexes) {
  v1::Checklist c;
  for (int i = 0; i < 6; ++i) c.add_items("item" + std::to_string(i));
  // Six items allow the indexes 0 to 5: 9 is dropped, the second 1 is merged, and the rest come
  // out sorted as 1, 5.
  for (auto d : {5u, 1u, 1u, 9u}) c.add_done(d);
  auto p = prepare_checklist(c);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->done_size(), 2);
  EXPECT_EQ(p->done(0), 1u);
  EXPECT_EQ(p->done(1), 5u);
  v1::Checklist empty;
  empty.add_items(" ");
  EXPECT_EQ(prepare_checklist(empty).error().message, "checklist needs at least one item");
}

TEST(Meeting, Corrections) {
  v1::MeetingCard m;
  m.set_starts_at_ms(kNow);
  m.set_topic(" Standup ");
  // The offset is limited to 18 hours either way of UTC on this side: -2000 becomes -18 * 60 =
  // -1080. The duration is unset and gets the default of 60 minutes.
  m.set_tz_offset_min(-2000);
  auto p = prepare_meeting(m, CardUse::New);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->duration_min(), 60u);
  EXPECT_EQ(p->tz_offset_min(), -1080);
  EXPECT_EQ(p->topic(), "Standup");
  // More than a day is cut to 24 * 60 = 1440 minutes.
  m.set_duration_min(5000);
  EXPECT_EQ(prepare_meeting(m, CardUse::New)->duration_min(), 1440u);
  m.set_cancelled(true);
  EXPECT_EQ(prepare_meeting(m, CardUse::New).error().message, "a new meeting cannot be cancelled");
  m.set_cancelled(false);
  m.set_starts_at_ms(0);
  EXPECT_EQ(prepare_meeting(m, CardUse::New).error().message, "a meeting needs a time and a topic");
}

TEST(CallCard, ReaderCuts) {
  v1::CallCard c;
  c.set_headline("  " + std::string(90, 'h'));
  // Blank lines are removed before the limit of four applies; otherwise only "one" and "two" would
  // survive from the first four entries.
  for (const char* l : {"", "one", " ", "two", "three", "four", "five"}) c.add_lines(l);
  // The choices 0 and 241 lie outside 1-240 and are dropped; of the five left the first four stay.
  for (auto v : {0u, 5u, 241u, 10u, 20u, 30u, 40u}) c.add_callback_choices_min(v);
  c.set_lang("en-GB-oxendict");
  normalize_call_card(c);
  EXPECT_EQ(c.headline().size(), 80u);
  ASSERT_EQ(c.lines_size(), 4);
  EXPECT_EQ(c.lines(3), "four");
  ASSERT_EQ(c.callback_choices_min_size(), 4);
  EXPECT_EQ(c.callback_choices_min(0), 5u);
  EXPECT_EQ(c.callback_choices_min(3), 30u);
  EXPECT_EQ(c.lang(), "en-GB-ox");
}

TEST(CallCard, WriterLimits) {
  // One change to a valid card and the message it should lead to. The shape is a std::function
  // because some of the lambdas capture the repeat helper, which a plain function pointer can't
  // hold.
  struct Case {
    const char* what;
    std::function<void(v1::CallCard&)> shape;
    std::string_view refusal;  // empty: accepted
  };
  const std::string e_acute = "\xC3\xA9";  // two bytes, one character
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Headline length is counted in characters, so 80 two-byte letters pass at 160 bytes. The
  // language is counted in bytes, so 5 such letters are refused at 10 bytes.
  const std::vector<Case> cases = {
      {"plain", [](v1::CallCard&) {}, ""},
      {"80 two-byte characters", [&](v1::CallCard& c) { c.set_headline(repeat(e_acute, 80)); }, ""},
      {"81 characters", [](v1::CallCard& c) { c.set_headline(std::string(81, 'h')); },
       kCardHeadline},
      {"blank", [](v1::CallCard& c) { c.set_headline(" \t "); }, kCardHeadline},
      {"5 lines",
       [](v1::CallCard& c) {
         // The card already has one line, so four more make five.
         for (int i = 0; i < 4; ++i) c.add_lines("x");
       },
       kCardLines},
      {"long line", [](v1::CallCard& c) { c.set_lines(0, std::string(121, 'l')); }, kCardLines},
      {"long why", [](v1::CallCard& c) { c.set_why_important(std::string(161, 'w')); }, kCardWhy},
      {"choice 240", [](v1::CallCard& c) { c.add_callback_choices_min(240); }, ""},
      {"choice 241", [](v1::CallCard& c) { c.add_callback_choices_min(241); }, kCardChoices},
      {"choice 0", [](v1::CallCard& c) { c.add_callback_choices_min(0); }, kCardChoices},
      {"5 choices",
       [](v1::CallCard& c) {
         for (int i = 0; i < 5; ++i) c.add_callback_choices_min(5);
       },
       kCardChoices},
      {"lang in bytes", [&](v1::CallCard& c) { c.set_lang(repeat(e_acute, 5)); }, kCardIds},
      {"transfer id 65", [](v1::CallCard& c) { c.set_transfer_id(std::string(65, 't')); },
       kCardIds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    v1::CallCard card;
    // Each case gets a fresh valid card with one line, which the long line case overwrites at
    // index 0.
    card.set_headline("Your parcel");
    card.add_lines("It waits at the door");
    c.shape(card);
    auto r = check_call_card(card);
    if (c.refusal.empty()) {
      EXPECT_TRUE(r.has_value());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, c.refusal);
    }
  }
}

TEST(BotMessage, Buttons) {
  v1::BotMessage m;
  for (int i = 0; i < 14; ++i) {
    auto* b = m.add_buttons();
    // Button 1 repeats the id of button 0, and the styles 7 and -1 lie on either side of the
    // accepted range.
    b->set_id(i == 1 ? "b0" : "b" + std::to_string(i));
    b->set_style(i == 2 ? 7 : (i == 3 ? -1 : 1));
  }
  m.mutable_buttons(4)->set_id(std::string(65, 'x'));
  m.mutable_buttons(5)->clear_id();
  m.mutable_buttons(0)->set_label(std::string(70, 'l'));
  normalize_bot_message(m);
  // The limit applies before the skipping: indexes 0 to 11 less 1, 4 and 5 make 9. Skipping first
  // would have left 11.
  ASSERT_EQ(m.buttons_size(), 9);  // 12 taken, repeat, long and empty ids skipped
  EXPECT_EQ(m.buttons(0).label().size(), 64u);
  EXPECT_EQ(m.buttons(1).id(), "b2");
  // Styles are clamped to the nearest end, 7 to 2 and -1 to 0, and the button is kept.
  EXPECT_EQ(m.buttons(1).style(), 2);
  EXPECT_EQ(m.buttons(2).style(), 0);
  // The press is looked up among the normalized buttons, so an id that was dropped there can't be
  // pressed.
  EXPECT_TRUE(check_button_press(true, m, "b2"));
  EXPECT_EQ(check_button_press(true, m, "zz").error().message, "no such button");
  EXPECT_EQ(check_button_press(false, m, "b2").error().message, "not a bot's message");
}

TEST(InviteCard, GroupIdLength) {
  v1::GroupInviteCard c;
  c.set_group_id(std::string(15, 'g'));
  EXPECT_EQ(check_invite_card(c).error().message, "the invite link is broken");
  c.set_group_id(std::string(16, 'g'));
  EXPECT_TRUE(check_invite_card(c));
}

}  // namespace
}  // namespace orlind::proto
