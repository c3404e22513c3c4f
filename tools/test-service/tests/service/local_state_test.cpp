// The local mode's kept state: what a restart of the service keeps, and how a state file
// that cannot be taken in is refused, kept aside and never written over.
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "errors.pb.h"
#include "local_state.pb.h"
#include "proto/proof_of_work.h"
#include "service.h"
#include "state_file.h"
#include "support/frames.h"
#include "support/raw_client.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
namespace fs = std::filesystem;
namespace http = boost::beast::http;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_raw(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class LocalState : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() /
            ("orlind-local-state-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder(const std::string& name = "svc") const { return root_ / name; }
  fs::path state_file(const std::string& name = "svc") const { return folder(name) / "state"; }

  static std::expected<std::unique_ptr<TestService>, ServiceError> start(const fs::path& file) {
    Options o;
    o.state_file = file.string();
    return TestService::start(std::move(o));
  }

  fs::path root_;
};

v1::Registered register_by_pow(TestService& svc, const std::string& phone) {
  auto c = http_call(svc, false, http::verb::post, "/v1/accounts/challenge", "");
  v1::PowChallenge challenge;
  EXPECT_TRUE(challenge.ParseFromString(c.body));
  v1::Register r;
  r.set_phone(phone);
  // A name cut at the limit through a two-byte character: the kept text must still read.
  r.set_device_name(std::string(63, 'n') + "\xc3\xa9");
  *r.mutable_pow() = *proto::solve_pow(challenge);
  auto res =
      http_call(svc, false, http::verb::post, "/v1/accounts/register", r.SerializeAsString());
  EXPECT_EQ(res.status, 200u);
  v1::Registered out;
  EXPECT_TRUE(out.ParseFromString(res.body));
  return out;
}

// Register, publish keys, queue envelopes for a device that is away, stop, start again:
// the account, its keys and what was not yet delivered are all still there.
TEST_F(LocalState, AccountsKeysAndUndeliveredEnvelopesSurviveARestart) {
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms(0755));
  auto first = start(state_file());
  ASSERT_TRUE(first) << first.error().message;
  const std::string signing_key = (*first)->signing_key_base64();
  std::uint64_t second_seq = 0;

  const v1::DeviceCredentials alice = register_by_pow(**first, "+15550001111").credentials();
  const v1::DeviceCredentials bob = register_by_pow(**first, "+15550002222").credentials();
  {
    auto a = greet(**first, alice, 0, nullptr, false);
    ASSERT_TRUE(a);
    auto up = a->call(keys_upload(alice, 3, true));
    ASSERT_TRUE(up && up->has_keys_count());
  }
  {
    auto b = greet(**first, bob, 0, nullptr, false);
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->call(keys_upload(bob, 1, false)));
    for (char id : {'\x01', '\x02'}) {
      v1::ClientFrame send;
      *send.mutable_send()->add_envelopes() =
          envelope(bob, address_of(alice), std::string("sealed ") + id, id);
      auto accepted = b->call(send);
      ASSERT_TRUE(accepted && accepted->has_accepted());
    }
  }
  {
    // The first envelope is taken and acknowledged (with what came before it); the second
    // stays queued.
    auto a = greet(**first, alice, 0, nullptr, false);
    ASSERT_TRUE(a);
    std::vector<v1::InboxEvent> envelopes;
    for (auto& e : a->events_until_pong())
      if (e.has_envelope()) envelopes.push_back(e);
    ASSERT_EQ(envelopes.size(), 2u);
    second_seq = envelopes[1].seq();
    a->send(ack_frame(envelopes[0].seq()));
    ASSERT_TRUE(a->events_until_pong().empty());
  }
  (*first)->stop();
  first->reset();

  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_EQ(fs::status(state_file()).permissions() & fs::perms::all, fs::perms(0600));
  for (const auto& e : fs::directory_iterator(folder()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

  auto second = start(state_file());
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ((*second)->signing_key_base64(), signing_key);
  auto a = greet(**second, alice, 0, nullptr, false);
  ASSERT_TRUE(a) << "the kept token is still good";
  auto events = a->events_until_pong();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].envelope().ciphertext(), "sealed \x02");
  EXPECT_EQ(events[0].seq(), second_seq);

  // Bob's device claims one of the kept one-time keys of Alice's device.
  auto b = greet(**second, bob, 0, nullptr, false);
  ASSERT_TRUE(b);
  v1::ClientFrame claim;
  claim.mutable_keys_claim()->set_user_id(alice.user_id());
  claim.mutable_keys_claim()->add_device_ids(alice.device_id());
  auto claimed = b->call(claim);
  ASSERT_TRUE(claimed && claimed->has_keys_claimed());
  ASSERT_EQ(claimed->keys_claimed().devices_size(), 1);
  EXPECT_EQ(claimed->keys_claimed().devices(0).device_keys().curve25519(),
            device_keys(alice).curve25519());
  EXPECT_EQ(claimed->keys_claimed().devices(0).one_time_key().key_id(), "otk0");

  // The same number with a proof of work alone is still an existing account.
  auto c = http_call(**second, false, http::verb::post, "/v1/accounts/challenge", "");
  v1::PowChallenge challenge;
  ASSERT_TRUE(challenge.ParseFromString(c.body));
  v1::Register again;
  again.set_phone("+15550001111");
  *again.mutable_pow() = *proto::solve_pow(challenge);
  EXPECT_EQ(http_call(**second, false, http::verb::post, "/v1/accounts/register",
                      again.SerializeAsString())
                .status,
            409u);
  (void)(*second)->inspect([&](const Hub& hub) {
    const Account* acc = hub.account(alice.user_id());
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->devices.at(alice.device_id()).name, std::string(63, 'n'));
    EXPECT_TRUE(acc->devices.at(alice.device_id()).fallback_key.has_value());
  });
}

// A change reaches the file while the service runs, not only when it stops: a crash then
// loses no more than the last moments. The wait is on the rename that installs the file.
TEST_F(LocalState, ChangesReachTheFileWhileTheServiceRuns) {
  auto svc = start(state_file());
  ASSERT_TRUE(svc) << svc.error().message;
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder().c_str(), IN_MOVED_TO), 0);
  const v1::DeviceCredentials alice = register_by_pow(**svc, "+15550001111").credentials();

  bool saved_alice = false;
  while (!saved_alice) {
    pollfd p{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10'000), 1) << "no save within the bound";
    char buf[4096];
    while (::read(watch, buf, sizeof buf) > 0) {
    }
    auto body = read_state_file(state_file());
    ASSERT_TRUE(body && *body);
    state::LocalState kept;
    ASSERT_TRUE(kept.ParseFromString(**body));
    for (const auto& a : kept.accounts()) saved_alice |= a.user_id() == alice.user_id();
  }
  ::close(watch);
}

// Every area of the record goes through a load and a save unchanged.
TEST(LocalStateRecord, LoadThenSaveGivesBackTheSameRecord) {
  state::LocalState saved;
  saved.set_signing_seed(std::string(32, 's'));
  state::Account* a = saved.add_accounts();
  a->set_user_id("u1");
  a->set_phone("+15550003333");
  a->set_next_device_id(3);
  a->add_watchers("u2");
  a->set_pin_key(std::string(32, 'p'));
  a->set_pin_attempts_left(4);
  a->add_notices()->set_device_name("old phone");
  a->set_handle("Ada_Lovelace");
  a->set_phone_hidden(true);
  state::Blocked* blocked = a->add_blocked();
  blocked->set_user_id("u2");
  blocked->set_blocked_at_ms(42);
  a->set_deleted(true);
  state::Device* d = a->add_devices();
  d->set_id(2);
  d->set_token("t2");
  d->set_name("laptop");
  d->set_last_seq(7);
  d->set_acked_seq(5);
  d->add_inbox()->set_seq(6);
  d->add_inbox()->set_seq(7);
  d->add_accepted_envelopes(std::string(16, '\x01'));
  d->add_one_time_keys()->set_key_id("k1");
  state::Recovery* r = saved.add_recoveries();
  r->set_id("r1");
  r->set_user_id("u1");
  r->set_state(state::Recovery::DONE);
  r->mutable_registered()->mutable_credentials()->set_device_id(9);
  state::Blob* b = saved.add_blobs();
  b->set_id("b1");
  b->set_size(3);
  b->set_data("abc");
  b->set_finalized(true);
  state::Group* g = saved.add_groups();
  g->set_id(std::string(16, 'g'));
  g->set_owner("u1");
  g->add_members("u1");
  g->add_muted("u2");
  g->add_log()->set_gseq(1);
  state::Mark* m = g->add_by_envelope();
  m->set_key(std::string(16, '\x05'));
  m->set_value(1);
  state::Epoch* e = g->add_epochs();
  e->set_epoch(4);
  e->mutable_keys()->set_epoch(4);
  g->add_sender_keys()->set_session_id("s1");
  state::Backup* k = saved.add_backups();
  k->set_user_id("u1");
  k->add_generations()->set_generation(2);
  k->add_generations()->set_generation(3);
  k->mutable_key()->set_key_id(std::string(8, 'i'));
  k->set_next_upload_at_ms(99);
  state::BackupArchive* archive = k->add_archives();
  archive->set_generation(3);
  archive->set_data("sealed");
  k->set_last_generation(4);
  state::Invite* invite = saved.add_invites();
  invite->set_id("i1");
  invite->set_owner("u1");
  invite->set_blob("sealed card");

  boost::asio::io_context io;
  Hub hub(io, {});
  ASSERT_TRUE(hub.load_state(saved));
  const state::LocalState again = hub.save_state();
  std::string diff;
  google::protobuf::util::MessageDifferencer differ;
  differ.ReportDifferencesToString(&diff);
  EXPECT_TRUE(differ.Compare(saved, again)) << diff;
}

// A file that is not a state file this version can take in: the service does not start,
// says why, and keeps the file's bytes under a new name; the next start begins empty.
TEST_F(LocalState, DamagedOrHostileFilesAreRefusedAndKeptAside) {
  state::LocalState good;
  good.set_signing_seed(std::string(32, 's'));
  state::Account* a = good.add_accounts();
  a->set_user_id("u1");
  a->set_phone("+15550003333");
  a->set_next_device_id(2);
  a->add_devices()->set_id(1);
  a->mutable_devices(0)->set_token("t1");
  const std::string good_body = good.SerializeAsString();
  auto with = [&](std::function<void(state::LocalState&)> spoil) {
    state::LocalState s = good;
    spoil(s);
    return frame_state(s.SerializeAsString());
  };
  std::string flipped = frame_state(good_body);
  flipped.back() ^= 0x01;
  std::string other_version = frame_state(good_body);
  other_version[11] = 2;
  // Field 99 is in no record of this version.
  const std::string unknown_field = frame_state(good_body + std::string("\x98\x06\x01", 3));

  struct Case {
    const char* name;
    std::string file;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"empty", "", "not a state file"},
      {"another program's file", "PNG\r\n\x1a\n and more", "not a state file"},
      {"header cut short", frame_state(good_body).substr(0, 30), "cut short"},
      {"body cut short", frame_state(good_body).substr(0, 60), "cut short"},
      {"bytes past the end", frame_state(good_body) + "x", "past its end"},
      {"a changed byte", flipped, "checksum"},
      {"another format version", other_version, "format 2"},
      {"a body that does not decode", frame_state("\xff\xff\xff"), "does not decode"},
      {"a field of a newer version", unknown_field, "does not know"},
      {"no signing key", with([](auto& s) { s.clear_signing_seed(); }), "signing key"},
      {"a repeated user id", with([](auto& s) { *s.add_accounts() = s.accounts(0); }), "user id"},
      {"a repeated phone number", with([](auto& s) {
         state::Account* b = s.add_accounts();
         b->set_user_id("u2");
         b->set_phone(s.accounts(0).phone());
       }),
       "phone number"},
      {"a token used twice", with([](auto& s) {
         state::Account* b = s.add_accounts();
         b->set_user_id("u2");
         b->set_phone("+15550004444");
         b->set_next_device_id(2);
         *b->add_devices() = s.accounts(0).devices(0);
       }),
       "token"},
      {"a device id the account has not handed out",
       with([](auto& s) { s.mutable_accounts(0)->set_next_device_id(1); }), "id out of range"},
      {"an event past the newest seq",
       with([](auto& s) { s.mutable_accounts(0)->mutable_devices(0)->add_inbox()->set_seq(1); }),
       "inbox out of order"},
      {"an acknowledgement past the inbox",
       with([](auto& s) { s.mutable_accounts(0)->mutable_devices(0)->set_acked_seq(3); }),
       "acknowledged past"},
      {"a PIN key of the wrong size",
       with([](auto& s) { s.mutable_accounts(0)->set_pin_key("short"); }), "PIN key"},
      {"a recovery in an unknown state", with([](auto& s) {
         state::Recovery* r = s.add_recoveries();
         r->set_id("r");
         r->set_state(static_cast<state::Recovery::State>(7));
       }),
       "unknown state"},
      {"a done recovery without its registration", with([](auto& s) {
         state::Recovery* r = s.add_recoveries();
         r->set_id("r");
         r->set_state(state::Recovery::DONE);
       }),
       "without its registration"},
      {"an attachment with more bytes than its size", with([](auto& s) {
         state::Blob* b = s.add_blobs();
         b->set_id("b");
         b->set_size(1);
         b->set_data("ab");
       }),
       "bytes its size says"},
      {"a group post past its log", with([](auto& s) {
         state::Group* g = s.add_groups();
         g->set_id("g");
         state::Mark* m = g->add_by_envelope();
         m->set_key("e");
         m->set_value(1);
       }),
       "past its log"},
      {"a handle that is not one",
       with([](auto& s) { s.mutable_accounts(0)->set_handle("no spaces"); }), "not one"},
      {"a handle two accounts hold", with([](auto& s) {
         s.mutable_accounts(0)->set_handle("Ada");
         state::Account* b = s.add_accounts();
         b->set_user_id("u2");
         b->set_phone("+15550004444");
         b->set_handle("ADA");
       }),
       "another account holds"},
      {"a blocked user listed twice", with([](auto& s) {
         s.mutable_accounts(0)->add_blocked()->set_user_id("u2");
         s.mutable_accounts(0)->add_blocked()->set_user_id("u2");
       }),
       "blocked user"},
      {"a blocked user id that is no text",
       with([](auto& s) { s.mutable_accounts(0)->add_blocked()->set_user_id("\xff\xfe"); }),
       "blocked user"},
      {"an invite named twice", with([](auto& s) {
         s.add_invites()->set_id("i");
         s.add_invites()->set_id("i");
       }),
       "repeated id"},
      {"a backup named twice", with([](auto& s) {
         s.add_backups()->set_user_id("u");
         s.add_backups()->set_user_id("u");
       }),
       "repeated user id"},
      {"a backup generation past its last", with([](auto& s) {
         state::Backup* b = s.add_backups();
         b->set_user_id("u");
         b->add_generations()->set_generation(2);
       }),
       "past its last"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "case" + std::to_string(++n);
    fs::create_directories(folder(name));
    write_raw(state_file(name), c.file);
    auto refused = start(state_file(name));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ServiceErrorKind::state);
    EXPECT_NE(refused.error().message.find(c.says), std::string::npos) << refused.error().message;
    EXPECT_NE(refused.error().message.find("it was kept as"), std::string::npos);
    EXPECT_FALSE(fs::exists(state_file(name)));
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(folder(name)))
      if (e.path().filename().string().starts_with("state.damaged-")) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_all(aside[0]), c.file);

    auto fresh = start(state_file(name));
    ASSERT_TRUE(fresh) << fresh.error().message;
    (void)(*fresh)->inspect([](const Hub& hub) { EXPECT_EQ(hub.account("u1"), nullptr); });
    fresh->reset();
    EXPECT_EQ(read_all(aside[0]), c.file) << "a later save leaves the kept file alone";
  }
}

// What the service cannot even look at is not moved: a link planted at the state file's
// place, a second service on the same file, a folder that is not a folder.
TEST_F(LocalState, ALinkASecondServiceOrAFileForTheFolderIsRefusedAndLeftAlone) {
  fs::create_directories(folder());
  const fs::path elsewhere = root_ / "elsewhere";
  write_raw(elsewhere, "someone else's file");
  fs::create_symlink(elsewhere, state_file());
  auto linked = start(state_file());
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().kind, ServiceErrorKind::state);
  EXPECT_TRUE(fs::is_symlink(state_file()));
  EXPECT_EQ(read_all(elsewhere), "someone else's file");
  fs::remove(state_file());

  auto running = start(state_file());
  ASSERT_TRUE(running) << running.error().message;
  auto second = start(state_file());
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find("in use by another running service"), std::string::npos);
  running->reset();
  EXPECT_TRUE(start(state_file())) << "free again once the first has stopped";

  write_raw(root_ / "plain-file", "x");
  auto not_a_folder = start(root_ / "plain-file" / "state");
  ASSERT_FALSE(not_a_folder);
  EXPECT_NE(not_a_folder.error().message.find("is not a folder"), std::string::npos);
}

}  // namespace
}  // namespace orlind::testsvc
