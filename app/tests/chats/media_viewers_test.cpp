#include <gtest/gtest.h>

#include "features/chats/media_viewers.h"

namespace orlind::app {
namespace {

ChatMessage photo(const QString& id, bool outgoing = false) {
  ChatMessage m;
  m.id = id;
  m.outgoing = outgoing;
  Attachment a;
  a.kind = AttachmentKind::Image;
  m.attachment = a;
  return m;
}

QStringList ids(const std::vector<ChatMessage>& l) {
  QStringList out;
  for (const ChatMessage& m : l) out << m.id;
  return out;
}

TEST(PhotoAlbum, TheUnbrokenRunOfTheSameSidesPhotos) {
  ChatMessage text;
  text.id = "t";
  text.text = "between";
  ChatMessage mine = photo("mine", true);
  ChatMessage gone = photo("gone");
  gone.deleted = true;
  ChatMessage once = photo("once");
  once.viewOnce = ViewOnceInfo{};
  ChatMessage video = photo("video");
  video.attachment->kind = AttachmentKind::Video;
  ChatMessage other = photo("other");
  other.senderId = "someone-else";
  const std::vector<ChatMessage> list = {photo("a"), text,  photo("b"), photo("c"), photo("d"),
                                         mine,       photo("e"), gone, photo("f"), once,
                                         photo("g"), video, photo("h"), other, photo("i")};
  EXPECT_EQ(ids(photoAlbumAround(list, photo("c"))), QStringList({"b", "c", "d"}));
  EXPECT_EQ(ids(photoAlbumAround(list, photo("a"))), QStringList({"a"}));
  EXPECT_EQ(ids(photoAlbumAround(list, photo("e"))), QStringList({"e"}));
  EXPECT_EQ(ids(photoAlbumAround(list, photo("f"))), QStringList({"f"}));
  EXPECT_EQ(ids(photoAlbumAround(list, photo("h"))), QStringList({"h"}));
  EXPECT_EQ(ids(photoAlbumAround(list, photo("i"))), QStringList({"i"}));
  // Not loaded: alone.
  EXPECT_EQ(ids(photoAlbumAround(list, photo("elsewhere"))), QStringList({"elsewhere"}));
  // The opened message itself stands in its place, not the list's copy.
  ChatMessage opened = photo("c");
  opened.text = "fresher";
  EXPECT_EQ(photoAlbumAround(list, opened)[1].text, "fresher");
}

TEST(PhotoAlbum, NamesAndPositions) {
  Attachment a;
  a.localPath = "/home/me/Pictures.d/shot 1.png";
  EXPECT_EQ(fileNameOf(a), "shot 1.png");
  a.localPath = "C:\\Users\\me\\clip.mp4";
  EXPECT_EQ(fileNameOf(a), "clip.mp4");
  a.fileName = "";
  EXPECT_EQ(fileNameOf(a), "clip.mp4");
  a.fileName = "report.pdf";
  EXPECT_EQ(fileNameOf(a), "report.pdf");

  // Three photos, one removed.
  EXPECT_EQ(indexAfterDrop(1, 1, 2), 1);  // the next one moved into place
  EXPECT_EQ(indexAfterDrop(2, 2, 2), 1);  // the last one went: the new last
  EXPECT_EQ(indexAfterDrop(2, 0, 2), 1);  // one before it went: same photo
  EXPECT_EQ(indexAfterDrop(0, 2, 2), 0);
  EXPECT_EQ(indexAfterDrop(0, 0, 0), -1);  // nothing left: the viewer closes
}

}  // namespace
}  // namespace orlind::app
