// The secretary's two pages in a running app: the home page's chat answering a rule
// request and a free question through the test service's relay, with the rules shown
// as chips, and a question about the day's calls answered from the calls the call
// controller kept; the settings page's duty switch, key field and persona section; both
// pages light and dark.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include "secretary/assistant/assistant_chat.h"
#include "harness/demo_scope.h"
#include "secretary_call/topic_rules.h"
#include "secretary/pages/persona_section.h"
#include "secretary/pages/secretary_pages.h"
#include "secretary/call_controller.h"
#include "secretary_call/call_takeover.h"
#include "secretary/secretary_duty.h"
#include "secretary/secretary_model.h"
#include "app.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "shell/simulation_clock.h"
#include "data/account/secure_storage.h"
#include "data/team_account.h"
#include "data/account/token_store.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "data/voice/voice_providers.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "features/secretary/secretary_chat_voice.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "updates/app_update.h"
#include "voice/voice_test_support.h"

#ifdef ORLIND_E2E_SERVICE

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

// A call that is over as soon as it runs, with the summary it was given.
class FinishedCall final : public secretary::SecretaryCall {
 public:
  explicit FinishedCall(secretary::CallSummary s) : _summary(std::move(s)) {}
  void run(std::function<void(const secretary::CallSummary&)> done) override {
    QMetaObject::invokeMethod(this, [this, done] { done(_summary); }, Qt::QueuedConnection);
  }
  void takeOver() override {}
  void hangUp() override {}
  void skipRing() override {}
  void ownerAudio(const secretary::Samples&) override {}
  secretary::SecretaryLive snapshot() const override { return {}; }

 private:
  secretary::CallSummary _summary;
};

class SecretaryPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new AccountsService(QStringList{u"+15550001004"_qs}); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  void open(const QString& screen, bool dark = false, bool signedIn = false) {
    ASSERT_TRUE(service->ready());
    prefs = signedIn ? orlind::testing::signedInProfile(dir) : orlind::testing::openTestPreferences(dir);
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
    scope.read(secretaryPersonaServicesProvider);
    harness = std::make_unique<QmlHarness>();
    installRootView(*harness->window()->engine(), scope);
    const QString qml = QString(R"(
import QtQuick
import Orlind.App as S
import Orlind.Secretary as S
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
  orlind::testing::DemoScope scope;
  std::unique_ptr<QmlHarness> harness;
};

// The home page's recording bar reads of the chat's voice only what that voice has.
TEST_F(SecretaryPages, TheHomePageMakesItsRecordingBarWithoutAScriptError) {
  orlind::testing::LoggedLines errors(QStringLiteral("RecordingBar.qml"));
  open("SecretaryHomePage");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-chat-welcome"); }));
  EXPECT_TRUE(errors.lines().isEmpty()) << errors.lines().join("\n").toStdString();
}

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

  // The card's switch tells its outcome on the card. This desktop's push service never
  // wakes the app for a call, so the duty stays off, whatever the voice and the speech
  // model, and the card says why; the chat goes on.
  harness->click(item("secretary-home-switch-toggle"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-toggle-message"); }, 20s));
  EXPECT_FALSE(item("secretary-home-switch-toggle")->property("checked").toBool());
  EXPECT_FALSE(scope.read(secretary::secretaryCallsProvider).on());
  EXPECT_EQ(textOf("secretary-toggle-message-text"),
            u"This computer cannot answer forwarded calls: nothing here wakes the secretary when a "
            u"call comes in."_qs);
  EXPECT_FALSE(shown("secretary-toggle-message-action"));
  EXPECT_FALSE(shown("secretary-toggle-message-copy"));
  EXPECT_TRUE(harness->saveCheckedPng("secretary-home-switch-no-wake",
                                      {"secretary-home-switch", "secretary-toggle-message"}));
  sendAndWait(u"Calls about loans are spam"_qs);
  EXPECT_FALSE(lines().back().fromOwner);
}

// A question said aloud in English: the microphone records, the recording bar shows the take,
// and its send hands the take to the recogniser; what it heard is the owner's line, which the
// secretary answers, and the take is gone. Where no recogniser hears the language the
// microphone says so and records nothing.
TEST_F(SecretaryPages, AnEnglishVoiceMessageIsHeardAndAnswered) {
  if (!EspeakVoiceSpeaker::available() || !SphinxVoiceTranscriber().supports(u"en"_qs))
    GTEST_SKIP() << "no speech synthesiser or English speech model here";
  QTemporaryDir files;
  auto capture = std::make_shared<testing::FedCapture::Shared>();
  capture->wav = files.filePath("said.wav");
  {
    EspeakVoiceSpeaker speaker(files.filePath("spoken"), nullptr);
    // In the voice the English model hears best.
    const auto spoken = speaker.speakAs(u"one two three four five six seven"_qs, u"en"_qs,
                                        SpeakAs{u"English (America)"_qs, VoiceGender::any});
    QFile f(spoken.value_or(QString()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(testing::writeFile(capture->wav, testing::at16k(f.readAll())));
  }
  const QString takes = files.filePath("takes");
  ASSERT_TRUE(QDir().mkpath(takes));
  auto recorderClock = std::make_shared<ManualSimulationClock>();
  scope.overrideWith<VoiceServices>(voiceServicesProvider, [&](ProviderScope& s) {
    VoiceServices::Parts parts;
    parts.capture = [capture] { return std::make_unique<testing::FedCapture>(capture); };
    parts.takesFolder = takes;
    parts.clock = recorderClock;
    return std::make_unique<VoiceServices>(parts, s.read(messagingSessionProvider),
                                           s.read(serviceLinkPortProvider),
                                           s.read(voiceTextsPortProvider), preferencesOf(s),
                                           s.read(messagingClockProvider).shared());
  });
  open("SecretaryHomePage");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-chat-mic"); }));
  // A screen reader names the button.
  QAccessibleInterface* mic = QAccessible::queryAccessibleInterface(item("secretary-chat-mic"));
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->text(QAccessible::Name), "Record a voice message");
  QStringList snacks;
  for (auto* v : item("screen")->findChildren<SecretaryChatVoice*>())
    QObject::connect(v, &SecretaryChatVoice::snack, [&](const QString& key) { snacks << key; });
  harness->click(item("secretary-chat-mic"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("recording-locked"); }));
  EXPECT_FALSE(shown("secretary-chat-field")) << "the recording bar alone";
  ASSERT_NE(capture->current, nullptr);
  QFile said(capture->wav);
  const int reports = int((said.size() - 44) / 1600) + 1;  // 50 ms each
  capture->current->pump(reports);
  recorderClock->advance(reports * 50);
  EXPECT_TRUE(harness->saveCheckedPng("secretary-home-voice-recording", {"recording-locked", "recording-send"}));
  harness->click(item("recording-send"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return lines().size() >= 2 && !scope.read(secretaryChatBusyProvider).busy(); },
                                  60s))
      << snacks.join(' ').toStdString() << " lines " << lines().size();
  const SecretaryChatMessage heard = lines().front();
  EXPECT_TRUE(heard.fromOwner);
  EXPECT_TRUE(heard.text.contains(u"four"_qs)) << heard.text.toStdString();
  EXPECT_EQ(lines().back().text, u"Local test model: "_qs + heard.text);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("msg-1") && shown("secretary-chat-field"); }));
  EXPECT_TRUE(harness->saveCheckedPng("secretary-home-voice-heard", {"msg-0", "msg-1", "secretary-chat-mic"}));
  EXPECT_TRUE(QDir(takes).entryList(QDir::Files).isEmpty());

  snacks.clear();
  SecretaryChatVoice elsewhere(scope.read(voiceServicesProvider), recorderClock);
  QObject::connect(&elsewhere, &SecretaryChatVoice::snack, [&](const QString& key) { snacks << key; });
  elsewhere.setLanguage(u"xx"_qs);
  EXPECT_FALSE(elsewhere.available());
  elsewhere.start();
  EXPECT_FALSE(elsewhere.recording());
  EXPECT_EQ(snacks, QStringList{u"secretaryChatVoiceUnavailableDesktop"_qs});
}

// The team button of the secretary's page shows once a verified manifest, fetched as this
// desktop fetches it, names the team account; it opens the team chat.
TEST_F(SecretaryPages, TheTeamButtonFollowsTheServedManifest) {
  open("SecretaryHomePage", false, true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-home-settings"); }));
  EXPECT_FALSE(shown("secretary-team"));
  ASSERT_EQ(service->ask(QStringLiteral("manifest {\"team_user_id\":\"u-team\",\"kind\":\"orlind-android-apk\","
                                        "\"version\":\"0.2.40\",\"build\":80,\"url\":\"https://127.0.0.1:1/a.apk\","
                                        "\"sha256\":\"%1\",\"size\":1}")
                             .arg(QString(64, u'0'))),
            u"ok"_qs);
  AppUpdateNotifier::Parts p;
  p.prefs = prefs;
  p.key = service->signingKey;
  p.routeCarrier = true;
  p.bases = [] { return QStringList{service->httpUrl}; };
  p.get = httpGetWith(newModelTransport);
  p.teamUserId = [this](const std::optional<QString>& id) {
    scope.read(teamUserIdProvider).rememberManifestTeamUserId(id);
  };
  // This start's own check ran already, under the built-in key.
  prefs->remove("route_carrier_last_check");
  AppUpdateNotifier updates(std::move(p));
  updates.carrierCheckIfDue();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-team"); }, 30s))
      << scope.read(teamUserIdProvider).value().value_or("none").toStdString();
  harness->click(item("secretary-team"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return scope.read(routerProvider).location() == u"/chats/u-team"_qs; }))
      << scope.read(routerProvider).location().toStdString();
}

// Calls of each verdict end through the call controller, which keeps them in the app's
// call history at the secretary clock's time; the home page's answer about today lists
// the urgent and important ones first and counts all four.
TEST_F(SecretaryPages, TheDaysCallsAreAnsweredFromWhatTheControllerKept) {
  using namespace secretary;
  struct Call {
    QTime at;
    std::optional<QString> from, who, why;
    secretary::CallVerdict verdict;
  };
  const Call calls[] = {
      {QTime(9, 12), u"+4915112345678"_qs, u"Anna Berg"_qs, u"The boiler in the flat is leaking"_qs,
       secretary::CallVerdict::urgent},
      {QTime(11, 40), u"+15550100234"_qs, {}, u"Renewing the contract for next year"_qs,
       secretary::CallVerdict::important},
      {QTime(13, 5), u"+15550100777"_qs, u"Tom"_qs, {}, secretary::CallVerdict::normal},
      {QTime(14, 30), {}, {}, u"Cheap loans"_qs, secretary::CallVerdict::spam},
      // Yesterday's call is not one of today's.
      {QTime(18, 0), u"+15550100999"_qs, u"Eve"_qs, u"Yesterday"_qs, secretary::CallVerdict::urgent},
  };
  for (const bool dark : {false, true}) {
    const QString look = dark ? "dark" : "light";
    SCOPED_TRACE(look.toStdString());
    open("SecretaryHomePage", dark);
    // The same preferences as the pass before: each pass starts from no calls and no chat.
    scope.read(secretaryCallHistoryProvider).clear();
    scope.read(secretaryChatProvider).clear();
    SecretaryClock& clock = scope.read(secretaryClockProvider);
    const QDate today = QDate::currentDate();
    QDateTime now;
    clock.setNow([&now] { return now; });

    NoTakeoverPlatform platform;
    std::optional<CallSummary> next;
    SecretaryCallParts p;
    p.platform = &platform;
    p.dutyOn = [] { return true; };
    p.history = &scope.read(secretaryCallHistoryProvider);
    p.now = [&clock] { return clock.now(); };
    p.log = [](const QString&) {};
    p.factory = [&next](const QString&, std::function<void(EngineResult)> done) {
      done(std::make_unique<FinishedCall>(*next));
    };
    SecretaryCallNotifier controller(std::move(p));
    int n = 0;
    for (const Call& c : calls) {
      now = QDateTime(&c == &calls[4] ? today.addDays(-1) : today, c.at);
      CallSummary s;
      s.from = c.from;
      s.who = c.who;
      s.why = c.why;
      s.verdict = c.verdict;
      s.duration = std::chrono::seconds(40);
      s.startLang = s.lang = u"en"_qs;
      next = s;
      controller.answer(u"call-"_qs + QString::number(++n));
      ASSERT_TRUE(QmlHarness::waitFor([&] { return !controller.inCall(); }));
    }
    ASSERT_EQ(scope.read(secretaryCallHistoryProvider).records().size(), 5u);

    now = QDateTime(today, QTime(17, 0));
    sendAndWait(u"Who called today?"_qs);
    const QString answer = lines().back().text;
    EXPECT_EQ(answer, u"Today: 4 calls.\nImportant first:\n❗ 09:12 Anna Berg: The boiler in the flat is leaking\n"
                      "• 11:40 +15550100234: Renewing the contract for next year\n"
                      "Urgent 1 · important 1 · ordinary 1 · spam 1"_qs);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("msg-1"); }));
    EXPECT_TRUE(harness->saveCheckedPng("secretary-home-calls-today-" + look,
                                        {"secretary-home-state", "msg-0", "msg-1", "secretary-chat-field"}));
    close();
  }
}

TEST_F(SecretaryPages, TheKeyFieldHintsAndChecksWithoutSendingAnUnusableKey) {
  open("SecretarySettingsPage");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-key-field"); }));
  EXPECT_EQ(textOf("secretary-model-status"), u"Orlind (free while testing)"_qs);
  EXPECT_FALSE(shown("secretary-key-remove"));
  EXPECT_FALSE(item("secretary-key-check")->isEnabled());
  EXPECT_EQ(textOf("secretary-key-line"), u"The key is kept only on this computer."_qs);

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
    // The persona section lies below the model's.
    ASSERT_NE(item("secretary-persona"), nullptr);
    QQuickItem* list = item("secretary-settings-list");
    list->setProperty("contentY",
                      std::max(0.0, list->property("contentHeight").toDouble() - list->height()));
    EXPECT_TRUE(harness->saveCheckedPng("secretary-settings-persona-" + look,
                                        {"secretary-gender", "secretary-reference", "secretary-greeting-preview",
                                         "secretary-note", "secretary-call-language"}));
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
