// Bodies whose effect lies outside their answer.

#include "api/bodies.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "labels/labels.h"
#include "messenger/facade/free_state.h"

namespace orlind::ffi {
namespace {

// The hints live in state shared by the process, and each step builds on what the one before it
// left, so the order of the calls matters.
TEST(ServerHints, ReplaceClearOrStayOnBadText) {
  auto set = [](std::string json) {
    fn::servers_set_server_hints call{.hints_json = std::move(json)};
    return *fn::body(call);
  };
  EXPECT_TRUE(set(R"([{"url":"https://a.example","port":443}])"));
  ASSERT_EQ(messenger::facade::free_dial_state().servers().hints.get().size(), 1u);
  // The array itself is well formed, but text after it makes the whole input refused. The object
  // on the next line is refused because it is no array.
  EXPECT_FALSE(set(R"([{"url":"https://b.example"}] trailing)"));
  EXPECT_FALSE(set("{}"));
  ASSERT_EQ(messenger::facade::free_dial_state().servers().hints.get().size(),
            1u);  // a refused text changes nothing
  // Port 443 belongs to the first list, so neither refused text replaced it.
  EXPECT_EQ(messenger::facade::free_dial_state().servers().hints.get()[0].port, 443);
  EXPECT_TRUE(set("[]"));
  EXPECT_TRUE(messenger::facade::free_dial_state().servers().hints.get().empty());
  EXPECT_TRUE(set(R"([{"url":"https://a.example"}])"));
  // Blank text clears the list just as "[]" does. The list is filled again just before, since
  // clearing an empty one would prove nothing.
  EXPECT_TRUE(set(" \t\n"));
  EXPECT_TRUE(messenger::facade::free_dial_state().servers().hints.get().empty());
}

TEST(PasskeyInput, IsThePasskeyWrapSalt) {
  fn::backup_e2e_backup_passkey_prf_input call;
  auto input = *fn::body(call);
  EXPECT_EQ(std::string(input.begin(), input.end()), labels::backup_passkey_salt);
  // Pins the length too, so a changed label or an added terminator fails here.
  EXPECT_EQ(input.size(), 21u);
}

}  // namespace
}  // namespace orlind::ffi

namespace orlind::ffi {
namespace {

// The self-test hands back exactly what it sealed, whatever the text, and shares
// nothing between calls that run at once.
TEST(CryptoSelfTest, OpensWhatItSealed) {
  std::string long_text;
  // Repeats multi-byte characters so that the text is long and its byte count differs from its
  // character count.
  for (int i = 0; i < 300; ++i) long_text += "Привет, 世界 👋🏽 ";
  for (const std::string& text : {std::string(), std::string("Привет из Orlind"), long_text}) {
    fn::core_crypto_self_test call;
    call.a0 = text;
    auto answer = fn::body(call);
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(*answer, text);
  }
}

TEST(CryptoSelfTest, TwoAtOnceEachAnswerTheirOwnText) {
  std::string answers[2];
  {
    // Each thread writes its own element, and both are joined at the closing brace, so the answers
    // are read without a lock.
    std::jthread a([&] {
      fn::core_crypto_self_test call;
      call.a0 = "first";
      answers[0] = fn::body(call).value_or("failed");
    });
    std::jthread b([&] {
      fn::core_crypto_self_test call;
      call.a0 = "second";
      answers[1] = fn::body(call).value_or("failed");
    });
  }
  EXPECT_EQ(answers[0], "first");
  EXPECT_EQ(answers[1], "second");
}

}  // namespace
}  // namespace orlind::ffi
