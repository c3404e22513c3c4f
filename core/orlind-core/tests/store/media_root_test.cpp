#include "store/media_root.h"

#include <gtest/gtest.h>

namespace orlind::store {
namespace {

TEST(MediaRoot, RebaseTable) {
  struct Case {
    const char* stored;
    const char* root;
    const char* want;
  } cases[] = {
      // Moved profile: the part after the media folder's name follows the root.
      {"/old/home/orlind-ab-media/m1/photo.jpg", "/new/orlind-ab-media",
       "/new/orlind-ab-media/m1/photo.jpg"},
      {"/old/orlind-ab-media/m1/photo.jpg", "/new/orlind-ab-media///",
       "/new/orlind-ab-media/m1/photo.jpg"},
      // The older product's twin folder name.
      {"/old/vexon-ab-media/m1/a.bin", "/new/orlind-ab-media", "/new/orlind-ab-media/m1/a.bin"},
      // Windows separators in the stored path; the root's own separator is used.
      {"C:\\Users\\x\\orlind-ab-media\\m1\\a.bin", "/new/orlind-ab-media",
       "/new/orlind-ab-media/m1/a.bin"},
      // The last matching component wins.
      {"/orlind-ab-media/x/orlind-ab-media/m1/a", "/new/orlind-ab-media",
       "/new/orlind-ab-media/m1/a"},
      // Unchanged: already under the root, no match, match last, unsafe rest.
      {"/new/orlind-ab-media/m1/a", "/new/orlind-ab-media", "/new/orlind-ab-media/m1/a"},
      {"/old/other/m1/a", "/new/orlind-ab-media", "/old/other/m1/a"},
      {"/old/orlind-ab-media", "/new/orlind-ab-media", "/old/orlind-ab-media"},
      {"/old/orlind-ab-media/../../etc/passwd", "/new/orlind-ab-media",
       "/old/orlind-ab-media/../../etc/passwd"},
      {"/old/orlind-ab-media/./a", "/new/orlind-ab-media", "/old/orlind-ab-media/./a"},
      {"/old/orlind-ab-media//a", "/new/orlind-ab-media", "/old/orlind-ab-media//a"},
      {"/old/orlind-ab-media/a/", "/new/orlind-ab-media", "/old/orlind-ab-media/a/"},
      // A vexon- root has no twin.
      {"/old/orlind-ab-media/a", "/new/vexon-ab-media", "/old/orlind-ab-media/a"},
      // A root without a usable last component.
      {"/old/orlind-ab-media/a", "/", "/old/orlind-ab-media/a"},
      {"/old/orlind-ab-media/a", "", "/old/orlind-ab-media/a"},
      {"/old/x/a", "/new/\xff", "/old/x/a"},
      {"", "/new/orlind-ab-media", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(media_root::rebase(c.stored, c.root), c.want) << c.stored << " onto " << c.root;
  }
}

}  // namespace
}  // namespace orlind::store
