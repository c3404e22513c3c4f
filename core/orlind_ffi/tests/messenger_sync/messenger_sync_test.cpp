// The synchronous functions of an open messenger over real shared state.

#include <gtest/gtest.h>

#include "api/bodies.h"
#include "messenger/base/shared.h"
#include "net/failure_kind.h"
#include "net/routes/registry.h"
#include "support/messenger_object.h"

namespace orlind::ffi {
namespace {

using test::call_on;

// Calls the synchronous functions of an open messenger and compares their answers with state the
// tests set directly. Most tests build the call once and run its body again after changing the
// state, so an answer remembered from the first run would fail. Where time matters, a manual clock
// is handed to the messenger and moved by the test. The link statistics tests differ in that
// reading also clears what was read.
TEST(MessengerSync, FlagsAreReadFromTheSharedState) {
  test::MessengerObject m;
  auto connected = call_on<fn::Messenger_is_connected>(m);
  auto logged_out = call_on<fn::Messenger_is_logged_out>(m);
  auto available = call_on<fn::Messenger_groups_v2_available>(m);
  auto enabled = call_on<fn::Messenger_group_v2_enabled>(m);
  EXPECT_FALSE(*fn::body(connected));
  EXPECT_FALSE(*fn::body(logged_out));
  EXPECT_FALSE(*fn::body(available));
  EXPECT_TRUE(*fn::body(enabled));
  m.shared().connected = true;
  m.shared().logged_out = true;
  m.holders().groups_v2_available = true;
  EXPECT_TRUE(*fn::body(connected));
  EXPECT_TRUE(*fn::body(logged_out));
  EXPECT_TRUE(*fn::body(available));
}

TEST(MessengerSync, MediaPathIsTheProfilesMediaFolder) {
  test::MessengerObject m;
  auto call = call_on<fn::Messenger_media_path>(m);
  auto path = *fn::body(call);
  // The folder name is derived from the user id and device number, so the two values hashed here
  // must be those the test messenger was opened with.
  EXPECT_EQ(path,
            (m.dir() / ("orlind-" + messenger::profile_hash("user-1", 2) + "-media")).string());
}

TEST(MessengerSync, ServerUrlNamesAPushedRouteByItsId) {
  test::MessengerObject m;
  auto call = call_on<fn::Messenger_server_url>(m);
  auto url = m.shared().server_url();
  EXPECT_EQ(*fn::body(call), url);
  // The address in use does not change; only the registry now knows it under an id, and the call
  // then answers with that id instead of the URL.
  m.shared().dial_state().registry().set({{"rt:0a0b", url}});
  EXPECT_EQ(*fn::body(call), "rt:0a0b");
}

TEST(MessengerSync, UploadSpeedIsTheClassOfTheUploadRateTheWorkersMeasured) {
  test::MessengerObject m;
  auto call = call_on<fn::Messenger_upload_speed>(m);
  auto& media = m.media();
  EXPECT_EQ(*fn::body(call), LinkSpeed::unknown);
  // Chunks as the transfer workers report them; a download says nothing of the upload.
  media.note_chunk(false, 1'000'000, std::chrono::seconds(1));
  EXPECT_EQ(*fn::body(call), LinkSpeed::unknown);
  media.note_chunk(true, 1'500'000, std::chrono::seconds(10));  // 150,000 B/s
  EXPECT_EQ(*fn::body(call), LinkSpeed::medium);
  // Drops the 150,000 B/s sample, so the next class rests on the new chunk alone: 1,000,000 bytes
  // in one second, which counts as fast.
  media.forget_rates();
  media.note_chunk(true, 1'000'000, std::chrono::seconds(1));
  EXPECT_EQ(*fn::body(call), LinkSpeed::fast);
}

TEST(MessengerSync, ServerNowIsTheMessengersClock) {
  // The messenger is given the clock's address, so the clock is declared first and outlives it.
  util::ManualClock clock(1'700'000'000'123);
  test::MessengerObject m({}, &clock);
  auto call = call_on<fn::Messenger_server_now_ms>(m);
  EXPECT_EQ(*fn::body(call), 1'700'000'000'123);
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(*fn::body(call), 1'700'000'000'373);
}

// What the app tells the person: how far this computer's clock is from the service's once an
// hour of hellos has held it past what the messenger's clock corrects; nothing before.
TEST(MessengerSync, TheMachineClockIsOffOnlyOnceAFarAnswerHasHeld) {
  constexpr std::int64_t kDay = 86'400'000;
  util::ManualClock clock(1'700'000'000'000);
  test::MessengerObject m({}, &clock);
  auto call = call_on<fn::Messenger_machine_clock_off_ms>(m);
  EXPECT_EQ(*fn::body(call), 0);
  auto& server = m.shared().server_clock();
  // The service appears 60 days behind this machine, but a single answer is not enough and the
  // call still gives 0.
  server.set_server_time(clock.wall_ms() - 60 * kDay);
  EXPECT_EQ(*fn::body(call), 0);
  clock.advance(std::chrono::hours(1));
  // Computed from the advanced clock, so the distance is again exactly 60 days, now seen an hour
  // apart.
  server.set_server_time(clock.wall_ms() - 60 * kDay);
  // The sign is service time minus machine time: a machine running ahead gives a negative number,
  // here -5,184,000,000.
  EXPECT_EQ(*fn::body(call), -60 * kDay);
  // A near answer takes effect at once, with no hour to wait; the remaining five seconds are not
  // reported.
  server.set_server_time(clock.wall_ms() + 5'000);  // set right
  EXPECT_EQ(*fn::body(call), 0);
}

TEST(MessengerSync, ParkingAMessengerWithoutAnEngineSucceeds) {
  test::MessengerObject m;
  auto call = call_on<fn::Messenger_set_parked>(m);
  call.parked = true;
  EXPECT_TRUE(fn::body(call).has_value());
}

}  // namespace
}  // namespace orlind::ffi

namespace orlind::ffi {
namespace {

TEST(LinkStatsJson, HandsOverAndClearsTheStatistics) {
  test::MessengerObject m;
  auto call = call_on<fn::Messenger_take_link_stats_json>(m);
  // With nothing counted the answer is an empty string, not an empty JSON object.
  EXPECT_EQ(*fn::body(call), "");
  {
    // The block lets go of ep before the call below reads the same statistics.
    auto ep = m.shared().endpoints();
    auto& own = ep->stats.addr("https://chat.example:8443/base/v1");
    own.count(net::FailureKind::dns_timeout);
    own.count(net::FailureKind::freeze16k);
    own.count(net::FailureKind::freeze16k);
    own.established = 3;
    ep->stats.addr("rt:0a0b").count(net::FailureKind::refused);
    ep->stats.addr("relay.example/x").established = 1;
    ep->freezes = 2;
    ep->switches = 1;
  }
  // Own addresses lose scheme and path but keep an explicit port, while an rt: id passes
  // unchanged. Failure kinds get their reported names, so dns_timeout becomes dns and refused
  // becomes tcp_reset.
  EXPECT_EQ(
      *fn::body(call),
      R"({"addrs":[{"fails":{"dns":1,"freeze16k":2},"id":"own:chat.example:8443","ok":3},)"
      R"({"fails":{"tcp_reset":1},"id":"rt:0a0b","ok":0},{"fails":{},"id":"own:relay.example","ok":1}],)"
      R"("freezes":2,"switches":1})");
  EXPECT_EQ(*fn::body(call), "");  // a new period starts with every call
}

TEST(LinkStatsJson, ListsTwelveAddressesAndDropsTheRest) {
  test::MessengerObject m;
  {
    auto ep = m.shared().endpoints();
    // Thirteen addresses, h0 to h12, are added in order; the first twelve are listed and h12 is
    // left out.
    for (int i = 0; i < 13; ++i)
      ep->stats.addr("https://h" + std::to_string(i) + ".example").established = 1;
  }
  auto call = call_on<fn::Messenger_take_link_stats_json>(m);
  auto json = *fn::body(call);
  EXPECT_NE(json.find("own:h11.example"), std::string::npos);
  EXPECT_EQ(json.find("own:h12.example"), std::string::npos);
  // The address that did not fit is cleared with the others and does not turn up in the next
  // period.
  EXPECT_EQ(*fn::body(call), "");
}

}  // namespace
}  // namespace orlind::ffi
