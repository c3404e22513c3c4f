// Opening a messenger puts the stored media policy in force; closing wakes the waiters.
#include <gtest/gtest.h>

#include "messenger/base/folders.h"
#include "messenger/base/media_policy.h"
#include "messenger/base/shared.h"
#include "messenger/engine_fakes.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::test {
namespace {

// Both opens in the test use the same data folder and store key, which is how the second messenger
// finds what the first one stored. Each call of config() builds its own value and its own copy of
// the key.
class MediaOpen : public EngineTest {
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
  std::expected<std::unique_ptr<Messenger>, MessengerError> open() {
    OpenOptions options;
    options.sweep_media = false;
    EngineParts parts;
    parts.dialer = dialer;  // every dial fails; nothing leaves the process
    return MessengerParts::open(config(), std::move(options), std::move(parts));
  }
};

TEST_F(MediaOpen, TheStoredPolicyIsInForceAfterOpening) {
  // This differs from the default policy, so finding it after the second open cannot come from a
  // default.
  const media::MediaPolicy mine{media::SendQuality::Sd,
                                true,
                                true,
                                media::AutoDownload::Photos,
                                media::AutoDownload::Nothing,
                                media::AutoDownload::Nothing};
  {
    // The first messenger lives in an inner scope, so it is destroyed before the same profile is
    // opened again.
    auto m = open();
    ASSERT_TRUE(m) << m.error().text();
    auto& shared = *MessengerParts::shared(**m);
    auto& state = MessengerParts::media(**m);
    EXPECT_EQ(state.policy(), media::MediaPolicy{});
    EXPECT_EQ(state.media_root(), media_path(config()));
    // The policy is saved straight to the store, and the new messenger has to load it from there.
    ASSERT_TRUE(media::save_policy(*shared.db(), mine));
    const std::uint64_t wakes = state.wake_count();
    (*m)->close();
    // Only growth is required, so close() is free to wake the waiters more than once.
    EXPECT_GT(state.wake_count(), wakes);
  }
  auto again = open();
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(MessengerParts::media(**again).policy(), mine);
}

}  // namespace
}  // namespace orlind::messenger::test
