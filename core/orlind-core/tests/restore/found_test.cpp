// Noting the users an address-book lookup found for a running peer-assisted restore, on a real
// store behind the messenger's shared state: each found user once, nothing outside a restore,
// after its window or on a bot account, and a record that does not read left as it was with
// the store still usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "crypto/secret_bytes.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/restore/records.h"
#include "store/store_test_support.h"
#include "test_support/context.h"
#include "util/clock.h"

namespace orlind::messenger::restore {
namespace {

using store::testing::TempDir;

constexpr std::string_view kMe = "@me";

class FoundUsers : public ::testing::Test {
 protected:
  std::unique_ptr<Shared> open_shared(bool bot, const std::string& name) {
    auto opened = store::Store::open(dir.file(name), crypto::SecretBytes(32).view());
    EXPECT_TRUE(opened.has_value());
    MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = "http://127.0.0.1:1";
    config.user_id = std::string(kMe);
    config.device_id = 1;
    config.device_token = "token";
    return test_support::context(std::move(config), std::move(*opened),
                                 {.clock = &clock, .bot = bot});
  }
  void start(Shared& s, std::int64_t started_ms) {
    Requester r;
    r.started_ms = started_ms;
    ASSERT_TRUE(save(*s.db(), r));
  }
  std::optional<Requester> state(Shared& s) {
    auto r = load(*s.db());
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
  }
  std::string raw(Shared& s) {
    auto v = s.db()->meta(kStateKey);
    return v && *v ? store::testing::text_of(**v) : std::string();
  }

  TempDir dir;
  util::ManualClock clock;
};

TEST_F(FoundUsers, EachFoundUserIsNotedOnceWhileARestoreRuns) {
  auto shared = open_shared(false, "s.db");
  EXPECT_FALSE(note_found(*shared, {"@a"}));  // no restore runs
  EXPECT_FALSE(state(*shared).has_value());

  start(*shared, shared->now_ms());
  EXPECT_FALSE(note_found(*shared, {}));
  EXPECT_TRUE(note_found(*shared, {"@b", "@a", "@b", std::string(kMe), "g:00ff", ""}));
  auto s = state(*shared);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->asked, (std::vector<std::string>{"@a", "@b"}));
  auto queued = s->queue;
  std::ranges::sort(queued);
  EXPECT_EQ(queued, (std::vector<std::string>{"@a", "@b"}));
  EXPECT_EQ(s->group_asks, 0u);  // address-book users do not count as group members

  // Users noted before change nothing and save nothing.
  const std::string before = raw(*shared);
  EXPECT_FALSE(note_found(*shared, {"@a", "@b"}));
  EXPECT_EQ(raw(*shared), before);

  // Fourteen days after the start nobody is noted any more.
  start(*shared, shared->now_ms() - kNoteWindowMs);
  EXPECT_FALSE(note_found(*shared, {"@c"}));
  EXPECT_TRUE(state(*shared)->asked.empty());
}

TEST_F(FoundUsers, ABotAccountNotesNobody) {
  auto bot = open_shared(true, "bot.db");
  start(*bot, bot->now_ms());
  EXPECT_FALSE(note_found(*bot, {"@a"}));
  EXPECT_TRUE(state(*bot)->asked.empty());
}

TEST_F(FoundUsers, AnUnreadableRecordIsKeptAndTheStoreStaysUsable) {
  auto shared = open_shared(false, "s.db");
  ASSERT_TRUE(shared->db()->set_meta(kStateKey, store::testing::bytes("{\"started_ms\":1")));
  EXPECT_FALSE(note_found(*shared, {"@a"}));
  EXPECT_EQ(raw(*shared), "{\"started_ms\":1");
  // The failed transaction was rolled back: the next one runs.
  start(*shared, shared->now_ms());
  EXPECT_TRUE(note_found(*shared, {"@a"}));
}

}  // namespace
}  // namespace orlind::messenger::restore
