/*
 * Runs a table of view-once messages through viewOnceFace and compares the whole face it returns
 * with the expected one. A row gives the direction, state, attachment kind and chat id, and the
 * loop builds a new message from them, so no row depends on another.
 */
#include <gtest/gtest.h>

#include "features/message_views/view_once.h"

namespace orlind::app {
namespace {

TEST(ViewOnceFaceTest, TitleHintGlyphAndTapFollowStateSideAndKind) {
  using S = ViewOnceState;
  using K = std::optional<AttachmentKind>;
  struct Case {
    bool outgoing;
    S state;
    K kind;
    const char* chat;
    ViewOnceFace want;
  };
  const Case cases[] = {
      {false, S::Unopened, AttachmentKind::Image, "u1", {"kindPhoto", 0, true, "viewOnceTapToViewDesktop", "photo", false, true}},
      {false, S::Unopened, AttachmentKind::Voice, "u1", {"kindVoice", 0, true, "viewOnceTapToListenDesktop", "voice", false, true}},
      {false, S::Unopened, std::nullopt, "u1", {"kindPhoto", 0, true, "viewOnceTapToViewDesktop", "photo", false, true}},
      {false, S::Open, AttachmentKind::Video, "u1", {"kindVideo", 0, true, "viewOnceViewing", "video", false, false}},
      {false, S::Opened, AttachmentKind::Video, "u1", {"viewOnceOpened", 0, false, "", "spent", true, false}},
      {false, S::Expired, AttachmentKind::Image, "u1", {"viewOnceNotOpened", 0, false, "", "spent", true, false}},
      // Own messages never have a hint and are never tappable.
      {true, S::Unopened, AttachmentKind::Image, "u1", {"kindPhoto", 0, true, "", "photo", false, false}},
      {true, S::Opened, AttachmentKind::Image, "u1", {"viewOnceOpened", 0, false, "", "spent", true, false}},
      {true, S::Opened, AttachmentKind::Image, "g:team", {"viewOnceOpenedBy", 3, false, "", "spent", true, false}},
      {false, S::Opened, AttachmentKind::Image, "g:team", {"viewOnceOpened", 0, false, "", "spent", true, false}},
  };
  for (const Case& c : cases) {
    ChatMessage m;
    m.id = "m";
    m.chatId = c.chat;
    m.outgoing = c.outgoing;
    // The 3 is the same in every row, yet it reaches the face only for the outgoing opened message
    // in "g:team". The opened rows in "u1" and the incoming one in the group expect 0.
    m.viewOnce = ViewOnceInfo{c.state, 10, 3};
    // Without a kind the message has no attachment at all, and the face falls back to the photo
    // title and glyph.
    if (c.kind) {
      Attachment a;
      a.kind = *c.kind;
      m.attachment = a;
    }
    EXPECT_EQ(viewOnceFace(m), c.want) << int(c.state) << " " << c.outgoing << " " << c.chat;
  }
}

}  // namespace
}  // namespace orlind::app
