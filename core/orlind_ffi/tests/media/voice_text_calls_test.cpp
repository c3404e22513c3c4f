// A voice note's heard words through the call interface's bodies: kept by one messenger
// and read back by the next one opened over the same profile folder and store file.

#include <gtest/gtest.h>

#include <string>

#include "api/bodies.h"
#include "store/tables.h"
#include "support/messenger_object.h"

namespace orlind::ffi {
namespace {

using test::call_on;

TEST(VoiceTextCalls, TheWordsKeptByOneMessengerAreReadByTheNextOnTheSameStore) {
  test::MessengerObject dir;  // a private folder for the profile
  const auto profile = dir.dir() / "profile";
  const std::string note = "00000000-0000-7000-8000-000000000001";
  {
    auto object = test::open_offline(profile, 3);
    ASSERT_TRUE(object);
    store::StoredMessage m;
    m.id = note;
    m.peer = "@bob";
    m.sent_at = 10;
    store::StoredAttachment a;
    a.kind = store::AttachmentKind::Voice;
    a.mime_type = "audio/ogg";
    m.attachment = a;
    ASSERT_TRUE(store::messages(*object->shared->db()).insert(m));
    auto set = call_on<fn::Messenger_set_voice_text>(object);
    set.a1 = note;
    set.a2 = "meet me by the old bridge";
    set.a3 = true;
    ASSERT_TRUE(fn::body(set).has_value());
    auto refused = call_on<fn::Messenger_set_voice_text>(object);
    refused.a1 = "no-such-note";
    refused.a2 = "words";
    auto r = fn::body(refused);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, MessengerErrorKind::not_found);
    object->core->close();
  }
  auto again = test::open_offline(profile, 3);
  ASSERT_TRUE(again);
  auto read = call_on<fn::Messenger_voice_text>(again);
  read.a1 = note;
  auto kept = fn::body(read);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->text, "meet me by the old bridge");
  EXPECT_TRUE((*kept)->cut);
  read.a1 = "no-such-note";
  kept = fn::body(read);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  again->core->close();
}

}  // namespace
}  // namespace orlind::ffi
