// The profile screens' pure rules: gallery keys, the form's avatar, moves and
// drags, the photo menu, the save error line, the text limits, maskPhone.

#include <gtest/gtest.h>

#include "features/profile/my_profile_page.h"
#include "features/profile/profile_gallery.h"

namespace orlind::app {
namespace {

// Feeds hand-built galleries and texts straight to the rule functions, with no window, repository
// or event loop. Two small builders make a photo stored under an id and one prepared from a local
// file. A gallery is compared as its list of keys, so a wrong order or a lost photo shows up as a
// plain difference between string lists.
GalleryItem stored(const QString& id) {
  return GalleryItem::ofPhoto({.id = id});
}
// The jpeg bytes stay fixed and differ from the avatar bytes, so a case can tell whether a rule
// returned the crop or the photo itself.
GalleryItem made(const QString& path, const QByteArray& avatar = "made-avatar") {
  return GalleryItem::ofPrepared({.path = path, .jpeg = "jpeg", .avatar = avatar});
}
QStringList keysOf(const Gallery& g) {
  return galleryKeys(g);
}

TEST(ProfileGalleryRules, KeysAvatarAndPlaceholder) {
  const QByteArray loaded = "loaded";
  struct Case {
    const char* what;
    Gallery gallery;
    QStringList keys;
    std::optional<QByteArray> avatar;
  };
  const Case cases[] = {
      {"empty", {}, {}, std::nullopt},
      {"avatar only", {GalleryItem::ofBytes("bytes")}, {"avatar"}, QByteArray("bytes")},
      {"stored first", {stored("p1"), made("/f/a.jpg")}, {"p1", "/f/a.jpg"}, loaded},
      {"prepared first",
       {made("/f/a.jpg", "crop"), stored("p1")},
       {"/f/a.jpg", "p1"},
       QByteArray("crop")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(galleryKeys(c.gallery), c.keys) << c.what;
    // A stored first photo brings no bytes of its own, so the loaded avatar is expected; a
    // prepared one answers with its own crop.
    EXPECT_EQ(galleryAvatar(c.gallery, loaded), c.avatar) << c.what;
    // The expected keys also serve as the state at load: a gallery compared with its own keys
    // counts as unchanged.
    EXPECT_FALSE(galleryChanged(c.gallery, c.keys)) << c.what;
  }
  // Order matters, and so does length.
  EXPECT_TRUE(galleryChanged({stored("a"), stored("b")}, {"b", "a"}));
  // Matching the start of the loaded keys is not enough, because a deleted last photo has to count
  // as a change.
  EXPECT_TRUE(galleryChanged({stored("a")}, {"a", "b"}));

  // Only the photo that was first at load stands in with the loaded avatar.
  const std::optional<QString> first = QStringLiteral("p1");
  EXPECT_EQ(galleryPlaceholder(stored("p1"), first, loaded), loaded);
  EXPECT_EQ(galleryPlaceholder(stored("p2"), first, loaded), std::nullopt);
  EXPECT_EQ(galleryPlaceholder(made("/x", "small"), first, loaded), QByteArray("small"));
  EXPECT_EQ(galleryPlaceholder(GalleryItem::ofBytes("b"), first, loaded), QByteArray("b"));
}

TEST(ProfileGalleryRules, MovesAndDrags) {
  const Gallery four{stored("a"), stored("b"), stored("c"), stored("d")};
  // The target is the index after the photo has been taken out: moving 3 to 1 leaves a, b, c and
  // puts d at 1, giving a, d, b, c. An index outside the gallery leaves the order alone.
  struct Move {
    int from, to;
    QStringList keys;
  };
  const Move moves[] = {
      {3, 1, {"a", "d", "b", "c"}},  {1, 2, {"a", "c", "b", "d"}},
      {0, 2, {"a", "b", "c", "d"}},  // the avatar does not move
      {2, 0, {"a", "b", "c", "d"}},  // nothing goes in front of it
      {2, 4, {"a", "b", "c", "d"}},  {2, 2, {"a", "b", "c", "d"}},
      {-1, 1, {"a", "b", "c", "d"}},
  };
  for (const Move& m : moves)
    EXPECT_EQ(keysOf(galleryMoved(four, m.from, m.to)), m.keys) << m.from << "->" << m.to;

  // The drop place counts gaps with the dragged tile still in the row, so a drop behind it loses
  // one: from 1, gap 4 becomes index 3. Gap 0 is raised to 1 to keep the avatar first.
  struct Drag {
    int from, dropped, target;
  };
  const Drag drags[] = {{3, 0, 1}, {3, 1, 1}, {1, 4, 3}, {1, 3, 2}, {2, 1, 1}, {2, 3, 2}};
  for (const Drag& d : drags)
    EXPECT_EQ(dragTarget(d.from, d.dropped), d.target) << d.from << "->" << d.dropped;
  // Dragging the last of four onto the first place puts it second.
  EXPECT_EQ(keysOf(galleryMoved(four, 3, dragTarget(3, 0))), (QStringList{"a", "d", "b", "c"}));
}

TEST(ProfileGalleryRules, PhotoMenuOffersMovesOnlyBehindTheAvatar) {
  // Index 1 gets no "earlier", since that would put it in the avatar's place, which has its own
  // entry. The last photo gets no "later", so the second of two has neither.
  struct Case {
    int index, count;
    QStringList entries;
  };
  const Case cases[] = {
      {0, 1, {"view", "delete"}},
      {0, 4, {"view", "delete"}},
      {1, 4, {"view", "avatar", "later", "delete"}},
      {2, 4, {"view", "avatar", "earlier", "later", "delete"}},
      {3, 4, {"view", "avatar", "earlier", "delete"}},
      {1, 2, {"view", "avatar", "delete"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(photoMenu(c.index, c.count), c.entries) << c.index << "/" << c.count;
}

TEST(ProfileGalleryRules, SaveFailureLines) {
  using K = ProfileErrorKind;
  // A missing error shares the general server line with notImplemented.
  const std::pair<std::optional<ProfileError>, const char*> cases[] = {
      {ProfileError{K::network, "down"}, "profileOffline"},
      {ProfileError{K::invalid, ""}, "profilePhotoRejected"},
      {ProfileError{K::notFound, ""}, "profilePhotoRejected"},
      {ProfileError{K::notImplemented, ""}, "errServer"},
      {std::nullopt, "errServer"},
  };
  for (const auto& [error, key] : cases) EXPECT_EQ(saveFailureKey(error), key);
}

TEST(ProfileGalleryRules, TextLimits) {
  EXPECT_EQ(limitedName(QString(41, 'a')), QString(40, 'a'));
  EXPECT_EQ(limitedName("  Mira  "), "  Mira  ");  // trimmed only when saved
  EXPECT_EQ(limitedAbout(QString(141, 'b')), QString(140, 'b'));
  EXPECT_EQ(limitedAbout("one\r\ntwo\nthree"), "onetwothree");
  // Line breaks go before the limit is counted: 143 characters become 141, and the cut to 140
  // keeps the d. Cutting first would lose it.
  EXPECT_EQ(limitedAbout(QString(139, 'c') + "\n\nde"), QString(139, 'c') + "d");
  EXPECT_EQ(aboutToSend("  climbs   rocks\tand  reads "), "climbs rocks and reads");
}

TEST(MaskPhone, KeepsCodeGroupingAndLastTwoDigits) {
  const QString b = QString(QChar(0x2022));
  // Digits between the country code and the last two turn into bullets, while spaces, brackets and
  // hyphens stay. With "+49 12" only two digits follow the code, so nothing is hidden.
  struct Case {
    const char* in;
    QString out;
  };
  const Case cases[] = {
      {"+49 1512 3456789", "+49 " + b.repeated(4) + " " + b.repeated(5) + "89"},
      {"+491512345678", "+49 " + b.repeated(8) + "78"},
      {"+7 (900) 123-45-67",
       "+7 (" + b.repeated(3) + ") " + b.repeated(3) + "-" + b.repeated(2) + "-67"},
      {"+49 12", "+49 12"},
      {"+49 5", b + "9 5"},  // too short to parse: no country code is known
      {"030 1234567", b + b + b + " " + b.repeated(5) + "67"},
      {"+999 123456",
       b.repeated(3) + " " + b.repeated(4) + "56"},  // no such code: the plus goes too
      {"12", "12"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(maskPhone(QString::fromUtf8(c.in)), c.out) << c.in;
}

}  // namespace
}  // namespace orlind::app
