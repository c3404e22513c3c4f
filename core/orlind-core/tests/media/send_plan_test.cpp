// Which provided qualities of a sent medium go now, later or on Wi-Fi only.
#include <gtest/gtest.h>

#include "messenger/pipelines/outbound/send_media.h"

namespace orlind::messenger::outbound {
namespace {

using media::SendQuality;
using store::AttachmentKind;
using Q = store::MediaQuality;
using Qs = std::vector<Q>;

// Each row pairs one set of inputs with the split plan_media must give. A quality may land in a
// list of its own or in none: on the slow link without HD later, Low goes now, Standard later and
// Hd nowhere.
TEST(SendPlan, QualitiesFollowTheChoiceTheLinkAndThePolicy) {
  const Qs three{Q::Low, Q::Standard, Q::Hd};
  // Rows stop at the last input they care about; the fields left out take the defaults of
  // PlanInputs, so changing a default can change what the shorter rows test.
  struct Case {
    const char* what;
    PlanInputs in;
    Qs now, later, wifi;
    // True in a single row, where the link is fast enough for HD but only Standard was provided.
    // The same inputs with all three qualities and a slow peer expect false.
    bool hd_later;
  } cases[] = {
      {"sd", {AttachmentKind::Image, three, SendQuality::Sd}, {Q::Standard}, {}, {}, false},
      {"hd", {AttachmentKind::Image, three, SendQuality::Hd}, {Q::Standard, Q::Hd}, {}, {}, false},
      {"auto, slowest link, HD later on Wi-Fi",
       {AttachmentKind::Image, three, SendQuality::Auto, false, true, 1},
       {Q::Low},
       {},
       {Q::Standard, Q::Hd},
       false},
      {"auto, slow link, no HD later",
       {AttachmentKind::Image, three, SendQuality::Auto, false, false, 2},
       {Q::Low},
       {Q::Standard},
       {},
       false},
      {"auto, fast link on Wi-Fi, only standard",
       {AttachmentKind::Image, {Q::Standard}, SendQuality::Auto, false, true, 4, 2, 0},
       {Q::Standard},
       {},
       {},
       true},
      {"auto, fast link on Wi-Fi to a slow peer",
       {AttachmentKind::Image, three, SendQuality::Auto, false, true, 4, 2, 1},
       {Q::Standard},
       {},
       {},
       false},
      {"auto, fast link on Wi-Fi",
       {AttachmentKind::Video, three, SendQuality::Auto, false, true, 4, 5, 0},
       {Q::Standard, Q::Hd},
       {},
       {},
       false},
      {"auto, unmeasured link",
       {AttachmentKind::Image, three, SendQuality::Auto, false, true, 0},
       {Q::Standard},
       {},
       {Q::Hd},
       false},
      {"auto, saving traffic",
       {AttachmentKind::Image, three, SendQuality::Auto, true, true, 4, 2},
       {Q::Low},
       {},
       {},
       false},
      {"voice: the best provided",
       {AttachmentKind::Voice, {Q::Low, Q::Standard}, SendQuality::Sd},
       {Q::Standard},
       {},
       {},
       false},
      {"original",
       {AttachmentKind::Image, {Q::Standard, Q::Original}, SendQuality::Original},
       {Q::Original},
       {},
       {},
       false},
      {"nothing provided", {AttachmentKind::Image, {}, SendQuality::Auto}, {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    const SendPlan p = plan_media(c.in);
    // Vectors compare element by element, so the order within a list counts too: Standard must
    // come before Hd. EXPECT lets the remaining lists and rows still be checked, and the label
    // tells which row failed.
    EXPECT_EQ(p.now, c.now) << c.what;
    EXPECT_EQ(p.later, c.later) << c.what;
    EXPECT_EQ(p.wifi_later, c.wifi) << c.what;
    EXPECT_EQ(p.hd_later, c.hd_later) << c.what;
  }
}

}  // namespace
}  // namespace orlind::messenger::outbound
