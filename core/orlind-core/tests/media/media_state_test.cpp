// The media policy record in a real store, and the shared media state: wake-ups that are
// never lost, rates and the speed class.
#include <gtest/gtest.h>

#include "messenger/base/media_policy.h"
#include "messenger/base/media_state.h"
#include "store/store_test_support.h"
#include "util/thread.h"

namespace orlind::messenger::media {
namespace {

using namespace std::chrono_literals;

// This is the exact text that policy_record writes, with its key order and no white space. The
// damaged records below are partly built from it.
constexpr std::string_view kDefaults =
    R"({"send_quality":"Auto","save_traffic":false,"hd_later_on_wifi":true,)"
    R"("on_wifi":"Everything","on_mobile":"Photos","on_roaming":"Nothing"})";

TEST(Policy, StoredRecordRoundTripsAndAbsentOneGivesTheDefaults) {
  store::testing::TempDir dir;
  auto db = store::Store::open(dir.file("m.db"), store::testing::root_key(4));
  ASSERT_TRUE(db);
  // A new store has no policy record, and that counts as a successful load of the defaults.
  EXPECT_EQ(load_policy(*db).value(), MediaPolicy{});
  EXPECT_EQ(policy_record(MediaPolicy{}), kDefaults);

  // All six fields differ from the defaults, so a field that is not saved or not loaded breaks the
  // comparison.
  MediaPolicy mine{
      SendQuality::Hd,     true, false, AutoDownload::PhotosAndVideos, AutoDownload::Nothing,
      AutoDownload::Photos};
  ASSERT_TRUE(save_policy(*db, mine));
  EXPECT_EQ(load_policy(*db).value(), mine);
  auto raw = db->meta(kPolicyKey);
  // The first check rules out a failed read and the second a key that is not there.
  ASSERT_TRUE(raw && *raw);
  EXPECT_EQ(store::testing::text_of(**raw), policy_record(mine));
}

// A record is taken whole or not at all. Key order, unknown keys and white space do not matter,
// and an array of exactly six values works too, but one bad part gives the defaults for all
// fields.
TEST(Policy, RecordsThatDoNotReadGiveAllDefaults) {
  const MediaPolicy other{
      SendQuality::Original, true, false, AutoDownload::Nothing, AutoDownload::Everything,
      AutoDownload::Photos};
  struct Case {
    const char* name;
    std::string text;
    MediaPolicy expected;
  } cases[] = {
      {"keys in another order, an unknown key, white space",
       R"( { "on_roaming":"Photos", "extra":[1,{"a":null}], "on_mobile":"Everything",)"
       R"( "on_wifi":"Nothing","hd_later_on_wifi":false,"save_traffic":true,)"
       R"("send_quality":"Original" } )",
       other},
      {"positional array", R"(["Original",true,false,"Nothing","Everything","Photos"])", other},
      {"enum as an object with a null value",
       R"(["Original",true,false,{"Nothing":null},"Everything","Photos"])", other},
      {"one key missing",
       R"({"send_quality":"Original","save_traffic":true,"hd_later_on_wifi":false,)"
       R"("on_wifi":"Nothing","on_mobile":"Everything"})",
       MediaPolicy{}},
      {"a key repeated", std::string(kDefaults).insert(1, R"("save_traffic":true,)"),
       MediaPolicy{}},
      {"enum name in lower case", R"(["original",true,false,"Nothing","Everything","Photos"])",
       MediaPolicy{}},
      {"short array", R"(["Original",true,false,"Nothing","Everything"])", MediaPolicy{}},
      {"long array", R"(["Original",true,false,"Nothing","Everything","Photos",1])", MediaPolicy{}},
      {"text after the value", std::string(kDefaults) + " x", MediaPolicy{}},
      {"not JSON", "\xff\xfe{", MediaPolicy{}},
      {"empty", "", MediaPolicy{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy_from_record(c.text), c.expected) << c.name;
  }
  // A damaged stored record opens as the defaults, not as an error.
  store::testing::TempDir dir;
  auto db = store::Store::open(dir.file("m.db"), store::testing::root_key(4));
  // This is valid JSON that lacks five keys. Filling the gaps with defaults would give Hd, while
  // the expected result has Auto.
  const std::string bad = R"({"send_quality":"Hd"})";
  ASSERT_TRUE(
      db->set_meta(kPolicyKey, std::span<const std::uint8_t>(
                                   reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size())));
  EXPECT_EQ(load_policy(*db).value(), MediaPolicy{});
}

// wait() takes the last count the caller has seen, returns at once if the state has moved on, and
// stores the current count in that variable. A notify sent between two waits is thus noticed by
// the next one.
TEST(MediaStateWake, NoWakeUpIsLostBetweenWaits) {
  MediaState state("/media", {});
  std::uint64_t seen = 0;
  state.wait(seen, 0ms);  // nothing pending: returns at once
  EXPECT_EQ(seen, 0u);
  state.notify();
  state.notify();
  state.wait(seen, 10s);  // woken before the wait: returns at once
  // Two notifies end a single wait, which moves seen from 0 to 2 in one step.
  EXPECT_EQ(seen, 2u);

  // A waiter blocked on a long timeout is released by a notify from another thread.
  std::uint64_t waiter_seen = seen;
  std::atomic<bool> done{false};
  // The thread starts from a count of 2. It writes waiter_seen, which is a plain integer because
  // this thread reads it only after join().
  auto waiter = util::spawn("media-wait-test", [&] {
    state.wait(waiter_seen, 60s);
    done = true;
  });
  ASSERT_TRUE(waiter);
  // The waiter may or may not be waiting yet; either way the notify reaches it.
  state.notify();
  ASSERT_TRUE(waiter->join());
  EXPECT_TRUE(done);
  EXPECT_EQ(waiter_seen, 3u);
}

TEST(MediaStateSpeed, SamplesSmoothAndDecideTheClass) {
  MediaState state("/media", {});
  EXPECT_EQ(state.own_class(), 0);
  state.note_chunk(false, 32767, 1s);  // too small to count
  EXPECT_FALSE(state.speed().download_rate);
  state.note_chunk(true, 100000, 0s);  // elapsed floored at 1 ms
  // 100000 bytes in 1 ms make 100,000,000 bytes per second. The first sample is taken as it is,
  // and with no download rate yet the upload rate decides the class.
  EXPECT_DOUBLE_EQ(*state.speed().upload_rate, 100000000.0);
  EXPECT_EQ(state.own_class(), 4);
  // The download rate decides even when an upload rate is known.
  state.note_chunk(false, 125000, 10s);  // 12,500 B/s = 100,000 bit/s
  EXPECT_EQ(state.own_class(), 2);
  state.note_chunk(false, 1250000, 10s);  // 125,000 B/s sample
  // A later sample moves the rate by 30 percent of the difference: 12500 + 112500 * 0.3 = 46250.
  EXPECT_DOUBLE_EQ(*state.speed().download_rate, 12500 + (125000 - 12500) * 0.3);
  state.forget_rates();
  // Class 0 means that nothing is known, as in a new state, so the upload rate must have been
  // dropped too.
  EXPECT_EQ(state.own_class(), 0);

  struct Case {
    double bytes_per_s;
    std::uint8_t cls;
  } classes[] = {{625000, 4}, {624999, 3}, {125000, 3}, {124999, 2}, {12500, 2}, {12499, 1}};
  // The pairs sit on both sides of each border, and a border value belongs to the higher class. A
  // new state for each case makes its only sample the rate itself, for example 1249900 bytes in
  // 100 s for 12499.
  for (const auto& c : classes) {
    MediaState s("/media", {});
    s.note_chunk(false, static_cast<std::uint64_t>(c.bytes_per_s * 100), 100s);
    EXPECT_EQ(s.own_class(), c.cls) << c.bytes_per_s;
  }
}

TEST(MediaStateNetwork, CodesAreTreatedAsTheirClass) {
  struct Case {
    std::uint8_t code;
    NetworkClass cls;
  } cases[] = {{0, NetworkClass::mobile}, {1, NetworkClass::offline}, {2, NetworkClass::wifi},
               {3, NetworkClass::mobile}, {4, NetworkClass::roaming}, {5, NetworkClass::wifi},
               {9, NetworkClass::mobile}};
  // Codes 0 and 9 fall back to mobile, so an unreported or unknown network is not treated as
  // Wi-Fi. The cast to int prints the code as a number instead of a character.
  for (const auto& c : cases) EXPECT_EQ(network_class(c.code), c.cls) << int(c.code);
  MediaState state("/media", {});
  // The exchange returns the code that was set before, 0 in a new state, and network() gives back
  // the raw code instead of its class.
  EXPECT_EQ(state.exchange_network(2), 0);
  EXPECT_EQ(state.network(), 2);
}

}  // namespace
}  // namespace orlind::messenger::media
