/*
 * Checks how the reference of a post is written as JSON, stored under a message id and read back,
 * and how envelope ids and topic ids become bytes.
 */
#include "messenger/pipelines/groups/post_refs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hash.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger::group_log {
namespace {

TEST(PostRefs, StoredFormAndLookup) {
  test_support::TempDir dir;
  auto store = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 5));
  const PostRef plain{"g:chat", 7, 2, std::nullopt, std::nullopt};
  // Pins the exact text: the key order is fixed, and absent optional fields are written as null
  // instead of being left out.
  EXPECT_EQ(plain.to_json(),
            "{\"chat\":\"g:chat\",\"gseq\":7,\"epoch\":2,\"thread_root\":null,\"topic_id\":null}");
  EXPECT_EQ(*post_ref(store, "m1"), std::nullopt);
  ASSERT_TRUE(set_post_ref(store, "m1", plain));
  EXPECT_EQ(*post_ref(store, "m1"), plain);
  const PostRef threaded{"g:chat", 8, 3, "root", std::string(32, 'a')};
  // Storing under the same message id replaces the earlier reference.
  ASSERT_TRUE(set_post_ref(store, "m1", threaded));
  EXPECT_EQ(*post_ref(store, "m1"), threaded);
  ASSERT_TRUE(store::groups(store).put("msg:m2", crypto::bytes_of("{\"chat\":\"g\",\"gseq\":1}")));
  EXPECT_EQ(*post_ref(store, "m2"), std::nullopt);  // unreadable counts as missing

  struct Case {
    const char* json;
    bool ok;
  };
  // Reading is more lenient than writing: optional fields may be missing, an array in field order
  // works, and unknown keys are skipped. Repeated keys, negative numbers, wrong types, trailing
  // text and short arrays are refused.
  const Case cases[] = {
      {"{\"chat\":\"g\",\"gseq\":1,\"epoch\":0}", true},
      {"[\"g\",1,0,null,\"t\"]", true},
      {"{\"chat\":\"g\",\"gseq\":1,\"epoch\":0,\"new\":[1]}", true},
      {"{\"chat\":\"g\",\"gseq\":1,\"gseq\":1,\"epoch\":0}", false},
      {"{\"chat\":\"g\",\"gseq\":-1,\"epoch\":0}", false},
      {"{\"chat\":1,\"gseq\":1,\"epoch\":0}", false},
      {"{\"chat\":\"g\",\"gseq\":1,\"epoch\":0} x", false},
      {"[\"g\",1]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PostRef::from_json(c.json).has_value(), c.ok) << c.json;
}

TEST(PostRefs, EnvelopeAndTopicIds) {
  const auto d = crypto::sha256(crypto::bytes_of("orlind/gv2-envelope/v1"));
  // The id is the first 16 of the 32 SHA-256 bytes, with the label hashed in.
  EXPECT_EQ(envelope_id(""), std::string(d.begin(), d.begin() + 16));
  EXPECT_NE(envelope_id("a"), envelope_id("b"));
  const std::string lower = "00112233445566778899aabbccddeeff";
  const std::string upper = "00112233445566778899AABBCCDDEEFF";
  ASSERT_TRUE(topic_bytes(lower));
  EXPECT_EQ(topic_bytes(lower), topic_bytes(upper));
  // The last digit pair, "ff", lands in byte 15. The cast is needed because char may be signed.
  EXPECT_EQ(static_cast<unsigned char>((*topic_bytes(lower))[15]), 0xFF);
  EXPECT_FALSE(topic_bytes(lower.substr(1)));
  EXPECT_FALSE(topic_bytes(lower + "0"));
  // This text has the right length of 32, so the space alone must make it fail.
  EXPECT_FALSE(topic_bytes("0011223344556677889 aabbccddeeff"));
}

}  // namespace
}  // namespace orlind::messenger::group_log
