// A voice note's heard words kept with the note, over a real store file.
#include "messenger/features/media/voice_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger::media {
namespace {

// Parentheses make this 32 bytes of value 7; braces would make two elements. Each opening uses the
// same key, or a reopened store could not read what was written before.
const std::vector<std::uint8_t> kKey(32, 7);

// Each test starts with three stored messages: an ordinary voice note, a photo and a view-once
// voice note. Only the first may keep words; the other two are there to be refused.
class VoiceTextKept : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  // Optional so that the store can be closed and opened again within a test. Declared after dir,
  // so it is destroyed first and the store is closed before its folder object goes.
  std::optional<store::Store> db;

  void SetUp() override {
    reopen();
    for (auto [id, kind, view_once] : {std::tuple{"m-voice", store::AttachmentKind::Voice, 0},
                                       std::tuple{"m-photo", store::AttachmentKind::Image, 0},
                                       std::tuple{"m-once", store::AttachmentKind::Voice, 1}}) {
      store::StoredMessage m;
      m.id = id;
      m.peer = "peer-1";
      m.sent_at = 1000;
      m.view_once = static_cast<std::uint8_t>(view_once);
      store::StoredAttachment a;
      a.kind = kind;
      a.mime_type = kind == store::AttachmentKind::Voice ? "audio/ogg" : "image/jpeg";
      m.attachment = a;
      ASSERT_TRUE(store::messages(*db).insert(m));
    }
  }
  // Replaces the open store with one read anew from the same file, so what a test sees afterwards
  // comes from disk and not from memory held by the old object.
  void reopen() {
    db.reset();  // closed before the file opens again
    auto opened = store::Store::open(dir.file("s.db"), kKey);
    ASSERT_TRUE(opened) << opened.error().message();
    db.emplace(std::move(*opened));
  }
  // Reads the raw file while the store is closed, then opens it again so the caller can go on
  // using db. Anything still referring to the earlier store is invalid after this call.
  std::string fileBytes() {
    db.reset();
    std::ifstream in(dir.file("s.db"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    reopen();
    return bytes;
  }
};

TEST_F(VoiceTextKept, TheWordsOutliveTheStoreClosingAndAreSealedInIt) {
  const std::string words = "see you at the harbour at seven";
  ASSERT_TRUE(set_voice_text(*db, "m-voice", words, true));
  reopen();
  auto kept = voice_text(*db, "m-voice");
  // Two levels are checked: the outer result says whether the read worked, the inner optional
  // whether the note has words.
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->text, words);
  EXPECT_TRUE((*kept)->cut);
  EXPECT_EQ(fileBytes().find("harbour"), std::string::npos)
      << "the words lie in the file in the clear";

  ASSERT_TRUE(
      set_voice_text(*db, "m-voice", "heard again", false));  // a second hearing replaces it
  reopen();
  kept = voice_text(*db, "m-voice");
  ASSERT_TRUE(kept && *kept);
  // The flag is replaced along with the text: it was true after the first hearing and must now be
  // false.
  EXPECT_EQ((*kept)->text, "heard again");
  EXPECT_FALSE((*kept)->cut);
}

// A write is refused in two ways: not_found when the id names no message that may keep words, and
// invalid when the id or the text itself is unacceptable.
TEST_F(VoiceTextKept, OnlyAVoiceNoteKeepsWordsAndBadTextIsRefusedLeavingWhatWasKept) {
  ASSERT_TRUE(set_voice_text(*db, "m-voice", "first words", false));
  struct Case {
    const char* id;
    std::string text;
    MessengerErrorKind kind;
  };
  // The bytes ff and fe never occur in UTF-8, and the last text is one byte over the limit.
  for (const Case& c :
       {Case{"m-gone", "words", MessengerErrorKind::not_found},
        Case{"m-photo", "words", MessengerErrorKind::not_found},
        Case{"m-once", "words", MessengerErrorKind::not_found},
        Case{"", "words", MessengerErrorKind::invalid},
        Case{"m-voice", std::string("bad \xff\xfe bytes"), MessengerErrorKind::invalid},
        Case{"m-voice", std::string(kVoiceTextMaxBytes + 1, 'a'), MessengerErrorKind::invalid}}) {
    auto r = set_voice_text(*db, c.id, c.text, false);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().kind, c.kind) << c.id;
  }
  // Reading is milder than writing: for the same ids that gave not_found above, it succeeds and
  // returns no words.
  for (const char* id : {"m-gone", "m-photo", "m-once"}) {
    auto none = voice_text(*db, id);
    ASSERT_TRUE(none) << id;
    EXPECT_FALSE(*none) << id;
  }
  // The last two refused writes were aimed at this very note, so finding the first text shows that
  // a refusal changes nothing.
  auto kept = voice_text(*db, "m-voice");
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->text, "first words");
}

TEST_F(VoiceTextKept, TheWordsGoWithADeletedNote) {
  ASSERT_TRUE(set_voice_text(*db, "m-voice", "gone with the note", false));
  ASSERT_TRUE(store::messages(*db).mark_deleted("m-voice"));
  reopen();
  auto kept = voice_text(*db, "m-voice");
  // Words gone with their note are an empty answer, not an error.
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  EXPECT_EQ(fileBytes().find("gone with the note"), std::string::npos);
}

}  // namespace
}  // namespace orlind::messenger::media
