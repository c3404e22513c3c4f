// The media policy through the call interface's bodies over real shared state and store.

#include <gtest/gtest.h>

#include "api/bodies.h"
#include "messenger/media/policy.h"
#include "messenger/shared.h"
#include "support/messenger_object.h"

namespace orlind::ffi {
namespace {

using test::call_on;

TEST(MediaPolicyCalls, SetPolicyIsStoredPutInForceAndWakesTheTransfers) {
  test::MessengerObject m;
  auto get = call_on<fn::Messenger_media_policy>(m);
  const MediaPolicy defaults = *fn::body(get);
  EXPECT_EQ(defaults.send_quality, SendQuality::auto_);
  EXPECT_TRUE(defaults.hd_later_on_wifi);
  EXPECT_EQ(defaults.on_wifi, AutoDownload::everything);
  EXPECT_EQ(defaults.on_mobile, AutoDownload::photos);
  EXPECT_EQ(defaults.on_roaming, AutoDownload::nothing);

  auto set = call_on<fn::Messenger_set_media_policy>(m);
  set.a1 = {SendQuality::original, true, false, AutoDownload::nothing,
            AutoDownload::photos_and_videos, AutoDownload::everything};
  const std::uint64_t wakes = m.shared().media().wake_count();
  ASSERT_TRUE(fn::body(set).has_value());
  EXPECT_EQ(*fn::body(get), set.a1);
  EXPECT_EQ(m.shared().media().wake_count(), wakes + 1);
  auto stored = messenger::media::load_policy(*m.shared().db());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->on_mobile, messenger::media::AutoDownload::PhotosAndVideos);
  EXPECT_EQ(stored->send_quality, messenger::media::SendQuality::Original);
}

TEST(MediaPolicyCalls, NetworkTypeReachesTheMediaStateAndForgetsTheRates) {
  test::MessengerObject m;
  auto& media = m.shared().media();
  EXPECT_EQ(media.network(), 0);
  media.note_chunk(true, 1 << 20, std::chrono::seconds(1));
  auto call = call_on<fn::Messenger_set_network_type>(m);
  call.a1 = NetworkType::roaming;
  const std::uint64_t wakes = media.wake_count();
  ASSERT_TRUE(fn::body(call).has_value());
  EXPECT_EQ(media.network(), 4);
  EXPECT_FALSE(media.speed().upload_rate);
  EXPECT_EQ(media.wake_count(), wakes + 1);
  // The same type again changes nothing.
  ASSERT_TRUE(fn::body(call).has_value());
  EXPECT_EQ(media.wake_count(), wakes + 1);
}

}  // namespace
}  // namespace orlind::ffi
