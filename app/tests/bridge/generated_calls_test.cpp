// The generated calls: the bytes each writes after its handle, in wire order,
// with the values the app always passes; and what a call does before the core
// is bound.

#include <gtest/gtest.h>

#include <cstring>

#include "bridge/wire_bytes.h"
#include "orlind_bridge_gen/api.h"
#include "orlind_bridge_gen/args.h"
#include "shell/deployment_config.h"

namespace orlind::app::bridge {
namespace {

using namespace wire_test;

// The cast keeps the bit pattern, so le32 writes the right bytes: 500 gives F4 01 00 00.
QByteArray u32(std::uint32_t v) {
  return le32(static_cast<std::int32_t>(v));
}
// The key as a wire text, the form in which the calls below send it.
const QByteArray kKey = text(deployment::kSigningKey);

// Each case compares the bytes a generated writer produces with bytes put together by hand. An
// absent optional is a single 0, a present one is a 1 followed by its value, and a bool is one
// byte. Swapping two arguments of the same type would still compile, and these bytes are what
// reveals it.
TEST(GeneratedCalls, ArgumentsAfterTheHandleInWireOrder) {
  const std::optional<bool> unset;
  struct Case {
    const char* what;
    QByteArray got;
    QByteArray want;
  };
  // In the first case the two unset flags give 0, 0, and the archived flag gives 1 for present and
  // 1 for true.
  const Case cases[] = {
      {"setChatFlags, only archived",
       written([&](WireWriter& w) { args::messenger::setChatFlags(w, "c", unset, unset, true); }),
       cat({text("c"), raw({0, 0, 1, 1})})},
      {"searchMessages asks for 50",
       written([](WireWriter& w) { args::messenger::searchMessages(w, "q", std::nullopt); }),
       cat({text("q"), raw({0}), u32(50)})},
      {"forwardAttachment ends with an absent caption", written([](WireWriter& w) {
         // The list is written as its count, 2, and then its items. The closing 0 is the caption,
         // which the caller does not pass.
         args::messenger::forwardAttachment(w, "m", {"a", "b"});
       }),
       cat({text("m"), le32(2), text("a"), text("b"), raw({0})})},
      {"updateGroup with only a name", written([](WireWriter& w) {
         // Of the four closing zeros, the second is the plain false and the others are absent
         // optionals; on the wire they look alike.
         args::messenger::updateGroup(w, "g", QString("n"), std::nullopt, false, std::nullopt,
                                      std::nullopt);
       }),
       cat({text("g"), raw({1}), text("n"), raw({0, 0, 0, 0})})},
      {"groupV2TopicMessages with an empty topic", written([](WireWriter& w) {
         // 500 is a plain number without a presence byte, so its four bytes follow the two absent
         // optionals directly.
         args::messenger::groupV2TopicMessages(w, "g", std::nullopt, std::nullopt, 500);
       }),
       cat({text("g"), raw({0, 0}), u32(500)})},
      {"createGroupV2 as a channel with an open link", written([](WireWriter& w) {
         // An empty list still writes its count, hence le32(0) between the two true flags.
         args::messenger::createGroupV2(w, "n", true, {}, true, std::nullopt);
       }),
       cat({text("n"), raw({1}), le32(0), raw({1}), raw({0})})},
      {"revokeDevice, four little-endian bytes",
       written([](WireWriter& w) { args::messenger::revokeDevice(w, 0x01020304u); }),
       raw({4, 3, 2, 1})},
      {"recordCall of an unanswered call", written([](WireWriter& w) {
         // Bytes are laid out like a text, an enum goes out as a four-byte index (noAnswer is 4),
         // and the two numbers differ in width: 9 takes eight bytes, 0 takes four.
         args::messenger::recordCall(w, "p", QByteArray("\x07", 1), true, CallOutcome::noAnswer, 9,
                                     0);
       }),
       cat({text("p"), text("\x07"), raw({1}), le32(4), le64(9), u32(0)})},
      {"sendMediaEx carries its send options last, the topic after the window",
       written([](WireWriter& w) {
         // The kind is index 3 and the quality index 2. The options close the message: viewOnce as
         // 1, the window of 10 without a presence byte, then the topic with one.
         args::messenger::sendMediaEx(
             w, "c", OutgoingMedia{.kind = AttachmentKind::file}, SendQuality::hd, std::nullopt,
             QString("r"), std::nullopt,
             SendOptions{.viewOnce = true, .viewWindowS = 10, .topicId = QString("t")});
       }),
       cat({text("c"), le32(3), text(""), le32(0), raw({0, 0, 0, 0, 0, 0, 0}), le32(2), raw({0}),
            raw({1}), text("r"), raw({0}), raw({1}), u32(10), raw({1}), text("t")})},
      // The values the functions fill in themselves.
      {"fetchServerList sends the built-in key",
       written([](WireWriter& w) { args::servers::fetchServerList(w, {"https://a"}, 7); }),
       cat({le32(1), text("https://a"), kKey, le64(7)})},
      {"fetchProbeList sends the built-in key",
       written([](WireWriter& w) { args::netcheck::fetchProbeList(w, {}, -1); }),
       cat({le32(0), kKey, le64(-1)})},
      {"cryptoSelfTest sends the fixed text",
       written([](WireWriter& w) { args::core::cryptoSelfTest(w); }),
       text("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xb8\xd0\xb7 Orlind")},
      {"the hand-off step waits 25000 ms",
       written([](WireWriter& w) { args::backup_handoff::step(w); }), u32(25000)},
      {"backupSetVaultFlags never claims a passkey",
       written([](WireWriter& w) { args::backup_e2e::backupSetVaultFlags(w, true); }), raw({1, 0})},
      {"approveLinkWithHistory always offers the history",
       written([](WireWriter& w) { args::history::approveLinkWithHistory(w, "123", "Mac"); }),
       cat({text("123"), text("Mac"), raw({1})})},
      {"a stream's sink is its port number as text",
       written([](WireWriter& w) { args::messenger::events(w, "42"); }), text("42")},
  };
  // EXPECT lets the remaining cases run after a mismatch, and `what` names the one that failed.
  for (const auto& c : cases) EXPECT_EQ(hex(c.got), hex(c.want)) << c.what;
}

TEST(GeneratedCalls, OpenFillsTheKeyAndVersionFromTheDeployment) {
  // The key and version differ from the deployment's on purpose, so passing them through unchanged
  // would be noticed.
  const MessengerConfig config{.dataDir = "/d",
                               .serverUrl = "https://s",
                               .fallbackUrls = {"https://f"},
                               .userId = "u",
                               .deviceId = 2,
                               .deviceToken = "t",
                               .storeKey = QByteArray(32, 'k'),
                               .phone = "+1",
                               .signingKey = "caller's own key",
                               .appVersion = "caller's version"};
  const auto bytes = written([&](WireWriter& w) { args::messenger::open(w, config); });
  // The expected message is the same config with just those two fields replaced; every other field
  // must go out as the caller gave it.
  auto sent = config;
  sent.signingKey = QString::fromLatin1(deployment::kSigningKey);
  sent.appVersion = QString::fromLatin1(deployment::kAppVersion);
  EXPECT_EQ(hex(bytes), hex(encoded(sent)));
  // Checks the end without the config encoder, which both sides of the comparison above could
  // share: the key and then the version come last.
  EXPECT_TRUE(bytes.endsWith(cat({kKey, text(deployment::kAppVersion)})));

  // The placeholder key has the form of an Ed25519 public key.
  EXPECT_EQ(QByteArray::fromBase64(deployment::kSigningKey, QByteArray::AbortOnBase64DecodingErrors)
                .size(),
            32);
  // Base64 turns 32 bytes into 11 groups of four characters, 44 in all with the padding.
  EXPECT_EQ(std::strlen(deployment::kSigningKey), 44u);
}

// Before the core is bound nothing is encoded or sent: the calls answer the state error at once.
TEST(GeneratedCalls, CallsBeforeBindingAnswerTheStateError) {
  // Generic because each call has its own error variant, while CoreStateError is an alternative in
  // all of them.
  const auto notLoaded = [](const auto& error) {
    const auto* state = std::get_if<CoreStateError>(&error);
    return state != nullptr && state->kind == CoreStateError::Kind::notLoaded;
  };
  // Relies on nothing in this process having bound the core. isDone() is checked without any wait,
  // so the answer must be there when the call returns.
  const auto opened = Messenger::open(MessengerConfig{});
  ASSERT_TRUE(opened.isDone());
  EXPECT_TRUE(notLoaded(opened.result()->error()));
  const auto version = core::coreVersion();
  ASSERT_FALSE(version.has_value());
  EXPECT_TRUE(notLoaded(version.error()));
  const auto link = linking::linkStart("https://s", {});
  ASSERT_TRUE(link.isDone());
  EXPECT_TRUE(notLoaded(link.result()->error()));
}

// A creator's answer that is cut short leaves no handle object behind.
TEST(GeneratedCalls, ACutHandleAnswerIsAFailureWithoutHandle) {
  // After the success byte 0 come, in turn, nothing, four of the handle's eight bytes, and a whole
  // handle with only two bytes behind it.
  for (const auto& answer :
       {raw({0}), cat({raw({0}), le32(1)}), cat({raw({0}), le64(1), raw({0, 0})})}) {
    auto r = decodeAnswer<std::shared_ptr<Messenger>, MessengerError>(answer);
    ASSERT_FALSE(r.has_value()) << hex(answer);
    // The fault lies in the answer itself, so it is a CoreFailure and not a MessengerError.
    EXPECT_TRUE(std::holds_alternative<CoreFailure>(r.error()));
  }
  // For contrast, a complete error answer: status 1 marks the call's own error, and kind index 1
  // decodes to expired.
  auto failed = decodeAnswer<std::shared_ptr<LinkSession>, LinkError>(
      cat({raw({1}), le32(1), le32(0), text("")}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(std::get<LinkError>(failed.error()).kind, LinkErrorKind::expired);
}

}  // namespace
}  // namespace orlind::app::bridge
