// Bot mode is read from the store when the messenger opens and held for its whole life.
#include <gtest/gtest.h>

#include "messenger/base/folders.h"
#include "messenger/engine_fakes.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/records/bots/bots.h"

namespace orlind::messenger::test {
namespace {

class BotModeOpen : public EngineTest {
 protected:
  MessengerConfig config() const {
    MessengerConfig c;
    c.data_dir = dir.path() / "profile";
    c.server_url = "ws://127.0.0.1:1/v1/ws";
    c.user_id = kUser;
    c.device_id = kDevice;
    c.device_token = "token";
    c.store_key = crypto::SecretBytes(crypto::ByteView(store_key().data(), store_key().size()));
    return c;
  }
  // Whether a messenger opened now runs as a bot.
  bool opens_as_bot() {
    OpenOptions options;
    options.sweep_media = false;
    EngineParts parts;
    parts.dialer = dialer;  // every dial fails; nothing leaves the process
    auto opened = MessengerParts::open(config(), std::move(options), std::move(parts));
    EXPECT_TRUE(opened.has_value()) << opened.error().text();
    return opened && (*opened)->shared()->bot();
  }
  void set_mode(std::string_view value) {
    auto db = store::Store::open(db_path(config()), store_key());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->set_meta(
        bots::kModeKey, std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>(value.data()), value.size())));
  }
};

TEST_F(BotModeOpen, OnlyTheStoredOneMakesTheMessengerABot) {
  EXPECT_FALSE(opens_as_bot());
  set_mode("true");
  EXPECT_FALSE(opens_as_bot());
  set_mode("1");
  EXPECT_TRUE(opens_as_bot());
}

}  // namespace
}  // namespace orlind::messenger::test
