// The secretary's two pages in a running app: the home page's chat answering a rule
// request and a free question through the test service's relay, with the rules shown
// as chips; the settings page's duty switch and key field; both pages light and dark.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include "ai/assistant/assistant_chat.h"
#include "ai/assistant/topic_rules.h"
#include "ai/pages/secretary_pages.h"
#include "ai/secretary/secretary_duty.h"
#include "ai/secretary_model.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "app.h"
#include "core/platform/keychain.h"
#include "core/preferences_provider.h"
#include "core/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "data/account/token_store.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"

#ifdef ORLIND_E2E_SERVICE

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

class SecretaryPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new AccountsService(QStringList{u"+15550001004"_qs}); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  void open(const QString& screen, bool dark = false) {
    ASSERT_TRUE(service->ready());
    prefs = orlind::testing::openTestPreferences(dir);
    prefs->setString("theme_mode", dark ? "dark" : "light");
    prefs->setString(u"server_url"_qs, service->httpUrl);
    usePreferences(scope, prefs);
    scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    scope.overrideWith<TokenStore>(tokenStoreProvider, [this](ProviderScope&) {
      return std::make_unique<SecureTokenStore>(keychain, QString());
    });
    scope.overrideWith<SecretKeyStore>(secretaryKeyStoreProvider, [this](ProviderScope&) {
      return std::make_unique<SecureModelKeyStore>(keychain, QString());
    });
    keychain.items.insert("device_token", service->devices.first().token);
    scope.read(secretaryPageServicesProvider);
    harness = std::make_unique<QmlHarness>();
    installRootView(*harness->window()->engine(), scope);
    const QString qml = QString(R"(
import QtQuick
import "qrc:/qml/screens" as S
Item {
    width: 420; height: 860
    S.%1 { objectName: "screen"; anchors.fill: parent }
})").arg(screen);
    harness->window()->resize(420, 860);
    ASSERT_TRUE(harness->loadText(qml.toUtf8())) << harness->error().toStdString();
  }
  void close() {
    harness.reset();
    scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  void TearDown() override { close(); }

  QQuickItem* item(const QString& name) { return harness->find(name); }
  bool shown(const QString& name) {
    QQuickItem* i = item(name);
    return i && i->isVisible();
  }
  QString textOf(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QString();
  }
  void type(const QString& field, const QString& text) {
    QQuickItem* f = item(field);
    ASSERT_NE(f, nullptr) << field.toStdString();
    f->forceActiveFocus();
    harness->typeText(text);
  }
  const std::vector<SecretaryChatMessage>& lines() { return scope.read(secretaryChatProvider).messages(); }
  void sendAndWait(const QString& text) {
    const size_t before = lines().size();
    type("secretary-chat-field", text);
    ASSERT_TRUE(shown("secretary-chat-send"));
    EXPECT_FALSE(shown("secretary-chat-mic")) << "the send button takes the microphone's place";
    harness->click(item("secretary-chat-send"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return lines().size() >= before + 2; }, 30s)) << text.toStdString();
    EXPECT_TRUE(textOf("secretary-chat-field").isEmpty());
    EXPECT_TRUE(shown("secretary-chat-mic"));
  }

  static inline AccountsService* service = nullptr;
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  MemoryKeychain keychain;
  ProviderScope scope;
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(SecretaryPages, TheHomePageAnswersRulesAndFreeQuestions) {
  open("SecretaryHomePage");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-chat-welcome"); }));
  EXPECT_TRUE(shown("secretary-home-switch"));
  EXPECT_TRUE(shown("secretary-suggestions"));
  EXPECT_FALSE(shown("secretary-chat-send"));

  // A rule request is answered by the rules, without a model.
  sendAndWait(u"Calls about drones are important"_qs);
  EXPECT_EQ(lines().back().text, u"Got it: calls about drones are important, I'll ring you for them."_qs);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("msg-1"); }));

  // The rules suggestion shows the rules as chips; deleting one updates every rules line.
  QMetaObject::invokeMethod(item("secretary-suggestions"), "positionViewAtEnd");
  harness->click(item("secretary-suggestion-secretaryChatSuggestRules"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("rule-drones"); }, 10s))
      << lines().back().text.toStdString() << " rules line: " << lines().back().rules;
  EXPECT_TRUE(textOf("secretary-chat-field").isEmpty()) << "a suggestion leaves the field alone";
  harness->click(item("rule-drones-delete"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !shown("rule-drones"); }));
  EXPECT_TRUE(scope.read(secretaryTopicRulesProvider).rules().empty());

  // A free question goes to the relay on the device token.
  sendAndWait(u"How tall is Mont Blanc"_qs);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !scope.read(secretaryChatBusyProvider).busy(); }, 30s));
  EXPECT_EQ(lines().back().text, u"Local test model: How tall is Mont Blanc"_qs);
  EXPECT_FALSE(lines().back().fromOwner);

  // The card's switch tells its outcome on the card. With a voice and an English speech
  // model the duty goes on; the service named no number the app accepts, so there is no
  // code to dial.
  harness->click(item("secretary-home-switch-toggle"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-toggle-message"); }, 20s));
  const bool canAnswer = EspeakVoiceSpeaker::available() && SphinxVoiceTranscriber().supports(u"en"_qs);
  EXPECT_EQ(item("secretary-home-switch-toggle")->property("checked").toBool(), canAnswer);
  EXPECT_EQ(scope.read(secretary::secretaryCallsProvider).on(), canAnswer);
  if (canAnswer) {
    EXPECT_EQ(textOf("secretary-toggle-message-text"), u"The secretary answers forwarded calls"_qs);
    EXPECT_FALSE(shown("secretary-toggle-message-action"));
  }
}

TEST_F(SecretaryPages, TheKeyFieldHintsAndChecksWithoutSendingAnUnusableKey) {
  open("SecretarySettingsPage");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-key-field"); }));
  EXPECT_EQ(textOf("secretary-model-status"), u"Orlind (free while testing)"_qs);
  EXPECT_FALSE(shown("secretary-key-remove"));
  EXPECT_FALSE(item("secretary-key-check")->isEnabled());
  EXPECT_EQ(textOf("secretary-key-line"), u"The key is kept only on this phone."_qs);

  const QString token = u"sk-ant-oat01-0123456789abcdef0123456789abcdef"_qs;
  type("secretary-key-field", token);
  const QString subscription = textOf("secretary-key-line");
  EXPECT_TRUE(subscription.contains(u"subscription"_qs)) << subscription.toStdString();
  EXPECT_NE(item("secretary-key-field")->property("displayText").toString(), token) << "the key is hidden";
  ASSERT_TRUE(item("secretary-key-check")->isEnabled());
  harness->click(item("secretary-key-check"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-key-message"); }));
  EXPECT_EQ(textOf("secretary-key-message"), subscription);
  EXPECT_FALSE(scope.read(secretaryModelProvider).state().config.has_value());
}

TEST_F(SecretaryPages, BothPagesInLightAndDark) {
  for (const bool dark : {false, true}) {
    const QString look = dark ? "dark" : "light";
    SCOPED_TRACE(look.toStdString());
    open("SecretarySettingsPage", dark);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-key-check"); }));
    type("secretary-key-field", u"sk-proj-0123456789abcdef0123456789abcdef"_qs);
    const QColor background = item("screen")->property("color").value<QColor>();
    EXPECT_EQ(background.lightness() < 128, dark);
    EXPECT_TRUE(harness->saveCheckedPng("secretary-settings-" + look,
                                        {"secretary-calls-switch", "secretary-mail", "secretary-meetings",
                                         "secretary-model-status", "secretary-key-field", "secretary-key-check"}));
    close();
    open("SecretaryHomePage", dark);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-chat-welcome"); }));
    EXPECT_TRUE(harness->saveCheckedPng("secretary-home-" + look,
                                        {"secretary-home-state", "secretary-home-settings", "secretary-chat-welcome",
                                         "secretary-suggestions", "secretary-chat-field", "secretary-chat-mic",
                                         "secretary-home-switch"}));
    close();
  }
}

}  // namespace
}  // namespace orlind::app

#endif
