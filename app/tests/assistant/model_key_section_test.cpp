// The model part of the secretary settings: the hint under the key field, the check
// against the test service's providers, the stored and masked result, the removal, and
// the status shown for the relay when no key of one's own is stored.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "model_clients/orlind_model_client.h"
#include "secretary/pages/model_key_section.h"
#include "secretary/secretary_model.h"
#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

const QString kHex32 = QStringLiteral("0123456789abcdef0123456789abcdef");

KeyedText keyed(const char* key, QVariantList args = {}) { return {QString::fromLatin1(key), args}; }

TEST(ModelKeySectionTest, TheHintFollowsWhatWasPasted) {
  struct Case {
    QString text;
    std::optional<KeyedText> line;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   \n", std::nullopt},
      {"Bearer sk-ant-api03-" + kHex32, keyed("secretaryKeyDetected", {"Anthropic"})},
      {"sk-proj-" + kHex32, keyed("secretaryKeyDetected", {"OpenAI"})},
      // No region for the hint: the form both ByteDance rows use names the one outside China.
      {"0a1B2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", keyed("secretaryKeyDetected", {"BytePlus ModelArk"})},
      {"sk-" + kHex32, keyed("secretaryKeyAmbiguous")},
      {"sk-ant-oat01-" + kHex32, keyed("secretaryKeySubscription")},
      {"sk-admin-" + kHex32, keyed("secretaryKeyAdmin")},
      {"sk-abc" + QString(QChar(0x200B)) + "def", keyed("secretaryKeyDamaged")},
      {"not a key", keyed("secretaryKeyUnknown")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(keyGuessLine(c.text), c.line);
  }
}

TEST(ModelKeySectionTest, TheRegionIsTheLocalesCountry) {
  EXPECT_EQ(keyRegionOf("zh_CN"), QStringLiteral("CN"));
  EXPECT_EQ(keyRegionOf("de-CH"), QStringLiteral("CH"));
  EXPECT_EQ(keyRegionOf("en_US.UTF-8"), QStringLiteral("US"));
  EXPECT_EQ(keyRegionOf("en"), std::nullopt);
  EXPECT_EQ(keyRegionOf("C"), std::nullopt);
  EXPECT_EQ(keyRegionOf(""), std::nullopt);
}

#ifdef ORLIND_E2E_SERVICE

// A transport that counts what it is asked to send.
class CountingTransport final : public ModelTransport {
 public:
  void send(ModelRequest request, std::chrono::milliseconds timeout,
            std::function<void(SendResult)> done) override {
    ++*sent;
    _inner.send(std::move(request), timeout, std::move(done));
  }
  void close() override { _inner.close(); }
  std::shared_ptr<int> sent = std::make_shared<int>(0);

 private:
  IoModelTransport _inner;
};

// The stored key's client talks to its provider's real address; this sends its chat
// requests to the test service's stand-in of that provider instead.
class ToTestProvider final : public ModelTransport {
 public:
  explicit ToTestProvider(QString base) : _base(std::move(base)) {}
  void send(ModelRequest request, std::chrono::milliseconds timeout,
            std::function<void(SendResult)> done) override {
    request.url = QUrl(_base + QStringLiteral("/v1/model-test/openai/chat/completions"));
    _inner.send(std::move(request), timeout, std::move(done));
  }
  void close() override { _inner.close(); }

 private:
  QString _base;
  IoModelTransport _inner;
};

class ModelKeyFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new AccountsService(QStringList{}); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(service->ready());
    section = std::make_unique<ModelKeySectionModel>(model, &relay);
    // Every provider row answers at the test service.
    section->setRows([](const QString& id) -> std::optional<ModelProvider> {
      const ModelProvider* p = modelProvider(id);
      if (!p) return std::nullopt;
      ModelProvider local = p->withHost(service->httpUrl);
      local.path = p->native ? QStringLiteral("/v1/model-test/anthropic") : QStringLiteral("/v1/model-test/openai");
      return local;
    });
    section->setTransportFactory([this] {
      auto t = std::make_shared<CountingTransport>();
      t->sent = sent;
      return t;
    });
    section->setLocaleName("en_GB");
  }

  // Pastes `text` and runs the check to its end.
  void pasteAndCheck(const QString& text, const QString& chosen = {}) {
    section->setText(text);
    section->check(chosen);
    EXPECT_TRUE(section->busy());
    EXPECT_FALSE(section->canCheck()) << "the button is off while checking";
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !section->busy(); }, 20s));
  }
  KeyedText message() const { return {section->messageKey(), section->messageArgs()}; }

  static inline AccountsService* service = nullptr;
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  MemoryKeychain keychain;
  SecureModelKeyStore keys{keychain, QString()};
  SecretaryModelNotifier model{prefs, QString(), keys};
  qint64 nowMs = 1'800'000'000'000;
  OrlindModelAvailability relay{prefs, QString(), [this] { return nowMs; }};
  std::shared_ptr<int> sent = std::make_shared<int>(0);
  std::unique_ptr<ModelKeySectionModel> section;
};

TEST_F(ModelKeyFlowTest, AnAcceptedKeyIsStoredAndShownOnlyMasked) {
  EXPECT_EQ(section->status(), keyed("secretaryModelOrlind"));
  EXPECT_TRUE(section->good());
  EXPECT_FALSE(section->hasOwn());
  EXPECT_EQ(section->line(), keyed("secretaryKeyPrivacy"));
  section->setText("   ");
  EXPECT_FALSE(section->canCheck());
  EXPECT_EQ(section->line(), keyed("secretaryKeyPrivacy"));

  const QString key = "sk-proj-" + kHex32;
  section->setText("Bearer " + key);
  EXPECT_EQ(section->line(), keyed("secretaryKeyDetected", {"OpenAI"}));
  EXPECT_TRUE(section->canCheck());
  pasteAndCheck("Bearer " + key);

  EXPECT_EQ(keychain.items.value("secretary_model_key"), key);
  EXPECT_FALSE(prefs->getString("secretary_model").value_or(QString()).contains(key));
  EXPECT_EQ(message(), keyed("secretaryKeyOk", {"OpenAI", "test-mini"}));
  EXPECT_FALSE(section->error());
  EXPECT_TRUE(section->text().isEmpty()) << "the field is emptied once the key is stored";
  EXPECT_EQ(section->line(), keyed("secretaryKeyPrivacy"));
  EXPECT_EQ(section->status(), keyed("secretaryModelWorks", {"OpenAI", maskKey(key)}));
  EXPECT_TRUE(section->good());
  EXPECT_EQ(*sent, 1);

  // Typing again clears the message.
  section->setText("x");
  EXPECT_TRUE(section->messageKey().isEmpty());

  // Removing returns to the relay at once; with the relay switched off, to no model.
  section->remove();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !section->hasOwn(); }));
  EXPECT_FALSE(keychain.items.contains("secretary_model_key"));
  EXPECT_EQ(section->status(), keyed("secretaryModelOrlind"));
  relay.markUnavailable();
  EXPECT_EQ(section->status(), keyed("secretaryModelNone"));
  EXPECT_FALSE(section->good());
  nowMs += OrlindModelAvailability::kOffMs + 1;
  relay.usable();
  EXPECT_EQ(section->status(), keyed("secretaryModelOrlind"));
}

TEST_F(ModelKeyFlowTest, AKeyWithoutBalanceIsStoredAndSaidSo) {
  pasteAndCheck("sk-proj-broke-" + kHex32);
  EXPECT_TRUE(section->hasOwn());
  EXPECT_EQ(section->status(), keyed("secretaryModelNoBalance", {"OpenAI"}));
  EXPECT_FALSE(section->good());
}

TEST_F(ModelKeyFlowTest, EveryFailureEndsInOneErrorLineAndStoresNothing) {
  struct Case {
    QString key;
    KeyedText message;
    int requests;
  };
  const Case cases[] = {
      {"sk-proj-refused-" + kHex32, keyed("secretaryKeyNoMatch"), 1},
      // A provider failing on its side is told as its outage, not as a refused key.
      {"sk-proj-down-" + kHex32, keyed("secretaryKeyOutage"), 1},
      {"sk-ant-oat01-" + kHex32, keyed("secretaryKeySubscription"), 0},
      {"sk-ant-admin01-" + kHex32, keyed("secretaryKeyAdmin"), 0},
      {"sk-abc" + QString(QChar(0x200B)) + "def", keyed("secretaryKeyDamaged"), 0},
      {"not a key", keyed("secretaryKeyUnknown"), 0},
      {"", keyed("secretaryKeyUnknown"), 0},  // Enter on an empty field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toStdString());
    *sent = 0;
    section->setText(c.key);
    section->check();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !section->busy(); }, 20s));
    EXPECT_EQ(message(), c.message);
    EXPECT_TRUE(section->error());
    EXPECT_EQ(*sent, c.requests);
    EXPECT_EQ(section->text(), c.key) << "a refused key stays in the field to be corrected";
    EXPECT_FALSE(section->hasOwn());
    EXPECT_TRUE(keychain.items.isEmpty());
  }
}

TEST_F(ModelKeyFlowTest, WhatTheProviderSaysOfTheKeyInUseReachesTheStatusRow) {
  const QString key = "sk-proj-" + kHex32;
  pasteAndCheck(key);
  ASSERT_TRUE(section->hasOwn());
  const KeyedText works = keyed("secretaryModelWorks", {"OpenAI", maskKey(key)});
  ASSERT_EQ(section->status(), works);

  // One reply of the secretary's own client; the user turn scripts the provider's answer.
  const auto reply = [&](const QString& turn) {
    std::unique_ptr<ModelClient> client;
    bool built = false;
    model.client(std::make_shared<ToTestProvider>(service->httpUrl), [&](std::unique_ptr<ModelClient> c) {
      client = std::move(c);
      built = true;
    });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return built; }));
    if (!client) return;
    bool ended = false;
    client->reply({ChatTurn{"user", turn}}, "", {}, [&](const std::optional<ModelException>&) { ended = true; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return ended; }, 20s)) << turn.toStdString();
  };
  const struct {
    QString turn;
    KeyedText status;
    bool good;
  } cases[] = {
      {"script:status 401", keyed("secretaryModelRefused", {"OpenAI"}), false},
      {"hello", works, true},  // an answer again clears the refusal
      {"script:status 503", keyed("secretaryModelOutage", {"OpenAI"}), false},
      {"script:status 429", keyed("secretaryModelOutage", {"OpenAI"}), false},  // says nothing of the key
      {"script:status 402", keyed("secretaryModelNoBalance", {"OpenAI"}), false},
      {"hello", works, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turn.toStdString());
    reply(c.turn);
    EXPECT_EQ(section->status(), c.status);
    EXPECT_EQ(section->good(), c.good);
  }

  // The key gone from the keychain: the choice cannot be used, and the row says so.
  keychain.items.remove("secretary_model_key");
  QSignalSpy changed(section.get(), &ModelKeySectionModel::changed);
  reply("hello");
  EXPECT_EQ(section->status(), keyed("secretaryModelKeyMissing", {"OpenAI"}));
  EXPECT_FALSE(section->good());
  EXPECT_GE(changed.count(), 1) << "the view is told";
  // A new key starts afresh.
  pasteAndCheck(key);
  EXPECT_EQ(section->status(), works);
}

TEST_F(ModelKeyFlowTest, AKeyOfSeveralPossibleIssuersGoesOnlyToTheChosenOne) {
  const QString key = "sk-" + kHex32;
  pasteAndCheck(key);
  EXPECT_EQ(message(), keyed("secretaryKeyChooseProvider"));
  EXPECT_EQ(section->choices(), QStringList({"deepseek", "dashscope-intl", "dashscope-us"}));
  EXPECT_EQ(section->choiceLabels().size(), 3);
  EXPECT_EQ(*sent, 0) << "nothing is sent before the person chooses";
  pasteAndCheck(key, "dashscope-us");
  EXPECT_EQ(*sent, 1);
  EXPECT_TRUE(section->hasOwn());
  EXPECT_EQ(model.state().config->provider, QStringLiteral("dashscope-us"));
  EXPECT_TRUE(section->choices().isEmpty());
}

TEST_F(ModelKeyFlowTest, AKeyTheDeviceCannotKeepIsNotClaimedStored) {
  keychain.writeMode = MemoryKeychain::Mode::fail;
  const QString key = "sk-proj-" + kHex32;
  pasteAndCheck(key);
  EXPECT_EQ(message(), keyed("secretaryKeyNotStored"));
  EXPECT_TRUE(section->error());
  EXPECT_FALSE(section->hasOwn());
  EXPECT_EQ(section->text(), key);
}

TEST_F(ModelKeyFlowTest, LeavingWhileCheckingChangesNothingAndDoesNotFail) {
  section->setText("sk-proj-" + kHex32);
  section->check();
  section.reset();
  // The check's answer arrives after the section is gone.
  QmlHarness::waitFor([] { return false; }, 1500ms);
  EXPECT_FALSE(model.state().config.has_value());
}

#endif

}  // namespace
}  // namespace orlind::app
