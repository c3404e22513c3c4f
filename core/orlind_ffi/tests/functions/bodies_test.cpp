// Bodies whose effect lies outside their answer.

#include "api/bodies.h"

#include <gtest/gtest.h>

#include <string>

#include "labels/labels.h"
#include "net/strategy/hints.h"

namespace orlind::ffi {
namespace {

TEST(ServerHints, ReplaceClearOrStayOnBadText) {
  auto set = [](std::string json) {
    fn::servers_set_server_hints call{.hints_json = std::move(json)};
    return *fn::body(call);
  };
  EXPECT_TRUE(set(R"([{"url":"https://a.example","port":443}])"));
  ASSERT_EQ(net::strategy::hints().size(), 1u);
  EXPECT_FALSE(set(R"([{"url":"https://b.example"}] trailing)"));
  EXPECT_FALSE(set("{}"));
  ASSERT_EQ(net::strategy::hints().size(), 1u);  // a refused text changes nothing
  EXPECT_EQ(net::strategy::hints()[0].port, 443);
  EXPECT_TRUE(set("[]"));
  EXPECT_TRUE(net::strategy::hints().empty());
  EXPECT_TRUE(set(R"([{"url":"https://a.example"}])"));
  EXPECT_TRUE(set(" \t\n"));
  EXPECT_TRUE(net::strategy::hints().empty());
}

TEST(PasskeyInput, IsThePasskeyWrapSalt) {
  fn::backup_e2e_backup_passkey_prf_input call;
  auto input = *fn::body(call);
  EXPECT_EQ(std::string(input.begin(), input.end()), labels::backup_passkey_salt);
  EXPECT_EQ(input.size(), 21u);
}

}  // namespace
}  // namespace orlind::ffi
