// The secretary chat end to end: free questions answered by the test service's model
// relay on the account's device token, and the relay's limits as the owner sees them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "secretary/assistant/assistant_chat.h"
#include "harness/demo_scope.h"
#include "secretary/secretary_model.h"
#include "assistant/assistant_print.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/token_store.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "l10n_catalogue.h"

#ifdef ORLIND_E2E_SERVICE

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

// One service runs for the whole suite, while the preferences, keychain and scope are new for each
// test. A stored token and the count of relay answers therefore never carry over.
class AssistantRelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new AccountsService(QStringList{u"+15550001002"_qs}); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  void SetUp() override {
    // A failed ASSERT here makes GoogleTest skip the test's body, but TearDown still runs.
    ASSERT_TRUE(service->ready());
    ASSERT_FALSE(service->devices.isEmpty());
    // The address is in the preferences before the scope receives them, so whatever the scope
    // builds later finds the test service.
    prefs->setString(u"server_url"_qs, service->httpUrl);
    usePreferences(scope, prefs);
    scope.overrideWith<TokenStore>(tokenStoreProvider, [this](ProviderScope&) {
      return std::make_unique<SecureTokenStore>(keychain, QString());
    });
    // No own key is configured: every answer takes the relay.
    scope.overrideWith<SecretKeyStore>(secretaryKeyStoreProvider, [this](ProviderScope&) {
      return std::make_unique<SecureModelKeyStore>(keychain, QString());
    });
  }
  void TearDown() override { scope.disposeAll(); }

  // The write reports through a callback, so the helper waits for it; a question asked earlier
  // could miss the token. A failed ASSERT leaves only this helper, not the test that called it.
  void storeToken(const QString& token) {
    bool stored = false;
    scope.read(tokenStoreProvider).write(token, [&](SecureResult<void> r) {
      stored = r.has_value();
    });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return stored; }));
  }

  SecretaryChatMessage ask(const QString& text) {
    // The scope gives back the same chat at each read within a test, so relayAnswers can be
    // checked after ask.
    SecretaryChatNotifier& chat = scope.read(secretaryChatProvider);
    bool done = false;
    chat.send(text, en, [&] { done = true; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return done; }, 40s)) << text;
    return chat.messages().back();
  }

  static inline AccountsService* service = nullptr;
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  MemoryKeychain keychain;
  orlind::testing::DemoScope scope;
  std::shared_ptr<const L10n> en = lookupL10nOrEnglish(L10nLocale(u"en"_qs));
};

TEST_F(AssistantRelayTest, FreeQuestionsAreAnsweredByTheRelay) {
  storeToken(service->devices.first().token);
  // The service's model repeats the question after its name.
  EXPECT_EQ(ask(u"How tall is Mont Blanc"_qs).text, u"Local test model: How tall is Mont Blanc"_qs);
  EXPECT_EQ(scope.read(secretaryChatProvider).relayAnswers(), 1);

  // The question itself tells the service's model which status and code to return. Both codes must
  // come through the relay intact for the chat to show its limit text.
  for (const QString& code : {u"daily_limit"_qs, u"assistant_limit"_qs}) {
    const auto line = ask(u"script:status 429 "_qs + code);
    EXPECT_EQ(line.text, en->secretaryChatLimit()) << code;
    EXPECT_EQ(line.action, SecretaryChatAction::connectAi) << code;
  }
  // A plain server error carries no limit code, so the owner sees the general failure and no
  // button.
  const auto refused = ask(u"script:status 500"_qs);
  EXPECT_EQ(refused.text, en->secretaryChatFailed());
  EXPECT_FALSE(refused.action.has_value());
}

TEST_F(AssistantRelayTest, LongFormWorkNeedsAnOwnKey) {
  storeToken(service->devices.first().token);
  // The token is valid, so the refusal is the chat's own decision; the count of 0 shows that no
  // relay answer was used.
  const auto line = ask(u"Write me a poem"_qs);
  EXPECT_EQ(line.text, en->secretaryChatBeyond());
  EXPECT_EQ(line.action, SecretaryChatAction::connectAi);
  EXPECT_EQ(scope.read(secretaryChatProvider).relayAnswers(), 0);
}

TEST_F(AssistantRelayTest, WithoutTokenOrWithAStrangeOneNothingIsAnswered) {
  // Asked before any token is stored, then again with one the service does not know. Both end in
  // the same text, and neither uses up the allowance.
  EXPECT_EQ(ask(u"How tall is Mont Blanc"_qs).text, en->secretaryChatFailed());
  storeToken(u"not-a-device-token"_qs);
  const auto line = ask(u"How tall is Mont Blanc"_qs);
  EXPECT_EQ(line.text, en->secretaryChatFailed());
  EXPECT_EQ(scope.read(secretaryChatProvider).relayAnswers(), 0);
}

}  // namespace
}  // namespace orlind::app

#endif
