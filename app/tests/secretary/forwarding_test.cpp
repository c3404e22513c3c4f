// The forwarding codes per carrier, the carrier of a SIM, the "tel:" form of a code, the
// numbers the app accepts, and the reading of the service's forward-all facts.
#include "data/secretary/forwarding.h"

#include <gtest/gtest.h>

namespace orlind::app::secretary {
namespace {

// Each row pairs a carrier kind and a typed number with the codes expected, or with nothing when
// the number is refused. For gsm, spaces, brackets and hyphens are dropped and the plus stays, so
// "+1 (234) 567-8" becomes "+12345678" inside the codes. Its 8 digits are enough, while "+123
// 45-67" has 7 and gets no codes although its text is longer than 8 characters.
TEST(Forwarding, CodesPerCarrierCountOnlyDigits) {
  struct Case {
    CarrierKind kind;
    QString number;
    std::optional<ForwardingCodes> codes;
  };
  // Verizon codes carry the number without its "+1": "+12025550123" leaves 2025550123, which
  // follows *71 and *72 directly, with no separator or closing "#". Both accepted spellings of the
  // number must give these same three codes.
  const ForwardingCodes us{u"*712025550123"_qs, u"*73"_qs, u"*722025550123"_qs};
  const std::vector<Case> cases = {
      {CarrierKind::gsm, u"+4915112345678"_qs,
       ForwardingCodes{u"**004*+4915112345678#"_qs, u"##002#"_qs, u"**21*+4915112345678#"_qs}},
      {CarrierKind::gsm, u"+1 (234) 567-8"_qs,  // 8 digits
       ForwardingCodes{u"**004*+12345678#"_qs, u"##002#"_qs, u"**21*+12345678#"_qs}},
      {CarrierKind::gsm, u"+123 45-67"_qs, std::nullopt},  // 7 digits
      {CarrierKind::gsm, u""_qs, std::nullopt},
      {CarrierKind::verizon, u"+12025550123"_qs, us},
      {CarrierKind::verizon, u"+1 202-555-0123"_qs, us},
      {CarrierKind::verizon, u"+442025550123"_qs, std::nullopt},  // another country
      {CarrierKind::verizon, u"12025550123"_qs, std::nullopt},    // no "+1"
      {CarrierKind::verizon, u"+1202555012"_qs, std::nullopt},    // 10 digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number.toStdString());
    // Both sides are optionals, so a refused number must give no value at all; a set of empty
    // codes would not pass for a refusal.
    EXPECT_EQ(forwardingCodes(c.kind, c.number), c.codes);
  }
}

// Either the name or the network is enough for verizon: "Verizon Wireless" wins over 262001, and
// 310013 wins over "T-Mobile". The rows 311480 and 311489 are the accepted ends of a range, with
// 311490 just outside. The seven-digit 3114800 must fall to gsm, so the code is compared whole and
// not by its first six digits.
TEST(Forwarding, CarrierKindByNameOrNetwork) {
  struct Case {
    std::optional<QString> name, mccMnc;
    CarrierKind kind;
  };
  const std::vector<Case> cases = {
      {u"Verizon Wireless"_qs, u"262001"_qs, CarrierKind::verizon},
      {u"VERIZON"_qs, std::nullopt, CarrierKind::verizon},
      {std::nullopt, u"310004"_qs, CarrierKind::verizon},
      {u"T-Mobile"_qs, u"310013"_qs, CarrierKind::verizon},
      {std::nullopt, u"311480"_qs, CarrierKind::verizon},
      {std::nullopt, u"311489"_qs, CarrierKind::verizon},
      {u"Other"_qs, u"311490"_qs, CarrierKind::gsm},
      {u"Other"_qs, u"310011"_qs, CarrierKind::gsm},
      {std::nullopt, u"3114800"_qs, CarrierKind::gsm},
      {std::nullopt, std::nullopt, CarrierKind::gsm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.value_or("-").toStdString() + " " + c.mccMnc.value_or("-").toStdString());
    EXPECT_EQ(carrierKindOf(c.name, c.mccMnc), c.kind);
  }
  // A bare "#" would start the fragment of a URI and cut the code short, so each one becomes %23,
  // while "*" and "+" stay as they are.
  EXPECT_EQ(dialUri(u"**21*+4915112345678#"_qs), u"tel:**21*+4915112345678%23"_qs);
  EXPECT_EQ(dialUri(u"##002#"_qs), u"tel:%23%23002%23"_qs);
  EXPECT_EQ(dialUri(u"*73"_qs), u"tel:*73"_qs);
}

// The last argument opens the fictional numbers: +12025550123 is refused with false and accepted
// with true. Even then +12025550223 and a number one digit longer stay out.
TEST(Forwarding, OnlyTheServiceNumberAndUnderTestsTheFictionalOnesAreAllowed) {
  const QString service = u"+4930123456789"_qs;
  EXPECT_TRUE(allowedForwardNumber(service, service, false));
  EXPECT_FALSE(allowedForwardNumber(u"+4930123456780"_qs, service, false));
  EXPECT_FALSE(allowedForwardNumber(u"+12025550123"_qs, service, false));
  EXPECT_TRUE(allowedForwardNumber(u"+12025550123"_qs, service, true));
  EXPECT_FALSE(allowedForwardNumber(u"+12025550223"_qs, service, true));
  EXPECT_FALSE(allowedForwardNumber(u"+120255501234"_qs, service, true));
  // Number and service number are equal here, so a plain comparison would accept them; an empty
  // number has to be refused before that.
  EXPECT_FALSE(allowedForwardNumber(u""_qs, u""_qs, true));
}

TEST(Forwarding, ForwardAllProof) {
  const QDateTime dial = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
  // The defaults describe a successful reply that knows the forward-all facts, so a row names only
  // what differs from that.
  auto reply = [](std::optional<QDateTime> seen, QString reason = {},
                  std::optional<QDateTime> at = {}, int status = 200, bool known = true) {
    SecretarySwitchReply r;
    r.statusCode = status;
    r.forwardAllKnown = known;
    r.forwardAllSeenAt = seen;
    r.lastDiversionReason = reason;
    r.lastDiversionAt = at;
    return r;
  };
  struct Case {
    const char* what;
    std::optional<SecretarySwitchReply> reply;
    std::optional<QDateTime> lastDial;
    ForwardAllProof proof;
  };
  // A sighting counts from 10 s before the dial to 90 s after it, both ends included; 11 s before
  // and 91 s after give notYet. A busy or no-answer diversion makes the proof conditional when it
  // is later than the sighting or there is no sighting, even without a dial. Five seconds before
  // the sighting it no longer matters.
  const std::vector<Case> cases = {
      {"no reply", std::nullopt, dial, ForwardAllProof::unknown},
      {"a failed read", reply(dial, {}, {}, 503), dial, ForwardAllProof::unknown},
      {"no forward-all facts", reply(dial, {}, {}, 200, false), dial, ForwardAllProof::unknown},
      {"seen 10 s before the dial", reply(dial.addSecs(-10)), dial, ForwardAllProof::confirmed},
      {"seen 11 s before the dial", reply(dial.addSecs(-11)), dial, ForwardAllProof::notYet},
      {"seen 90 s after the dial", reply(dial.addSecs(90)), dial, ForwardAllProof::confirmed},
      {"seen 91 s after the dial", reply(dial.addSecs(91)), dial, ForwardAllProof::notYet},
      {"never seen", reply(std::nullopt), dial, ForwardAllProof::notYet},
      {"no dial yet", reply(dial), std::nullopt, ForwardAllProof::notYet},
      {"busy after seen", reply(dial, u"user-busy"_qs, dial.addSecs(5)), dial,
       ForwardAllProof::conditional},
      {"busy, never seen", reply(std::nullopt, u"no-answer"_qs, dial.addSecs(-600)), std::nullopt,
       ForwardAllProof::conditional},
      {"busy before seen", reply(dial, u"user-busy"_qs, dial.addSecs(-5)), dial,
       ForwardAllProof::confirmed},
      {"unconditional since the dial", reply(std::nullopt, u"unconditional"_qs, dial.addSecs(-10)),
       dial, ForwardAllProof::confirmed},
      {"unconditional before the dial", reply(std::nullopt, u"unconditional"_qs, dial.addSecs(-11)),
       dial, ForwardAllProof::notYet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A missing reply reaches the function as a null pointer, which must read as unknown.
    EXPECT_EQ(forwardAllProof(c.reply ? &*c.reply : nullptr, c.lastDial), c.proof);
  }
}

}  // namespace
}  // namespace orlind::app::secretary
