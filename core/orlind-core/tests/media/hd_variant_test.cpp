// The HD variant of an own media message over a real store.
#include "messenger/features/media/hd_variant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/tables.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger::media {
namespace {

using store::MediaQuality;

// Each test starts with a new folder and store holding two outgoing messages: a photo with a
// Standard variant already uploaded, and a text without attachment. dir must stay declared before
// db, whose initializer uses it.
class HdVariant : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  store::Store db = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));

  void SetUp() override {
    store::StoredMessage m;
    m.id = "m-photo";
    m.peer = "peer-1";
    m.outgoing = true;
    m.sent_at = 1000;
    store::StoredAttachment a;
    a.kind = store::AttachmentKind::Image;
    a.mime_type = "image/jpeg";
    // The flag starts as true so that the test can see attach_hd_variant clear it.
    a.hd_later = true;
    store::StoredVariant low;
    low.quality = MediaQuality::Standard;
    low.blob_id = "blob-std";
    a.variants.push_back(low);
    m.attachment = a;
    ASSERT_TRUE(store::messages(db).insert(m));
    store::StoredMessage text;
    text.id = "m-text";
    text.peer = "peer-1";
    text.outgoing = true;
    text.text = "no attachment";
    ASSERT_TRUE(store::messages(db).insert(text));
  }
  // The variant has a source file but no blob_id, the state of a file that still has to be
  // uploaded.
  static store::StoredVariant prepared() {
    store::StoredVariant v;
    v.quality = MediaQuality::Hd;
    v.source_path = "/media/hd.jpg";
    v.encrypted_size = 4096;
    return v;
  }
};

TEST_F(HdVariant, TheVariantGoesLastWithOneUploadAndASecondRequestChangesNothing) {
  // Both rounds make the same call and expect the same state. The repeated request succeeds, yet
  // adds neither a third variant nor a second transfer row.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(attach_hd_variant(db, "m-photo", prepared())) << round;
    auto m = store::messages(db).find("m-photo");
    // The three parts rule out a failed read, a missing message and a missing attachment, in the
    // order in which the next line dereferences them.
    ASSERT_TRUE(m && *m && (*m)->attachment);
    const auto& a = *(*m)->attachment;
    ASSERT_EQ(a.variants.size(), 2u) << round;
    EXPECT_EQ(a.variants[0].quality, MediaQuality::Standard);
    EXPECT_EQ(a.variants[1].quality, MediaQuality::Hd);
    EXPECT_EQ(a.variants[1].source_path, std::optional<std::string>("/media/hd.jpg"));
    EXPECT_FALSE(a.hd_later);
    auto rows = store::transfers(db).of("m-photo");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u) << round;
    EXPECT_TRUE((*rows)[0].upload);
    EXPECT_EQ((*rows)[0].quality, MediaQuality::Hd);
    EXPECT_EQ((*rows)[0].transfer_class, kHdUploadClass);
    EXPECT_FALSE((*rows)[0].wifi_only);
  }
}

TEST_F(HdVariant, AMissingMessageOrOneWithoutAttachmentIsNoSuchMessage) {
  for (const char* id : {"m-gone", "m-text"}) {
    auto r = attach_hd_variant(db, id, prepared());
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().text(), "no such message");
    // A refused request must leave no transfer row, or an upload would be queued for a variant
    // that no message lists.
    EXPECT_TRUE(store::transfers(db).of(id)->empty());
  }
  EXPECT_FALSE((*store::messages(db).find("m-text"))->attachment);
}

}  // namespace
}  // namespace orlind::messenger::media
