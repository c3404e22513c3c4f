// The duty switch as a person meets it, on the app's own holders against the test service:
// the device's real recogniser and voice decide readiness (English has both here, German
// has no speech model), the service takes, refuses or fails the switch, and the flow tells
// each outcome in one message with at most one action. Then the settings page end to end:
// the duty switched on from its switch, a forwarded call taken by the secretary into the
// call history, the tile's dial, and off again; and the forwarding tile light and dark.
#include "secretary/switch_flow.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include "secretary_call/call_history.h"
#include "secretary/pages/secretary_pages.h"
#include "secretary/call_controller.h"
#include "secretary/call_providers.h"
#include "secretary_call/call_takeover.h"
#include "secretary/voice_providers.h"
#include "secretary/secretary_model.h"
#include "app.h"
#include "bridge/core_loader.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "data/account/token_store.h"
#include "data/messaging/messaging_providers.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "l10n_catalogue.h"
#include "pushes/push_registration.h"
#include "pushes/push_service.h"
#include "waking_push.h"

#ifdef ORLIND_E2E_SERVICE

namespace orlind::app::secretary {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;


class SwitchFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new AccountsService(QStringList{u"+15550003101"_qs}); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(service->ready());
    if (!EspeakVoiceSpeaker::available()) GTEST_SKIP() << "no speech synthesiser here";
    if (!SphinxVoiceTranscriber().supports(u"en"_qs)) GTEST_SKIP() << "no English speech model";
    // Under the test runner the service may name the fictional test numbers.
    qputenv(bridge::kTestModeVariable, "1");
    oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"data"_qs)));
    ASSERT_EQ(service->ask(u"pstn-duty 1 +12025550123 - - -"_qs), u"ok"_qs);
    ASSERT_EQ(service->ask(u"pstn-duty-fail 0"_qs), u"ok"_qs);
  }
  void TearDown() override {
    harness.reset();
    scope.disposeAll();
    SharedPreferences::resetForTests();
    qunsetenv(bridge::kTestModeVariable);
    if (oldDataHome.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", oldDataHome);
  }

  void build(const QString& language = u"en"_qs, bool noWake = false) {
    prefs = orlind::testing::signedInProfile(dir);
    prefs->setString(u"server_url"_qs, service->httpUrl);
    prefs->setString(u"language"_qs, language);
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
    scope.overrideWith<MessagingRepositoryHolder>(
        messagingRepositoryProvider,
        [](ProviderScope& s) { return demoMessagingRepositoryHolder(s); });
    scope.overrideWith<SecretaryVoiceCache>(secretaryVoiceCacheProvider, [this](ProviderScope&) {
      return std::make_unique<SecretaryVoiceCache>(dir.filePath(u"voice"_qs));
    });
    // A push service that can wake the app for a call; `noWake` keeps this desktop's own.
    scope.overrideWith<PushService>(pushServiceProvider, [noWake](ProviderScope&) -> std::unique_ptr<PushService> {
      if (noWake) return std::make_unique<NoPushService>();
      return std::make_unique<WakingPush>(u"push-token"_qs);
    });
    scope.overrideWith<SecretaryTakeoverPlatform>(
        secretaryTakeoverPlatformProvider,
        [](ProviderScope&) { return std::make_unique<NoTakeoverPlatform>(); });
    // No phone app to hand "tel:" to in a test: the dialer hands the code on, as the
    // desktop's does, and remembers it.
    scope.overrideWith<SecretaryDialer>(secretaryDialerProvider, [this](ProviderScope&) {
      return std::make_unique<SecretaryDialer>([this](const QString& code) {
        dialled << code;
        return DialOutcome::handedOver;
      });
    });
    keychain.items.insert("device_token", service->devices.first().token);
  }

  struct Told {
    QString text, action;
    std::function<void()> onAction;
    QString code;
  };
  // One switch through the flow, with its message caught as the switch card's notice. A
  // switch this computer cannot take (`connects` false) shows no connecting page at all.
  std::optional<Told> toggle(bool on, bool connects = true) {
    SecretarySwitchFlow& flow = scope.read(secretarySwitchFlowProvider);
    std::optional<Told> told;
    bool connected = false;
    QMetaObject::Connection watch =
        QObject::connect(&flow, &SecretarySwitchFlow::connectingChanged, [&] {
          if (flow.connecting()) connected = true;
        });
    flow.toggle(on, [&](const QString& text, const QString& action, std::function<void()> act,
                        const QString& code) { told = Told{text, action, std::move(act), code}; });
    const bool ended = QmlHarness::waitFor(
        [&] {
          return (connected || !connects) && !flow.connecting() && (connects || told.has_value());
        },
        20s);
    QObject::disconnect(watch);
    EXPECT_TRUE(ended);
    EXPECT_EQ(connected, connects)
        << (connects ? "the connecting page covers the switch"
                     : "no connecting page for a switch that cannot happen");
    QmlHarness::waitFor([&] { return !scope.read(secretarySwitchingProvider).switching(); });
    return told;
  }

  SecretaryCallsNotifier& duty() { return scope.read(secretaryCallsProvider); }

  void openSettings(bool dark = false) {
    prefs->setString("theme_mode", dark ? "dark" : "light");
    scope.read(secretaryPageServicesProvider);
    harness = std::make_unique<QmlHarness>();
    installRootView(*harness->window()->engine(), scope);
    harness->window()->resize(420, 860);
    ASSERT_TRUE(harness->loadText(R"(
import QtQuick
import Orlind.Secretary as Sec
Item {
    width: 420; height: 860
    Sec.SecretarySettingsPage { objectName: "screen"; anchors.fill: parent }
    Sec.SecretaryConnectingPage {}
    Sec.SecretaryToggleSnack {}
})")) << harness->error().toStdString();
  }
  QQuickItem* item(const QString& name) { return harness->find(name); }
  bool shown(const QString& name) {
    QQuickItem* i = item(name);
    return i && i->isVisible();
  }
  QString textOf(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QString();
  }

  static inline AccountsService* service = nullptr;
  QTemporaryDir dir;
  QByteArray oldDataHome;
  std::shared_ptr<SharedPreferences> prefs;
  MemoryKeychain keychain;
  orlind::testing::DemoScope scope;
  std::unique_ptr<QmlHarness> harness;
  QStringList dialled;
};

TEST_F(SwitchFlowTest, EachOutcomeIsToldOnce) {
  struct Case {
    const char* what;
    QString setup;  // a service command, or empty
    bool on;
    QString text, action;
    bool dutyAfter;
    QString code = {};
  };
  const QString onText =
      u"The secretary answers forwarded calls. Now turn on call forwarding to Orlind. "
      u"Dial **004*+12025550123# on your phone"_qs;
  const std::vector<Case> cases = {
      {"the service fails",
       u"pstn-duty-fail 503"_qs,
       true,
       u"The server did not answer. Try again."_qs,
       {},
       false},
      {"not available yet",
       u"pstn-duty 0 +12025550123 - - -"_qs,
       true,
       u"The secretary service is not available yet. Try again later."_qs,
       {},
       false},
      {"on", u"pstn-duty 1 +12025550123 - - -"_qs, true, onText, u"Connect the secretary"_qs, true,
       u"**004*+12025550123#"_qs},
      {"off with the service down", u"pstn-duty-fail 500"_qs, false,
       u"The secretary is off. Turn call forwarding off at your carrier too. Dial ##002# on your phone"_qs,
       u"Turn forwarding off"_qs, false, u"##002#"_qs},
  };
  build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(service->ask(u"pstn-duty-fail 0"_qs), u"ok"_qs);
    if (!c.setup.isEmpty()) ASSERT_EQ(service->ask(c.setup), u"ok"_qs);
    const auto told = toggle(c.on);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->text, c.text);
    EXPECT_EQ(told->action, c.action);
    EXPECT_EQ(told->code, c.code) << "the code the text shows, to copy";
    EXPECT_EQ(duty().on(), c.dutyAfter);
    EXPECT_EQ(prefs->getBool(SecretaryCallsNotifier::preferenceKey()).value_or(false), c.dutyAfter);
  }
  EXPECT_EQ(scope.read(secretaryNumberProvider).number(), u"+12025550123"_qs);

  // The action of the last message dials the code that turns forwarding off.
  ASSERT_EQ(service->ask(u"pstn-duty-fail 0"_qs), u"ok"_qs);
  SecretarySwitchFlow& flow = scope.read(secretarySwitchFlowProvider);
  std::optional<bool> opened;
  flow.dial(u"##002#"_qs, false, [&](bool ok) { opened = ok; });
  EXPECT_TRUE(flow.connecting());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return opened.has_value() && !flow.connecting(); }));
  EXPECT_EQ(dialled, QStringList{u"##002#"_qs});

  // Two switches in a row: the overtaken one tells nothing, the latest tells its outcome.
  std::vector<QString> texts;
  const auto keep = [&](const QString& t, const QString&, std::function<void()>, const QString&) {
    texts.push_back(t);
  };
  flow.toggle(true, keep);
  flow.toggle(false, keep);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !texts.empty() && !flow.connecting(); }, 20s));
  QmlHarness::waitFor([&] { return texts.size() > 1; }, 500ms);
  EXPECT_EQ(texts, std::vector<QString>{u"The secretary is off. Turn call forwarding off at your "
                                         u"carrier too. Dial ##002# on your phone"_qs});
  EXPECT_FALSE(duty().on());
}

TEST_F(SwitchFlowTest, ALanguageWithoutASpeechModelIsNotReady) {
  build(u"de"_qs);
  const auto told = toggle(true, false);
  ASSERT_TRUE(told.has_value());
  // Told in the app's language, German here.
  EXPECT_EQ(told->text, lookupL10nOrEnglish(L10nLocale(u"de"_qs))
                            ->secretaryMissingRecognizerInDesktop(u"Deutsch"_qs));
  EXPECT_TRUE(told->action.isEmpty()) << "no model to fetch for it here";
  ASSERT_TRUE(duty().readiness().has_value());
  EXPECT_EQ(duty().readiness()->langCheck, u"de"_qs);
  EXPECT_EQ(duty().readiness()->recognizer, SpeechModelState::Unavailable);
  EXPECT_TRUE(duty().readiness()->voice) << "espeak-ng speaks German";
  EXPECT_FALSE(duty().on());
}

// This desktop's push service never wakes the app: the secretary could hear and speak,
// but no call would ever reach it, so the duty stays off and the switch says why.
TEST_F(SwitchFlowTest, WithoutAWakeTheCallsDutyStaysOffAndSaysWhy) {
  build(u"en"_qs, true);
  openSettings();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-calls-switch-toggle"); }));
  // Each press says it at once: no connecting page, with its word of a service call on the
  // phone, flashes first.
  SecretarySwitchFlow& flow = scope.read(secretarySwitchFlowProvider);
  int flashes = 0, shownCount = 0;
  QObject::connect(&flow, &SecretarySwitchFlow::connectingChanged,
                   [&] { flashes += flow.connecting(); });
  QObject::connect(&flow, &SecretarySwitchFlow::messageShown, [&] { ++shownCount; });
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    harness->click(item("secretary-calls-switch-toggle"));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return shownCount == press && shown("secretary-toggle-message"); }, 20s));
    EXPECT_FALSE(shown("secretary-connecting"));
    EXPECT_EQ(flashes, 0);
    EXPECT_FALSE(item("secretary-calls-switch-toggle")->property("checked").toBool());
  }
  EXPECT_EQ(textOf("snack-bar-text"),
            u"This computer cannot answer forwarded calls: nothing here wakes the secretary when a "
            u"call comes in."_qs);
  EXPECT_FALSE(duty().on());
  EXPECT_FALSE(item("secretary-calls-switch-toggle")->property("checked").toBool());
  ASSERT_TRUE(duty().readiness().has_value());
  EXPECT_TRUE(duty().readiness()->languageReady()) << "English is heard and spoken here";
  EXPECT_FALSE(duty().readiness()->push);
  EXPECT_TRUE(harness->saveCheckedPng(u"secretary-switch-no-wake"_qs,
                                      {"secretary-calls-switch", "secretary-toggle-message"}));

  // Told in the app's language.
  const auto told = toggle(true, false);
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->text, lookupL10nOrEnglish(L10nLocale(u"en"_qs))->secretaryNoCallWake());
  EXPECT_TRUE(told->action.isEmpty());
}

TEST_F(SwitchFlowTest, OnFromTheSettingsPageACallIsTakenThenOff) {
  build();
  openSettings();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-calls-switch-toggle"); }));
  // The number comes with the duty: the tile asks the service for it when first shown.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-dial"); }));
  EXPECT_EQ(item("secretary-number")->property("text").toString(), u"Calls go to the secretary"_qs);

  harness->click(item("secretary-calls-switch-toggle"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-connecting"); }))
      << "the connecting page covers the switch";
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return shown("secretary-toggle-message") && !shown("secretary-connecting"); }, 20s));
  EXPECT_EQ(textOf("snack-bar-text"),
            u"The secretary answers forwarded calls. Now turn on call forwarding to Orlind. "
            u"Dial **004*+12025550123# on your phone"_qs);
  EXPECT_TRUE(duty().on());
  EXPECT_TRUE(item("secretary-calls-switch-toggle")->property("checked").toBool());
  EXPECT_EQ(textOf("secretary-dial"), u"Connect the secretary"_qs);

  // The tile shows the code to dial on the phone and copies it.
  EXPECT_EQ(textOf("secretary-code-text"), u"Dial **004*+12025550123# on your phone"_qs);
  EXPECT_TRUE(harness->saveCheckedPng(u"secretary-forwarding-tile-on"_qs,
                                      {"secretary-number", "secretary-code", "secretary-code-copy",
                                       "secretary-dial"}));
  harness->click(item("secretary-code-copy"));
  ASSERT_NE(QGuiApplication::clipboard(), nullptr);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), u"**004*+12025550123#"_qs);
  // The tile hands conditional forwarding to the secretary number to the session's dialer,
  // which cannot tell whether it was dialled: nothing is recorded.
  harness->click(item("secretary-dial"));
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return !dialled.isEmpty() && !shown("secretary-connecting"); }));
  EXPECT_EQ(dialled, QStringList{u"**004*+12025550123#"_qs});
  EXPECT_FALSE(duty().forwarding());

  // A forwarded call while the duty is on: the secretary takes it and keeps it in the
  // history (the caller stays silent and hangs up).
  const QString wav = dir.filePath(u"silence.wav"_qs);
  {
    QByteArray bytes(44 + 3200, '\0');
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + 3200);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(3200);
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
  }
  SecretaryCallNotifier& calls = scope.read(secretaryCallProvider);
  ASSERT_EQ(service->ask(u"pstn-call duty-1 %1 +15557654321 60 A none 4000"_qs.arg(wav)), u"ok"_qs);
  static_cast<WakingPush&>(scope.read(pushServiceProvider)).wake(u"duty-1"_qs);
  EXPECT_TRUE(calls.inCall()) << "the duty is on: the secretary answers";
  SecretaryCallHistoryNotifier& history = scope.read(secretaryCallHistoryProvider);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !history.records().empty(); }, 60s));
  EXPECT_EQ(history.records().back().from, u"+15557654321"_qs);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !calls.inCall(); }, 20s));

  // Off from the same switch.
  harness->click(item("secretary-calls-switch-toggle"));
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return !duty().on() && !shown("secretary-connecting"); }, 20s));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return textOf("snack-bar-text").startsWith(u"The secretary is off"_qs); }));
  EXPECT_FALSE(item("secretary-calls-switch-toggle")->property("checked").toBool());
  EXPECT_EQ(textOf("secretary-dial"), u"Turn forwarding off"_qs);
  EXPECT_EQ(textOf("secretary-code-text"), u"Dial ##002# on your phone"_qs);

  // A call now is not taken.
  ASSERT_EQ(service->ask(u"pstn-call duty-2 %1 +15557654321 60 A none 1000"_qs.arg(wav)), u"ok"_qs);
  static_cast<WakingPush&>(scope.read(pushServiceProvider)).wake(u"duty-2"_qs);
  EXPECT_FALSE(calls.inCall());
}

TEST_F(SwitchFlowTest, TheForwardingTileLightAndDark) {
  for (const bool dark : {false, true}) {
    const std::string look = dark ? "dark" : "light";
    SCOPED_TRACE(look);
    build();
    openSettings(dark);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("secretary-dial"); }));
    const QColor background = item("screen")->property("color").value<QColor>();
    EXPECT_EQ(background.lightness() < 128, dark);
    EXPECT_TRUE(
        harness->saveCheckedPng(QString::fromStdString("secretary-forwarding-tile-" + look),
                                {"secretary-calls-switch", "secretary-number", "secretary-code",
                                 "secretary-code-copy", "secretary-dial"}));
    harness.reset();
    scope.disposeAll();
    SharedPreferences::resetForTests();
  }
}

}  // namespace
}  // namespace orlind::app::secretary

#endif
