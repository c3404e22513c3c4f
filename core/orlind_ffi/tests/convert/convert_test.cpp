// The core's errors and messages as the app receives them.

#include "api/convert.h"

#include <gtest/gtest.h>

#include "account/api_error.h"
#include "account/linking.h"
#include "messenger/facade/messages.h"
#include "store/store_error.h"

namespace orlind::ffi {
namespace {

using messenger::MessengerError;
using Api = account::accounts::ApiError;
using Link = account::linking::LinkError;

// Each row pairs an error made by the core's own factories with the kind, wait and text that the
// app must see, so a change of wording in the core fails here too.
TEST(ConvertError, EveryRowOfTheTable) {
  struct Row {
    const char* name;
    // Built through the core's factories where one exists, so the status, code and text are
    // combined as the core does it.
    MessengerError core;
    // The kind depends on the source as well as the code: a 401 straight from the service is
    // unauthorized, while the same 401 wrapped in a linking error is server. A network failure
    // stays network on both ways.
    MessengerErrorKind kind;
    // Nonzero for a rate limit alone. A wait given with another code is dropped: the rows with 7
    // and 9 seconds both expect 0.
    std::uint32_t retry_after_s;
    std::string message;
  };
  // The rows come in near pairs that separate the conditions. TooLarge means too many devices with
  // status 409 but a plain server error with 413. RateLimited passes on its wait of 30 and also
  // holds with a wait of 0. A damaged backup is recognised by its reason value: the same sentence
  // without that reason stays invalid, and so does a damaged history.
  const std::vector<Row> rows = {
      {"wrong key", MessengerError::from(store::StoreError::wrong_key()),
       MessengerErrorKind::wrong_store_key, 0, "the store was created with a different store key"},
      {"key length", MessengerError::from(store::StoreError::key_length()),
       MessengerErrorKind::storage, 0, "store key must be 32 bytes"},
      {"corrupt value", MessengerError::from(store::StoreError::corrupt("meta account")),
       MessengerErrorKind::storage, 0, "stored value failed to decrypt or decode: meta account"},
      {"database", MessengerError::from(store::StoreError::database("disk I/O error")),
       MessengerErrorKind::storage, 0, "database: disk I/O error"},
      {"network", MessengerError::from(Api::network("connection refused")),
       MessengerErrorKind::network, 0, "network error: connection refused"},
      {"bad response", MessengerError::from(Api::bad_response("truncated body")),
       MessengerErrorKind::server, 0, "bad response: truncated body"},
      {"unauthorized", MessengerError::from(Api::server(401, v1::Error::Unauthorized, "who", 0)),
       MessengerErrorKind::unauthorized, 0, "server error 401: Unauthorized who"},
      {"rate limited", MessengerError::from(Api::server(429, v1::Error::RateLimited, "slow", 30)),
       MessengerErrorKind::rate_limited, 30, "server error 429: RateLimited slow"},
      {"rate limited, no wait",
       MessengerError::from(Api::server(429, v1::Error::RateLimited, "slow", 0)),
       MessengerErrorKind::rate_limited, 0, "server error 429: RateLimited slow"},
      {"bad request", MessengerError::from(Api::server(400, v1::Error::BadRequest, "no", 7)),
       MessengerErrorKind::invalid, 0, "server error 400: BadRequest no"},
      {"not found", MessengerError::from(Api::server(404, v1::Error::NotFound, "gone", 0)),
       MessengerErrorKind::not_found, 0, "server error 404: NotFound gone"},
      {"too many devices", MessengerError::from(Api::server(409, v1::Error::TooLarge, "full", 0)),
       MessengerErrorKind::too_many_devices, 0, "server error 409: TooLarge full"},
      {"too large, not 409", MessengerError::from(Api::server(413, v1::Error::TooLarge, "big", 0)),
       MessengerErrorKind::server, 0, "server error 413: TooLarge big"},
      {"other code", MessengerError::from(Api::server(500, v1::Error::Internal, "down", 9)),
       MessengerErrorKind::server, 0, "server error 500: Internal down"},
      // A status of 429 does not make a refusal of another code a rate limit.
      {"429 with another code", MessengerError::status_error(429, v1::Error::Blocked, 5, "x"),
       MessengerErrorKind::server, 0, "server error 429: Blocked x"},
      {"no such message", MessengerError::not_found(), MessengerErrorKind::not_found, 0,
       "no such message"},
      {"invalid argument", MessengerError::invalid("text is empty"), MessengerErrorKind::invalid, 0,
       "invalid argument: text is empty"},
      {"invalid QR", MessengerError::from(Link::of(Link::Kind::InvalidQr)),
       MessengerErrorKind::invalid_qr, 0, "not a valid link QR code"},
      {"link expired", MessengerError::from(Link::of(Link::Kind::Expired)),
       MessengerErrorKind::expired, 0, "the link request expired"},
      {"link cancelled", MessengerError::from(Link::of(Link::Kind::Cancelled)),
       MessengerErrorKind::server, 0, "linking was cancelled"},
      {"bad provision", MessengerError::from(Link::of(Link::Kind::InvalidProvision)),
       MessengerErrorKind::server, 0, "the provision from the phone is invalid"},
      {"link network", MessengerError::from(Link::from(Api::network("reset"))),
       MessengerErrorKind::network, 0, "network error: reset"},
      // Whatever the refusal's code, a failed linking call is the service's failure.
      {"link unauthorized",
       MessengerError::from(Link::from(Api::server(401, v1::Error::Unauthorized, "no", 0))),
       MessengerErrorKind::server, 0, "server error 401: Unauthorized no"},
      {"link rate limited",
       MessengerError::from(Link::from(Api::server(429, v1::Error::RateLimited, "wait", 60))),
       MessengerErrorKind::server, 0, "server error 429: RateLimited wait"},
      {"link bad response", MessengerError::from(Link::from(Api::bad_response("junk"))),
       MessengerErrorKind::server, 0, "bad response: junk"},
      {"needs upload", MessengerError::needs_upload("blob expired"),
       MessengerErrorKind::needs_upload, 0, "the attachment must be uploaded again: blob expired"},
      {"closed", MessengerError::closed(), MessengerErrorKind::closed, 0, "messenger is closed"},
      {"verification broken",
       MessengerError{messenger::MessengerErrorKind::verification_broken, "@bob"},
       MessengerErrorKind::verification_broken, 0, "verification broken: @bob"},
      {"group", MessengerError::group("not a member"), MessengerErrorKind::invalid, 0,
       "group: not a member"},
      // A damaged backup is its own kind; the same words under another reason are not.
      {"backup damaged",
       MessengerError::invalid(messenger::InvalidReason::backup_damaged, "backup archive damaged"),
       MessengerErrorKind::backup_damaged, 0, "invalid argument: backup archive damaged"},
      {"backup damaged, in words only", MessengerError::invalid("backup archive damaged"),
       MessengerErrorKind::invalid, 0, "invalid argument: backup archive damaged"},
      {"history damaged",
       MessengerError::invalid(messenger::InvalidReason::history_damaged,
                               "history archive damaged"),
       MessengerErrorKind::invalid, 0, "invalid argument: history archive damaged"},
  };
  for (const auto& row : rows) {
    // Adds the row's name to each failure below, since all rows share the same assertions.
    SCOPED_TRACE(row.name);
    auto got = convert::error(row.core);
    EXPECT_EQ(got.kind, row.kind);
    EXPECT_EQ(got.retry_after_s, row.retry_after_s);
    // The whole text is compared, not a part, because the app receives it as it stands.
    EXPECT_EQ(got.message, row.message);
  }
}

// A message with every item set to a value no default has, so a field left out or
// crossed with its neighbour shows.
messenger::ChatMessage full_message() {
  messenger::ChatMessage m;
  m.id = "m-1";
  m.chat_id = "@bob";
  m.outgoing = true;
  m.text = "hello";
  // The times in this message end in 001 to 007 in the order they are set, so two exchanged times
  // cannot compare equal.
  m.sent_at_ms = 1'700'000'000'001;
  m.status = store::MessageStatus::delivered;
  m.reply_to = messenger::ReplyPreview{"m-0", true, "earlier", store::AttachmentKind::Voice};
  m.edited_at_ms = 1'700'000'000'002;
  m.deleted = true;
  // Two entries with different counts and flags also check the order of the list.
  m.reactions = {{"\xF0\x9F\x91\x8D", 2, true}, {"\xE2\x9D\xA4", 1, false}};
  messenger::AttachmentView a;
  a.kind = store::AttachmentKind::Video;
  a.mime_type = "video/mp4";
  a.file_name = "clip.mp4";
  a.size = 12345;
  // Width and height differ, as the two have the same type and stand side by side.
  a.width = 640;
  a.height = 480;
  a.duration_ms = 3000;
  a.thumbnail = std::vector<std::uint8_t>{1, 2, 3};
  a.waveform = std::vector<std::uint8_t>{4, 5};
  a.qualities = {store::MediaQuality::Low, store::MediaQuality::Hd};
  a.local_path = "/media/clip.mp4";
  a.local_quality = store::MediaQuality::Hd;
  // Download and upload share one type, so they get different states to show an exchange.
  a.download = store::TransferState::paused;
  a.upload = store::TransferState::done;
  // A quarter is exact in binary, so comparing with == does not suffer from rounding.
  a.progress = 0.25;
  a.video_note = true;
  m.attachment = a;
  // The core keeps the style as a number: 1 must arrive as primary and 2 as danger.
  m.buttons = {{"b1", "Yes", 1, true}, {"b2", "No", 2, false}};
  m.sender = "@carol";
  m.sender_name = "Carol";
  // Event number 2 is expected as member_removed. The second name is empty but must keep its
  // place, so that the list of names still lines up with the list of ids.
  m.group_event =
      messenger::GroupEventView{2, "@dave", "Dave", {"@erin", "@frank"}, {"Erin", ""}, "New name"};
  m.call = store::CallRecord{{9, 8, 7}, true, store::CallOutcome::NoAnswer, 1'700'000'000'003, 61};
  m.expires_in_s = 3600;
  m.expires_at_ms = 1'700'000'000'004;
  m.view_once = messenger::ViewOnceInfo{messenger::ViewOnceState::open, 15, 1'700'000'000'005, 3};
  // Notice number 2 is expected as account_deleted.
  m.notice = messenger::NoticeView{2, "@gina", "Gina", 86400, 7, "Laptop"};
  m.quote_expired = true;
  m.meeting = store::StoredMeeting{1'700'000'000'006, 45, -120, "Europe/Lisbon", "Plan", "Agenda",
                                   true, true, true};
  m.speak = "say it";
  m.location = store::StoredLocation{38.7, -9.1, 5.5f, 1'700'000'000'007, true, "Here"};
  m.contact = store::StoredContact{"@hank", "Hank", "+15550100"};
  // The core keeps the poll apart from its votes, which are set on the message further down; the
  // app's Poll holds both.
  m.poll = store::StoredPoll{"Lunch?", {"soup", "salad"}, true};
  m.checklist = store::StoredChecklist{"Trip", {"tickets", "bags"}, {1}};
  m.unsupported = true;
  m.thread_root = "m-root";
  m.topic_id = "t-1";
  m.author_display = "Bot";
  // Kept on the message here, but expected inside the app's Meeting.
  m.meeting_replies = {{"@ivy", true}, {"@jon", false}};
  m.poll_votes = {{"@kim", 1}, {"@lee", 0}, {"@max", 1}};
  // Set although the expected message below has nothing for it, so its presence must not change
  // the result.
  m.sender_device = messenger::SenderDevice{};
  return m;
}

// The expected message is written out by hand with the app's own types, so an error in the
// conversion cannot repeat itself on both sides.
TEST(ConvertMessage, EveryFieldCrossesUnchanged) {
  ChatMessage want;
  want.id = "m-1";
  want.chat_id = "@bob";
  want.outgoing = true;
  want.text = "hello";
  want.sent_at_ms = 1'700'000'000'001;
  want.status = MessageStatus::delivered;
  want.reply_to = ReplyPreview{"m-0", true, "earlier", AttachmentKind::voice};
  want.edited_at_ms = 1'700'000'000'002;
  want.deleted = true;
  want.reactions = {{"\xF0\x9F\x91\x8D", 2, true}, {"\xE2\x9D\xA4", 1, false}};
  // Initialised by position, so the values have to follow the declared order of the fields; a
  // field inserted in the middle shifts all those after it.
  want.attachment = Attachment{AttachmentKind::video,
                               "video/mp4",
                               "clip.mp4",
                               12345,
                               640,
                               480,
                               3000,
                               wire::Bytes{1, 2, 3},
                               wire::Bytes{4, 5},
                               {MediaQuality::low, MediaQuality::hd},
                               "/media/clip.mp4",
                               MediaQuality::hd,
                               TransferState::paused,
                               TransferState::done,
                               0.25,
                               true};
  want.buttons = {{"b1", "Yes", BotButtonStyle::primary, true},
                  {"b2", "No", BotButtonStyle::danger, false}};
  // The core's sender arrives under the name sender_id.
  want.sender_id = "@carol";
  want.sender_name = "Carol";
  want.group_event =
      GroupEvent{GroupEventKind::member_removed, "@dave", "Dave", {"@erin", "@frank"},
                 {"Erin", ""}, "New name"};
  want.call = CallRecord{{9, 8, 7}, true, CallOutcome::no_answer, 1'700'000'000'003, 61};
  want.expires_in_s = 3600;
  want.expires_at_ms = 1'700'000'000'004;
  want.view_once = ViewOnceInfo{ViewOnceState::open, 15, 1'700'000'000'005, 3};
  want.notice = ChatNotice{ChatNoticeKind::account_deleted, "@gina", "Gina", 86400, 7, "Laptop"};
  want.quote_expired = true;
  // The last element holds the replies, which the core's message carries outside its meeting.
  want.meeting = Meeting{1'700'000'000'006, 45,   -120, "Europe/Lisbon", "Plan", "Agenda", true,
                         true,              true, {{"@ivy", true}, {"@jon", false}}};
  want.speak = "say it";
  want.location = Location{38.7, -9.1, 5.5f, 1'700'000'000'007, true, "Here"};
  want.contact = ContactCard{"@hank", "Hank", "+15550100"};
  // The votes are joined to the poll in the order in which the core lists them.
  want.poll = Poll{"Lunch?", {"soup", "salad"}, true, {{"@kim", 1}, {"@lee", 0}, {"@max", 1}}};
  want.checklist = Checklist{"Trip", {"tickets", "bags"}, {1}};
  want.unsupported = true;
  want.thread_root = "m-root";
  want.topic_id = "t-1";
  want.author_display = "Bot";

  // One comparison of whole messages covers fields that nobody set as well: they must be at their
  // defaults on both sides.
  EXPECT_EQ(convert::message(full_message()), want);
}

TEST(ConvertMessage, AbsentStaysAbsentAndOrphanListsAreDropped) {
  messenger::ChatMessage m;
  m.id = "m-2";
  // Votes and replies without the poll or meeting they belong to have no place in the app's
  // message.
  m.poll_votes = {{"@kim", 1}};
  m.meeting_replies = {{"@ivy", true}};
  auto got = convert::message(std::move(m));
  // Comparing with a message that has just an id shows both that the orphan lists are gone and
  // that no poll or meeting was made up to hold them.
  EXPECT_EQ(got, (ChatMessage{.id = "m-2"}));

  // A poll or meeting with nobody's answer yet carries empty lists.
  messenger::ChatMessage asked;
  asked.poll = store::StoredPoll{"?", {"a"}, false};
  asked.meeting = store::StoredMeeting{};
  auto open = convert::message(std::move(asked));
  // The lines below look inside both optionals, so the test has to stop if either is absent.
  ASSERT_TRUE(open.poll && open.meeting);
  EXPECT_TRUE(open.poll->votes.empty());
  EXPECT_TRUE(open.meeting->replies.empty());
}

TEST(ConvertMessage, EnumerationsKeepTheirIndex) {
  // The app reads an enumeration by its index, so these numbers are part of the interface. Note
  // that failed is 3 and read is 4: the order is not that of a message's progress.
  const std::vector<std::pair<store::MessageStatus, std::int32_t>> statuses = {
      {store::MessageStatus::sending, 0}, {store::MessageStatus::sent, 1},
      {store::MessageStatus::delivered, 2}, {store::MessageStatus::failed, 3},
      {store::MessageStatus::read, 4}};
  for (auto [status, index] : statuses) {
    messenger::ChatMessage m;
    m.status = status;
    EXPECT_EQ(static_cast<std::int32_t>(convert::message(std::move(m)).status), index);
  }
}

// Stored numbers that have no interface value must not reach the app, which cannot decode
// an index out of range.
TEST(ConvertMessage, StoredNumbersOutsideTheInterfaceAreHeldInRange) {
  struct Case {
    std::uint8_t notice_kind;
    ChatNoticeKind want;
  };
  // Numbers 0, 1 and 7 keep their meaning. 8 is the first one past the last kind and 255 the
  // largest a byte holds; both fall back to timer_changed, which is kind 0.
  for (auto c : {Case{0, ChatNoticeKind::timer_changed}, Case{1, ChatNoticeKind::screen_captured},
                 Case{7, ChatNoticeKind::unknown_device_rejected},
                 Case{8, ChatNoticeKind::timer_changed}, Case{255, ChatNoticeKind::timer_changed}}) {
    // A new message for each case, because the conversion takes it by move.
    messenger::ChatMessage m;
    m.notice = messenger::NoticeView{c.notice_kind, {}, {}, 0, 0, {}};
    auto got = convert::message(std::move(m));
    ASSERT_TRUE(got.notice);
    // The number is widened to int so that a failure prints it as a number and not as a character.
    EXPECT_EQ(got.notice->kind, c.want) << int{c.notice_kind};
    // The fallback changes the kind alone; an absent actor or label must not turn into an empty
    // text.
    EXPECT_FALSE(got.notice->actor);
    EXPECT_FALSE(got.notice->device_label);
  }

  messenger::ChatMessage m;
  // The styles used elsewhere are 1 and 2; 3 is just past them and 200 far out, and both must
  // become normal.
  m.buttons = {{"b", "B", 3, false}, {"c", "C", 200, false}};
  auto got = convert::message(std::move(m));
  for (const auto& b : got.buttons) EXPECT_EQ(b.style, BotButtonStyle::normal);

  // 9 is a valid kind, upgraded, while 10 and 255 lie past it and fall back to created. Testing
  // both sides of the edge catches a limit that is off by one.
  for (std::uint8_t kind : {9, 10, 255}) {
    messenger::ChatMessage g;
    g.group_event = messenger::GroupEventView{kind, "@a", {}, {}, {}, {}};
    auto line = convert::message(std::move(g));
    ASSERT_TRUE(line.group_event);
    EXPECT_EQ(line.group_event->kind, kind == 9 ? GroupEventKind::upgraded : GroupEventKind::created)
        << int{kind};
  }
}

TEST(ConvertMessage, ListsKeepLengthAndOrder) {
  // An empty list is valid input and gives an empty list back.
  EXPECT_TRUE(convert::messages({}).empty());
  std::vector<messenger::ChatMessage> list(50);
  // Each id carries its position, "m-0" to "m-49", so a lost, doubled or moved message is found by
  // its index.
  for (std::size_t i = 0; i < list.size(); ++i) list[i].id = "m-" + std::to_string(i);
  auto got = convert::messages(std::move(list));
  // A wrong length stops the test here, so that the loop compares a complete list.
  ASSERT_EQ(got.size(), 50u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].id, "m-" + std::to_string(i));
}

}  // namespace
}  // namespace orlind::ffi
