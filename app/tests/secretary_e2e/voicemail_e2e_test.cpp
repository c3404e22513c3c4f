// Voicemail as a person meets it: the app runs on the real core against the test service,
// signed in with the device the service registered, its calls duty on and the owner's own
// chat open. A caller leaves a voice message with the service; a push wake-up (which this
// desktop stands in for) has the app fetch it, and it shows up in the chat as a voice
// message with its caption, and plays.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "secretary/secretary_duty.h"
#include "harness/demo_scope.h"
#include "secretary/voicemail.h"
#include "app.h"
#include "bridge/core_loader.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/account/secure_storage.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "data/voice/voice_providers.h"
#include "design/motion.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "main.h"
#include "pushes/push_registration.h"
#include "pushes/push_service.h"

namespace orlind::app::secretary {
namespace {

#ifdef ORLIND_E2E_SERVICE

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

// The push channel this desktop does not have: a wake-up that names no call.
class WakingPush final : public PushService {
 public:
  void isAvailable(std::function<void(bool)> done) override { done(true); }
  // No token is needed here, since the test wakes the app directly through the signal.
  void token(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
  void requestPermission(std::function<void(bool)> done) override { done(true); }
  // A default PushWake names neither a call nor an update, which is the kind the voicemail
  // notifier acts on.
  void wake() { emit woke(PushWake{}); }
};

// Two seconds of a 440 Hz tone at half scale, 16-bit mono at 8000 Hz, as the phone line
// records a caller.
QByteArray phoneWav() {
  QByteArray pcm;
  // 16000 samples at 8000 Hz are the 2000 ms the test later expects on the attachment. The peak of
  // 16000 is just under half of the 16-bit range.
  for (int i = 0; i < 16000; ++i) {
    const auto v = static_cast<qint16>(16000 * std::sin(2 * M_PI * 440 * i / 8000.0));
    pcm.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
  }
  auto le = [](quint32 v, int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return b;
  };
  // 36 is what follows the size field before the samples: 4 bytes of "WAVE", 24 of the fmt chunk
  // and 8 of the data header. With 32000 bytes of samples the field holds 32036.
  return "RIFF" + le(36 + pcm.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
         le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(pcm.size(), 4) + pcm;
}

class VoicemailEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data directories have to point into the temporary folder before the core is loaded, or
    // it could use the real profile. One variable serves Linux, the other Windows.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    qputenv("LOCALAPPDATA", QFile::encodeName(dir.path()));
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    auto loaded = bridge::ensureCore();
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(loaded.result()->has_value());
    ASSERT_TRUE(service.ready());
    me = service.devices[0];
    prefs = orlind::testing::openTestPreferences(dir);
    prefs->setBool("onboarded", true);
    prefs->setString("server_url", service.httpUrl);
    // The preferences and the two overrides go in before the first provider is read, so whatever
    // is built from the scope finds the test's versions.
    usePreferences(scope, prefs);
    scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      // The keychain lives in memory, so the sign-in leaves nothing in the system's own.
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    scope.overrideWith<PushService>(pushServiceProvider,
                                    [](ProviderScope&) { return std::make_unique<WakingPush>(); });
    // The duty was switched on earlier.
    prefs->setBool(secretary::SecretaryCallsNotifier::preferenceKey(), true);
    // Pictures show the rows at rest.
    scope.read(motionEnabledProvider).setPlatformReducesMotion(true);

    std::optional<bool> signedIn;
    scope.read(accountProvider)
        .signIn({me.userId, me.deviceId, me.phone}, me.token,
                [&](SecureResult<void> r) { signedIn = r.has_value(); });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return signedIn.has_value(); }));
    ASSERT_TRUE(*signedIn);
    MessagingSession& session = scope.read(messagingSessionProvider);
    const auto opening = session.messengerOpening();
    // The optional has to be checked before it is followed: without an opening under way there is
    // nothing to wait for and the chat could not work.
    ASSERT_TRUE(opening.has_value()) << "the signed-in session is the core's";
    std::optional<bool> open;
    opening->then(&session, [&](const MessengerOpening::Result& r) { open = r.has_value(); });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return open.has_value(); }, 60s));
    ASSERT_TRUE(*open);
  }
  void TearDown() override {
    // The order matters. The window's views are installed on the scope, so they go before its
    // providers are disposed, and the preferences are released after both.
    harness.reset();
    scope.disposeAll();
    prefs.reset();
    SharedPreferences::resetForTests();
  }

  // The owner's own chat in the app's window.
  void openOwnChat() {
    harness = std::make_unique<QmlHarness>();
    // The theme is set explicitly, so the first picture is light whatever the system prefers.
    scope.read(settingsProvider).setThemeMode(ThemeMode::Light);
    installRootView(*harness->window()->engine(), scope);
    harness->window()->resize(420, 900);
    // The route is set before the view is loaded, so the window opens on the chat. A chat with
    // one's own user id is the owner's own chat.
    scope.read(routerProvider).go("/chats/" + me.userId);
    ASSERT_TRUE(harness->loadUrl(kRootViewUrl)) << harness->error().toStdString();
    ASSERT_TRUE(shows("composer"));
  }
  bool shows(const QString& name, std::chrono::milliseconds within = 30s) {
    return QmlHarness::waitFor(
        [&] {
          // The item is looked up afresh on each try, because it may not exist yet or may have
          // been replaced. A width of zero means that it has not been laid out.
          QQuickItem* i = harness->find(name);
          return i && i->isVisible() && i->width() > 0;
        },
        within);
  }
  std::vector<ChatMessage> ownChat() {
    std::vector<ChatMessage> out;
    bool listed = false;
    scope.read(messagesPortProvider)
        ->listMessages(me.userId, 20, std::nullopt,
                      [&](MessagingResult<std::vector<ChatMessage>> r) {
                        // A failed request leaves the list empty but still ends the wait. The
                        // caller polls, so one failure costs a try and not the test.
                        if (r) out = *r;
                        listed = true;
                      });
    QmlHarness::waitFor([&] { return listed; }, 30s);
    return out;
  }
  QString leave(const QString& from) {
    const QString path = dir.filePath(u"left.wav"_qs);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(phoneWav()) < 0) return {};
    f.close();
    const QString answer =
        service
            .ask(u"pstn-voicemail %1 %2 %3 audio/wav 2026-12-30T12:05:00Z"_qs.arg(me.userId, path,
                                                                                  from))
            .value_or(QString());
    // Ten is the length of "voicemail " with its space. An empty string means that the file or the
    // command failed.
    return answer.startsWith(u"voicemail "_qs) ? answer.mid(10) : QString();
  }

  QTemporaryDir dir;
  orlind::testing::AccountsService service{QStringList{u"+15550004901"_qs}};
  orlind::testing::ServiceDevice me;
  std::shared_ptr<SharedPreferences> prefs;
  orlind::testing::DemoScope scope;
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(VoicemailEndToEnd, AVoiceMessageLeftWithTheServiceArrivesInTheOwnChatAndPlays) {
  openOwnChat();
  const QString id = leave(u"+15557654321"_qs);
  ASSERT_FALSE(id.isEmpty());
  // The notifier is taken before the wake-up is sent: a signal emitted before it exists would be
  // lost.
  SecretaryVoicemailNotifier& voicemail = scope.read(secretaryVoicemailProvider);
  // The cast holds because SetUp() put a WakingPush behind this provider.
  static_cast<WakingPush&>(scope.read(pushServiceProvider)).wake();
  // Both conditions are needed. The count shows that the message was posted, and the end of the
  // check that the delete which follows has been tried.
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return voicemail.state() == 1 && !voicemail.checking(); }, 60s));
  EXPECT_EQ(service.ask(u"pstn-voicemail-count "_qs + me.userId)->section(u' ', 1, 1), u"0"_qs)
      << "deleted on the service once posted";

  std::optional<ChatMessage> note;
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        // If there were several voice messages the last one listed would win. Here one was left,
        // so the note is that one.
        for (const ChatMessage& m : ownChat())
          if (m.attachment && m.attachment->kind == AttachmentKind::Voice) note = m;
        return note.has_value();
      },
      30s));
  EXPECT_TRUE(note->outgoing);
  EXPECT_EQ(note->attachment->durationMs, 2000);
  EXPECT_EQ(note->attachment->mimeType, u"audio/wav"_qs);
  // No name stands before the number. The comparison stops at the date, since the time is shown in
  // the machine's zone.
  ASSERT_TRUE(note->text.startsWith(u"Secretary · voice message: +15557654321\nLeft Dec 30 "_qs))
      << note->text.toStdString();
  ASSERT_TRUE(shows("voice-play-" + note->id));
  ASSERT_TRUE(shows("text-" + note->id));
  EXPECT_TRUE(
      harness->find("text-" + note->id)->property("text").toString().contains(u"voice message"_qs));
  EXPECT_TRUE(harness->saveCheckedPng(u"voicemail_own_chat_light"_qs,
                                      {"voice-play-" + note->id, "text-" + note->id}));

  // It plays: the chat's player starts and its position moves.
  VoicePlaybackNotifier& playback = scope.read(voiceServicesProvider).playback();
  harness->click(harness->find("voice-play-" + note->id));
  // Both the playing state and the message id are checked, so playback of something else would not
  // pass.
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return playback.playing() && playback.messageId() == note->id; }, 30s));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return playback.position() > 0; }, 30s))
      << "the position never moved";
  // Stopped here so that the second picture shows the row at rest, like the first.
  playback.stop();

  // The same message with the dark theme switched on.
  scope.read(settingsProvider).setThemeMode(ThemeMode::Dark);
  // The condition cannot come true, so this runs the event loop for half a second and lets the
  // theme change reach the screen. Its result is ignored on purpose.
  QmlHarness::waitFor([] { return false; }, 500ms);
  ASSERT_TRUE(shows("voice-play-" + note->id));
  EXPECT_TRUE(harness->saveCheckedPng(u"voicemail_own_chat_dark"_qs,
                                      {"voice-play-" + note->id, "text-" + note->id}));
}

#endif

}  // namespace
}  // namespace orlind::app::secretary
