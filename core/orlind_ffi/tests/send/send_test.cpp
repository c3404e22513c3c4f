// The sending and changing functions of a Messenger handle, called as the dispatcher calls
// them: over an open messenger (its engine cannot reach a service, so everything stays
// queued) and over a handle without an engine, which counts as closed. Content checks run
// before the closed check, so the engineless handle shows which content passes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/bodies.h"
#include "messenger/base/folders.h"
#include "messenger/base/shared.h"
#include "messenger/facade/messenger.h"
#include "proto/operation_rules.h"
#include "store/store.h"
#include "store/tables.h"
#include "support/messenger_object.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace orlind::ffi {
namespace {

namespace fs = std::filesystem;

using test::call_on;

// Builds a refusal the way the functions word it, with the fixed prefix in front. Tests compare
// the whole struct, so kind, retry_after_s and message text must all match exactly.
MessengerError invalid(std::string text) {
  return {.kind = MessengerErrorKind::invalid,
          .retry_after_s = 0,
          .message = "invalid argument: " + text};
}
const MessengerError kClosed{
    .kind = MessengerErrorKind::closed, .retry_after_s = 0, .message = "messenger is closed"};
// An unknown id answers with the kind not_found and no "invalid argument: " prefix, so this value
// stands apart from invalid().
const MessengerError kNoSuchMessage{
    .kind = MessengerErrorKind::not_found, .retry_after_s = 0, .message = "no such message"};

constexpr const char* kPeer = "@peer";

// A real messenger over its own folder whose engine dials a closed loopback port.
class SendTest : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's in place, which is why the pattern is a mutable
  // string and is read back afterwards. The constructor aborts because gtest's ASSERT macros
  // return from the function and cannot be used in a constructor.
  SendTest() {
    std::string pattern = (fs::temp_directory_path() / "orlind-ffi-send-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    object_ = test::open_offline(dir_ / "profile", 5);
    if (!object_) std::abort();
  }
  ~SendTest() override {
    // The messenger is released before its folder is removed, since its profile lies inside it;
    // members would otherwise be destroyed only after this body has run. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    object_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Builds the argument struct of F bound to the fixture's messenger. The caller then fills the
  // fields from a1 on and passes the struct to fn::body.
  template <typename F>
  F call() {
    return call_on<F>(object_);
  }
  messenger::Shared& shared() { return *object_->shared; }

  // Sends through Messenger_send_text and hands back the expected unopened, so a test can read
  // either the message or the refusal. Leaving out reply sends without a quote.
  std::expected<ChatMessage, MessengerError> text(std::string peer, std::string body,
                                                  std::optional<std::string> reply = {}) {
    auto c = call<fn::Messenger_send_text>();
    c.a1 = std::move(peer);
    c.a2 = std::move(body);
    c.a3 = std::move(reply);
    return fn::body(c);
  }
  // Inserts a row straight into the store, past the send functions, so nothing is checked or
  // queued and a test can set up states a send would refuse. An empty id gets a new UUIDv7 and an
  // empty peer becomes kPeer; a copied message must therefore have its id cleared first to become
  // a second row.
  std::string put(store::StoredMessage m) {
    if (m.id.empty()) m.id = util::Uuid::now_v7().to_string();
    if (m.peer.empty()) m.peer = kPeer;
    auto db = shared().db();
    EXPECT_TRUE(store::messages(*db).insert(m));
    return m.id;
  }
  // The lookup has two layers: the outer one fails on a store error, the inner one is empty when
  // no row has the id. Either case marks the test as failed and returns a default message.
  store::StoredMessage stored(const std::string& id) {
    auto db = shared().db();
    auto m = store::messages(*db).find(id);
    EXPECT_TRUE(m && *m);
    return m && *m ? **m : store::StoredMessage{};
  }
  // Counts the queued operations, which is how tests tell an accepted change from a refused or
  // repeated one. A query that cannot be prepared or stepped counts as 0.
  std::size_t outbox_rows() {
    auto db = shared().db();
    auto stmt = db->connection().prepare("SELECT COUNT(*) FROM outbox");
    if (!stmt || !stmt->step().value_or(false)) return 0;
    return static_cast<std::size_t>(stmt->int64(0).value_or(0));
  }

  fs::path dir_;
  std::shared_ptr<objects::Messenger> object_;
};

TEST_F(SendTest, TextIsStoredQueuedAndAnsweredAsTheStoredMessage) {
  auto sent = text(kPeer, "hello");
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->chat_id, kPeer);
  EXPECT_EQ(sent->text, "hello");
  EXPECT_TRUE(sent->outgoing);
  EXPECT_EQ(sent->status, MessageStatus::sending);
  EXPECT_EQ(stored(sent->id).text, "hello");
  EXPECT_EQ(outbox_rows(), 1u);

  // The answer must already carry the resolved quote, built from the message stored just above.
  auto reply = text(kPeer, "again", sent->id);
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->reply_to);
  EXPECT_EQ(reply->reply_to->message_id, sent->id);

  // send_text_ex without view-once answers as send_text does.
  auto ex = call<fn::Messenger_send_text_ex>();
  ex.a1 = kPeer;
  ex.a2 = "plain";
  auto plain = fn::body(ex);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text, "plain");
}

TEST_F(SendTest, TextRefusals) {
  // Both quote targets really exist in the store, so their refusals come from the chat they belong
  // to and from view_once, not from a failed lookup. An id that is absent gets the same answer as
  // one from another chat.
  store::StoredMessage elsewhere;
  elsewhere.peer = "@other";
  const std::string other_chat = put(elsewhere);
  store::StoredMessage once;
  once.view_once = 1;
  const std::string view_once = put(once);
  struct Case {
    std::string peer, body;
    std::optional<std::string> reply;
    MessengerError error;
  } cases[] = {
      {"", "hi", {}, invalid("peer_user_id is empty")},
      {kPeer, "", {}, invalid("text is empty")},
      {kPeer, " \t\u3000", {}, invalid("text is empty")},
      {kPeer, "hi", other_chat, invalid("reply_to_id is not a message of this chat")},
      {kPeer, "hi", "0190a0b0-0000-7000-8000-000000000000",
       invalid("reply_to_id is not a message of this chat")},
      {kPeer, "hi", view_once, invalid("view-once messages and notices cannot be quoted")},
      {"g:000102030405060708090a0b0c0d0e0f", "hi", {}, invalid("not a member of this group")},
  };
  // The row with a space, a tab and U+3000 shows that blank text is judged by more than ASCII
  // whitespace.
  for (const auto& c : cases) {
    auto r = text(c.peer, c.body, c.reply);
    ASSERT_FALSE(r) << c.error.message;
    EXPECT_EQ(r.error(), c.error);
  }
  // The window of 10 seconds is one that media accepts, so the refusal here is due to text being
  // sent as view-once.
  auto ex = call<fn::Messenger_send_text_ex>();
  ex.a1 = kPeer;
  ex.a2 = "hi";
  ex.a4 = SendOptions{.view_once = true, .view_window_s = 10};
  EXPECT_EQ(fn::body(ex).error(), invalid("view-once is for photos, videos and voice notes"));
  // No refusal may leave a queued operation behind.
  EXPECT_EQ(outbox_rows(), 0u);
}

TEST_F(SendTest, PollsAreNormalisedOrRefused) {
  // The default body is not blank, so the poll alone decides the outcome unless a case passes its
  // own text.
  auto poll_call = [&](Poll p, std::string body = "a poll") {
    auto c = call<fn::Messenger_send_poll>();
    c.a1 = kPeer;
    c.a2 = std::move(body);
    c.a3 = std::move(p);
    return fn::body(c);
  };
  // Two options over the limit: the list is cut to the first ten, o1 to o10, instead of being
  // refused. The question loses its outer blanks, and votes handed in with a new poll are dropped.
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("o" + std::to_string(i));
  auto many =
      poll_call({.question = " Q ", .options = twelve, .closed = false, .votes = {{"@x", 1}}});
  ASSERT_TRUE(many) << many.error().message;
  ASSERT_TRUE(many->poll);
  EXPECT_EQ(many->poll->question, "Q");
  EXPECT_EQ(many->poll->options.size(), 10u);
  EXPECT_EQ(many->poll->options.back(), "o10");
  EXPECT_TRUE(many->poll->votes.empty());

  // Blank options go before the count is taken: five entries leave "a" and "b", just enough.
  auto two = poll_call({.question = "Q", .options = {" ", "a", "", "b", "\t"}});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->poll->options, (std::vector<std::string>{"a", "b"}));

  const std::string needs = "a poll needs a question and 2 to 10 options";
  EXPECT_EQ(poll_call({.question = "  ", .options = {"a", "b"}}).error(), invalid(needs));
  // Two entries, but only one is left after the blank one is dropped, so the minimum of two is
  // missed.
  EXPECT_EQ(poll_call({.question = "Q", .options = {"a", " "}}).error(), invalid(needs));
  EXPECT_EQ(poll_call({.question = "Q", .options = {"a", "b"}, .closed = true}).error(),
            invalid("a new poll cannot be closed"));
  // The poll is checked first, then the text.
  EXPECT_EQ(poll_call({.question = "Q", .options = {"a", "b"}}, " ").error(),
            invalid("text is empty"));
}

TEST_F(SendTest, ChecklistsKeepTheirItemsAndDoneIndices) {
  auto c = call<fn::Messenger_send_checklist>();
  c.a1 = kPeer;
  c.a2 = "todo";
  // Done indices count against the cleaned items. Dropping the blank item leaves "a" and "b", so
  // from {1, 1, 5, 0} the repeated 1 collapses, 5 is out of range, and the rest is sorted to {0,
  // 1}.
  c.a3 = Checklist{.title = " T ", .items = {"a", " ", "b"}, .done = {1, 1, 5, 0}};
  auto sent = fn::body(c);
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_TRUE(sent->checklist);
  EXPECT_EQ(sent->checklist->items, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sent->checklist->done, (std::vector<std::uint32_t>{0, 1}));
  // Items that are all blank amount to an empty list, which is refused.
  c.a3 = Checklist{.title = "T", .items = {" ", ""}, .done = {}};
  EXPECT_EQ(fn::body(c).error(), invalid("a checklist needs at least one item"));
}

// Accuracy is clamped to 0 to 100000 metres and NaN becomes 0, while a negative live end becomes
// 0. The coordinates sit exactly on the limits, 90 and -180, and must pass.
TEST_F(SendTest, LocationsAreCleanedOnTheWayIn) {
  auto c = call<fn::Messenger_send_location>();
  c.a1 = kPeer;
  c.a2 = "📍 here";
  struct Case {
    float accuracy, stored;
  } cases[] = {
      {-3, 0}, {250000, 100000}, {std::numeric_limits<float>::quiet_NaN(), 0}, {12.5, 12.5}};
  for (const auto& k : cases) {
    c.a3 = Location{
        .lat = 90, .lon = -180, .accuracy_m = k.accuracy, .live_until_ms = -5, .title = "  home  "};
    auto sent = fn::body(c);
    ASSERT_TRUE(sent) << sent.error().message;
    ASSERT_TRUE(sent->location);
    // NaN equals nothing, itself included, so this comparison would fail if the NaN case were
    // stored as given.
    EXPECT_EQ(sent->location->accuracy_m, k.stored);
    EXPECT_EQ(sent->location->live_until_ms, 0);
    EXPECT_EQ(sent->location->title, "home");
  }
}

// The limits of a location, against a manual clock on a handle whose content checks run
// ahead of its closed check: a location that passes answers "messenger is closed".
TEST(SendLocation, LimitsOfPlaceAndLiveSharing) {
  // The manual clock stands still, so the ends computed from now below hit the limits to the
  // millisecond.
  util::ManualClock clock(1'700'000'000'000);
  test::MessengerObject m({}, &clock);
  // The longest accepted end is now + 14,460,000 ms, which is 4 hours (14,400,000) plus one minute
  // of tolerance; one millisecond more is refused. An end equal to now is refused as well, while
  // -1 counts as not live and passes.
  const std::int64_t now = clock.wall_ms();
  // Every ordered comparison with NaN is false, so a range check written as "below the minimum or
  // above the maximum" would let it through. This case guards against that.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto earth = invalid("not a place on Earth");
  const auto hours = invalid("live sharing lasts up to 4 hours");
  struct Case {
    Location location;
    MessengerError error;
  } cases[] = {
      {{.lat = 90, .lon = -180}, kClosed},
      {{.lat = 90.0001, .lon = 0}, earth},
      {{.lat = 0, .lon = 180.5}, earth},
      {{.lat = nan, .lon = 0}, earth},
      {{.lat = 0, .lon = std::numeric_limits<double>::infinity()}, earth},
      {{.lat = 1, .lon = 1, .stopped = true}, invalid("a new location cannot be stopped")},
      {{.lat = 1, .lon = 1, .live_until_ms = now + 14'460'000}, kClosed},
      {{.lat = 1, .lon = 1, .live_until_ms = now + 14'460'001}, hours},
      {{.lat = 1, .lon = 1, .live_until_ms = now}, hours},
      {{.lat = 1, .lon = 1, .live_until_ms = -1}, kClosed},
  };
  // Each row ends in an error, since even a valid location meets the closed handle, so error() can
  // be read directly.
  for (const auto& k : cases) {
    auto c = call_on<fn::Messenger_send_location>(m.object());
    c.a1 = kPeer;
    c.a2 = "pin";
    c.a3 = k.location;
    EXPECT_EQ(fn::body(c).error(), k.error) << k.location.lat << "," << k.location.lon;
  }
}

TEST_F(SendTest, LiveLocationUpdatesUntilStoppedOrEnded) {
  const std::int64_t now = shared().now_ms();
  store::StoredMessage live;
  live.outgoing = true;
  live.text = "live";
  // Shared live for another hour and not stopped, which is the state in which updates are
  // accepted.
  live.location = store::StoredLocation{1, 1, 5, now + 3'600'000, false, "t"};
  const std::string id = put(live);
  // The same message as a second row: the cleared id makes put() assign a new one, and the end
  // lies one second in the past.
  store::StoredMessage ended = live;
  ended.id.clear();
  ended.location->live_until_ms = now - 1000;
  const std::string gone = put(ended);
  store::StoredMessage plain;
  plain.outgoing = true;
  plain.text = "plain";
  const std::string no_location = put(plain);

  auto update = [&](const std::string& target, Location loc) {
    auto c = call<fn::Messenger_update_location>();
    c.a1 = target;
    c.a2 = "moved";
    c.a3 = loc;
    return fn::body(c);
  };
  // The update carries a live end of 1, long past. It must be ignored: place and text change, but
  // the end set when the sharing began stays.
  ASSERT_TRUE(update(id, {.lat = 2, .lon = 3, .accuracy_m = 7, .live_until_ms = 1}));
  auto moved = stored(id);
  EXPECT_EQ(moved.location->lat, 2);
  EXPECT_EQ(moved.location->live_until_ms, now + 3'600'000);  // the stored end stays
  EXPECT_EQ(moved.text, "moved");

  const auto over = invalid("not a live location any more");
  EXPECT_EQ(update(gone, {.lat = 2, .lon = 3}).error(), over);
  // Even a request to stop is refused once the time has run out.
  EXPECT_EQ(update(gone, {.lat = 2, .lon = 3, .stopped = true}).error(), over);
  EXPECT_EQ(update(no_location, {.lat = 2, .lon = 3}).error(), invalid("not a location"));
  EXPECT_EQ(update("0190a0b0-0000-7000-8000-000000000000", {.lat = 2, .lon = 3}).error(),
            kNoSuchMessage);
  // Stopping is final. The update after it is refused although the stored end is still almost an
  // hour away.
  ASSERT_TRUE(update(id, {.lat = 2, .lon = 3, .stopped = true}));
  EXPECT_TRUE(stored(id).location->stopped);
  EXPECT_EQ(update(id, {.lat = 4, .lon = 4}).error(), over);
}

TEST_F(SendTest, MeetingsAreNormalisedAndEditedOnlyUpwards) {
  // Out-of-range values are corrected rather than refused: a duration of 0 becomes 60 minutes,
  // 5000 becomes 1440 (one day), and an offset of -1200 minutes is clamped to -1080 (18 hours).
  auto c = call<fn::Messenger_send_meeting>();
  c.a1 = kPeer;
  c.a2 = "meet";
  c.a3 = Meeting{
      .starts_at_ms = 1, .duration_min = 0, .tz_offset_min = -1200, .topic = " T ", .video = true};
  auto sent = fn::body(c);
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_TRUE(sent->meeting);
  EXPECT_EQ(sent->meeting->duration_min, 60u);
  EXPECT_EQ(sent->meeting->tz_offset_min, -1080);
  EXPECT_EQ(sent->meeting->topic, "T");
  c.a3.duration_min = 5000;
  EXPECT_EQ(fn::body(c)->meeting->duration_min, 1440u);
  c.a3.cancelled = true;
  EXPECT_EQ(fn::body(c).error(), invalid("a new meeting cannot be cancelled"));
  // A start of 0 counts as no time given, so the topic alone is not enough.
  c.a3 = Meeting{.starts_at_ms = 0, .topic = "T"};
  EXPECT_EQ(fn::body(c).error(), invalid("a meeting needs a time and a topic"));

  auto e = call<fn::Messenger_edit_meeting>();
  e.a1 = sent->id;
  e.a2 = "meet (moved)";
  // Asks for video = false on a card that has video. The flag stays on, while the new start and
  // the cancellation are taken over.
  e.a3 = Meeting{.starts_at_ms = 2, .topic = "T", .cancelled = true, .video = false};
  ASSERT_TRUE(fn::body(e));
  const auto card = *stored(sent->id).meeting;
  EXPECT_TRUE(card.video);
  EXPECT_TRUE(card.cancelled);
  EXPECT_EQ(card.starts_at_ms, 2);
  // An ordinary own message serves as the target, so only the absence of a meeting card can be the
  // reason for the refusal.
  auto plain = text(kPeer, "plain");
  e.a1 = plain->id;
  EXPECT_EQ(fn::body(e).error(), invalid("not a meeting card"));
}

TEST_F(SendTest, MediaIsPlannedCopiedAndQueuedForUpload) {
  // A photo provided in three qualities.
  std::vector<OutgoingVariant> files;
  for (auto [q, name] : {std::pair{MediaQuality::low, "low.jpg"}, std::pair{MediaQuality::standard, "std.jpg"},
                         std::pair{MediaQuality::hd, "hd.jpg"}}) {
    // The name at the end gives each file different content. The temporary stream closes at the
    // end of the statement, so the file is complete before any send reads it.
    std::ofstream(dir_ / name) << std::string(1000, 'x') << name;
    files.push_back({q, (dir_ / name).string()});
  }
  // Offers all three files each time and lets the quality and the options decide what is planned.
  // The blanks around mime type and caption are there to be trimmed.
  auto send = [&](SendQuality quality, std::optional<SendOptions> options = std::nullopt) {
    auto c = call<fn::Messenger_send_media_ex>();
    c.a1 = kPeer;
    c.a2.kind = AttachmentKind::image;
    c.a2.mime_type = " image/jpeg ";
    c.a2.variants = files;
    c.a3 = quality;
    c.a4 = "  caption ";
    c.a7 = options.value_or(SendOptions{});
    return fn::body(c);
  };
  // Lists the transfers planned for a message as pairs of quality and transfer class.
  auto qualities = [&](const std::string& id) {
    std::vector<std::pair<store::MediaQuality, int>> out;
    const auto rows = store::transfers(*shared().db()).of(id).value();
    for (const auto& r : rows) out.emplace_back(r.quality, r.transfer_class);
    return out;
  };
  using Q = store::MediaQuality;

  // Only the standard file is planned, although a low and an HD one were offered too.
  auto sd = send(SendQuality::sd);
  ASSERT_TRUE(sd) << sd.error().message;
  EXPECT_EQ(qualities(sd->id), (std::vector<std::pair<Q, int>>{{Q::Standard, 5}}));
  const auto stored_sd = stored(sd->id);
  EXPECT_EQ(stored_sd.text, "caption");
  EXPECT_EQ(stored_sd.attachment->mime_type, "image/jpeg");
  EXPECT_EQ(stored_sd.attachment->local_quality, Q::Standard);
  EXPECT_TRUE(fs::exists(*stored_sd.attachment->local_path));

  // HD is sent in addition to standard, each with its own transfer class, and the local copy is
  // the HD one.
  auto hd = send(SendQuality::hd);
  ASSERT_TRUE(hd);
  EXPECT_EQ(qualities(hd->id), (std::vector<std::pair<Q, int>>{{Q::Standard, 5}, {Q::Hd, 6}}));
  EXPECT_EQ(stored(hd->id).attachment->local_quality, Q::Hd);

  // View-once overrides the usual plan: one variant in place of two, no HD to follow and no
  // expiry. A window of 0 means the default of 10 seconds.
  auto once = send(SendQuality::hd, SendOptions{.view_once = true, .view_window_s = 0});
  ASSERT_TRUE(once);
  const auto stored_once = stored(once->id);
  EXPECT_EQ(stored_once.attachment->variants.size(), 1u);
  EXPECT_EQ(stored_once.view_window_s, 10u);
  EXPECT_EQ(stored_once.expires_in, 0u);
  EXPECT_FALSE(stored_once.attachment->hd_later);

  // Refusals, and a copy that fails leaves no folder behind.
  struct Case {
    AttachmentKind kind;
    std::uint32_t window;
    MessengerError error;
  } view_once[] = {
      {AttachmentKind::file, 20, invalid("view-once is for photos, videos and voice notes")},
      {AttachmentKind::image, 20, invalid("the view-once window must be 5, 10, 15 or 30 seconds")},
  };
  // These calls carry no files or mime type, yet the answer is about view-once, so that check runs
  // ahead of the media checks. In the first row the window of 20 is wrong too, which shows that
  // the kind is judged before the window.
  for (const auto& k : view_once) {
    auto c = call<fn::Messenger_send_media_ex>();
    c.a1 = kPeer;
    c.a2.kind = k.kind;
    c.a7 = SendOptions{.view_once = true, .view_window_s = k.window};
    EXPECT_EQ(fn::body(c).error(), k.error);
  }
  // One call is repaired step by step, so each refusal appears in turn: missing files first, then
  // the blank mime type, then a file that cannot be read.
  auto c = call<fn::Messenger_send_media>();
  c.a1 = kPeer;
  c.a2.mime_type = "image/jpeg";
  EXPECT_EQ(fn::body(c).error(), invalid("no media file"));
  c.a2.variants = files;
  c.a2.mime_type = "  ";
  EXPECT_EQ(fn::body(c).error(), invalid("mime_type"));
  c.a2.mime_type = "image/jpeg";
  // The first file can be read and the second does not exist; the send must fail as a whole.
  c.a2.variants = {files[1], {MediaQuality::hd, (dir_ / "missing.jpg").string()}};
  c.a3 = SendQuality::hd;
  EXPECT_EQ(fn::body(c).error(), invalid("media file cannot be read"));
  // Each accepted send owns one folder here, so a leftover from the failed copy would raise the
  // count to four.
  const fs::path media = messenger::media_path(shared().config());
  std::size_t folders = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(media)) ++folders;
  EXPECT_EQ(folders, 3u);  // the three messages sent above
}

TEST_F(SendTest, VotesAreKeycapReactions) {
  // Ten options, the most a poll can have, make index 9 the last valid one and index 10 the first
  // invalid one.
  std::vector<std::string> options;
  for (int i = 0; i < 10; ++i) options.push_back("o" + std::to_string(i));
  store::StoredMessage p;
  p.text = "poll";
  p.poll = store::StoredPoll{"Q", options, false};
  const std::string poll = put(p);
  store::StoredMessage closed_poll = p;
  closed_poll.id.clear();
  closed_poll.poll->closed = true;
  const std::string closed = put(closed_poll);
  auto plain = text(kPeer, "no poll");

  // An option index casts the vote, and nullopt takes it back.
  auto vote = [&](const std::string& id, std::optional<std::uint32_t> option) {
    auto c = call<fn::Messenger_vote>();
    c.a1 = id;
    c.a2 = option;
    return fn::body(c);
  };
  ASSERT_TRUE(vote(poll, 9));
  {
    auto db = shared().db();
    // A vote is kept as the user's own reaction, under "@me". Index 9 is the tenth option and so
    // maps to the keycap for ten.
    auto mine = store::reactions(*db).by(poll, std::vector<std::string>{"@me"});
    ASSERT_TRUE(mine && mine->size() == 1);
    EXPECT_EQ(mine->front().second, "\xF0\x9F\x94\x9F");  // keycap ten
  }
  EXPECT_EQ(vote(poll, 10).error(), invalid("no such option"));
  EXPECT_EQ(vote(closed, 0).error(), invalid("the poll is closed"));
  EXPECT_EQ(vote(plain->id, 0).error(), invalid("not a poll"));
  // Withdrawing must remove the reaction row, not leave an empty one.
  ASSERT_TRUE(vote(poll, std::nullopt));
  auto db = shared().db();
  EXPECT_TRUE(store::reactions(*db).by(poll, std::vector<std::string>{"@me"})->empty());
}

TEST_F(SendTest, ClosingPollsAndTickingChecklistsAreOwnEdits) {
  auto poll_call = call<fn::Messenger_send_poll>();
  poll_call.a1 = kPeer;
  poll_call.a2 = "poll";
  poll_call.a3 = Poll{.question = "Q", .options = {"a", "b"}};
  auto poll = fn::body(poll_call);
  ASSERT_TRUE(poll);
  // Taken after the poll was sent, so the difference below counts only what closing adds.
  const std::size_t before = outbox_rows();

  auto close = call<fn::Messenger_close_poll>();
  close.a1 = poll->id;
  close.a2 = "poll (closed)";
  ASSERT_TRUE(fn::body(close));
  EXPECT_TRUE(stored(poll->id).poll->closed);
  EXPECT_EQ(outbox_rows(), before + 1);
  ASSERT_TRUE(fn::body(close));  // already closed: nothing more
  EXPECT_EQ(outbox_rows(), before + 1);

  auto list_call = call<fn::Messenger_send_checklist>();
  list_call.a1 = kPeer;
  list_call.a2 = "list";
  list_call.a3 = Checklist{.title = "T", .items = {"1", "2", "3", "4", "5", "6"}};
  auto list = fn::body(list_call);
  ASSERT_TRUE(list);
  auto tick = call<fn::Messenger_set_checklist_done>();
  tick.a1 = list->id;
  tick.a2 = "list, ticked";
  // Six items allow indices 0 to 5. Sorting, removing the repeated 1 and dropping 99 leaves {1,
  // 5}.
  tick.a3 = {5, 1, 1, 99};
  ASSERT_TRUE(fn::body(tick));
  EXPECT_EQ(stored(list->id).checklist->done, (std::vector<std::uint32_t>{1, 5}));

  // outgoing is left unset, so the row counts as received and its checklist may not be ticked from
  // here.
  store::StoredMessage theirs;
  theirs.text = "their list";
  theirs.checklist = store::StoredChecklist{"T", {"a"}, {}};
  tick.a1 = put(theirs);
  tick.a3 = {0};
  EXPECT_EQ(fn::body(tick).error(), invalid("only own messages can be edited"));
  tick.a1 = poll->id;
  EXPECT_EQ(fn::body(tick).error(), invalid("not a checklist"));
  close.a1 = list->id;
  EXPECT_EQ(fn::body(close).error(), invalid("not a poll"));

  // The poll is an own message, yet a plain text edit is refused: it would change the text without
  // the poll that belongs to it.
  auto edit = call<fn::Messenger_edit_message>();
  edit.a1 = poll->id;
  edit.a2 = "new text";
  EXPECT_EQ(fn::body(edit).error(), invalid("a poll changes only as a whole"));
}

TEST(SendClosed, AHandleWithoutAnEngineRefusesEveryChange) {
  test::MessengerObject m;
  // The message is the user's own and exists in the store, so edit, delete, react and retry have a
  // valid target and the missing engine is the only ground for refusal.
  store::StoredMessage own;
  own.id = "0190a0b0-0000-7000-8000-0000000000aa";
  own.peer = kPeer;
  own.outgoing = true;
  own.text = "x";
  {
    auto db = m.shared().db();
    ASSERT_TRUE(store::messages(*db).insert(own));
  }
  auto send = call_on<fn::Messenger_send_text>(m.object());
  send.a1 = kPeer;
  send.a2 = "hi";
  EXPECT_EQ(fn::body(send).error(), kClosed);
  auto edit = call_on<fn::Messenger_edit_message>(m.object());
  edit.a1 = own.id;
  edit.a2 = "y";
  EXPECT_EQ(fn::body(edit).error(), kClosed);
  auto del = call_on<fn::Messenger_delete_message>(m.object());
  del.a1 = own.id;
  EXPECT_EQ(fn::body(del).error(), kClosed);
  auto react = call_on<fn::Messenger_react>(m.object());
  react.a1 = own.id;
  react.a2 = "👍";
  EXPECT_EQ(fn::body(react).error(), kClosed);
  auto pin = call_on<fn::Messenger_pin_message>(m.object());
  pin.a1 = kPeer;
  EXPECT_EQ(fn::body(pin).error(), kClosed);
  auto retry = call_on<fn::Messenger_retry>(m.object());
  retry.a1 = own.id;
  EXPECT_EQ(fn::body(retry).error(), kClosed);
  // The row must still be there with its old text, which shows that neither the refused edit nor
  // the refused delete touched the store.
  auto db = m.shared().db();
  EXPECT_EQ((*store::messages(*db).find(own.id))->text, "x");
}

}  // namespace
}  // namespace orlind::ffi
