/*
 * Writes own photo messages straight into the store, moves a NetworkIdentity between network
 * types, and checks which photos raise an HdVariantWanted event and which keep their hd_later
 * mark. Each photo differs from the asked one in a single respect, so the event list names the
 * condition that failed.
 */
#include "messenger/features/media/hd_later.h"

#include <gtest/gtest.h>

#include "expiry/expiry_fixture.h"
#include "messenger/features/network_state.h"

namespace orlind::messenger::media {
namespace {

using expiry::testing::ExpiryTest;

constexpr std::uint8_t kWifi = 1, kMobile = 2, kEthernet = 4;  // network type indexes

class HdLaterTest : public ExpiryTest {
 protected:
  NetworkIdentity network;
  std::string own_photo(bool hd_later, bool has_hd, std::int64_t sent_at,
                        std::optional<std::string> source = "src") {
    auto m = message(true, 0, std::nullopt, sent_at);
    m.attachment = store::StoredAttachment{};
    m.attachment->kind = store::AttachmentKind::Image;
    m.attachment->hd_later = hd_later;
    m.attachment->source_id = source;
    if (has_hd) {
      m.attachment->variants.push_back(expiry::testing::variant("hd"));
      m.attachment->variants.back().quality = store::MediaQuality::Hd;
    }
    put(m);
    return m.id;
  }
  std::vector<std::string> wanted() {
    std::vector<std::string> out;
    for (const auto& e : taken_events())
      if (auto* w = std::get_if<events::HdVariantWanted>(&e)) out.push_back(w->message_id);
    return out;
  }
};

TEST_F(HdLaterTest, ReachingWifiAsksOnceForTheHdOfRecentPhotosStillWithoutIt) {
  const std::int64_t now = clock.wall_ms();
  const auto asked = own_photo(true, false, now - 1000);
  const auto no_source = own_photo(true, false, now - 1000, std::nullopt);
  const auto has_hd = own_photo(true, true, now - 1000);
  // Eight days back is 691,200,000 ms, too old to count as recent here, so this photo is neither
  // asked for nor unmarked.
  const auto old = own_photo(true, false, now - 8LL * 86'400'000);
  (void)change_network_type(network, *shared, *media, kMobile);
  EXPECT_TRUE(wanted().empty());
  (void)change_network_type(network, *shared, *media, kWifi);
  EXPECT_EQ(wanted(), std::vector<std::string>{asked});
  EXPECT_FALSE(load(asked)->attachment->hd_later);
  // Without a source id no event is raised, yet the mark is cleared, so a cleared mark does not
  // prove that HD was asked for.
  EXPECT_FALSE(load(no_source)->attachment->hd_later);
  EXPECT_TRUE(load(has_hd)->attachment->hd_later);
  EXPECT_TRUE(load(old)->attachment->hd_later);
  // Wi-Fi to ethernet is no arrival on Wi-Fi; and the mark is gone anyway.
  (void)change_network_type(network, *shared, *media, kEthernet);
  (void)change_network_type(network, *shared, *media, kMobile);
  (void)change_network_type(network, *shared, *media, kWifi);
  // Mobile to Wi-Fi is a real arrival, so the empty result rests on the cleared marks; the two
  // photos still marked stay ineligible.
  EXPECT_TRUE(wanted().empty());
}

TEST_F(HdLaterTest, NothingIsAskedWhenThePolicyDoesNotHoldHdBack) {
  auto policy = media->policy();
  policy.hd_later_on_wifi = false;
  media->set_policy(policy);
  const auto id = own_photo(true, false, clock.wall_ms());
  (void)change_network_type(network, *shared, *media, kWifi);
  EXPECT_TRUE(wanted().empty());
  // With the policy off the arrival leaves the mark in place instead of clearing it unasked.
  EXPECT_TRUE(load(id)->attachment->hd_later);
}

}  // namespace
}  // namespace orlind::messenger::media
