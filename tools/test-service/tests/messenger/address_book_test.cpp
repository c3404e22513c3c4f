// Address-book discovery of a real messenger over the loopback service, where the store can
// be set up as a test needs: a number on two contact rows, a day's record that no longer
// reads, and a running peer-assisted restore that the users found join.
#include "messenger/features/contacts/address_book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "fixture.h"
#include "messenger/base/shared.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/contacts.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/restore/records.h"
#include "store/tables.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
namespace book = messenger::address_book;

// Each test gets its own service, one registered device and a messenger opened over a temporary
// directory. Tests write rows and records straight into the store through shared().db(), run a
// lookup against the same shared state, then read the store back to see what the lookup changed.
class AddressBook : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    auto me = service().add_device("+15550007001");
    ASSERT_TRUE(me);
    auto config = config_for(service(), *me, dir.path());
    config.server_url = service().http_url();  // the accounts calls go there
    auto m = messenger::Messenger::open(config, quick_options());
    ASSERT_TRUE(m.has_value()) << m.error().text();
    messenger_ = std::move(*m);
  }
  // Also runs when an assertion stopped SetUp early; messenger_ is then null and reset does
  // nothing. The messenger goes before the base fixture tears down the service it was configured
  // for.
  void TearDown() override {
    messenger_.reset();
    ServiceFixture::TearDown();
  }
  messenger::Shared& shared() { return *messenger::MessengerParts::shared(*messenger_); }
  // An empty result means the row has no address-book name; a missing row gives the same result
  // but also fails the test.
  std::optional<std::string> ab_name(const std::string& user) {
    auto db = shared().db();
    auto row = store::contacts(*db).row(user);
    EXPECT_TRUE(row.has_value());
    return row ? row->ab_name : std::nullopt;
  }

  // Declared before messenger_, so it is destroyed after it and the directory outlives the
  // messenger using it.
  test_support::TempDir dir{"orlind-address-book"};
  std::unique_ptr<messenger::Messenger> messenger_;
};

// One book entry matches both rows, and "@zzz" sorts after "@aaa", so it alone takes the name
// "Zed".
TEST_F(AddressBook, ANumberOnTwoRowsNamesTheGreaterUserIdOnly) {
  {
    auto db = shared().db();
    ASSERT_TRUE(store::contacts(*db).set_phone("@aaa", "+15550007777"));
    ASSERT_TRUE(store::contacts(*db).set_phone("@zzz", "+15550007777"));
  }
  auto r = book::lookup_book(shared(), {{"+15550007777", "Zed"}}, true, {});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->pending_count, 0u);
  EXPECT_EQ(ab_name("@zzz"), "Zed");
  EXPECT_FALSE(ab_name("@aaa").has_value());
}

TEST_F(AddressBook, AnUnreadableRecordFailsTheCallAndWritesNothing) {
  for (const char* key : {"ab_today", "ab_pending"}) {
    SCOPED_TRACE(key);
    {
      auto db = shared().db();
      ASSERT_TRUE(store::contacts(*db).set_phone("@kim", "+15550007778"));
      ASSERT_TRUE(store::contacts(*db).set_address_book_name("@kim", std::string_view("Kim")));
      // Well-formed JSON holding a day and nothing else: the lookup must refuse it with an error
      // instead of treating the rest as empty.
      const std::string bad = R"({"day":1})";
      ASSERT_TRUE(db->set_meta(
          key, std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size())));
    }
    auto r = book::lookup_book(shared(), {{"+15550007778", "Other"}}, true, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "stored value failed to decrypt or decode: address book state");
    // Still "Kim", not "Other": the matching row was left alone although its number was in the
    // book.
    EXPECT_EQ(ab_name("@kim"), "Kim");
    auto db = shared().db();
    // Without this the bad ab_today record would still be there in the second pass, and that pass
    // would prove nothing about ab_pending.
    ASSERT_TRUE(db->delete_meta(key));
  }
}

TEST_F(AddressBook, TheDaysRecordLimitsWhatIsAskedAndAnotherDaysRecordDoesNot) {
  auto numbers = [](int from, int to) {
    book::Entries out;
    for (int i = from; i < to; ++i) out.emplace("+1444800" + std::to_string(1000 + i), "N");
    return out;
  };
  const std::int64_t today = shared().now_ms() / book::kDayMs;
  // With 1900 hashes recorded for today, 200 new numbers leave 100 pending, so 100 still fitted.
  // The same 1900 under yesterday's day number hold back none.
  for (const auto& [day, pending] : {std::pair{today, 100u}, std::pair{today - 1, 0u}}) {
    SCOPED_TRACE(day);
    book::Today record{.day = day, .hashes = {}, .exhausted = false};
    for (int i = 0; i < 1900; ++i) {
      // The index goes into the first two bytes, low byte first, so all 1900 hashes differ: 300
      // gives 44 and 1.
      std::vector<std::uint8_t> h(16, 0);
      h[0] = static_cast<std::uint8_t>(i);
      h[1] = static_cast<std::uint8_t>(i >> 8);
      record.hashes.push_back(std::move(h));
    }
    {
      auto db = shared().db();
      ASSERT_TRUE(book::save(*db, record));
    }
    // The second pass uses numbers 200 to 399, which the first never asked about, so nothing kept
    // from that pass can affect its count.
    auto r = book::lookup_book(shared(), numbers(day == today ? 0 : 200, day == today ? 200 : 400),
                               true, {});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->pending_count, pending);
  }
}

// Both lookups hand the accounts they matched to a running restore; a contact the whole book
// lists counts as found too. Without a restore nothing is written.
TEST_F(AddressBook, UsersTheLookupsFindJoinARunningRestore) {
  auto bob = service().add_device("+15550007101");
  auto carol = service().add_device("+15550007102");
  auto dave = service().add_device("+15550007103");
  ASSERT_TRUE(bob && carol && dave);
  {
    // The restore counts as running simply because this record is stored; no peer takes part.
    messenger::restore::Requester running;
    running.started_ms = shared().now_ms();
    auto db = shared().db();
    ASSERT_TRUE(store::contacts(*db).set_phone("@kim", "+15550007778"));
    ASSERT_TRUE(messenger::restore::save(*db, running));
  }
  // Loads the record afresh at each call. The outer result tells whether the read worked, the
  // inner one whether a record exists.
  auto asked = [&] {
    auto db = shared().db();
    auto s = messenger::restore::load(*db);
    EXPECT_TRUE(s && *s);
    return s && *s ? (*s)->asked : std::vector<std::string>{};
  };
  namespace facade = messenger::facade;
  // Bob matches through his service account, Kim through the phone on her stored row, and the
  // third number matches neither, so two ids are expected.
  auto synced = facade::sync_contacts(
      *messenger_,
      {{"Bob", {"+15550007101"}}, {"Kim", {"+15550007778"}}, {"Nobody", {"+14448001234"}}});
  ASSERT_TRUE(synced) << synced.error().text();
  std::vector<std::string> want{bob->user_id(), "@kim"};
  // The comparison depends on order and Bob's id comes from the service, so the expected list is
  // sorted here and again after Carol joins.
  std::ranges::sort(want);
  EXPECT_EQ(asked(), want);

  auto looked = facade::lookup_contacts(*messenger_, {"+15550007102"});
  ASSERT_TRUE(looked) << looked.error().text();
  ASSERT_EQ(looked->size(), 1u);
  want.push_back(carol->user_id());
  std::ranges::sort(want);
  EXPECT_EQ(asked(), want);

  {
    auto db = shared().db();
    ASSERT_TRUE(db->delete_meta(messenger::restore::kStateKey));
  }
  // Dave has an account, so both calls have a match to hand over, yet neither may create a restore
  // record.
  ASSERT_TRUE(facade::sync_contacts(*messenger_, {{"Dave", {"+15550007103"}}}));
  ASSERT_TRUE(facade::lookup_contacts(*messenger_, {"+15550007103"}));
  auto db = shared().db();
  auto none = messenger::restore::load(*db);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace orlind::testsvc
