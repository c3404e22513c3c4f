// The model clients against the test service's scripted model over loopback: both wire
// styles and the relay, streamed answers, cancellation seen by the server, every failure
// kind with its own text, and hostile streams that must be refused or survived.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "model_clients/model_client.h"
#include "model_clients/orlind_model_client.h"
#include "shell/shared_preferences.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

OrlindModelOptions relayTo(QStringList servers, QString token) {
  OrlindModelOptions o;
  o.servers = std::move(servers);
  o.token = std::move(token);
  return o;
}

// What one reply delivered.
struct Outcome {
  QStringList pieces;
  bool ended = false;
  std::optional<ModelException> error;
  QString text() const { return pieces.join(QString()); }
};

class ModelStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new AccountsService(QStringList{QStringLiteral("+15550001001")});
  }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(service->ready());
    ASSERT_FALSE(service->devices.isEmpty());
  }

  static QString url() { return service->httpUrl; }
  static QString token() { return service->devices.first().token; }

  // A provider row whose API is the test service's endpoint of its style.
  static ModelProvider row(const char* id) {
    const ModelProvider* p = modelProvider(QString::fromLatin1(id));
    ModelProvider local = p->withHost(url());
    local.path = p->native ? QStringLiteral("/v1/model-test/anthropic")
                           : QStringLiteral("/v1/model-test/openai");
    return local;
  }

  static std::unique_ptr<DialogModel> model(const QString& style, const QString& key = kKey,
                                            ModelTimings timings = {}) {
    if (style == QLatin1String("relay")) {
      OrlindModelOptions o = relayTo({url()}, token());
      o.timings = timings;
      return std::make_unique<OrlindModelClient>(std::move(o));
    }
    const char* id = style == QLatin1String("messages") ? "anthropic" : "openai";
    return std::make_unique<ModelClient>(row(id), QStringLiteral("test-sonnet-1"), key, nullptr, timings);
  }

  static Outcome run(DialogModel& m, const QString& turn, ReplyOptions options = {},
                     const std::function<void(Outcome&)>& onPiece = {}) {
    Outcome out;
    m.reply({{"user", turn}}, "be brief",
            [&](const QString& p) {
              EXPECT_FALSE(out.ended);
              out.pieces << p;
              if (onPiece) onPiece(out);
            },
            [&](const std::optional<ModelException>& e) {
              EXPECT_FALSE(out.ended) << "ended twice";
              out.ended = true;
              out.error = e;
            },
            options);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.ended; }, 30s)) << turn.toStdString();
    return out;
  }

  static QJsonObject stats() {
    IoModelTransport transport;
    QJsonObject out;
    bool done = false;
    ModelRequest request;
    request.method = "GET";
    request.url = QUrl(url() + "/v1/model-test/stats");
    transport.send(std::move(request), 5s,
                   [&](SendResult r) {
                     if (!r) {
                       done = true;
                       return;
                     }
                     ResponsePtr response = *r;
                     response->text(5s, [&, response](QString text) {
                       out = QJsonDocument::fromJson(text.toUtf8()).object();
                       done = true;
                     });
                   });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return done; }, 10s));
    return out;
  }

  static inline AccountsService* service = nullptr;
  static inline const QString kKey = QStringLiteral("sk-test-0123456789abcdefghij");
  static inline const QStringList kStyles{"chat", "messages", "relay"};
};

TEST_F(ModelStreamTest, AnswersArriveWholeAndInOrderInEveryStyle) {
  QString expected;
  for (int i = 0; i < 40; ++i) expected += QStringLiteral("p%1 ").arg(i);
  for (const QString& style : kStyles) {
    auto m = model(style);
    const Outcome pieces = run(*m, "script:pieces 40");
    EXPECT_EQ(pieces.error, std::nullopt) << style.toStdString();
    EXPECT_EQ(pieces.text(), expected) << style.toStdString();
    EXPECT_GE(pieces.pieces.size(), 40) << style.toStdString();

    // A second reply on the same model; noise around the deltas is skipped.
    const Outcome echo = run(*m, "hello there");
    EXPECT_EQ(echo.error, std::nullopt);
    EXPECT_EQ(echo.text(), QStringLiteral("Local test model: hello there")) << style.toStdString();
    const Outcome junk = run(*m, "script:junk");
    EXPECT_EQ(junk.error, std::nullopt);
    EXPECT_EQ(junk.text(), QStringLiteral("kept too")) << style.toStdString();
  }
}

TEST_F(ModelStreamTest, CancellingMidAnswerStopsThePiecesAndClosesTheConnection) {
  for (const QString& style : kStyles) {
    const auto before = stats().value("closed_early").toInt();
    auto m = model(style);
    ReplyOptions options;
    int piecesAtCancel = -1;
    const Outcome out = run(*m, "script:slow 200 20", options, [&](Outcome& o) {
      if (o.pieces.size() == 3) {
        piecesAtCancel = 3;
        options.cancel.fire();
      }
    });
    ASSERT_TRUE(out.error) << style.toStdString();
    EXPECT_EQ(out.error->kind, ModelErrorKind::cancelled);
    EXPECT_EQ(out.pieces.size(), piecesAtCancel) << "no piece after the cancel";
    EXPECT_TRUE(QmlHarness::waitFor([&] { return stats().value("closed_early").toInt() > before; }, 10s))
        << style.toStdString();
  }
  // A signal fired before the request: nothing is asked.
  auto m = model("chat");
  ReplyOptions fired;
  fired.cancel.fire();
  const Outcome out = run(*m, "hello", fired);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind, ModelErrorKind::cancelled);
  EXPECT_TRUE(out.pieces.isEmpty());
}

TEST_F(ModelStreamTest, ClosingTheModelEndsItsRunningReply) {
  auto m = model("messages");
  Outcome out;
  m->reply({{"user", "script:slow 200 20"}}, "s", [&](const QString& p) { out.pieces << p; },
           [&](const std::optional<ModelException>& e) {
             out.ended = true;
             out.error = e;
           });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !out.pieces.isEmpty(); }, 10s));
  m->close();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return out.ended; }, 5s));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind, ModelErrorKind::cancelled);
}

TEST_F(ModelStreamTest, EveryFailureHasItsKindAndText) {
  const ModelTimings quick{.head = 400ms, .silence = 600ms};
  struct Case {
    const char* style;
    const char* turn;
    ModelErrorKind kind;
    std::optional<int> status;
    QString text;          // exact, unless empty
    QString kept = {};     // the pieces delivered before the failure
  };
  const Case cases[] = {
      {"chat", "script:status 403", ModelErrorKind::auth, 403, {}},
      {"chat", "script:status 402", ModelErrorKind::noBalance, 402, {}},
      {"chat", "script:status 429", ModelErrorKind::rateLimited, 429, {}},
      {"chat", "script:status 422", ModelErrorKind::badRequest, 422, {}},
      {"chat", "script:status 503", ModelErrorKind::server, 503, {}},
      {"messages", "script:status 302", ModelErrorKind::server, 302, {}},
      {"messages", "script:stream-error rate_limit_error", ModelErrorKind::rateLimited, {},
       "rate_limit_error", "partial "},
      {"messages", "script:stream-error overloaded_error", ModelErrorKind::server, {},
       "overloaded_error", "partial "},
      {"chat", "script:stream-error rate_limit_error", ModelErrorKind::server, {},
       R"({"message":"rate_limit_error","type":"rate_limit_error"})", "partial "},
      {"chat", "script:cut", ModelErrorKind::server, {}, stream_text::kEndedEarly, "one two"},
      {"messages", "script:cut", ModelErrorKind::server, {}, stream_text::kEndedEarly, "one two"},
      {"relay", "script:cut", ModelErrorKind::server, {}, stream_text::kEndedEarly, "one two"},
      {"chat", "script:bad-utf8", ModelErrorKind::server, {}, stream_text::kNotUtf8, "fine "},
      {"chat", "script:head-delay 3000", ModelErrorKind::timeout, {}, ""},
      {"relay", "script:head-delay 3000", ModelErrorKind::timeout, {}, ""},
      {"messages", "script:silence 3000", ModelErrorKind::timeout, {}, stream_text::kSilence, "before "},
      {"relay", "script:silence 3000", ModelErrorKind::timeout, {}, stream_text::kSilence, "before "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " " + c.turn);
    auto m = model(QString::fromLatin1(c.style), kKey, quick);
    const Outcome out = run(*m, QString::fromLatin1(c.turn));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind, c.kind);
    EXPECT_EQ(out.error->status, c.status);
    if (!c.text.isEmpty()) {
      EXPECT_EQ(out.error->text, c.text);
    }
    EXPECT_EQ(out.text(), c.kept);
  }
}

TEST_F(ModelStreamTest, ARefusedKeyIsNamedMaskedInTheFailure) {
  const QString key = QStringLiteral("sk-refused-abcdefghijklmnopqrstuvwxyz0123456789");
  for (const QString& style : {QStringLiteral("chat"), QStringLiteral("messages")}) {
    auto m = model(style, key);
    const Outcome out = run(*m, "hello");
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind, ModelErrorKind::auth);
    EXPECT_EQ(out.error->status, 401);
    EXPECT_FALSE(out.error->text.contains(key)) << out.error->text.toStdString();
    EXPECT_TRUE(out.error->text.contains(maskKey(key))) << out.error->text.toStdString();
    EXPECT_LE(out.error->text.size(), 160);
  }
  // The relay with a token the service does not know.
  OrlindModelClient relay(relayTo({url()}, "not-a-device-token"));
  const Outcome out = run(relay, "hello");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind, ModelErrorKind::auth);
  EXPECT_EQ(out.error->text, QStringLiteral("unauthorized"));
}

TEST_F(ModelStreamTest, HostileStreamsAreRefusedOrSurvived) {
  for (const QString& style : kStyles) {
    SCOPED_TRACE(style.toStdString());
    auto m = model(style);
    const Outcome huge = run(*m, "script:huge 16777216");
    ASSERT_TRUE(huge.error);
    EXPECT_EQ(huge.error->kind, ModelErrorKind::server);
    EXPECT_EQ(huge.error->text, QString::fromLatin1(stream_text::kLineTooLong));

    const Outcome endless = run(*m, "script:endless 8388608");
    ASSERT_TRUE(endless.error);
    EXPECT_EQ(endless.error->text, QString::fromLatin1(stream_text::kLineTooLong));

    const Outcome tiny = run(*m, "script:tiny 100000");
    EXPECT_EQ(tiny.error, std::nullopt);
    EXPECT_EQ(tiny.text(), QString(100000, 't'));
  }
}

TEST_F(ModelStreamTest, ARefusedSpeedOptionIsRetriedOnceWithoutIt) {
  const auto requests = [] { return stats().value("requests").toInt(); };
  const auto lastBody = [](int back) {
    const QJsonArray bodies = stats().value("bodies").toArray();
    return bodies.at(bodies.size() - 1 - back).toString();
  };
  {
    auto m = model("messages");  // a sonnet model: "output_config" on the first attempt
    const int before = requests();
    const Outcome out = run(*m, "script:refuse-speed");
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(out.text(), QStringLiteral("Local test model: without speed options"));
    EXPECT_EQ(requests(), before + 2);
    EXPECT_TRUE(lastBody(1).contains("\"output_config\""));
    EXPECT_FALSE(lastBody(0).contains("\"output_config\""));
  }
  {
    ModelProvider deepinfra = row("openai");
    deepinfra.id = QStringLiteral("deepinfra");
    ModelClient m(deepinfra, "test-large", kKey);
    const Outcome out = run(m, "script:refuse-speed");
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_FALSE(lastBody(0).contains("reasoning_effort"));
  }
  {
    ModelClient m(row("openai"), "test-large", kKey);  // nothing to drop: not retried
    const int before = requests();
    const Outcome out = run(m, "script:status 400");
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind, ModelErrorKind::badRequest);
    EXPECT_EQ(requests(), before + 1);
  }
}

TEST_F(ModelStreamTest, TheRelayTriesItsServersAndStartsWithTheOneThatAnswered) {
  QTcpServer silent;  // accepts and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  QList<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
  QTcpServer gone;
  ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
  const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
  gone.close();
  const QString quiet = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());

  OrlindModelOptions options = relayTo({quiet, "127.0.0.1:1", url() + "///"}, token());
  options.timings = {.head = 500ms, .silence = 8s};
  OrlindModelClient relay(std::move(options));
  const Outcome first = run(relay, "script:pieces 3");
  EXPECT_EQ(first.error, std::nullopt);
  EXPECT_EQ(first.text(), QStringLiteral("p0 p1 p2 "));
  EXPECT_EQ(relay.lastGood(), 2);
  EXPECT_EQ(relay.order(), (std::vector<int>{2, 0, 1}));

  OrlindModelClient none(relayTo({refused, "no scheme"}, token()));
  const Outcome failed = run(none, "hello");
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->kind, ModelErrorKind::unreachable);
  EXPECT_FALSE(failed.error->text.contains(token()));

  OrlindModelClient empty(relayTo({}, token()));
  const Outcome nothing = run(empty, "hello");
  ASSERT_TRUE(nothing.error);
  EXPECT_EQ(*nothing.error, (ModelException{ModelErrorKind::unreachable, {}, "no server address"}));
}

TEST_F(ModelStreamTest, TheRelaySaysWhenItCannotServe) {
  struct Case {
    const char* turn;
    ModelErrorKind kind;
    int status;
    bool switchedOff;
  };
  for (const Case c : {Case{"script:status 503 no_call", ModelErrorKind::unavailable, 503, false},
                       Case{"script:status 503 busy", ModelErrorKind::unavailable, 503, true},
                       Case{"script:status 403", ModelErrorKind::unavailable, 403, true},
                       Case{"script:status 429 daily_limit", ModelErrorKind::unavailable, 429, true},
                       Case{"script:status 429", ModelErrorKind::rateLimited, 429, false},
                       Case{"script:status 500", ModelErrorKind::server, 500, false}}) {
    int offs = 0;
    OrlindModelOptions options = relayTo({url()}, token());
    options.onUnavailable = [&] { ++offs; };
    OrlindModelClient relay(std::move(options));
    const Outcome out = run(relay, QString::fromLatin1(c.turn));
    ASSERT_TRUE(out.error) << c.turn;
    EXPECT_EQ(out.error->kind, c.kind) << c.turn;
    EXPECT_EQ(out.error->status, c.status) << c.turn;
    EXPECT_EQ(offs, c.switchedOff ? 1 : 0) << c.turn;
  }
}

TEST_F(ModelStreamTest, TheRelayRequestAsksForATierAndNamesNoModel) {
  OrlindModelOptions options = relayTo({url()}, token());
  options.purpose = QStringLiteral("assistant");
  OrlindModelClient relay(std::move(options));
  EXPECT_EQ(relay.body("sys", {{"user", "q"}}, 120),
            QByteArray(R"({"messages":[{"role":"system","content":"sys"},{"role":"user","content":"q"}],)"
                       R"("max_tokens":120,"stream":true,"tier":"fast","purpose":"assistant"})"));
  const Outcome out = run(relay, "hello");
  EXPECT_EQ(out.error, std::nullopt);
  const QJsonArray bodies = stats().value("bodies").toArray();
  EXPECT_EQ(bodies.last().toString().toUtf8(), relay.body("be brief", {{"user", "hello"}}, 220));
}

TEST_F(ModelStreamTest, CredentialsGoOnlyOverTlsOrToThisMachine) {
  ModelClient client(modelProvider("openai")->withHost("http://10.255.255.1"), "m", kKey);
  const Outcome own = run(client, "hello");
  ASSERT_TRUE(own.error);
  EXPECT_EQ(*own.error, (ModelException{ModelErrorKind::unreachable, {}, "credentials are not sent over plain HTTP"}));
  OrlindModelClient relay(relayTo({"http://10.255.255.1", url()}, token()));
  const Outcome served = run(relay, "hello");
  EXPECT_EQ(served.error, std::nullopt) << "the next server, on this machine, answers";
}

TEST_F(ModelStreamTest, PrewarmNeverFails) {
  bool warmed = false;
  OrlindModelClient relay(relayTo({"nothing", "http://127.0.0.1:1", url()}, token()));
  relay.prewarm([&] { warmed = true; });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return warmed; }, 10s));
  bool tried = false;
  ModelClient client(modelProvider("openai")->withHost("http://127.0.0.1:1"), "m", kKey);
  client.prewarm([&] { tried = true; });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return tried; }, 10s));
}

TEST(OrlindModelAvailabilityTest, ARefusalSwitchesTheRelayOffForHalfAnHour) {
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(
      std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
  qint64 now = 1'700'000'000'000;
  OrlindModelAvailability a(prefs, ".work", [&] { return now; });
  EXPECT_EQ(a.key(), QStringLiteral("secretary_orlind_off_until.work"));
  EXPECT_TRUE(a.usable());
  int changes = 0;
  QObject::connect(&a, &OrlindModelAvailability::availableChanged, [&] { ++changes; });
  a.markUnavailable();
  EXPECT_FALSE(a.available());
  EXPECT_EQ(prefs->getInt(a.key()), now + 1'800'000);
  now += 1'799'999;
  EXPECT_FALSE(a.usable());
  // A restart keeps it off.
  OrlindModelAvailability again(prefs, ".work", [&] { return now; });
  EXPECT_FALSE(again.available());
  now += 1;
  EXPECT_TRUE(a.usable());
  EXPECT_FALSE(prefs->contains(a.key()));
  EXPECT_EQ(changes, 2);
  // Each profile has its own.
  OrlindModelAvailability other(prefs, "", [&] { return now; });
  other.markUnavailable();
  EXPECT_TRUE(a.usable());
}

}  // namespace
}  // namespace orlind::app
