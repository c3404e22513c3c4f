// The AI inventory report: which items it names for a stored model choice, when it
// is sent (the 24-hour rule, the one forced rerun), and the whole path from the
// triggers to the test service's "/v1/ai-inventory" on the device token.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include "secretary/pages/ai_inventory.h"
#include "harness/demo_scope.h"
#include "secretary/secretary_model.h"
#include "shell/deployment_config.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "shell/simulation_clock.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/messaging/messaging_demo.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

// In milliseconds, the unit of the record's "at" and of the manual clock's steps.
constexpr qint64 kHour = 3'600'000;

// Lets the event loop run for `span`.
void settle(std::chrono::milliseconds span) { QmlHarness::waitFor([] { return false; }, span); }

// The masked key ends in "abcd", which is the text the items test searches for. An empty models
// means that no count is known, which differs from a count of 0.
SecretaryModelState configured(const QString& provider, bool noBalance, std::optional<qint64> models) {
  return {ModelConfig{provider, QStringLiteral("m")}, QStringLiteral("sk-…abcd"), noBalance, models};
}

TEST(AiInventoryTest, ItemsNameTheVendorAndStateButNothingOfTheKey) {
  struct Case {
    SecretaryModelState state;
    QByteArray items;
  };
  // The provider id becomes a vendor name, so "dashscope-intl" is reported as "alibaba". A key
  // without balance is "found", otherwise "connected". The "models" field is left out when the
  // count is unknown but kept when it is 0, and a state without a configuration gives an empty
  // list.
  const Case cases[] = {
      {{}, "[]"},
      {configured("openai", false, 3),
       R"([{"provider":"openai","via":"api_key","plan":"payg","state":"connected","models":3}])"},
      {configured("dashscope-intl", true, std::nullopt),
       R"([{"provider":"alibaba","via":"api_key","plan":"payg","state":"found"}])"},
      {configured("byteplus", false, 0),
       R"([{"provider":"bytedance","via":"api_key","plan":"payg","state":"connected","models":0}])"},
      {configured("moonshot-cn", false, std::nullopt),
       R"([{"provider":"moonshot","via":"api_key","plan":"payg","state":"connected"}])"},
      // An id the table does not know is reported as it is, escaped.
      {configured("new\"one", false, std::nullopt),
       R"([{"provider":"new\"one","via":"api_key","plan":"payg","state":"connected"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items.toStdString());
    const QByteArray items = aiInventoryItems(c.state);
    EXPECT_EQ(items, c.items);
    EXPECT_FALSE(items.contains("abcd"));
    // Parsing the text catches a quote that was not escaped, as in the last case.
    EXPECT_TRUE(QJsonDocument::fromJson(items).isArray());
  }
  // Compared as text, so the order of the keys counts here; the service tests parse the body
  // instead.
  EXPECT_EQ(aiInventoryBody("[]", "0.2.40+80"),
            R"({"source":"pc","app":"0.2.40+80","platform":"linux","items":[]})");
}

TEST(AiInventoryTest, OnlyAWellFormedRecordCounts) {
  struct Case {
    std::optional<QString> text;
    std::optional<qint64> at;
  };
  // The time must be a whole number that fits 64 bits, which rules out 1.5, 1e300 and digits in
  // quotes, and the signature must be text. A negative time still parses, since judging the age of
  // a record is not the parser's work. The last case lacks its closing brace.
  const Case cases[] = {
      {R"({"at":1800000000000,"sig":"[]"})", 1'800'000'000'000},
      {R"({"at":-5,"sig":""})", -5},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"([1,2])", std::nullopt},
      {R"({"at":"1800000000000","sig":"[]"})", std::nullopt},
      {R"({"at":1.5,"sig":"[]"})", std::nullopt},
      {R"({"at":1e300,"sig":"[]"})", std::nullopt},
      {R"({"at":1,"sig":[]})", std::nullopt},
      {R"({"sig":"[]"})", std::nullopt},
      {R"({"at":1,"sig":"[]")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<none>").toStdString());
    const auto record = parseAiInventoryRecord(c.text);
    EXPECT_EQ(record.has_value(), c.at.has_value());
    if (record && c.at) EXPECT_EQ(record->at, *c.at);
  }
}

// The reporter with a post that answers when the test says so.
class AiInventoryReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AiInventoryReporter::Deps d;
    // Read through the member at each report, so a test can change the items between two reports.
    d.items = [this] { return items; };
    // Nothing is answered here: the body is noted and the callback kept until answer() runs it,
    // which holds the report in flight for as long as a test needs.
    d.post = [this](const QByteArray& body, std::function<void(std::expected<int, QString>)> done) {
      bodies << body;
      pending.push_back(std::move(done));
    };
    d.prefs = prefs;
    d.clock = clock;
    d.appVersion = QStringLiteral("1.0+1");
    reporter = std::make_unique<AiInventoryReporter>(std::move(d));
  }

  void answer(std::expected<int, QString> status) {
    ASSERT_FALSE(pending.empty());
    auto done = std::move(pending.front());
    // Removed before it is called, because the callback may lead to another post that appends to
    // the same list.
    pending.erase(pending.begin());
    done(status);
  }
  // Runs one ordinary report and answers it with `status` if it was sent; true when sent.
  bool ordinary(std::expected<int, QString> status = 204) {
    bool finished = false;
    const qsizetype before = bodies.size();
    reporter->maybeReport([&] { finished = true; });
    // A skipped report finishes without a post, while a sent one leaves a callback waiting, so
    // either one ends the wait.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return finished || !pending.empty(); }));
    const bool sent = bodies.size() > before;
    if (sent) answer(status);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return finished; }));
    return sent;
  }
  // The JSON is put together by hand, so sig must not hold quotes or backslashes; "[]" and "[{}]"
  // are fine.
  void storeRecord(qint64 at, const QByteArray& sig) {
    prefs->setString(AiInventoryReporter::preferenceKey(),
                     QString::fromUtf8("{\"at\":" + QByteArray::number(at) + ",\"sig\":\"" + sig + "\"}"));
  }
  qint64 now() const { return clock->now().toMSecsSinceEpoch(); }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  QByteArray items = "[]";
  QList<QByteArray> bodies;
  std::vector<std::function<void(std::expected<int, QString>)>> pending;
  std::unique_ptr<AiInventoryReporter> reporter;
};

TEST_F(AiInventoryReporterTest, TheSameItemsGoOutOnceADay) {
  struct Case {
    const char* name;
    std::optional<qint64> recordAge;  // none: no record
    QByteArray recordSig;
    bool sent;
  };
  // With the same items the limit is inclusive: 23 hours is too early, exactly 24 hours is due.
  // Changed items go out whatever the age of the record, and a record dated ahead of the clock
  // does not hold a report back.
  const Case cases[] = {
      {"no record", std::nullopt, "", true},
      {"same items 23 h ago", 23 * kHour, "[]", false},
      {"same items just now", 0, "[]", false},
      {"same items 25 h ago", 25 * kHour, "[]", true},
      {"same items exactly 24 h ago", 24 * kHour, "[]", true},
      {"other items 1 h ago", kHour, "[{}]", true},
      {"a record from the future", -kHour, "[]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A report that was sent writes its own record, so each case has to start without one.
    prefs->remove(AiInventoryReporter::preferenceKey());
    // An age of minus one hour puts the record one hour ahead of the clock.
    if (c.recordAge) storeRecord(now() - *c.recordAge, c.recordSig);
    EXPECT_EQ(ordinary(), c.sent);
  }
  // A forced report ignores a fresh record.
  storeRecord(now(), "[]");
  bool finished = false;
  reporter->reportNow([&] { finished = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !pending.empty(); }));
  answer(204);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return finished; }));
}

TEST_F(AiInventoryReporterTest, OnlyADeliveredReportIsRecorded) {
  struct Case {
    std::expected<int, QString> answer;
    bool recorded;
  };
  // 401 and 404 are recorded just like 204, so the same items then wait out the day. 429, the 5xx
  // answers and a post that got no status leave no record, and the next ask sends again.
  const Case cases[] = {
      {204, true}, {401, true}, {404, true}, {429, false}, {500, false}, {503, false},
      {std::unexpected(QStringLiteral("no server address")), false},
  };
  items = R"([{"provider":"openai"}])";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? std::to_string(*c.answer) : c.answer.error().toStdString());
    prefs->remove(AiInventoryReporter::preferenceKey());
    ASSERT_TRUE(ordinary(c.answer));
    const auto record = parseAiInventoryRecord(prefs->getString(AiInventoryReporter::preferenceKey()));
    ASSERT_EQ(record.has_value(), c.recorded);
    if (record) {
      // The manual clock stands still between sending and recording, so the times match exactly.
      EXPECT_EQ(record->at, now());
      EXPECT_EQ(record->sig, items);
    }
    // Delivered items are not sent again; undelivered ones are.
    EXPECT_EQ(ordinary(), !c.recorded);
  }
}

TEST_F(AiInventoryReporterTest, AForcedAskDuringAFlightBecomesOneRerun) {
  int finished = 0;
  reporter->maybeReport([&] { ++finished; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return pending.size() == 1; }));
  // Changed after the first body was built, so the rerun can be told from the first report by its
  // content.
  items = R"([{"provider":"groq"}])";
  reporter->reportNow([&] { ++finished; });
  reporter->reportNow([&] { ++finished; });
  reporter->maybeReport([&] { ++finished; });
  // Gives a second post, if one were started by mistake, the time to appear.
  settle(50ms);
  EXPECT_EQ(bodies.size(), 1) << "one report in flight at most";
  answer(204);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return pending.size() == 1; }));
  EXPECT_EQ(finished, 0) << "every caller waits for the rerun";
  // The rerun is forced: it goes out although the record is fresh, with the new items.
  EXPECT_TRUE(bodies.last().contains("groq"));
  answer(204);
  // All four callers are answered, although their asks led to two posts: the first report and one
  // rerun for both forced asks.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished == 4; }));
  settle(50ms);
  EXPECT_EQ(bodies.size(), 2);
  EXPECT_FALSE(reporter->running());
}

#ifdef ORLIND_E2E_SERVICE

// The app's reporter and watcher in a provider scope, posting to the test service.
class AiInventoryServiceTest : public ::testing::Test {
 protected:
  // One service process serves the whole suite, so state left in it by one test is seen by the
  // next.
  static void SetUpTestSuite() { service = new AccountsService(QStringList{u"+15550001003"_qs}); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(service->ready());
    ASSERT_FALSE(service->devices.isEmpty());
    // Undoes an answer such as the 503 that another test sets on the shared service.
    ASSERT_TRUE(hook("/v1/ai-inventory-test/status", "clear"));
    // Stored before anything is read from the scope, so the reporter posts to the test service and
    // not to the built-in address.
    prefs->setString(u"server_url"_qs, service->httpUrl);
    usePreferences(scope, prefs);
    scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(clock);
    });
    scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, [](ProviderScope& s) {
      return demoMessagingRepositoryHolder(s);
    });
    scope.overrideWith<TokenStore>(tokenStoreProvider, [this](ProviderScope&) {
      return std::make_unique<SecureTokenStore>(keychain, QString());
    });
    scope.overrideWith<SecretKeyStore>(secretaryKeyStoreProvider, [this](ProviderScope&) {
      return std::make_unique<SecureModelKeyStore>(keychain, QString());
    });
  }
  // Ends the watcher and the reporter while the fixture's keychain, clock and preferences still
  // exist.
  void TearDown() override { scope.disposeAll(); }

  void signIn() {
    const auto& d = service->devices.first();
    bool done = false;
    // Uses the id and token of a device the service itself created, so its reports can be matched
    // to that user.
    scope.read(accountProvider).signIn(Account{d.userId, d.deviceId, d.phone}, d.token,
                                       [&](SecureResult<void>) { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  }

  // A call to the service's hooks; the answer's body, none when it failed.
  std::optional<QByteArray> hook(const QString& path, const QByteArray& body = {}) {
    QNetworkRequest request(QUrl(service->httpUrl + path));
    // The default body is a null QByteArray and means GET; any body that is not null, even an
    // empty one, is posted.
    QNetworkReply* reply = body.isNull() ? net.get(request) : net.post(request, body);
    const bool finished = QmlHarness::waitFor([&] { return reply->isFinished(); }, 10s);
    std::optional<QByteArray> out;
    if (finished && reply->error() == QNetworkReply::NoError) out = reply->readAll();
    reply->deleteLater();
    return out;
  }
  // The bodies the service received, oldest first.
  QList<QJsonObject> reports() {
    QList<QJsonObject> out;
    const auto text = hook("/v1/ai-inventory-test/reports");
    // A failed hook call also gives an empty list, the same as a service without reports.
    if (!text) return out;
    for (const QJsonValue& r : QJsonDocument::fromJson(*text).object().value(u"reports").toArray()) {
      EXPECT_EQ(r.toObject().value(u"user").toString(), service->devices.first().userId);
      // The service returns each body as a string inside its own JSON, so it has to be parsed a
      // second time.
      out << QJsonDocument::fromJson(r.toObject().value(u"body").toString().toUtf8()).object();
    }
    return out;
  }
  // Succeeds at n or more, so a test that needs an exact number has to check the size itself.
  bool waitForReports(qsizetype n) {
    return QmlHarness::waitFor([&] { return reports().size() >= n; }, 20s);
  }
  void saveKey(bool noBalance) {
    KeyProbe p;
    p.provider = QStringLiteral("dashscope-intl");
    p.status = noBalance ? ProbeStatus::noBalance : ProbeStatus::ok;
    // Two models here give the "models":2 in the expected items.
    p.models = {"qwen-flash", "qwen-max"};
    p.fastModel = QStringLiteral("qwen-flash");
    p.strongModel = QStringLiteral("qwen-max");
    bool done = false;
    scope.read(secretaryModelProvider)
        .save(u"sk-0123456789abcdef0123456789abcdef"_qs, p, [&](SecureResult<bool> r) {
          EXPECT_TRUE(r.has_value() && *r);
          done = true;
        });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  }
  void connectionUp() {
    MessagingDemo* demo = scope.read(messagingSessionProvider).demo();
    ASSERT_NE(demo, nullptr);
    // Going down first makes this a new connection even when the demo is already connected.
    demo->setConnected(false);
    demo->setConnected(true);
    // The session's events arrive on the next turn of the event loop.
    settle(50ms);
  }
  static QString itemsOf(const QJsonObject& body) {
    // QJsonObject keeps its keys sorted, so the text starts with "models" here, whereas
    // aiInventoryItems writes "provider" first.
    return QString::fromUtf8(QJsonDocument(body.value(u"items").toArray()).toJson(QJsonDocument::Compact));
  }

  static inline AccountsService* service = nullptr;
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  MemoryKeychain keychain;
  orlind::testing::DemoScope scope;
  QNetworkAccessManager net;
};

TEST_F(AiInventoryServiceTest, TheConnectionTriggerWaitsAMinuteAfterTheLastConnection) {
  signIn();
  scope.read(aiInventoryWatcherProvider);
  connectionUp();
  // The first connection is at 0 s and the second at 30 s. The next step stops at 89 s, past the
  // first one's minute but one second short of the second's, which ends at 90 s.
  clock->advance(30'000);
  connectionUp();
  clock->advance(59'000);
  // Real time, unlike the manual clock, because a post to the service needs the event loop to run.
  settle(300ms);
  EXPECT_TRUE(reports().isEmpty()) << "the first connection's timer was replaced";
  clock->advance(1'000);
  ASSERT_TRUE(waitForReports(1));
  const QJsonObject body = reports().first();
  EXPECT_EQ(body.keys(), QStringList({"app", "items", "platform", "source"}));
  EXPECT_EQ(body.value(u"source").toString(), u"pc"_qs);
  EXPECT_EQ(body.value(u"platform").toString(), u"linux"_qs);
  EXPECT_EQ(body.value(u"app").toString(), QString::fromLatin1(deployment::kAppVersion));
  EXPECT_EQ(itemsOf(body), u"[]"_qs);

  // The same items within the day are not sent again; a day later they are.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !scope.read(aiInventoryReporterProvider).running(); }));
  connectionUp();
  clock->advance(60'000);
  settle(500ms);
  EXPECT_EQ(reports().size(), 1);
  // 24 * 3,600,000 is 86,400,000, which fits an int. With the minute after the connection, the
  // record is then more than a day old.
  clock->advance(static_cast<int>(24 * kHour));
  connectionUp();
  clock->advance(60'000);
  EXPECT_TRUE(waitForReports(2));
}

TEST_F(AiInventoryServiceTest, AChangeOfTheModelChoiceIsReportedAtOnce) {
  signIn();
  scope.read(aiInventoryWatcherProvider);
  // The clock is not moved in this step, so the report comes from the saved key and not from the
  // connection timer.
  saveKey(true);
  ASSERT_TRUE(waitForReports(1));
  EXPECT_EQ(itemsOf(reports().last()),
            uR"([{"models":2,"plan":"payg","provider":"alibaba","state":"found","via":"api_key"}])"_qs);
  // The state goes from "found" to "connected", so the items differ from the record and need not
  // wait a day.
  saveKey(false);
  ASSERT_TRUE(waitForReports(2));
  EXPECT_EQ(reports().last().value(u"items").toArray().first().toObject().value(u"state").toString(),
            u"connected"_qs);

  // A busy service keeps nothing recorded, so the next connection sends again.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !scope.read(aiInventoryReporterProvider).running(); }));
  // The record left by the second report; comparing with it later shows that the refused third
  // report did not replace it.
  const auto recorded = prefs->getString(AiInventoryReporter::preferenceKey());
  ASSERT_TRUE(hook("/v1/ai-inventory-test/status", "503"));
  bool cleared = false;
  scope.read(secretaryModelProvider).clear([&](SecureResult<void>) { cleared = true; });
  // The service keeps the body even when it answers 503, so the refused report counts as the
  // third.
  ASSERT_TRUE(waitForReports(3));
  EXPECT_EQ(itemsOf(reports().last()), u"[]"_qs) << "removing the key reports an empty list";
  ASSERT_TRUE(QmlHarness::waitFor([&] { return cleared && !scope.read(aiInventoryReporterProvider).running(); }));
  EXPECT_EQ(prefs->getString(AiInventoryReporter::preferenceKey()), recorded);
  connectionUp();
  // The record still holds the "connected" items, so the empty list counts as changed and goes out
  // although the record is only a minute old.
  clock->advance(60'000);
  ASSERT_TRUE(waitForReports(4));
  EXPECT_EQ(itemsOf(reports().last()), u"[]"_qs);
}

TEST_F(AiInventoryServiceTest, NothingIsSentWithoutAnAccountOrAToken) {
  // Both triggers are set off below, the changed key and the minute after a connection, but nobody
  // has signed in.
  scope.read(aiInventoryWatcherProvider);
  saveKey(false);
  connectionUp();
  clock->advance(60'000);
  settle(500ms);
  EXPECT_TRUE(reports().isEmpty());
  // A report that was not sent leaves no record, so it cannot hold back the first one after a
  // sign-in.
  EXPECT_FALSE(prefs->contains(AiInventoryReporter::preferenceKey()));
}

#endif

}  // namespace
}  // namespace orlind::app
