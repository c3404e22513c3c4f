/*
 * Checks how a recovery ticket becomes JSON text, comes back from it, and is kept in the system
 * keychain. The codec tests need no keyring: they compare exact text, then feed the parser texts
 * it must take or refuse. Parsing has two entry points, one that gives the reason for a refusal
 * and one that turns a refusal into an empty optional. The store test builds on that second
 * outcome, writing and reading through the real keychain with replies awaited on the event loop.
 * It runs as one chain on a single key, so its steps depend on their order.
 */
#include "data/account/recovery_ticket.h"

#include <gtest/gtest.h>

#include "shell/platform/keychain.h"
#include "keyring_support.h"

namespace orlind::app {
namespace {

using orlind::testing::awaitReply;

// The secret ends in two control bytes, so its length is given: 12 letters and spaces plus 2 makes
// 14. The expected base64 text in the first test depends on these exact bytes.
RecoveryTicket sampleTicket(bool approval) {
  return RecoveryTicket{
      .phone = "+4915112345678",
      .recoveryId = QByteArray::fromHex("00ff10"),
      .recoverySecret = QByteArray("secret bytes\x01\x02", 14),
      .readyAtMs = 1798390000000,
      .expiresAtMs = 1798990000000,
      .approval = approval,
  };
}

TEST(RecoveryTicketCodec, RoundTripKeepsMemberOrderAndWritesApprovalOnlyWhenSet) {
  // The whole text is compared, so a changed member order, added space or other base64 form fails
  // here. The id bytes 00 ff 10 fill one base64 group and give AP8Q without padding.
  EXPECT_EQ(encodeRecoveryTicket(sampleTicket(true)),
            R"({"phone":"+4915112345678","id":"AP8Q","secret":"c2VjcmV0IGJ5dGVzAQI=",)"
            R"("ready":1798390000000,"expires":1798990000000,"approval":true})");
  const QString plain = encodeRecoveryTicket(sampleTicket(false));
  EXPECT_FALSE(plain.contains("approval"));
  for (bool approval : {true, false}) {
    EXPECT_EQ(decodeRecoveryTicket(encodeRecoveryTicket(sampleTicket(approval))),
              sampleTicket(approval));
  }
  // Texts that need escaping survive, and so do empty byte strings.
  RecoveryTicket odd = sampleTicket(false);
  // The emoji takes two UTF-16 units, so a valid surrogate pair must pass although a lone one is
  // refused. The space after \x01 ends the hex escape.
  odd.phone = "a\"b\\c\n\x01 ü 😀";
  odd.recoveryId.clear();
  EXPECT_EQ(decodeRecoveryTicket(encodeRecoveryTicket(odd)), odd);
}

TEST(RecoveryTicketCodec, AcceptsWhatAnotherWriterMayProduce) {
  const char* accepted[] = {
      R"( { "phone" : "+1", "id":"AA==", "secret":"AAE=", "ready":0, "expires":-5 } )",
      R"({"expires":2,"ready":1,"secret":"AAE=","id":"AA==","phone":"+1"})",  // any order
      R"({"phone":"\u002b1","id":"AA==","secret":"AAE=","ready":1,"expires":2,"extra":[{"x":null}]})",
      R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":1,"expires":2,"approval":false})",
      R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":1,"expires":2,"approval":"yes"})",
  };
  for (const char* text : accepted) {
    auto t = parseRecoveryTicket(QString::fromUtf8(text));
    ASSERT_TRUE(t.has_value()) << text << ": " << t.error().toStdString();
    EXPECT_EQ(t->phone, "+1");
    EXPECT_FALSE(t->approval) << "only the JSON value true sets the flag: " << text;
  }
}

TEST(RecoveryTicketCodec, RefusesEveryDamagedText) {
  const QString good = encodeRecoveryTicket(sampleTicket(true));
  struct Case {
    QString text;
    const char* why;  // part of the error text
  };
  // Numbers are judged by how they are written: 1e3 is refused though it equals 1000. AB== is
  // refused because its last four bits are not zero: it would decode to the same single zero byte
  // as AA==. The nesting and length cases also lack members, yet must report their own fault
  // rather than a missing member.
  const Case cases[] = {
      {"", "not a JSON object"},
      {"null", "not a JSON object"},
      {"[1,2]", "not a JSON object"},
      {good.chopped(1), "not separated"},
      {good + "x", "text follows"},
      {good + good, "text follows"},
      {R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":1})", "\"expires\" is missing"},
      {R"({"id":"AA==","secret":"AAE=","ready":1,"expires":2})", "\"phone\" is missing"},
      {R"({"phone":7,"id":"AA==","secret":"AAE=","ready":1,"expires":2})",
       "\"phone\" is not a text"},
      {R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":"1","expires":2})",
       "\"ready\" is not a whole number"},
      {R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":1.5,"expires":2})",
       "\"ready\" is not a whole number"},
      {R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":1e3,"expires":2})",
       "\"ready\" is not a whole number"},
      {R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":1,"expires":true})",
       "\"expires\" is not a whole number"},
      {R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":1,"expires":99999999999999999999})",
       "out of range"},
      {R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":01,"expires":2})", "leading zero"},
      {R"({"phone":"+1","id":"AA","secret":"AAE=","ready":1,"expires":2})",
       "\"id\" is not standard base64"},
      {R"({"phone":"+1","id":"AB==","secret":"AAE=","ready":1,"expires":2})",
       "\"id\" is not standard base64"},
      {R"({"phone":"+1","id":"A_8=","secret":"AAE=","ready":1,"expires":2})",
       "\"id\" is not standard base64"},
      {R"({"phone":"+1","id":"AA==","secret":"AA E","ready":1,"expires":2})",
       "\"secret\" is not standard base64"},
      {R"({"phone":"+1","id":["AA=="],"secret":"AAE=","ready":1,"expires":2})",
       "\"id\" is not a text"},
      {R"({"phone":"+1","phone":"+2","id":"AA==","secret":"AAE=","ready":1,"expires":2})",
       "repeated"},
      {R"({"phone":"+1
","id":"AA==","secret":"AAE=","ready":1,"expires":2})",
       "control character"},
      {R"({"phone":"\ud800","id":"AA==","secret":"AAE=","ready":1,"expires":2})", "lone surrogate"},
      {R"({"phone":"\x","id":"AA==","secret":"AAE=","ready":1,"expires":2})", "unknown escape"},
      {R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":1,"expires":2,})",
       "member name is not a string"},
      {R"({"phone":"+1" "id":"AA=="})", "not separated"},
      {R"({"phone":"+1","id":"AA==","secret":"AAE=","ready":1,"expires":2,"x":tru})",
       "not a JSON value"},
      {"{\"phone\":\"+1\",\"x\":" + QString(40, '[') + QString(40, ']') + "}", "nested too deeply"},
      {"{\"phone\":\"" + QString(20000, 'a') + "\"}", "too long"},
  };
  for (const auto& c : cases) {
    auto t = parseRecoveryTicket(c.text);
    // Stops the test here, because error() may be read only when there is no value.
    ASSERT_FALSE(t.has_value()) << c.text.left(80).toStdString();
    EXPECT_TRUE(t.error().contains(QString::fromUtf8(c.why)))
        << c.text.left(80).toStdString() << " -> " << t.error().toStdString();
    EXPECT_EQ(decodeRecoveryTicket(c.text), std::nullopt);
  }
  // An absent text gives no ticket, just as a damaged one does.
  EXPECT_EQ(decodeRecoveryTicket(std::nullopt), std::nullopt);
}

TEST(RecoveryTicketCodec, ApprovalTicketTakesTheApprovalMembersOfTheError) {
  bridge::AccountError e;
  e.kind = bridge::AccountErrorKind::approvalNeeded;
  e.retryAfterS = 99;
  e.approvalId = "id";
  e.approvalSecret = "sec";
  e.approvalReadyAtMs = 10;
  e.approvalExpiresAtMs = 20;
  // The wait of 99 seconds has no place in the ticket, and the approval flag must come out true.
  EXPECT_EQ(approvalTicket("+1", e), (RecoveryTicket{"+1", "id", "sec", 10, 20, true}));
}

TEST(RecoveryTicketStore, KeepsTheTicketInTheKeychainAndReadsDamageAsNone) {
  REQUIRE_KEYRING("unlocked");
  auto keychain = systemKeychain();
  SecureRecoveryTicketStore store(*keychain, ".work");
  EXPECT_EQ(store.key(), "recovery_ticket.work");
  using Read = SecureResult<std::optional<RecoveryTicket>>;
  using Done = SecureResult<void>;
  // An entry that does not exist is a successful read holding no ticket. This needs the key to be
  // unused when the test starts.
  EXPECT_EQ(awaitReply<Read>([&](auto d) { store.read(d); })->value(), std::nullopt);

  ASSERT_TRUE(awaitReply<Done>([&](auto d) { store.write(sampleTicket(true), d); })->has_value());
  {
    // A second keychain and store share no objects with the first, so the ticket must come from
    // the keyring itself.
    auto otherKeychain = systemKeychain();
    SecureRecoveryTicketStore again(*otherKeychain, ".work");
    EXPECT_EQ(awaitReply<Read>([&](auto d) { again.read(d); })->value(), sampleTicket(true));
  }
  // A damaged entry is no ticket, not an error.
  auto raw = awaitReply<KeychainResult>(
      [&](auto d) { keychain->write(store.key(), R"({"phone":"+1","ready":"soon"})", &store, d); });
  // The damaged text went in past the store's encoder. If this write failed, the good ticket would
  // still be there and the next read would find it.
  ASSERT_TRUE(raw && raw->ok);
  EXPECT_EQ(awaitReply<Read>([&](auto d) { store.read(d); })->value(), std::nullopt);

  // Removing must work on the damaged entry too, and it leaves the key empty again for a later
  // run.
  ASSERT_TRUE(awaitReply<Done>([&](auto d) { store.remove(d); })->has_value());
  EXPECT_EQ(awaitReply<Read>([&](auto d) { store.read(d); })->value(), std::nullopt);
}

}  // namespace
}  // namespace orlind::app
