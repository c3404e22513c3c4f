// The secretary duty's switch request: the reply's parsing, hostile bodies included, and
// the request against the test service and against a server that answers an error page.
#include "data/secretary/secretary_switch.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "harness/qt_harness.h"
#include "harness/service_process.h"

namespace orlind::app::secretary {
namespace {

using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

// Tests the switch request in two stages: reply bodies go straight into the parser and are
// compared as whole replies, then real requests run against a test service and small local TCP
// servers. The service is started once and shared by the suite, so a test that reads the duty's
// state sets it first. Each request goes through one helper that runs the event loop until the
// callback has delivered a result. An HTTP error status counts as a result; only a request that
// gets no answer gives an error.
QDateTime utc(const char* iso) {
  return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

TEST(SwitchReplyTest, ParsesWhatItCanAndDropsTheRest) {
  SecretarySwitchReply full;
  full.statusCode = 200;
  full.number = "+4915112345678";
  full.available = true;
  full.forwardAllKnown = true;
  // The body writes this instant as 12:00 at +02:00, which is 10:00 UTC. Its last_diversion_at has
  // no zone and must be read as UTC, not as local time.
  full.forwardAllSeenAt = utc("2026-12-30T10:00:00Z");
  full.lastDiversionReason = "no-answer";
  full.lastDiversionAt = utc("2026-12-30T09:00:00Z");
  EXPECT_EQ(parseSwitchReply(200, R"({"enabled":true,"available":true,"number":"+4915112345678",
      "forward_all_seen_at":"2026-12-30T12:00:00+02:00","last_diversion_reason":"no-answer",
      "last_diversion_at":"2026-12-30T09:00:00"})"),
            full);

  // Only the status is set, so the comparison also proves that each other field kept its default.
  // Text that is not JSON, an array and an empty body all end here.
  SecretarySwitchReply plain;
  plain.statusCode = 503;
  EXPECT_EQ(parseSwitchReply(503, "<html>busy</html>"), plain);
  EXPECT_EQ(parseSwitchReply(503, "[1,2]"), plain);
  EXPECT_EQ(parseSwitchReply(503, ""), plain);
  plain.statusCode = 200;
  // Each field is dropped by itself: seven digits are too few, "true" is a string and not a
  // boolean, the reason has capitals and the time is no date.
  EXPECT_EQ(parseSwitchReply(
                200, R"({"number":"+1234567","available":"true","last_diversion_reason":"No-Answer",
      "last_diversion_at":"yesterday"})"),
            plain);
  // Sixteen digits are too many, and the number 1 is not accepted as true.
  EXPECT_EQ(parseSwitchReply(200, R"({"number":"+1234567890123456","available":1,
      "last_diversion_reason":"aaaaaaaaaaaaaaaaaaaaaaaaa","last_diversion_at":5})"),
            plain);
  // The digits here are not ASCII, and the reason ends in a newline, so a pattern that tolerates a
  // final line break would wrongly let it through.
  EXPECT_EQ(
      parseSwitchReply(200, R"({"number":"+١٢٣٤٥٦٧٨٩","last_diversion_reason":"unconditional\n"})"),
      plain);
  // A null still says that the service knows about forward-all and has not seen it; with the key
  // absent, as above, forwardAllKnown stays false.
  const auto nulled = parseSwitchReply(200, R"({"forward_all_seen_at":null})");
  EXPECT_TRUE(nulled.forwardAllKnown);
  EXPECT_EQ(nulled.forwardAllSeenAt, std::nullopt);
  EXPECT_EQ(parseSwitchReply(200, R"({"forward_all_seen_at":""})").forwardAllSeenAt, std::nullopt);
}

class SwitchServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new AccountsService(QStringList{QStringLiteral("+15550003001")});
  }
  static void TearDownTestSuite() { delete service; }
  // A failed assertion here keeps the test body from running without a service.
  void SetUp() override { ASSERT_TRUE(service->ready()); }

  static SwitchResult call(const QStringList& servers, std::optional<bool> enabled,
                           QString token = {}) {
    // An empty token stands for the first device's, so a test of a bad token must pass some text.
    if (token.isEmpty()) token = service->devices.first().token;
    std::optional<SwitchResult> out;
    secretarySwitch(servers, token, enabled, [&](SwitchResult r) { out.emplace(std::move(r)); });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, std::chrono::seconds(30)));
    // A timeout comes back as a default error, after the expectation above has already failed the
    // test.
    return out.value_or(std::unexpected(PstnError{}));
  }

  static inline AccountsService* service = nullptr;
};

TEST_F(SwitchServiceTest, SwitchesTheDutyAndReadsTheForwardingState) {
  const QString url = service->httpUrl;
  ASSERT_EQ(service->ask("pstn-duty 1 +15550009999 null unconditional 2026-12-30T08:00:00Z"), "ok");
  // Without a value the request only reads the state. The extra slashes check that the path is
  // still joined correctly.
  auto state = call({url + "///"}, std::nullopt);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->statusCode, 200);
  EXPECT_EQ(state->number, "+15550009999");
  EXPECT_TRUE(state->available);
  EXPECT_TRUE(state->forwardAllKnown);
  EXPECT_EQ(state->lastDiversionReason, "unconditional");
  EXPECT_EQ(state->lastDiversionAt, utc("2026-12-30T08:00:00Z"));

  // A server that is not a URL, and one that is gone, are passed over.
  QTcpServer gone;
  ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
  // The port is read before close(), because a closed server reports port 0. Nothing listens there
  // afterwards, so connecting fails.
  const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
  gone.close();
  auto on = call({"::not a url", dead, url}, true);
  ASSERT_TRUE(on) << on.error().text.toStdString();
  EXPECT_EQ(on->statusCode, 200);

  ASSERT_EQ(service->ask("pstn-duty 0 - - - -"), "ok");
  auto off = call({url}, false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->available);
  EXPECT_EQ(off->number, "");
  EXPECT_FALSE(off->forwardAllKnown);

  // The service's 401 is an answer and arrives as a value, unlike the failures below.
  auto refused = call({url}, true, "not-a-token");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->statusCode, 401);

  EXPECT_EQ(call({}, true).error().text, "no server address");
  // Blank entries count as no address, giving the same error as an empty list.
  EXPECT_EQ(call({"", "  "}, true).error().text, "no server address");
  EXPECT_FALSE(call({dead}, true));
  // The device token goes only over TLS or to this machine.
  EXPECT_FALSE(call({"http://example.org"}, true));
}

TEST_F(SwitchServiceTest, AnErrorPageEndsTheRequestWithItsStatus) {
  QTcpServer page;
  ASSERT_TRUE(page.listen(QHostAddress::LocalHost));
  int requests = 0;
  QObject::connect(&page, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = page.nextPendingConnection();
    ++requests;
    // The socket is also the context object, so the handler goes away with it.
    QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
      s->readAll();
      s->write(
          "HTTP/1.1 503 Busy\r\nContent-Type: text/html\r\nContent-Length: 17\r\nConnection: "
          "close\r\n\r\n"
          "<html>busy</html>");
      s->disconnectFromHost();
    });
  });
  // The working service comes second on purpose: the 503 must end the request there, with neither
  // a move to the next server nor a second connection to this one.
  auto r =
      call({QStringLiteral("http://127.0.0.1:%1").arg(page.serverPort()), service->httpUrl}, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->statusCode, 503);
  EXPECT_EQ(r->number, "");
  EXPECT_FALSE(r->available);
  EXPECT_EQ(requests, 1);
}

}  // namespace
}  // namespace orlind::app::secretary
