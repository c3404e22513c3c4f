// The providers a secretary call is built from, on real parts: the engine factory over the
// test service's phone link (no token, a refused call, a staged call that becomes an
// engine), the summary poster into the signed-in owner's own chat, and the contact lookup.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>

#include "secretary_call/call_history.h"
#include "harness/demo_scope.h"
#include "secretary/call_providers.h"
#include "secretary_call/call_takeover.h"
#include "secretary_call/call_voice.h"
#include "secretary/voice_providers.h"
#include "secretary/secretary_model.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"
#include "data/voice/voice_providers.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"

namespace orlind::app::secretary {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

// u1 has the right number but a blank name and u2 has no number, so both are passed over. u3
// matches without its country code and its name comes back trimmed to "Anna"; u4 matches too but
// stands later.
TEST(ContactLookupTest, TheFirstNamedContactOfTheSameNumber) {
  const std::vector<Contact> contacts = {
      {"u1", "+1 555 765 4321", QStringLiteral("   "), {}},
      {"u2", "", QStringLiteral("No Number"), {}},
      {"u3", "(555) 765-4321", QStringLiteral("  Anna  "), {}},
      {"u4", "+15557654321", QStringLiteral("Second"), {}},
      {"u5", "+44 20 7946 0000", QStringLiteral("London"), {}},
  };
  const ContactList list = [&](Reply<std::vector<Contact>> done) { done(contacts); };
  // A list that cannot be read must give the same answer as an unknown number, not an error for
  // the caller to handle.
  const ContactList failing = [](Reply<std::vector<Contact>> done) {
    done(std::unexpected(MessagingError::badState("closed")));
  };
  struct Case {
    const ContactList* list;
    QString number;
    std::optional<QString> want;
  };
  const Case cases[] = {
      {&list, "+15557654321", QStringLiteral("Anna")},
      {&list, "+442079460000", QStringLiteral("London")},
      {&list, "+15550000000", std::nullopt},
      {&list, "", std::nullopt},
      {&failing, "+15557654321", std::nullopt},
  };
  for (const Case& c : cases) {
    // The outer optional tells whether the callback ran, the inner one is the answer. Nothing here
    // turns the event loop, so the lookup has to reply before it returns when its list does.
    std::optional<std::optional<QString>> got;
    lookUpContact(*c.list, c.number, [&](std::optional<QString> name) { got = name; });
    ASSERT_TRUE(got.has_value()) << c.number.toStdString();
    EXPECT_EQ(*got, c.want) << c.number.toStdString();
  }
}

// The old code "iw" becomes "he", regions are cut off, "de-DE" and "de-AT" collapse into one entry
// at the first one's place, and "C" is dropped because it names no language.
TEST(SecretaryLanguageTest, DeviceAndCallLanguages) {
  EXPECT_EQ(deviceLanguages({"iw-IL", "de-DE", "de-AT", "en", "C"}),
            (QStringList{"he", "de", "en"}));
  EXPECT_EQ(resolveSecretaryLanguage("de"), "de");
  EXPECT_EQ(resolveSecretaryLanguage("pt_BR"), "pt");
  EXPECT_EQ(resolveSecretaryLanguage("ja"), "en");
  // The second argument counts when the language itself is not supported: "ja" alone falls back to
  // "en", with "25001" it gives "ru".
  EXPECT_EQ(resolveSecretaryLanguage("ja", "25001"), "ru");
}

#ifdef ORLIND_E2E_SERVICE

// A read-aloud speaker that counts what it is asked.
class CountingSpeaker final : public VoiceSpeaker {
 public:
  QStringList voices(const QString&) const override {
    ++uses;
    return {u"v"_qs};
  }
  std::optional<QString> speak(const QString&, const QString&) override {
    ++uses;
    return std::nullopt;
  }
  // Mutable because voices() is const and still counts; atomic so that calls from another thread
  // would be counted without a race.
  mutable std::atomic<int> uses = 0;
};

// One service process serves the whole suite, while each test gets its own folder, keychain and
// scope. Tests therefore stage calls under different ids (call-f2, call-f3, call-f4).
class CallFactoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new AccountsService(QStringList{u"+15550003001"_qs}); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  // The overrides go in before a test reads its first provider, so that whatever is built later
  // gets the in-memory keychain and the temporary folder instead of the user's own.
  void SetUp() override {
    ASSERT_TRUE(service->ready());
    prefs->setString(u"server_url"_qs, service->httpUrl);
    usePreferences(scope, prefs);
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
  }
  // Runs while the keychain and folder are still alive; the overrides above capture this fixture
  // and hand both to the objects the scope owns.
  void TearDown() override { scope.disposeAll(); }

  // The write reports back later, so the event loop runs until it has succeeded; a factory asked
  // earlier could still find the old token or none. A failed ASSERT leaves only this helper, not
  // the test that called it.
  void storeToken(const QString& token) {
    bool stored = false;
    scope.read(tokenStoreProvider).write(token, [&](SecureResult<void> r) {
      stored = r.has_value();
    });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return stored; }));
  }

  // Stages a call whose caller says nothing for a fifth of a second.
  void stage(const QString& callId, int tailMs) {
    QByteArray wav("RIFF");
    const auto u32 = [&](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    // 1600 samples of two bytes make 3200 bytes, which is 0.2 s at 8000 Hz. The RIFF size written
    // next is 36 + 3200 = 3236, the whole file less its first eight bytes.
    const quint32 data = 1600 * 2;
    u32(36 + data);
    wav += "WAVEfmt ";
    // PCM, one channel, 8000 Hz, 16 bits: the byte rate is 8000 * 2 = 16000 and a frame is 2
    // bytes. These must agree with the data size if the samples or the rate change. The lambdas
    // copy host byte order, so this relies on a little-endian machine.
    u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
    wav += "data";
    u32(data);
    wav.append(QByteArray(data, '\0'));
    const QString path = dir.filePath(callId + u".wav"_qs);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
    f.close();
    // The command is split by its spaces, so neither the id nor the temporary path may contain
    // one.
    ASSERT_EQ(service->ask(
                  u"pstn-call %1 %2 +15557654321 120 A none %3"_qs.arg(callId, path).arg(tailMs)),
              u"ok"_qs);
  }

  // Three layers to tell apart: an empty optional means no reply within 20 s, an error means the
  // link was refused, and a null engine means there was no token to open it with.
  std::optional<EngineResult> make(const QString& callId) {
    std::optional<EngineResult> out;
    scope.read(secretaryEngineFactoryProvider).make(callId, [&](EngineResult r) {
      out.emplace(std::move(r));
    });
    // EXPECT, because ASSERT cannot be used in a function that returns a value; callers check the
    // optional before they open it.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 20s)) << callId.toStdString();
    return out;
  }

  static inline AccountsService* service = nullptr;
  QTemporaryDir dir;
  // Built from dir, so it must be declared after it. The scope comes last and is thus destroyed
  // first, before the preferences and keychain its providers use.
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::signedInProfile(dir);
  MemoryKeychain keychain;
  orlind::testing::DemoScope scope;
};

// The order matters: the first request has to come before any token is stored, since the keychain
// keeps it for the rest of the test.
TEST_F(CallFactoryTest, NoTokenOrARefusedLinkGivesNoEngine) {
  auto none = make(u"call-f1"_qs);
  ASSERT_TRUE(none && none->has_value());
  EXPECT_EQ(none->value(), nullptr);

  storeToken(service->devices.first().token);
  auto refused = make(u"call-unstaged"_qs);  // the service refuses a call it did not stage
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_value());

  storeToken(u"not-a-device-token"_qs);
  // Staged this time, so the refusal can only come from the token and not from an unknown call id.
  stage(u"call-f2"_qs, 200);
  auto stranger = make(u"call-f2"_qs);
  ASSERT_TRUE(stranger);
  EXPECT_FALSE(stranger->has_value());
}

TEST_F(CallFactoryTest, AStagedCallBecomesAnEngineOnItsLink) {
  storeToken(service->devices.first().token);
  stage(u"call-f3"_qs, 20000);
  auto made = make(u"call-f3"_qs);
  ASSERT_TRUE(made && made->has_value())
      << (made && !made->has_value() ? made->error().toStdString() : "");
  // Borrowed from the result, which still owns the engine; the pointer dangles after the reset
  // below and is not used again.
  auto* call = dynamic_cast<EngineCall*>(made->value().get());
  ASSERT_NE(call, nullptr);
  // The owner's profile has no name in the demo, and the app's language decides the call's.
  EXPECT_EQ(call->engine().state().lang, u"en"_qs);
  EXPECT_EQ(call->engine().phase(), SecretaryPhase::connecting);
  made->value().reset();  // destroying the engine closes its link
  const QString heard =
      service->ask(u"pstn-heard call-f3 %1"_qs.arg(dir.filePath(u"heard.wav"_qs))).value_or("");
  EXPECT_TRUE(heard.startsWith(u"heard "_qs)) << heard.toStdString();
}

TEST_F(CallFactoryTest, TheSummaryGoesIntoTheOwnersOwnChat) {
  // The inner optional is the error text, so a reply holding nullopt means the post succeeded.
  std::optional<std::optional<QString>> posted;
  scope.read(secretarySummaryPosterProvider)
      .post(u"Secretary · call from +1"_qs, [&](std::optional<QString> e) { posted = e; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return posted.has_value(); }));
  EXPECT_EQ(*posted, std::nullopt);
  std::vector<ChatMessage> own;
  bool listed = false;
  // The signed-in test profile is user "u1": its own chat has that id.
  scope.read(messagesPortProvider)
      ->listMessages(u"u1"_qs, 10, std::nullopt, [&](MessagingResult<std::vector<ChatMessage>> r) {
        // An error leaves the list empty but still ends the wait, so it shows up in the size check
        // and not as a timeout.
        if (r) own = *r;
        listed = true;
      });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return listed; }));
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].text, u"Secretary · call from +1"_qs);
}

// The whole road on real parts: the controller answers, the factory opens the staged call's
// link, the engine runs it until the caller hangs up, and the call lands in the history and
// in the owner's own chat.
TEST_F(CallFactoryTest, AnAnsweredCallEndsInTheHistoryAndTheOwnChat) {
  // The app's read-aloud speaker is the interface's; the call speaks through its own.
  auto readAloud = std::make_shared<CountingSpeaker>();
  scope.overrideWith<VoiceServices>(voiceServicesProvider, [readAloud](ProviderScope& s) {
    VoiceServices::Parts parts;
    parts.speaker = readAloud;
    return std::make_unique<VoiceServices>(std::move(parts), s.read(messagingSessionProvider),
                                           s.read(serviceLinkPortProvider),
                                           s.read(voiceTextsPortProvider),
                                           preferencesOf(s), s.read(messagingClockProvider).shared());
  });
  storeToken(service->devices.first().token);
  stage(u"call-f4"_qs, 1500);
  // The platform, the phases and the history are handed over by pointer or reference, so they are
  // declared before the notifier and outlive it.
  NoTakeoverPlatform platform;
  QStringList phases;
  SecretaryCallParts p;
  // The provider is read when the call needs it, through the same scope the test has overridden.
  p.factory = [this](const QString& id, std::function<void(EngineResult)> done) {
    scope.read(secretaryEngineFactoryProvider).make(id, std::move(done));
  };
  p.platform = &platform;
  p.dutyOn = [] { return true; };
  SecretaryCallHistoryNotifier& history = scope.read(secretaryCallHistoryProvider);
  p.history = &history;
  p.poster = [this](const QString& text, std::function<void(std::optional<QString>)> done) {
    scope.read(secretarySummaryPosterProvider).post(text, std::move(done));
  };
  p.connLog = [&](const QString&, const ConnLogFields& f) {
    phases << f.value(0).second.toString();
  };
  SecretaryCallNotifier calls(std::move(p));
  calls.answer(u"call-f4"_qs);
  // answer() only starts the call; opening the link, the talk and the hang-up all happen while
  // this wait turns the event loop. On a timeout the phases printed show how far it got.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !history.records().empty(); }, 40s))
      << phases.join(' ').toStdString();
  EXPECT_FALSE(calls.state().has_value());
  EXPECT_EQ(phases.first(), u"answer"_qs);
  EXPECT_EQ(phases.last(), u"end"_qs);
  EXPECT_EQ(history.records().back().from, u"+15557654321"_qs);
  std::vector<ChatMessage> own;
  // The summary may land after the history record, so the chat is listed again on each pass until
  // something is in it.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    bool listed = false;
    scope.read(messagesPortProvider)
        ->listMessages(u"u1"_qs, 10, std::nullopt, [&](MessagingResult<std::vector<ChatMessage>> r) {
          if (r) own = *r;
          listed = true;
        });
    QmlHarness::waitFor([&] { return listed; });
    return !own.empty();
  }));
  // Only the start is fixed; what follows depends on how the call went.
  EXPECT_TRUE(own[0].text.startsWith(u"Secretary · call from +15557654321"_qs))
      << own[0].text.toStdString();
  const QString heard =
      service->ask(u"pstn-heard call-f4 %1"_qs.arg(dir.filePath(u"heard4.wav"_qs))).value_or("");
  EXPECT_TRUE(heard.startsWith(u"heard "_qs)) << heard.toStdString();
  EXPECT_EQ(readAloud->uses, 0);
}

#endif

}  // namespace
}  // namespace orlind::app::secretary
