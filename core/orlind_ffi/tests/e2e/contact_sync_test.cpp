// Address-book discovery through the product library against the test service: numbers
// found under their book names, the daily quota stopping a sync part-way and a resume on
// the next day finishing it, hostile books, and the discovery setting of each account.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Kind = MessengerEventKind;
using Book = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Numbers no account has; they sort before the service's "+1555..." numbers.
std::string unknown_number(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "+1444700%04d", i);
  return buf;
}

std::vector<std::string> unknown_numbers(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(unknown_number(i));
  return out;
}

class ContactSyncing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.devices.size(), 3u);
    alice = service.devices[0];
    bob = service.devices[1];
    carol = service.devices[2];
  }
  void TearDown() override { close(); }

  void open(const ServiceDevice& who, const std::filesystem::path& dir) {
    MessengerConfig c = service.config_for(who, dir);
    c.server_url = service.http_url;
    open_messenger(c, handle, events, false);
  }
  void close() {
    if (handle != 0) lib().release_messenger(std::exchange(handle, 0));
    events.reset();
  }
  // The stream is subscribed after the open: on a busy machine the messenger may be online
  // before it, so its live state is asked first.
  void connected() { ASSERT_TRUE(wait_connected(handle, *events)); }

  ContactSync sync(const Book& book) {
    auto r = lib().call<fn::Messenger_sync_contacts>(handle, book);
    EXPECT_TRUE(r.has_value()) << why(r);
    return r ? *r : ContactSync{};
  }
  ContactSync resume() {
    auto r = lib().call<fn::Messenger_resume_contact_sync>(handle);
    EXPECT_TRUE(r.has_value()) << why(r);
    return r ? *r : ContactSync{};
  }
  static std::vector<std::pair<std::string, std::optional<std::string>>> named(
      const std::vector<Contact>& list) {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const auto& c : list) out.emplace_back(c.user_id, c.name);
    return out;
  }
  std::optional<Contact> listed(const std::string& user) {
    auto list = lib().call<fn::Messenger_list_contacts>(handle);
    EXPECT_TRUE(list.has_value()) << why(list);
    if (!list) return std::nullopt;
    for (const auto& c : *list)
      if (c.user_id == user) return c;
    return std::nullopt;
  }
  bool chat_changed(const std::string& user) {
    return events->wait_for(
        [&](const MessengerEvent& e) { return e.kind == Kind::chat_changed && e.chat_id == user; });
  }

  ServiceProcess service{{"+15550006001", "+15550006002", "+15550006003"}};
  ServiceDevice alice, bob, carol;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

TEST_F(ContactSyncing, RegisteredNumbersOfTheBookComeBackUnderTheirBookNames) {
  ASSERT_NO_FATAL_FAILURE(open(alice, dir.path()));
  auto first = sync({{"  Bobby ", {" " + bob.phone + "\t", "not a number"}},
                     {"Carol", {carol.phone}},
                     {"Nobody", {unknown_number(1)}},
                     {"Me", {alice.phone}}});
  using Named = decltype(named({}));
  EXPECT_EQ(named(first.contacts), (Named{{bob.user_id, "Bobby"}, {carol.user_id, "Carol"}}));
  EXPECT_EQ(first.pending, 0u);
  ASSERT_EQ(first.contacts.size(), 2u);
  EXPECT_EQ(first.contacts[0].phone, bob.phone);
  EXPECT_TRUE(chat_changed(bob.user_id));
  EXPECT_TRUE(chat_changed(carol.user_id));
  EXPECT_FALSE(listed(alice.user_id).has_value());

  // The whole book again without carol: her book name goes, bob's follows the book.
  auto second = sync({{"Bob", {bob.phone}}});
  EXPECT_EQ(named(second.contacts), (Named{{bob.user_id, "Bob"}}));
  auto carol_now = listed(carol.user_id);
  ASSERT_TRUE(carol_now.has_value());
  EXPECT_FALSE(carol_now->name.has_value());
  EXPECT_EQ(carol_now->phone, carol.phone);

  // An empty book clears every book name and asks nothing.
  auto empty = sync({});
  EXPECT_TRUE(empty.contacts.empty());
  EXPECT_EQ(empty.pending, 0u);
  auto bob_now = listed(bob.user_id);
  ASSERT_TRUE(bob_now.has_value());
  EXPECT_FALSE(bob_now->name.has_value());
}

TEST_F(ContactSyncing, TheServicesDailyQuotaStopsTheSyncAndTheNextDayResumeFinishesIt) {
  ASSERT_EQ(service.ask("lookup-quota 700"), "ok");
  ASSERT_NO_FATAL_FAILURE(open(alice, dir.path()));
  Book book{{"Many", unknown_numbers(0, 1300)}, {"Bob", {bob.phone}}, {"Carol", {carol.phone}}};
  // The first 500 are answered; the next request would pass the service's quota.
  auto stopped = sync(book);
  EXPECT_TRUE(stopped.contacts.empty());
  EXPECT_EQ(stopped.pending, 802u);
  // The day is closed: a resume asks nothing and keeps everything pending.
  auto same_day = resume();
  EXPECT_TRUE(same_day.contacts.empty());
  EXPECT_EQ(same_day.pending, 802u);

  ASSERT_EQ(service.ask("shift 86400"), "ok");
  ASSERT_EQ(service.ask("lookup-quota 2000"), "ok");
  close();
  ASSERT_NO_FATAL_FAILURE(open(alice, dir.path()));
  ASSERT_NO_FATAL_FAILURE(connected());  // the messenger takes the service's time
  auto next_day = resume();
  using Named = decltype(named({}));
  EXPECT_EQ(named(next_day.contacts), (Named{{bob.user_id, "Bob"}, {carol.user_id, "Carol"}}));
  EXPECT_EQ(next_day.pending, 0u);
  auto done = resume();
  EXPECT_TRUE(done.contacts.empty());
  EXPECT_EQ(done.pending, 0u);
}

TEST_F(ContactSyncing, AtMost2000NumbersAreAskedADayAndTheRestWaits) {
  ASSERT_NO_FATAL_FAILURE(open(alice, dir.path()));
  auto big = sync({{"Many", unknown_numbers(0, 2300)}, {"Bob", {bob.phone}}});
  EXPECT_TRUE(big.contacts.empty());  // bob's number sorts last and waits
  EXPECT_EQ(big.pending, 301u);
  // The same book again that day: the numbers asked are neither asked again nor pending.
  auto again = sync({{"Many", unknown_numbers(0, 2300)}, {"Bob", {bob.phone}}});
  EXPECT_EQ(again.pending, 301u);
  auto resumed = resume();
  EXPECT_EQ(resumed.pending, 301u);
}

TEST_F(ContactSyncing, ARejectedTokenFailsTheSyncSignsOutOnceAndKeepsTheBookPending) {
  ServiceDevice rejected = alice;
  rejected.token = "not-a-token";
  ASSERT_NO_FATAL_FAILURE(open(rejected, dir.path()));
  const Book book{{"Bob", {bob.phone}}, {"Nobody", {unknown_number(1)}}};
  for (int i = 0; i < 2; ++i) {
    auto r = lib().call<fn::Messenger_sync_contacts>(handle, book);
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().error.has_value()) << r.error().panic;
    EXPECT_EQ(r.error().error->kind, MessengerErrorKind::unauthorized);
  }
  ASSERT_TRUE(events->wait_for([](const MessengerEvent& e) { return e.kind == Kind::logged_out; }));
  EXPECT_EQ(std::count_if(events->seen().begin(), events->seen().end(),
                          [](const MessengerEvent& e) { return e.kind == Kind::logged_out; }),
            1);
  close();
  // Signed in again, the resume asks what the failed call could not.
  ASSERT_NO_FATAL_FAILURE(open(alice, dir.path()));
  auto resumed = resume();
  using Named = decltype(named({}));
  EXPECT_EQ(named(resumed.contacts), (Named{{bob.user_id, "Bob"}}));
  EXPECT_EQ(resumed.pending, 0u);
}

TEST_F(ContactSyncing, HostileBooksLoseNothingAndBreakNothing) {
  const std::string nul_inside(
      "+1555000\0"
      "6002",
      13);
  struct Case {
    const char* what;
    Book book;
    std::vector<std::pair<std::string, std::optional<std::string>>> found;
    std::uint32_t pending;
  };
  const std::vector<Case> cases{
      {"malformed numbers",
       {{"X",
         {"", "+", "+1234567", "+1234567890123456", "15550006002", "+1555 0006002", bob.phone + "x",
          "+\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8", nul_inside,
          std::string(100'000, '9')}},
        {std::string(1, '\0'), {}}},
       {},
       0},
      {"duplicates keep the first name",
       {{"First", {bob.phone}},
        {"Second", {bob.phone, " " + bob.phone}},
        {"Carol", {carol.phone, carol.phone}}},
       {{carol.user_id, "Carol"}, {bob.user_id, "First"}},
       0},
      {"a huge book", {{"Many", unknown_numbers(0, 6000)}, {"Bob", {bob.phone}}}, {}, 4001},
  };
  // Room at the service for every case's numbers: the client's own limit is what counts here.
  ASSERT_EQ(service.ask("lookup-quota 10000"), "ok");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir own{"orlind-ffi-e2e"};
    ASSERT_NO_FATAL_FAILURE(open(alice, own.path()));
    auto r = sync(c.book);
    EXPECT_EQ(named(r.contacts), c.found);
    EXPECT_EQ(r.pending, c.pending);
    close();
  }
}

TEST_F(ContactSyncing, EachAccountHidesItsOwnNumberFromDiscovery) {
  ASSERT_NO_FATAL_FAILURE(open(alice, dir.path()));
  auto read = lib().call<fn::Messenger_phone_hidden>(handle);
  ASSERT_TRUE(read.has_value()) << why(read);
  EXPECT_FALSE(*read);
  auto hidden = lib().call<fn::Messenger_set_phone_hidden>(handle, true);
  ASSERT_TRUE(hidden.has_value()) << why(hidden);
  EXPECT_TRUE(*hidden);
  close();

  TempDir bobs{"orlind-ffi-e2e"};
  ASSERT_NO_FATAL_FAILURE(open(bob, bobs.path()));
  auto his = lib().call<fn::Messenger_phone_hidden>(handle);
  ASSERT_TRUE(his.has_value()) << why(his);
  EXPECT_FALSE(*his);
  auto found = sync({{"Alice", {alice.phone}}, {"Carol", {carol.phone}}});
  using Named = decltype(named({}));
  EXPECT_EQ(named(found.contacts), (Named{{carol.user_id, "Carol"}}));
  close();

  ASSERT_NO_FATAL_FAILURE(open(alice, dir.path()));
  auto still = lib().call<fn::Messenger_phone_hidden>(handle);
  ASSERT_TRUE(still.has_value()) << why(still);
  EXPECT_TRUE(*still);
  auto shown = lib().call<fn::Messenger_set_phone_hidden>(handle, false);
  ASSERT_TRUE(shown.has_value()) << why(shown);
  EXPECT_FALSE(*shown);
}

}  // namespace
}  // namespace orlind::ffi::e2e
