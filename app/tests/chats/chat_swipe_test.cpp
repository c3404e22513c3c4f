#include <gtest/gtest.h>

#include "features/chats/chat_swipe.h"

namespace orlind::app {
namespace {

using swipe::Release;

TEST(ChatSwipe, ReleaseOpensClosesOrArchives) {
  const struct {
    double slide, speed, width;
    Release out;
  } cases[] = {
      {80, 0, 400, Release::Open},    // slow, past half the buttons
      {70, 0, 400, Release::Close},
      {10, 301, 400, Release::Open},  // a fling towards the end
      {100, -301, 400, Release::Close},
      {-161, 0, 400, Release::Archive},
      {-159, 0, 400, Release::Close},
      {-159, -701, 400, Release::Archive},
      {-10, -701, 400, Release::Archive},
      {-159, 0, 0, Release::Close},   // no size yet: the fallback width
      {-161, 0, 0, Release::Archive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(swipe::release(c.slide, c.speed, c.width), c.out)
        << c.slide << " " << c.speed << " " << c.width;
  }
}

TEST(ChatSwipe, DragStretchesPastTheOpenWidthAndAnOpenRowCannotArchive) {
  EXPECT_DOUBLE_EQ(swipe::drag(0, 80, false, 400), 80);
  EXPECT_DOUBLE_EQ(swipe::drag(152, 10, true, 400), 155);   // resisted
  EXPECT_DOUBLE_EQ(swipe::drag(200, 100, true, 400), 212);  // at most the reveal
  EXPECT_DOUBLE_EQ(swipe::drag(152, -300, true, 400), 0);   // closes, no further
  EXPECT_DOUBLE_EQ(swipe::drag(0, -500, false, 400), -400);
  EXPECT_DOUBLE_EQ(swipe::drag(-100, 30, false, 400), -70);
}

}  // namespace
}  // namespace orlind::app
