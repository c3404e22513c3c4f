// Pasted model keys: peeling, recognising their issuer, choosing models, and checking a
// key with the test service's provider endpoints, sent only where it belongs.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "model_clients/model_keys.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

const QString kHex32 = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kAlnum48 = QStringLiteral("Abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKL");

TEST(ModelKeysTest, PastedWrappersArePeeledOff) {
  const QString key = "sk-proj-" + kHex32;
  struct Case {
    QString pasted;
    QString clean;
  };
  const Case cases[] = {
      {key + "\n", key},
      {"  \"" + key + "\"  ", key},
      {"Bearer " + key, key},
      {"Authorization: Bearer " + key, key},
      {"x-api-key:" + key + ";", key},
      {"export OPENAI_API_KEY=\"" + key + "\"", key},
      {"$env:ANTHROPIC_API_KEY = '" + key + "'", key},
      {"set GROQ_TOKEN=" + key + ",", key},
      {"'Authorization: Bearer \"`" + key + "`\"';", key},  // nested: several passes
      {"\"export MY_SECRET: " + key + "\"", key},
      {"name=" + key, "name=" + key},                       // not a key variable
      {QString::fromUtf8("\u201c") + key + QString::fromUtf8("\u201d"),
       QString::fromUtf8("\u201c") + key + QString::fromUtf8("\u201d")},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanKey(c.pasted), c.clean) << c.pasted.toStdString();
}

TEST(ModelKeysTest, AKeysShapeNamesItsProviders) {
  const auto k = [](KeyKind kind, QStringList ids = {}, std::optional<QString> reason = {}) {
    return KeyGuess{kind, std::move(ids), std::move(reason)};
  };
  struct Case {
    QString key;
    std::optional<QString> region;
    KeyGuess guess;
  };
  const QString uuid = QStringLiteral("0a1B2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
  const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl");
  const Case cases[] = {
      {"", {}, k(KeyKind::unknown, {}, "empty")},
      {"  \n", {}, k(KeyKind::unknown, {}, "empty")},
      {"sk-abc def", {}, k(KeyKind::unknown, {}, "spaces")},
      {"sk-abc" + QString(QChar(0x00A0)) + "def", {}, k(KeyKind::unknown, {}, "spaces")},
      {"sk-abc" + QString(QChar(0x200B)) + "def", {}, k(KeyKind::unknown, {}, "damaged")},
      {QString(QChar(0x201C)) + "sk-abcdefghijklmnopqrs" + QChar(0x201D), {}, k(KeyKind::unknown, {}, "damaged")},
      {"sk-ant-oat01-" + kHex32, {}, k(KeyKind::refused, {}, "claude_subscription_token")},
      {"sk-ant-admin01-" + kHex32, {}, k(KeyKind::refused, {}, "admin_key")},
      {"sk-ant-api03-" + kHex32, {}, k(KeyKind::exact, {"anthropic"})},
      {"sk-or-v1-" + kHex32, {}, k(KeyKind::exact, {"openrouter"})},
      {"sk-admin-" + kHex32, {}, k(KeyKind::refused, {}, "admin_key")},
      {"sk-proj-" + kHex32, {}, k(KeyKind::exact, {"openai"})},
      {"sk-svcacct-" + kHex32, {}, k(KeyKind::exact, {"openai"})},
      {"sk-abcdefghij0123456789T3BlbkFJabcdefghij0123456789", {}, k(KeyKind::exact, {"openai"})},
      {"gsk_" + kHex32, {}, k(KeyKind::exact, {"groq"})},
      {"AIzaSyA1234567890abcdefghijklmnopqrs_-", {}, k(KeyKind::exact, {"google"})},
      {"xai-" + kHex32, {}, k(KeyKind::exact, {"xai"})},
      {"pplx-" + kHex32, {}, k(KeyKind::exact, {"perplexity"})},
      {"sk-" + kHex32, {}, k(KeyKind::ambiguous, {"deepseek", "dashscope-intl", "dashscope-us"})},
      {"sk-" + kHex32, "cn",
       k(KeyKind::ambiguous, {"dashscope-cn", "deepseek", "dashscope-intl", "dashscope-us"})},
      {"sk-" + kAlnum48, {}, k(KeyKind::ambiguous, {"moonshot", "openai", "minimax"})},
      {"sk-short_but-16chars", {},
       k(KeyKind::ambiguous, {"openai", "deepseek", "dashscope-intl", "moonshot", "minimax", "dashscope-us"})},
      {jwt, {}, k(KeyKind::exact, {"minimax"})},
      {jwt, "CN", k(KeyKind::ambiguous, {"minimax-cn", "minimax"})},
      {"0123456789abcdefABCD.secret123", {}, k(KeyKind::exact, {"zhipu"})},
      {uuid, {}, k(KeyKind::exact, {"byteplus"})},
      {uuid, "CN", k(KeyKind::ambiguous, {"ark", "byteplus"})},
      {"ABCDEFGHIJKLMNOPQRSTUVWXyz01", {}, k(KeyKind::ambiguous, {"deepinfra", "mistral"})},
      {"hello!", {}, k(KeyKind::unknown, {}, "shape")},
      {"AIzaShort", {}, k(KeyKind::unknown, {}, "shape")},
  };
  for (const Case& c : cases) {
    const KeyGuess g = identifyKey(c.key, c.region);
    EXPECT_EQ(g.kind, c.guess.kind) << c.key.toStdString();
    EXPECT_EQ(g.providers, c.guess.providers) << c.key.toStdString();
    EXPECT_EQ(g.reason, c.guess.reason) << c.key.toStdString();
  }
}

TEST(ModelKeysTest, ModelListsAndTheChoiceOfModels) {
  EXPECT_EQ(modelIdsOf(R"({"data":[{"id":"a"},{"id":null,"name":"models/b"},{"id":7},"x",{"id":""}]})"),
            QStringList({"a", "b", "7"}));
  EXPECT_EQ(modelIdsOf(R"({"models":[{"name":"models/gemini-2.5-flash"}]})"), QStringList({"gemini-2.5-flash"}));
  for (const char* bad : {"", "nope", "[]", R"({"data":{}})"}) EXPECT_TRUE(modelIdsOf(bad).isEmpty()) << bad;

  struct Case {
    const char* provider;
    QStringList models;
    std::optional<ModelPick> pick;
  };
  const Case cases[] = {
      {"openai", {"text-embedding-3-large", "gpt-4o", "gpt-5-mini", "gpt-5", "whisper-1"}, ModelPick{"gpt-5-mini", "gpt-5"}},
      {"openai", {"text-embedding-3-small", "tts-1", "dall-e-3", "gpt-image-1"}, std::nullopt},
      {"anthropic", {"claude-opus-4-1", "claude-sonnet-4-5", "claude-haiku-4-5"}, ModelPick{"claude-haiku-4-5", "claude-sonnet-4-5"}},
      {"google", {"gemini-2.5-flash-lite", "gemini-2.5-flash", "gemini-2.5-pro"}, ModelPick{"gemini-2.5-flash", "gemini-2.5-pro"}},
      {"minimax", {"abab6", "minimax-m2"}, ModelPick{"minimax-m2", "minimax-m2"}},
      {"deepseek", {"deepseek-reasoner", "deepseek-chat"}, ModelPick{"deepseek-chat", "deepseek-chat"}},
      {"mistral", {"codestral", "mistral-small-latest", "mistral-large-latest"},
       ModelPick{"mistral-small-latest", "mistral-large-latest"}},
      {"unknown-row", {"omni-moderation", "m1", "m2"}, ModelPick{"m1", "m1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(suggestModels(c.provider, c.models), c.pick) << c.provider;

  EXPECT_EQ(fallbackModelOf("anthropic"), QStringLiteral("claude-haiku-5-5"));
  EXPECT_EQ(fallbackModelOf("openai"), QStringLiteral("gpt-5-mini"));
  EXPECT_EQ(fallbackModelOf("perplexity"), QStringLiteral("sonar"));
  EXPECT_EQ(fallbackModelOf("mistral"), std::nullopt);
}

// A real transport that counts what it is asked to send.
class CountingTransport final : public ModelTransport {
 public:
  void send(ModelRequest request, std::chrono::milliseconds timeout,
            std::function<void(SendResult)> done) override {
    urls << request.url.toString();
    _inner.send(std::move(request), timeout, std::move(done));
  }
  void close() override { _inner.close(); }
  QStringList urls;

 private:
  IoModelTransport _inner;
};

class KeyCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new AccountsService(QStringList{}); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(service->ready()); }

  // Every row at the test service: the messages API for the native row, chat completions else.
  static ProviderRows localRows(const QString& host) {
    return [host](const QString& id) -> std::optional<ModelProvider> {
      const ModelProvider* p = modelProvider(id);
      if (!p) return std::nullopt;
      ModelProvider local = p->withHost(host);
      local.path = p->native ? QStringLiteral("/v1/model-test/anthropic") : QStringLiteral("/v1/model-test/openai");
      return local;
    };
  }

  KeyProbe probe(const QString& pasted, std::optional<QString> chosen = {}, std::optional<QString> region = {},
                 const QString& host = {}) {
    std::optional<KeyProbe> out;
    probeKey(pasted, transport, region, chosen, [&](KeyProbe p) { out = std::move(p); },
             localRows(host.isEmpty() ? service->httpUrl : host));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 20s));
    return out.value_or(KeyProbe{});
  }

  static inline AccountsService* service = nullptr;
  std::shared_ptr<CountingTransport> transport = std::make_shared<CountingTransport>();
};

TEST_F(KeyCheckTest, AKeyIsCheckedWithTheProviderItsShapeNames) {
  struct Case {
    QString key;
    std::optional<QString> provider;
    std::optional<ProbeStatus> status;
    QStringList models;
    std::optional<QString> fast, strong;
    std::optional<KeyProbeFailure> failure;
    QStringList paths;  // what was asked, in order
  };
  const QString tail = "-" + kHex32;
  const Case cases[] = {
      {"sk-proj" + tail, "openai", ProbeStatus::ok, {"test-embed-1", "test-large", "test-mini"},
       "test-mini", "test-large", {}, {"/v1/model-test/openai/models"}},
      {"Bearer sk-ant-api03" + tail, "anthropic", ProbeStatus::ok, {"test-sonnet-1", "test-haiku-1"},
       "test-haiku-1", "test-sonnet-1", {}, {"/v1/model-test/anthropic/models"}},
      {"pplx" + tail, "perplexity", ProbeStatus::ok, {"sonar-pro", "sonar", "sonar-reasoning-pro"},
       "sonar", "sonar-pro", {}, {"/v1/model-test/openai/chat/completions"}},
      {"sk-or-v1" + tail, "openrouter", ProbeStatus::ok, {"test-embed-1", "test-large", "test-mini"},
       "test-large", "test-large", {}, {"/v1/model-test/openai/key", "/v1/model-test/openai/models"}},
      {"sk-proj-broke" + tail, "openai", ProbeStatus::noBalance, {}, "gpt-5-mini", "gpt-5-mini", {},
       {"/v1/model-test/openai/models"}},
      {"sk-proj-busy" + tail, "openai", ProbeStatus::rateLimited, {}, "gpt-5-mini", "gpt-5-mini", {},
       {"/v1/model-test/openai/models"}},
      {"sk-proj-refused" + tail, {}, {}, {}, {}, {}, KeyProbeFailure::noMatch, {"/v1/model-test/openai/models"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toStdString());
    transport->urls.clear();
    const KeyProbe p = probe(c.key);
    EXPECT_EQ(p.provider, c.provider);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.models, c.models);
    EXPECT_EQ(p.fastModel, c.fast);
    EXPECT_EQ(p.strongModel, c.strong);
    EXPECT_EQ(p.failure, c.failure);
    EXPECT_EQ(p.masked, maskKey(cleanKey(c.key)));
    QStringList paths;
    for (const QString& u : transport->urls) paths << QUrl(u).path();
    EXPECT_EQ(paths, c.paths);
  }
}

TEST_F(KeyCheckTest, AKeyThatFitsSeveralProvidersGoesOnlyToTheChosenOne) {
  const QString key = "sk-" + kHex32;
  const KeyProbe unchosen = probe(key);
  EXPECT_EQ(unchosen.failure, KeyProbeFailure::chooseProvider);
  EXPECT_EQ(unchosen.candidates, QStringList({"deepseek", "dashscope-intl", "dashscope-us"}));
  EXPECT_EQ(unchosen.masked, maskKey(key));
  EXPECT_TRUE(transport->urls.isEmpty()) << "a key of an unclear issuer is sent nowhere";

  const KeyProbe outside = probe(key, QStringLiteral("openai"));
  EXPECT_EQ(outside.failure, KeyProbeFailure::noMatch);
  EXPECT_TRUE(transport->urls.isEmpty());

  const KeyProbe chosen = probe(key, QStringLiteral("dashscope-us"));
  EXPECT_EQ(chosen.failure, std::nullopt);
  EXPECT_EQ(chosen.provider, QStringLiteral("dashscope-us"));
  EXPECT_EQ(transport->urls.size(), 1);
}

TEST_F(KeyCheckTest, KeysThatCannotBeUsedAreSentNowhere) {
  for (const QString& key : {QStringLiteral("sk-ant-oat01-") + kHex32, QStringLiteral("not a key"),
                             QStringLiteral("sk-admin-") + kHex32, QString()}) {
    const KeyProbe p = probe(key);
    EXPECT_TRUE(p.failure == KeyProbeFailure::refused || p.failure == KeyProbeFailure::unknown)
        << key.toStdString();
    EXPECT_EQ(p.masked, QStringLiteral("***"));
    EXPECT_TRUE(p.reason.has_value());
  }
  EXPECT_TRUE(transport->urls.isEmpty());
}

TEST_F(KeyCheckTest, AProviderThatCannotBeReachedIsSaidSo) {
  QTcpServer gone;
  ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
  const QString host = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
  gone.close();
  const KeyProbe p = probe("gsk_" + kHex32, {}, {}, host);
  EXPECT_EQ(p.failure, KeyProbeFailure::unreachable);
  EXPECT_EQ(p.provider, std::nullopt);

  std::optional<ProviderCheck> check;
  checkProvider("no-such-row", "k", transport, [&](ProviderCheck c) { check = c; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return check.has_value(); }));
  EXPECT_EQ(check->status, ProbeStatus::error);
}

}  // namespace
}  // namespace orlind::app
