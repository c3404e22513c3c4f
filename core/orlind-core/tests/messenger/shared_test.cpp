// Event emission, the call-signal ring, texts of errors, path memory, folders, the transfer
// progress and what a handle's record and calls reach of its runtimes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "messenger/base/folders.h"
#include "messenger/base/path_memory.h"
#include "messenger/engine_fakes.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/backup/runtime.h"
#include "messenger/records/profile_stub.h"
#include "store/tables.h"

namespace orlind::messenger::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Exercises the shared state that the messenger's parts work through, and the helpers around it.
// An event emitted while the store lock is free reaches the listeners before emit returns; one
// emitted by the lock's holder waits for the release. Tests of a handle start from handle_record
// and compare addresses, to show that the handle lends out the record's own runtimes and not
// copies. The sweep tests build media folders by hand and mostly set the grace to zero, because a
// folder just made would otherwise be too young to delete. Error texts, path memory and folder
// names are checked as plain functions.
class SharedTest : public EngineTest {};

TEST_F(SharedTest, CallSignalsWaitInTheRingForLateListeners) {
  shared = make_shared_state();
  shared->emit(events::CallSignal{CallSignalIn{"peer", 1, {1}}});
  shared->emit(events::ConnectionChanged{true});  // not kept
  // The signal is 30 seconds old when the first listener comes and is still replayed.
  clock.advance(seconds(30));
  std::vector<std::size_t> seen;
  shared->listen([&](Event e) { seen.push_back(e.index()); });
  // 21 is the position of CallSignal in the Event variant, so an alternative inserted before it
  // changes this number.
  EXPECT_EQ(seen, (std::vector<std::size_t>{21}));

  // The signal is now 61 seconds old, and a new listener no longer gets it.
  clock.advance(seconds(31));
  std::vector<std::size_t> late;
  shared->listen([&](Event e) { late.push_back(e.index()); });
  EXPECT_TRUE(late.empty());

  // The loop number travels as from_device, so the replay shows which signals were pushed out: of
  // 300, the ring keeps the last 256, which are 44 to 299.
  for (int i = 0; i < 300; ++i)
    shared->emit(events::CallSignal{CallSignalIn{"peer", static_cast<std::uint32_t>(i), {}}});
  EXPECT_EQ(shared->ring_size(), Shared::kRingMax);
  std::vector<std::uint32_t> replayed;
  shared->listen([&](Event e) {
    replayed.push_back(std::get<events::CallSignal>(e).signal.from_device);
  });
  ASSERT_EQ(replayed.size(), 256u);
  EXPECT_EQ(replayed.front(), 44u);
  EXPECT_EQ(replayed.back(), 299u);
}

TEST_F(SharedTest, DataChangesMarkTheFirstChangeAndLogOutLatches) {
  auto runtime = std::make_shared<backup::Runtime>();
  auto store = store::Store::open(dir.path() / "s.db", store_key());
  ASSERT_TRUE(store);
  shared = std::make_shared<Shared>(fresh_config(), std::move(*store), Timings{}, &clock);
  // Has to be registered before the events below, as it marks the runtime from a listener of its
  // own.
  backup::watch_changes(*shared, runtime);
  shared->emit(events::ConnectionChanged{true});
  shared->emit(events::CaughtUp{});
  // Zero means that nothing has changed yet; a new connection or having caught up is not a change
  // of data.
  EXPECT_EQ(runtime->changed_since.load(), 0);
  const auto first = clock.wall_ms();
  shared->emit(events::ChatChanged{"c"});
  clock.advance(seconds(5));
  shared->emit(events::ChatChanged{"c"});
  // The second change, five seconds later, must not move the mark, which tells since when there is
  // something to back up.
  EXPECT_EQ(runtime->changed_since.load(), first);
  int logged_out = 0;
  // Counts by adding the bool, so the other events add zero.
  shared->listen([&](Event e) { logged_out += std::holds_alternative<events::LoggedOut>(e); });
  shared->log_out();
  shared->log_out();
  EXPECT_EQ(logged_out, 1);
  // A listener that comes after the sign-out hears of it, once.
  int late = 0;
  shared->listen([&](Event e) { late += std::holds_alternative<events::LoggedOut>(e); });
  shared->log_out();
  EXPECT_EQ(late, 1);
  EXPECT_EQ(logged_out, 1);
}

TEST_F(SharedTest, LiveMapIsInMemoryOnly) {
  using store::LiveTransfer;
  using store::TransferState;
  shared = make_shared_state();
  auto& progress = shared->transfer_progress();
  EXPECT_EQ(progress.at("m", true), std::nullopt);
  // Clearing an entry that does not exist has to be harmless.
  progress.clear("m", true);
  progress.set("m", true, TransferState::queued, 0);
  // Replaces the queued entry under the same key. The id and the flag together form the key, so
  // "m" with false is a separate transfer and outlives the clear below.
  progress.set("m", true, TransferState::running, 0.5);
  progress.set("m", false, TransferState::paused, 0.25);
  EXPECT_EQ(progress.at("m", true), (LiveTransfer{TransferState::running, 0.5}));
  EXPECT_EQ(progress.at("m", false), (LiveTransfer{TransferState::paused, 0.25}));
  progress.clear("m", true);
  EXPECT_EQ(progress.at("m", true), std::nullopt);
  EXPECT_TRUE(progress.at("m", false));
  // A record made for a handle is lent the handle's own from the start.
  TempDir other;
  // The record gets a data folder of its own, apart from the one used by the state made above. The
  // lambda is called on the spot, only to change that one field of the config.
  auto record = handle_record({}, [&] {
    auto config = fresh_config();
    config.data_dir = other.path();
    return config;
  }());
  // Compares addresses: equal contents would also be true of two separate empty maps.
  EXPECT_EQ(&record.shared->transfer_progress(), &record.runtimes->transfers);
}

TEST_F(SharedTest, AHandlesRecordStartsItsMediaStateFromTheStoredPolicy) {
  media::MediaPolicy stored;
  stored.send_quality = media::SendQuality::Hd;
  stored.on_mobile = media::AutoDownload::Nothing;
  {
    // The policy has to be in the store before the record is made, since the media state reads it
    // at its start. The block closes this store before handle_record uses the same folder.
    auto store = store::Store::open(dir.path() / "s.db", store_key());
    ASSERT_TRUE(store);
    ASSERT_TRUE(media::save_policy(*store, stored));
  }
  auto record = handle_record();
  auto handle = MessengerParts::without_engine(record);
  auto& own = MessengerParts::media(*handle);
  // The very object from the record, so a policy change made through the handle is seen by
  // whatever else uses that media state.
  EXPECT_EQ(&own, &*record.runtimes->media);
  EXPECT_EQ(own.media_root(), shared->media_root());
  EXPECT_EQ(own.policy(), stored);
}

// The record open makes marks its handle's backup on a data change, through the backup's
// listener; the calls on the caller's thread are given the handle's own media, expiry and
// history states.
TEST_F(SharedTest, AHandlesRecordReachesItsRuntimes) {
  auto record = handle_record();
  auto& runtimes = *record.runtimes;
  auto handle = MessengerParts::without_engine(record);
  const auto port = MessengerParts::port(*handle);
  // These checks are on addresses, since a copy would take wake-ups that no worker waits for.
  EXPECT_EQ(&port.media, &*runtimes.media);
  EXPECT_EQ(&port.expiry, &runtimes.expiry);
  EXPECT_EQ(&MessengerParts::expiry(*handle), &runtimes.expiry);
  EXPECT_EQ(&MessengerParts::history(*handle), &runtimes.history);

  // Back to zero, so that the event below counts as the first change and sets the mark to the
  // current time.
  runtimes.backup.changed_since.store(0);
  shared->emit(events::ChatChanged{"c"});
  EXPECT_EQ(runtimes.backup.changed_since.load(), clock.wall_ms());
}

// The engine's part of the handle reaches its runtimes: the clock it learns is saved, a
// message's end it sets wakes the expiry threads, and a bot it meets starts a refresh of the
// list.
TEST_F(SharedTest, AHandlesEngineSavesTheClockAndRefreshesBotsInItsRuntimes) {
  auto record = handle_record();
  auto& runtimes = *record.runtimes;
  EngineParts parts;
  // Fills in the callbacks that the engine would call; the test then calls them directly, with no
  // engine running.
  MessengerParts::handle_work(parts, record.runtimes);

  EXPECT_FALSE(runtimes.expiry.clock_saved_at);
  parts.save_clock(*shared);
  EXPECT_TRUE(runtimes.expiry.clock_saved_at);
  // The memory of the save is not enough: the value must also be in the store.
  EXPECT_TRUE(shared->db()->meta("server_clock").value());

  std::uint64_t seen = 0;
  // A wait of zero returns at once and brings `seen` up to the current count, so one wake-up
  // afterwards shows as exactly one more.
  runtimes.expiry.wait(seen, milliseconds(0));
  const std::uint64_t before = seen;
  parts.expiry_wake();
  runtimes.expiry.wait(seen, milliseconds(0));
  EXPECT_EQ(seen, before + 1);

  // The refresh fails here (no service), but it started.
  auto refresh_started = [&] {
    // The refresh runs on a thread of the crew, so `last` is read under its mutex.
    std::lock_guard lock(runtimes.bots.mutex);
    return runtimes.bots.last.has_value();
  };
  EXPECT_FALSE(refresh_started());
  parts.bot_met(*shared);
  EXPECT_TRUE(refresh_started());
  // As a handle's close does, before the record goes.
  runtimes.bots.crew.stop_and_join();
}

// What the handle gives its calls reaches an open messenger's workers, not only its runtimes.
TEST_F(SharedTest, AnOpenMessengersPortWakesItsWorkers) {
  MessengerConfig config = fresh_config();
  config.store_key = crypto::SecretBytes(store_key());
  auto opened = Messenger::open(std::move(config));
  ASSERT_TRUE(opened) << opened.error().text();
  auto& m = **opened;
  auto& own = MessengerParts::media(m);
  // Taken just before the call and compared as a difference, because opening the messenger may
  // have raised the count already.
  const std::uint64_t wakes = own.wake_count();
  MessengerParts::port(m).media.notify();
  EXPECT_EQ(own.wake_count(), wakes + 1);
  m.close();
}

TEST_F(SharedTest, SenderStubCarriesOnlyWhatIsWorthSending) {
  shared = make_shared_state();
  auto db = shared->db();
  auto none = sender_stub(*db, *shared, *media);
  ASSERT_TRUE(none.has_value());
  // The outer result is a success and the inner optional is empty: having nothing to send is not
  // an error.
  EXPECT_FALSE(none->has_value());  // no profile, no phone, no measured link

  // A download the transfer worker measured: 50,000 B/s is class 2.
  media->note_chunk(false, 500'000, std::chrono::seconds(10));
  auto measured = sender_stub(*db, *shared, *media);
  ASSERT_TRUE(measured.has_value() && measured->has_value());
  EXPECT_EQ((*measured)->link_speed(), 2);
  // The measured link alone is worth a stub, so the name and the phone stay empty.
  EXPECT_TRUE((*measured)->display_name().empty());
  EXPECT_TRUE((*measured)->phone_number().empty());

  v1::ProfileUpdate profile;
  profile.set_display_name("Ann");
  profile.set_updated_at_ms(5);
  profile.set_about("not sent");
  const auto bytes = profile.SerializeAsString();
  // The store takes bytes, hence the cast of the serialized string.
  ASSERT_TRUE(db->set_meta("my_profile", std::span<const std::uint8_t>(
                                              reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()))
                  .has_value());
  auto named = sender_stub(*db, *shared, *media);
  ASSERT_TRUE(named.has_value() && named->has_value());
  EXPECT_EQ((*named)->display_name(), "Ann");
  EXPECT_EQ((*named)->updated_at_ms(), 5);
  // Only chosen fields of the stored profile are copied; the about text stays on the device.
  EXPECT_TRUE((*named)->about().empty());

  // Replaces the good profile. A profile that cannot be decoded must fail the call, not pass as a
  // missing one, although the measured link would still fill a stub.
  const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(db->set_meta("my_profile", garbage).has_value());
  auto broken = sender_stub(*db, *shared, *media);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "stored value failed to decrypt or decode: profile");
}

TEST(EngineErrorTest, Texts) {
  // A delay is written in seconds, with a fraction only where there is one: 600 s gives "600s" and
  // 1500 ms gives "1.5s".
  EXPECT_EQ(EngineError::retry(seconds(600)).text(), "retry after 600s");
  EXPECT_EQ(EngineError::retry(milliseconds(1500)).text(), "retry after 1.5s");
  EXPECT_EQ(EngineError::protocol_error("empty reply").text(), "protocol: empty reply");
  EXPECT_EQ(EngineError(net::TransportError::stalled()).text(), "connection stalled");
  EXPECT_EQ(EngineError::of(EngineErrorKind::back_to_preferred).text(),
            "back to the preferred address");
  EXPECT_EQ(EngineError::of(EngineErrorKind::pushed_node).text(), "moving to a pushed node");
  EXPECT_EQ(EngineError::of(EngineErrorKind::token_rejected).text(), "device token rejected");
}

TEST(PathMemoryTest, StoredWayTexts) {
  struct Case {
    const char* text;
    std::optional<WayKind> kind;
    std::optional<std::uint16_t> port;
  };
  // A text is a kind, an address after the first colon and a port after the @. A bare "name"
  // yields nothing, but with a port it is a way. A plus sign before the port is accepted; an empty
  // port, a negative one or one above 65535 spoils the whole text, as do an unknown kind and an
  // address that does not parse.
  const std::vector<Case> cases = {
      {"name", std::nullopt, std::nullopt},
      {"name@443", WayKind::name, 443},
      {"ip:192.0.2.1@+8443", WayKind::ip, 8443},
      {"ip:192.0.2.1@70000", std::nullopt, std::nullopt},
      {"ip:192.0.2.1@", std::nullopt, std::nullopt},
      {"ip:192.0.2.1@-1", std::nullopt, std::nullopt},
      {"doh:2001:db8::1", WayKind::doh, std::nullopt},
      {"tcp:192.0.2.1", std::nullopt, std::nullopt},
      {"ip:not-an-address", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto way = parse_way(c.text);
    ASSERT_EQ(way.has_value(), c.kind.has_value()) << c.text;
    // Refused texts have no way to compare; the ASSERT above has already checked that the refusal
    // was expected.
    if (!way) continue;
    EXPECT_EQ(way->kind, *c.kind) << c.text;
    EXPECT_EQ(way->port, c.port) << c.text;
  }
  // An IPv6 address has colons of its own, so the port is set off by @ and the text reads back as
  // the same way.
  Way doh{std::uint16_t{8443}, WayKind::doh, *orlind::net::IpAddress::parse("2001:db8::1")};
  EXPECT_EQ(way_memory(doh, false), "doh:2001:db8::1@8443");
  EXPECT_EQ(parse_way(way_memory(doh, false)), doh);
  // A default way is written as the bare "name", which parse_way reads as nothing stored.
  EXPECT_EQ(way_memory(Way{}, false), "name");
  // With the flag set, a name way without an address is written as "ip" and keeps its port.
  EXPECT_EQ(way_memory(Way{std::uint16_t{80}, WayKind::name, std::nullopt}, true), "ip@80");
}

TEST(PathMemoryTest, DetectionsAndBlocksCountForADay) {
  const std::int64_t now = 1'700'000'000'000;
  store::NetPath record;
  record.network = "n";
  record.detected_path = "u";
  record.detected = {"ip_reset", "dns_poisoned", "doh_blocked"};
  record.blocked_path = "u";
  record.block = "tls";
  // One millisecond under a day still counts, and exactly a day no longer does.
  for (std::int64_t age : {86'399'999, 86'400'000}) {
    record.detected_at_ms = now - age;
    record.blocked_at_ms = now - age;
    auto m = path_memory(record, "u", now, std::nullopt);
    const bool counts = age < 86'400'000;
    EXPECT_EQ(m.verdict.has_value(), counts);
    if (counts) {
      // Three findings feed two results: the reset becomes the verdict, while the blocked DoH sets
      // its own flag. The expected failure comes from the separately recorded block.
      EXPECT_EQ(*m.verdict, net::FailureKind::tcp_reset);
      EXPECT_EQ(m.expected, net::FailureKind::tls);
      EXPECT_TRUE(m.doh_blocked);
    } else {
      EXPECT_EQ(m.expected, std::nullopt);
    }
  }
  record.detected_at_ms = now;
  record.blocked_at_ms = now;
  // "offline" cancels the verdict even though a drop was found beside it, since without a network
  // the detection proves nothing about the path. The recorded block is untouched.
  record.detected = {"offline", "ip_drop"};
  auto offline = path_memory(record, "u", now, std::nullopt);
  EXPECT_EQ(offline.verdict, std::nullopt);
  EXPECT_FALSE(offline.doh_blocked);
  EXPECT_EQ(offline.expected, net::FailureKind::tls);
  // A plain name that worked lately hides everything.
  EXPECT_EQ(path_memory(record, "u", now, now - 21'599'000), PathMemory{});
  // The success hides the record for less than six hours: at 21,599 s it still does, at 21,600 s
  // it does not.
  EXPECT_NE(path_memory(record, "u", now, now - 21'600'000), PathMemory{});
}

TEST(FoldersTest, ProfileNames) {
  EXPECT_EQ(profile_hash("u", 1).size(), 16u);
  // Device 1 and device 10 of one user must not share files.
  EXPECT_NE(profile_hash("u", 1), profile_hash("u", 10));
  MessengerConfig config;
  config.data_dir = "/data";
  config.user_id = "u";
  config.device_id = 1;
  const auto hash = profile_hash("u", 1);
  // The database and the media folder carry the same hash, so both belong to one user and device.
  EXPECT_EQ(db_path(config), std::filesystem::path("/data/orlind-" + hash + ".db"));
  EXPECT_EQ(media_path(config), std::filesystem::path("/data/orlind-" + hash + "-media"));
}

TEST_F(SharedTest, MediaSweepDeletesOnlyFoldersOfGoneMessages) {
  Timings timings;
  // Without this the folders made below would be too recent to be swept.
  timings.media_sweep_grace = milliseconds(0);
  shared = make_shared_state(timings);
  namespace fs = std::filesystem;
  const fs::path media = dir.path() / "media";
  const std::string kept = "0190a0b0-0000-7000-8000-000000000001";
  const std::string gone = "0190a0b0-0000-7000-8000-000000000002";
  {
    auto db = shared->db();
    store::StoredMessage m;
    m.id = kept;
    m.peer = "peer";
    m.sent_at = 1;
    m.text = "t";
    ASSERT_TRUE(store::messages(*db).insert(m).has_value());
  }
  // Target of the link made below; a sweep that followed the link would delete keep.txt.
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "x";
  for (const auto& name : {kept, gone, std::string("not-a-uuid"),
                           std::string("0190A0B0-0000-7000-8000-000000000003")})
    fs::create_directories(media / name);
  // Gives the folder some content, so deleting it has to be recursive.
  std::ofstream(media / gone / "photo.jpg") << "x";
  fs::create_symlink(outside, media / "0190a0b0-0000-7000-8000-000000000004");
  std::ofstream(media / "plain-file") << "x";

  // Three of the six entries go: the folder of the gone message, the one named in upper case and
  // the link. The folder with a message, the name that is no UUID and the plain file stay.
  EXPECT_EQ(sweep_media(*shared, media), 3u);
  EXPECT_TRUE(fs::exists(media / kept));
  EXPECT_FALSE(fs::exists(media / gone));
  EXPECT_TRUE(fs::exists(media / "not-a-uuid"));
  EXPECT_TRUE(fs::exists(media / "plain-file"));
  // The link went, never what it points at.
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  // A media folder that does not exist counts as nothing to sweep.
  EXPECT_EQ(sweep_media(*shared, dir.path() / "missing"), 0u);
}

TEST_F(SharedTest, MediaSweepEndsWhenAskedToStop) {
  Timings timings;
  timings.media_sweep_grace = std::chrono::milliseconds(0);
  shared = make_shared_state(timings);
  namespace fs = std::filesystem;
  const fs::path media = dir.path() / "media";
  fs::create_directories(media / "0190a0b0-0000-7000-8000-000000000011");
  fs::create_directories(media / "0190a0b0-0000-7000-8000-000000000012");
  std::stop_source stop;
  // Asked before the sweep begins, so it must end without deleting anything.
  stop.request_stop();
  EXPECT_EQ(sweep_media(*shared, media, stop.get_token()), 0u);
  EXPECT_TRUE(fs::exists(media / "0190a0b0-0000-7000-8000-000000000011"));
  // The same folders go once the token carries no request, which shows that only the stop kept
  // them.
  EXPECT_EQ(sweep_media(*shared, media, std::stop_source().get_token()), 2u);
}

// A media folder with nothing to sweep is never checked against the store: the sweep
// runs as the app starts, and reading every id of a long history would hold the store.
TEST_F(SharedTest, MediaSweepWithoutCandidatesLeavesTheStoreAlone) {
  Timings timings;
  timings.media_sweep_grace = std::chrono::milliseconds(0);
  shared = make_shared_state(timings);
  namespace fs = std::filesystem;
  const fs::path media = dir.path() / "media";
  fs::create_directories(media / "not-a-uuid");
  std::ofstream(media / "0190a0b0-0000-7000-8000-000000000021") << "a file, not a folder";
  // Declared outside the block on purpose: the future waits for its thread when destroyed, so
  // inside it could wait for a sweep that is itself waiting for the held lock.
  std::future<std::size_t> swept;
  bool ready = false;
  {
    // Held while another thread sweeps. A sweep that needed the store would not finish within five
    // seconds, and the end of the block then lets it go on, so the test fails instead of hanging.
    auto held = shared->db();
    swept = std::async(std::launch::async, [&] { return sweep_media(*shared, media); });
    ready = swept.wait_for(seconds(5)) == std::future_status::ready;
  }
  ASSERT_TRUE(ready);
  EXPECT_EQ(swept.get(), 0u);
}

TEST_F(SharedTest, OneMessagesFolderIsReachedOnlyThroughItsCanonicalId) {
  namespace fs = std::filesystem;
  const fs::path media = dir.path() / "media";
  const std::string id = "0190a0b0-0000-7000-8000-000000000005";
  fs::create_directories(media / id);
  std::ofstream(media / id / "photo.jpg") << "x";
  // This folder exists, so its refusal below is due to the spelling of the name and not to a
  // missing folder.
  fs::create_directories(media / "0190A0B0-0000-7000-8000-000000000006");
  std::ofstream(dir.path() / "keep.txt") << "x";
  // Names that would lead to the media folder itself or out of it, and other spellings of an id.
  // Each must be refused before a path built from it is deleted.
  for (const std::string name :
       {"", ".", "..", "../keep.txt", "0190A0B0-0000-7000-8000-000000000006",
        "{0190a0b0-0000-7000-8000-000000000005}"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(remove_message_folder(media, name));
  }
  EXPECT_TRUE(fs::exists(dir.path() / "keep.txt"));
  EXPECT_TRUE(fs::exists(media / "0190A0B0-0000-7000-8000-000000000006"));
  EXPECT_TRUE(remove_message_folder(media, id));
  EXPECT_FALSE(fs::exists(media / id));
}

TEST_F(SharedTest, MediaSweepKeepsRecentFolders) {
  shared = make_shared_state();  // the default grace of an hour
  namespace fs = std::filesystem;
  const fs::path media = dir.path() / "media";
  fs::create_directories(media / "0190a0b0-0000-7000-8000-000000000009");
  // No message belongs to this folder, so its age alone keeps it, which protects media whose
  // message is not stored yet.
  EXPECT_EQ(sweep_media(*shared, media), 0u);
  EXPECT_TRUE(fs::exists(media / "0190a0b0-0000-7000-8000-000000000009"));
}

// Events emitted by the store lock's holder reach listeners once the lock is free and the
// transaction committed; a failed COMMIT announces nothing. The listener takes the store
// lock on another thread and waits for it with a bound, so delivery under the lock shows
// as a failure rather than a hang.
TEST_F(SharedTest, EventsFromTheLockHolderFollowTheCommitAndTheRelease) {
  shared = make_shared_state();
  std::vector<std::string> seen;
  std::vector<bool> lock_free;
  shared->listen([&](Event e) {
    auto* c = std::get_if<events::ChatChanged>(&e);
    if (!c) return;
    seen.push_back(c->chat_id);
    auto taken = std::async(std::launch::async, [this] {
      auto db = shared->db();
      return db->meta("k").has_value();
    });
    lock_free.push_back(taken.wait_for(seconds(5)) == std::future_status::ready);
    taken.wait();
  });
  {
    auto db = shared->db();
    // The foreign key is deferred, so SQLite checks it at COMMIT: the insert further down succeeds
    // and the commit is what fails.
    ASSERT_TRUE(db->connection().exec(
        "PRAGMA foreign_keys = ON;"
        "CREATE TEMP TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TEMP TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
    // Emitted under the lock but outside a transaction, so it waits only for the release.
    shared->emit(events::ChatChanged{"before"});
    ASSERT_TRUE(db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      shared->emit(events::ChatChanged{"committed"});
      return st.set_meta("k", std::span<const std::uint8_t>());
    }));
    // No parent row 99 exists. The event was emitted before the failure was known, so it has to be
    // held back until the commit has succeeded and dropped when it does not.
    auto failed = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      shared->emit(events::ChatChanged{"commit failed"});
      return st.connection().exec("INSERT INTO child VALUES (99)");
    });
    ASSERT_FALSE(failed);
    // Still under the lock: even the event whose transaction committed has not been delivered.
    EXPECT_TRUE(seen.empty());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "committed"}));
  EXPECT_EQ(lock_free, (std::vector<bool>{true, true}));
  // Nothing of the failed transaction turns up with a later holder either.
  { auto db = shared->db(); }
  shared->emit(events::ChatChanged{"free"});
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "committed", "free"}));
}

// A listener may call back into the shared state and emit again.
TEST_F(SharedTest, AListenerMayEmitFromItsCallback) {
  shared = make_shared_state();
  std::vector<std::string> seen;
  shared->listen([&](Event e) {
    auto* c = std::get_if<events::ChatChanged>(&e);
    if (!c) return;
    seen.push_back(c->chat_id);
    // Emits only for "first", so the nesting ends after one step. This works only if emit holds no
    // lock during the callback that a second emit would need.
    if (c->chat_id == "first") shared->emit(events::ChatChanged{"second"});
  });
  shared->emit(events::ChatChanged{"first"});
  // Both are there once the outer emit returns.
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace orlind::messenger::test
