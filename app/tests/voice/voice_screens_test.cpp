#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app.h"
#include "calls/call_services.h"
#include "calls/ui/call_voice_request.h"
#include "chats/chat_test_support.h"
#include "data/media/app_permissions.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "data/team_account.h"
#include "data/voice/voice_providers.h"
#include "design/motion.h"
#include "features/chats/chat_page_controller.h"
#include "features/chats/peer_trust_gate.h"
#include "features/chats/voice_call_watch.h"
#include "features/chats/voice_record.h"
#include "features/groups/thread_list_model.h"
#include "features/settings/team_feedback.h"
#include "harness/demo_scope.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "voice/sound_server.h"
#include "voice/video_note_test_support.h"
#include "voice/voice_test_support.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::FedCapture;
using testing::RecordingSink;

const QString kDemo = FakeMessagingRepository::kDemoUserId;

// The conversation with the voice recorder fed from a WAV file and the
// player's sink recorded, on the demo repository.
class VoiceScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    // Pictures show the rows at rest.
    _scope.read(motionEnabledProvider).setPlatformReducesMotion(true);
    _capture->wav = _files.filePath("fed.wav");
    testing::writeFile(_capture->wav, testing::wavBytes(4000, 0.5));
    QDir().mkpath(_files.filePath("takes"));
    QDir().mkpath(_files.filePath("play"));
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, demoMessagingRepositoryHolder);
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    _scope.overrideWith<VoiceServices>(voiceServicesProvider, [this](ProviderScope& s) {
      VoiceServices::Parts parts;
      parts.capture =
          _platformCapture
              ? VoiceCaptureFactory([] { return makePlatformVoiceCapture(); })
              : VoiceCaptureFactory([c = _capture] { return std::make_unique<FedCapture>(c); });
      parts.sink = [l = _sink] { return std::make_unique<RecordingSink>(l); };
      parts.takesFolder = _files.filePath("takes");
      parts.playFolder = _files.filePath("play");
      parts.connLog = [this](const QString& event, const QVariantMap& fields) { _log << event + " " + logFields(fields); };
      parts.permissions = _permissions;
      return std::make_unique<VoiceServices>(parts, s.read(messagingSessionProvider),
                                             s.read(serviceLinkPortProvider),
                                             s.read(voiceTextsPortProvider), _prefs,
                                             s.read(messagingClockProvider).shared());
    });
    _harness = std::make_unique<QmlHarness>();
  }
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  FakeMessagingRepository& repo() {
    return static_cast<FakeMessagingRepository&>(_scope.read(messagingRepositoryProvider).repository());
  }
  void openChat(bool dark = false) {
    if (dark) _scope.read(settingsProvider).setThemeMode(ThemeMode::Dark);
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(420, 900);
    _scope.read(routerProvider).go("/chats/" + kDemo);
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
    // The composer, or the recording bar in its place when the chat opens recording.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return visibleNow("composer") || visibleNow("recording-locked"); }));
    for (QObject* c : item("chat-page")->children()) {
      if (auto* pc = qobject_cast<ChatPageController*>(c)) _page = pc;
    }
    ASSERT_NE(_page, nullptr);
    QObject::connect(_page, &ChatPageController::snack, [this](const QString& k) { _snacks << k; });
  }
  VoiceComposer& voice() { return *qobject_cast<VoiceComposer*>(_page->composer()->voice()); }
  QQuickItem* item(const QString& name) { return _harness->find(name); }
  // "one two three four five six seven" spoken by the synthesiser as a WAV, in the voice the
  // English model hears best; none where there is no recogniser or no voice.
  std::optional<QByteArray> countedAloud() {
    VoiceServices& services = _scope.read(voiceServicesProvider);
    if (!services.transcriber().supports("en") || services.speaker().voices("en").isEmpty()) {
      return std::nullopt;
    }
    if (services.speaker().voices("en").contains("English (America)")) {
      _prefs->setString("speak_voice_en", "English (America)");
    }
    const auto wav = services.speaker().speak("one two three four five six seven", "en");
    QFile spoken(wav ? *wav : QString());
    if (!wav || !spoken.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "the synthesiser made no file";
      return std::nullopt;
    }
    return spoken.readAll();
  }
  // Made and visible now: a part of a row that only some rows have is not made for the rest.
  bool visibleNow(const QString& name) {
    QQuickItem* i = item(name);
    return i && i->isVisible();
  }
  bool shows(const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = item(name);
      return i && i->isVisible() && i->width() > 0;
    });
  }
  void step(int ms) {
    _clock->advance(ms);
    testing::drain();
  }
  // Taps the microphone and lets the fed input speak for `ms`.
  // (A snack bar of an earlier take may cover the composer: later takes use the controller.)
  void record(int ms, int reports, bool tap = true) {
    ASSERT_TRUE(shows("mic"));
    if (tap) _harness->click(item("mic"));
    else voice().startRecording();
    ASSERT_TRUE(shows("recording-locked"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return voice().recording(); }));
    ASSERT_NE(_capture->current, nullptr);
    _capture->current->pump(reports);
    step(ms);
  }
  std::vector<ChatMessage> voiceNotes() {
    std::vector<ChatMessage> out;
    for (const ChatMessage& m : _page->ordered()) {
      if (m.attachment && m.attachment->kind == AttachmentKind::Voice) out.push_back(m);
    }
    return out;
  }
  ChatMessage incomingNote(const QByteArray& bytes) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kDemo;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Read;
    Attachment a;
    a.kind = AttachmentKind::Voice;
    a.mimeType = "audio/ogg";
    a.durationMs = 10'000;
    a.waveform = std::vector<int>{};
    for (int i = 0; i < 64; ++i) a.waveform->push_back((i * 37) % 256);
    a.localPath = _files.filePath(m.id + ".ogg");
    testing::writeFile(*a.localPath, bytes);
    a.download = TransferState::Done;
    m.attachment = a;
    return m;
  }
  ChatMessage incomingVideoNote(std::optional<QString> localPath) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kDemo;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Read;
    Attachment a;
    a.kind = AttachmentKind::Video;
    a.mimeType = "video/mp4";
    a.videoNote = true;
    a.durationMs = 12'400;
    a.size = 900'000;
    a.localPath = localPath;
    if (localPath) a.download = TransferState::Done;
    a.available = {MediaQuality::Original};
    m.attachment = a;
    return m;
  }

  QTemporaryDir _dir;
  QTemporaryDir _files;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::currentDateTime());
  std::shared_ptr<FedCapture::Shared> _capture = std::make_shared<FedCapture::Shared>();
  // The platform's own capture, on the sound server the test points the process at.
  bool _platformCapture = false;
  std::shared_ptr<RecordingSink::Log> _sink = std::make_shared<RecordingSink::Log>();
  orlind::testing::DemoScope _scope;
  std::unique_ptr<QmlHarness> _harness;
  ChatPageController* _page = nullptr;
  QStringList _snacks;
  // The connection-log events of the voice steps, "event k=v ...".
  QStringList _log;
  AppPermissionsHolder* _permissions = nullptr;
  // A voice-as-text message of the demo peer, and a voice note that answers it.
  ChatMessage voiceText(const QString& transcript) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kDemo;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Read;
    m.text = voiceTextCaption("en").prepend(QString::fromUtf8("\xF0\x9F\x8E\xA4 ")) + ": " + transcript;
    return m;
  }
  ChatMessage answering(const ChatMessage& text) {
    ChatMessage note = incomingNote(testing::oggOpusBytes());
    note.replyTo = ReplyPreview{text.id, false, text.text, std::nullopt};
    return note;
  }
  // The demo peer's security code changes: verified first, then a new device.
  void breakPeerTrust() {
    repo().markVerified(kDemo, repo().demoDigest(kDemo), [](MessagingResult<bool>) {});
    testing::drain();
    repo().addPeerDevice(kDemo);
    testing::drain();
  }
  QVariant row(const QString& id, int role) {
    MessageListModel& list = _page->list();
    return list.data(list.index(list.rowOf(id)), role);
  }
  static QString logFields(const QVariantMap& fields) {
    QStringList out;
    for (auto it = fields.begin(); it != fields.end(); ++it) out << it.key() + "=" + it.value().toString();
    return out.join(' ');
  }
};

TEST_F(VoiceScreens, ARecordedTakeIsSentAndPlaysWithItsWaveformAndSpeed) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    if (dark) {
      TearDown();
      SetUp();
      _prefs->remove("voice_speed");
    }
    openChat(dark);
    ASSERT_TRUE(shows("mic"));
    ASSERT_TRUE(shows("emoji-button"));
    record(2300, 46);
    EXPECT_FALSE(item("emoji-button")->isVisible());  // the recording bar stands in the field's place
    EXPECT_EQ(voice().trace().size(), 46);
    voice().tick();
    EXPECT_EQ(item("recording-time")->property("text").toString(), "0:02");
    EXPECT_TRUE(shows("recording-view-once"));  // a person's chat offers view once
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "voice_recorder_dark" : "voice_recorder_light",
                                         {"recording-delete", "recording-send", "recording-trace"}));
    _harness->click(item("recording-send"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return voiceNotes().size() == 1; }));
    const ChatMessage sent = voiceNotes().front();
    EXPECT_EQ(sent.attachment->durationMs, 2300);
    ASSERT_TRUE(sent.attachment->waveform);
    EXPECT_EQ(sent.attachment->waveform->size(), 64u);
    EXPECT_FALSE(sent.viewOnce.has_value());
    ASSERT_TRUE(shows("voice-wave-" + sent.id));
    EXPECT_TRUE(shows("mic"));  // the bar went, the microphone came back
    EXPECT_TRUE(shows("emoji-button"));

    // It plays through the app's player; the speed chip steps the speed.
    _harness->click(item("voice-play-" + sent.id));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _sink->calls.contains("play"); }));
    EXPECT_TRUE(_sink->calls.contains("source " + *sent.attachment->localPath));
    // One's own note plays under "You".
    EXPECT_EQ(qobject_cast<VoicePlaybackNotifier*>(voice().playback())->who(), "You");
    ASSERT_TRUE(shows("voice-speed"));
    _harness->click(item("voice-speed"));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return _sink->calls.contains("rate 1.5"); }));
    _sink->current->reach(1150);
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return item("voice-time-" + sent.id)->property("text").toString() == "0:01"; }));
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "voice_bubble_dark" : "voice_bubble_light",
                                         {"voice-wave-" + sent.id, "voice-play-" + sent.id, "voice-speed"}));
    // The speed stays for the next note and the next start of the app.
    EXPECT_EQ(_prefs->getDouble("voice_speed"), 1.5);
  }
}

// A voice note is the person's next message in the team chat as much as a text: the
// technical log they asked to attach follows it, once.
TEST_F(VoiceScreens, AVoiceNoteToTheTeamChatBringsTheLogAskedFor) {
  _scope.read(teamUserIdProvider).rememberManifestTeamUserId(kDemo);
  openChat();
  TeamLogOptInNotifier& optIn = _scope.read(teamLogOptInProvider);
  optIn.set(true);
  auto logAt = [&] {
    const std::vector<ChatMessage> all = _page->ordered();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].text.startsWith("Technical log (attached by the user)\n")) return int(i);
    return -1;
  };
  record(1500, 30);
  _harness->click(item("recording-send"));
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    step(100);
    return logAt() >= 0;
  }));
  EXPECT_FALSE(optIn.value());
  ASSERT_EQ(voiceNotes().size(), 1u);
  const std::vector<ChatMessage> all = _page->ordered();
  EXPECT_TRUE(all[logAt()].outgoing);
  EXPECT_EQ(all[logAt() - 1].id, voiceNotes().front().id);  // right after the note
  // The next note goes alone.
  record(1500, 30, false);
  voice().finishRecording(true);
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    step(100);
    return voiceNotes().size() == 2;
  }));
  step(1000);
  int logs = 0;
  for (const ChatMessage& m : _page->ordered()) logs += m.text.startsWith("Technical log") ? 1 : 0;
  EXPECT_EQ(logs, 1);
}

TEST_F(VoiceScreens, ShortSilentAndDeletedTakesAreNotSent) {
  openChat();
  record(699, 14);
  _harness->click(item("recording-send"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _snacks.contains("recordVoiceHold"); }));

  testing::writeFile(_capture->wav, testing::wavBytes(4000, 0.00001));
  record(3000, 40, false);
  voice().finishRecording(true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _snacks.contains("voiceSilentNotSent"); }));

  testing::writeFile(_capture->wav, testing::wavBytes(4000, 0.5));
  record(3000, 40, false);
  voice().finishRecording(false);
  EXPECT_TRUE(shows("mic"));
  testing::drain();
  EXPECT_TRUE(voiceNotes().empty());
  // Nothing of the refused takes is left behind.
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return QDir(_files.filePath("takes")).entryList(QDir::Files).isEmpty(); }));

  // A 700 ms take goes out, view once when chosen.
  record(700, 14, false);
  voice().setViewOnce(true);
  EXPECT_TRUE(shows("recording-view-once-hint"));
  voice().finishRecording(true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voiceNotes().size() == 1; }));
  EXPECT_TRUE(voiceNotes().front().viewOnce.has_value());
}

// A microphone that hears nothing is said while the person records, and the words go once it
// hears something; that take, no longer silent, is sent.
TEST_F(VoiceScreens, ARecordingThatHearsNothingSaysSoWhileItRecords) {
  testing::writeFile(_capture->wav,
                     testing::wavBytes(1000, 0) + testing::wavBytes(1000, 0.5).mid(44));
  openChat();
  record(950, 19);
  EXPECT_FALSE(visibleNow("recording-hears-nothing"));
  _capture->current->pump(1);
  step(50);
  ASSERT_TRUE(shows("recording-hears-nothing"));
  EXPECT_EQ(item("recording-hears-nothing")->property("text").toString(),
            "The microphone hears nothing. Check that it is on and not taken by another app.");
  _capture->current->pump(2);
  step(100);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !visibleNow("recording-hears-nothing"); }));
  _capture->current->pump(10);
  step(500);
  _harness->click(item("recording-send"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voiceNotes().size() == 1; }));
  EXPECT_TRUE(_snacks.isEmpty());
}

// Whatever the microphone does is seen from the press: the bar stands while it starts, its
// delete stops a start that has not answered (nothing records unseen after it), and a start
// that fails says why.
TEST_F(VoiceScreens, TheBarShowsFromThePressAndAStartThatCannotRecordSaysWhy) {
  openChat();
  _capture->answerLater = true;
  ASSERT_TRUE(shows("mic"));
  _harness->click(item("mic"));
  ASSERT_TRUE(shows("recording-locked"));
  EXPECT_TRUE(voice().starting());
  EXPECT_FALSE(voice().recording());
  EXPECT_TRUE(shows("recording-starting"));
  _harness->click(item("recording-delete"));
  EXPECT_TRUE(
      QmlHarness::waitFor([&] { return !visibleNow("recording-locked") && visibleNow("mic"); }));
  EXPECT_TRUE(_capture->cancelled);
  // The start answers late: it was given up, so nothing records.
  ASSERT_TRUE(_capture->pendingStart);
  std::exchange(_capture->pendingStart, {})({});
  testing::drain();
  EXPECT_FALSE(voice().recording());
  EXPECT_FALSE(_scope.read(voiceServicesProvider).recorder().recording());
  EXPECT_FALSE(visibleNow("recording-locked"));

  // A start that answers becomes the running take in the same bar.
  _capture->cancelled = false;
  _harness->click(item("mic"));
  ASSERT_TRUE(shows("recording-starting"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return bool(_capture->pendingStart); }));
  std::exchange(_capture->pendingStart, {})({});
  EXPECT_TRUE(QmlHarness::waitFor([&] { return voice().recording(); }));
  EXPECT_TRUE(shows("recording-dot"));
  ASSERT_NE(_capture->current, nullptr);
  _capture->current->pump(12);
  step(1200);
  ASSERT_FALSE(voice().trace().empty());
  voice().finishRecording(false);
  testing::drain();
  // The next press starts with an empty trace, not the last take's, while its start is awaited.
  _harness->click(item("mic"));
  ASSERT_TRUE(shows("recording-starting"));
  EXPECT_TRUE(voice().trace().empty()) << voice().trace().size();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return bool(_capture->pendingStart); }));
  _harness->click(item("recording-delete"));
  EXPECT_TRUE(
      QmlHarness::waitFor([&] { return !visibleNow("recording-locked") && visibleNow("mic"); }));
  std::exchange(_capture->pendingStart, {})({});
  testing::drain();
  EXPECT_FALSE(voice().recording());

  // A microphone that cannot start: the bar goes and the person is told.
  _capture->answerLater = false;
  _capture->wav = _files.filePath("missing.wav");
  ASSERT_TRUE(shows("mic"));
  _harness->click(item("mic"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return _snacks.contains("micUnavailable"); }))
      << _snacks.join(',').toStdString();
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !visibleNow("recording-locked"); }));
  EXPECT_FALSE(voice().recording());
}

// The road of a person whose microphone gives no sound: the bar stands from the press, says
// within a second that no sound comes (while the screen stays live: nothing waits for the
// sound), stops saying so once the person is heard, and Delete lets the microphone go.
TEST_F(VoiceScreens, AMicrophoneThatGivesNothingIsSaidWithinASecondAndLetGoOnDelete) {
  QTemporaryDir sound;
  testing::SoundServer server(sound.path(), testing::SoundServer::Microphone::pipe);
  qputenv("PULSE_SERVER", server.address().toUtf8());
  ASSERT_TRUE(server.start()) << "pulseaudio, which scripts/setup installs";
  // Were the screen held up until sound came, this gives it some after a while, so that the
  // test ends; a screen that stays live never needs it.
  struct Rescue {
    testing::SoundServer& server;
    std::mutex lock;
    std::condition_variable wake;
    bool over = false;
    std::atomic<bool> used = false;
    std::thread thread{[this] {
      std::unique_lock<std::mutex> hold(lock);
      if (wake.wait_for(hold, std::chrono::seconds(30), [this] { return over; })) return;
      used = true;
      server.speak(testing::wavBytes(1000, 0.5).mid(44));
    }};
    void end() {
      {
        std::lock_guard<std::mutex> hold(lock);
        over = true;
      }
      wake.notify_all();
      if (thread.joinable()) thread.join();
    }
    ~Rescue() { end(); }
  } rescue{server};
  _platformCapture = true;
  openChat();
  ASSERT_TRUE(shows("mic"));
  _harness->click(item("mic"));
  EXPECT_TRUE(shows("recording-locked"));
  EXPECT_FALSE(visibleNow("recording-gives-nothing"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voice().recording(); }));
  step(1000);
  EXPECT_TRUE(shows("recording-gives-nothing"));
  EXPECT_FALSE(rescue.used) << "the screen waited for the microphone's sound";
  EXPECT_EQ(item("recording-gives-nothing")->property("text").toString(),
            "No sound is coming from the microphone. Check that it is connected and not taken by "
            "another app.");
  rescue.end();
  // The person speaks until heard: the level reader's stream may join the source a while
  // after the recorder's.
  const QByteArray tenth = testing::wavBytes(100, 0.5).mid(44);
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    server.speak(tenth);
    return !visibleNow("recording-gives-nothing");
  }));
  EXPECT_GT(server.recordingStreams(), 0);
  _harness->click(item("recording-delete"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return visibleNow("mic"); }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return server.recordingStreams() == 0; }))
      << server.recordingStreams() << " record streams still open";
}

TEST_F(VoiceScreens, ACallKeepsTheTakeAndTheHeldRowSendsItWithoutViewOnce) {
  openChat();
  record(1200, 24);
  voice().setViewOnce(true);
  voice().holdRecordingForCall();
  ASSERT_TRUE(shows("dictation-failed"));
  EXPECT_TRUE(shows("mic"));
  EXPECT_TRUE(shows("dictation-send-voice"));
  voice().sendHeld();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voiceNotes().size() == 1; }));
  EXPECT_FALSE(voiceNotes().front().viewOnce.has_value());
  EXPECT_FALSE(voice().held());
}

// With a speech model here, the "T" panel shows what the recogniser heard, a working line
// while it listens, and a plain line for a note it cannot read.
TEST_F(VoiceScreens, TheTextPanelShowsTheTranscriptOfANote) {
  const std::optional<QByteArray> counted = countedAloud();
  if (!counted) GTEST_SKIP() << "no speech recogniser or synthesiser here";
  const ChatMessage said = incomingNote(*counted);
  const ChatMessage broken = incomingNote(QByteArray("OggS") + QByteArray(40, 0x11));
  repo().seedMessages(kDemo, {said, broken});
  openChat();
  auto panelText = [&](const ChatMessage& m) {
    QQuickItem* p = item("voice-text-panel-" + m.id);
    return p ? p->property("text").toString() : QString();
  };
  const auto minute = std::chrono::seconds(60);
  ASSERT_TRUE(shows("voice-text-" + said.id));
  _harness->click(item("voice-text-" + said.id));
  ASSERT_TRUE(shows("voice-text-panel-" + said.id));
  EXPECT_EQ(panelText(said), "Turning the note into text…");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return panelText(said).contains("four"); }, minute))
      << panelText(said).toStdString();

  _harness->click(item("voice-text-" + broken.id));
  ASSERT_TRUE(shows("voice-text-panel-" + broken.id));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return panelText(broken) == "The note could not be turned into text"; }, minute))
      << panelText(broken).toStdString();
  EXPECT_TRUE(panelText(said).contains("four")) << "the other note keeps its text";
}

// With a speech model for the person's language, a recording can be typed into the
// composer instead of sent; one without words waits in the row above the composer.
TEST_F(VoiceScreens, ADictationTypesWhatWasSaidAndOneWithoutWordsWaitsToGoAsVoice) {
  const std::optional<QByteArray> counted = countedAloud();
  if (!counted) GTEST_SKIP() << "no speech recogniser or synthesiser here";
  const QByteArray said = testing::at16k(*counted);
  ASSERT_GT(said.size(), 16000);
  testing::writeFile(_capture->wav, said);
  openChat();
  const auto minute = std::chrono::seconds(60);
  auto takes = [&] { return QDir(_files.filePath("takes")).entryList(QDir::Files); };
  // With text in the composer the microphone gives way to send: the recording starts here.
  auto recordTake = [&](int ms, int reports) {
    voice().startRecording();
    ASSERT_TRUE(shows("recording-locked"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return voice().recording(); }));
    ASSERT_NE(_capture->current, nullptr);
    _capture->current->pump(reports);
    step(ms);
  };
  _page->composer()->setDraftText("Count:");
  const int reports = (said.size() - 44) / 1600 + 1;  // 50 ms each
  recordTake(reports * 50, reports);
  ASSERT_TRUE(shows("recording-dictate"));
  _harness->click(item("recording-dictate"));
  EXPECT_TRUE(shows("composer"));
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return _page->composer()->draftText().contains("four"); }, minute))
      << _page->composer()->draftText().toStdString();
  EXPECT_TRUE(_page->composer()->draftText().startsWith("Count: "));
  EXPECT_FALSE(voice().dictating());
  EXPECT_FALSE(voice().held());
  EXPECT_TRUE(voiceNotes().empty()) << "dictated, not sent";
  EXPECT_TRUE(QmlHarness::waitFor([&] { return takes().isEmpty(); }));

  // A hum the recogniser hears nothing in: the take waits in the row, and goes as voice from there.
  testing::writeFile(_capture->wav, testing::wavBytes(3000, 0.01));
  recordTake(2500, 50);
  voice().dictate();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voice().held(); }, minute));
  ASSERT_TRUE(shows("dictation-failed"));
  EXPECT_EQ(item("dictation-failed-text")->property("text").toString(),
            "Couldn't make out the words");
  EXPECT_TRUE(_page->composer()->draftText().startsWith("Count: "));
  _harness->click(item("dictation-send-voice"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voiceNotes().size() == 1; }));
  EXPECT_EQ(voiceNotes().front().attachment->durationMs, 2500);

  // A silent or too short take holds no words: nothing is kept (the sent note's file stays) or
  // sent.
  const QStringList kept = takes();
  testing::writeFile(_capture->wav, testing::wavBytes(4000, 0.5));
  recordTake(500, 10);
  voice().dictate();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _snacks.contains("voiceTextNone"); }));
  EXPECT_FALSE(voice().held());
  EXPECT_TRUE(QmlHarness::waitFor([&] { return takes() == kept; }));
  EXPECT_EQ(voiceNotes().size(), 1u);
}

// Without a model for the person's language the recording offers no dictation.
TEST_F(VoiceScreens, ALanguageWithoutASpeechModelOffersNoDictation) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  openChat();
  record(1000, 20);
  EXPECT_FALSE(voice().dictationSupported());
  EXPECT_FALSE(visibleNow("recording-dictate"));
  voice().dictate();  // asked anyway: the recording goes on
  EXPECT_TRUE(voice().recording());
  voice().finishRecording(false);
  QLocale::setDefault(before);
}

TEST_F(VoiceScreens, AnIncomingNoteShowsUnheardUntilPlayedAndAHostileFileDoesNotPlay) {
  const ChatMessage good = incomingNote(testing::oggOpusBytes());
  const QByteArray ogg = testing::oggOpusBytes();
  const ChatMessage cut = incomingNote(ogg.left(ogg.size() - 7));
  repo().seedMessages(kDemo, {good, cut});
  openChat();
  ASSERT_TRUE(shows("voice-unheard-" + good.id));
  _harness->click(item("voice-play-" + good.id));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _sink->calls.contains("play"); }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !item("voice-unheard-" + good.id)->isVisible(); }));
  EXPECT_TRUE(voice().isHeard(good.id));
  // The "T" opens the note's text panel, for this note only, and closes it again.
  ASSERT_TRUE(shows("voice-text-" + good.id));
  _harness->click(item("voice-text-" + good.id));
  ASSERT_TRUE(shows("voice-text-panel-" + good.id));
  EXPECT_FALSE(item("voice-text-panel-" + cut.id)->isVisible());
  _harness->click(item("voice-text-" + good.id));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !item("voice-text-panel-" + good.id)->isVisible(); }));
  // A tap on the middle of the current note's waveform seeks to about its middle.
  QQuickItem* wave = item("voice-wave-" + good.id);
  voice().seekTo(good.id, 0.5);
  EXPECT_TRUE(_sink->calls.contains("seek 5000"));
  ASSERT_NE(wave, nullptr);

  _sink->calls.clear();
  _harness->click(item("voice-play-" + cut.id));
  testing::drain();
  EXPECT_FALSE(_sink->calls.contains("play"));
  auto* playback = qobject_cast<VoicePlaybackNotifier*>(voice().playback());
  EXPECT_FALSE(playback->playing());

  // Leaving the chat stops its note.
  _harness->click(item("voice-play-" + good.id));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return playback->playing(); }));
  _scope.read(routerProvider).go("/chats");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !playback->playing(); }));
}

TEST_F(VoiceScreens, AReceivedVideoNoteShowsItsSquareAndDownloadsOnTap) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    if (dark) {
      TearDown();
      SetUp();
    }
    ChatMessage remote = incomingVideoNote(std::nullopt);
    {
      QImage still(16, 16, QImage::Format_RGB32);
      still.fill(Qt::darkCyan);
      QBuffer out(&remote.attachment->thumbnail.emplace());
      out.open(QIODevice::WriteOnly);
      still.save(&out, "JPEG");
    }
    const QString bogus = _files.filePath("note.mp4");
    testing::writeFile(bogus, "not a video at all");
    const ChatMessage local = incomingVideoNote(bogus);
    repo().seedMessages(kDemo, {remote, local});
    openChat(dark);
    ASSERT_TRUE(shows("video-note-" + remote.id));
    EXPECT_EQ(item("video-note-" + remote.id)->width(), 220);
    EXPECT_EQ(item("video-note-time-" + remote.id)->property("text").toString(), "0:12");
    EXPECT_TRUE(shows("video-note-blurred-" + remote.id));  // blurred until it is downloaded
    // No ordinary bubble around it, and no media box either.
    EXPECT_FALSE(item("bubble-" + remote.id)->isVisible());
    EXPECT_FALSE(visibleNow("media-box-" + remote.id));
    // A file that does not play leaves the placeholder; the expand button stays.
    ASSERT_TRUE(shows("video-note-" + local.id));
    EXPECT_TRUE(shows("video-note-expand-" + local.id));
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "video_note_bubble_dark" : "video_note_bubble_light",
                                         {"video-note-clip-" + remote.id, "video-note-time-" + remote.id}));
    // Sound belongs to one note at a time: the ring follows the loud one.
    voice().setLoudVideoNote(local.id);
    EXPECT_TRUE(shows("video-note-ring-" + local.id));
    voice().setLoudVideoNote(remote.id);
    EXPECT_TRUE(shows("video-note-ring-" + remote.id));
    EXPECT_FALSE(item("video-note-ring-" + local.id)->isVisible());
    voice().setLoudVideoNote("");
    _harness->click(item("video-note-tap-" + remote.id));
    EXPECT_TRUE(QmlHarness::waitFor([&] {
      for (const ChatMessage& m : _page->ordered()) {
        if (m.id == remote.id) return m.attachment->download != TransferState::None;
      }
      return false;
    }));
  }
}

// Playing with sound, the note follows the player's position: the ring fills.
TEST_F(VoiceScreens, ALoudVideoNoteFollowsThePlayersPosition) {
  const QString clip = testing::makeNoteClip(_files.filePath("clip.mp4"), 240, 60);
  ASSERT_FALSE(clip.isEmpty());
  const ChatMessage note = incomingVideoNote(clip);
  repo().seedMessages(kDemo, {note});
  openChat(false);
  ASSERT_TRUE(shows("video-note-" + note.id));
  QQuickItem* bubble = item("video-note-" + note.id);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return bubble->property("ready").toBool(); },
                                  std::chrono::seconds(60)));
  EXPECT_EQ(bubble->property("position").toDouble(), 0) << "a silent note shows no position";
  QMetaObject::invokeMethod(bubble, "tap");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return bubble->property("position").toDouble() > 0; },
                                  std::chrono::seconds(60)));
  EXPECT_GT(bubble->property("progress").toDouble(), 0);
  EXPECT_TRUE(shows("video-note-ring-" + note.id));
  // Opening it on the full screen silences it, and the corner button's tap is not also a tap
  // on the square (which would make it loud again).
  _harness->click(item("video-note-expand-" + note.id));
  testing::drain();
  EXPECT_EQ(voice().loudVideoNote(), "");
}

// A video note in the conversation or in a group's thread, whose lists each pass their
// motion setting on to the bubble.
class VideoNoteHosts : public VoiceScreens, public ::testing::WithParamInterface<bool> {
 protected:
  bool inThread() const { return GetParam(); }
  void show(const ChatMessage& note) {
    if (!inThread()) {
      repo().seedMessages(kDemo, {note});
      openChat(false);  // the fixture keeps the platform's animations off
      return;
    }
    _thread.setMessages({note}, std::nullopt);
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(420, 900);
    ASSERT_TRUE(_harness->loadText(R"(
import QtQuick
import Orlind.Groups
ListView {
  id: list
  width: 420; height: 900
  property QtObject feed
  model: feed
  delegate: ThreadBubble {
    required property var model
    width: list.width
    row: model
    availableWidth: list.width
  }
})")) << _harness->error().toStdString();
    _harness->root()->setProperty("feed", QVariant::fromValue<QObject*>(&_thread));
  }
  ThreadListModel _thread{true};
};

TEST_P(VideoNoteHosts, AVideoNoteLoopsOnlyWhileAnimationsAreOn) {
  const QString clip = testing::makeNoteClip(_files.filePath("clip.mp4"), 240, 60);
  ASSERT_FALSE(clip.isEmpty());
  const ChatMessage note = incomingVideoNote(clip);
  show(note);
  ASSERT_TRUE(shows("video-note-" + note.id));
  QQuickItem* bubble = item("video-note-" + note.id);
  QObject* player = bubble->findChild<QObject*>("video-note-player-" + note.id);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return bubble->property("ready").toBool(); },
                                  std::chrono::seconds(60)));
  auto playing = [&] { return player->property("playbackState").toInt() == 1; };
  EXPECT_FALSE(bubble->property("motion").toBool());
  EXPECT_FALSE(playing()) << "it would have started as it loaded";
  _scope.read(motionEnabledProvider).setPlatformReducesMotion(false);
  EXPECT_TRUE(QmlHarness::waitFor(playing));
  _scope.read(motionEnabledProvider).setPlatformReducesMotion(true);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !playing(); }));
}

INSTANTIATE_TEST_SUITE_P(Lists, VideoNoteHosts, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "GroupThread" : "Conversation"; });

TEST(VoiceWaveformBarsTest, BarsFitTheWidthAndFlatBarsStandInForNone) {
  std::vector<int> samples(200, 255);
  const QVariantList bars = waveformBars(samples, 120, 26, 0.5);
  ASSERT_EQ(bars.size(), 30);
  EXPECT_NEAR(bars[0].toMap()["w"].toDouble(), 2.4, 1e-9);
  EXPECT_EQ(bars[0].toMap()["h"].toDouble(), 26);
  EXPECT_TRUE(bars[14].toMap()["played"].toBool());
  EXPECT_FALSE(bars[15].toMap()["played"].toBool());
  const QVariantList flat = waveformBars({}, 400, 26, 0);
  ASSERT_EQ(flat.size(), 40);
  EXPECT_NEAR(flat[0].toMap()["h"].toDouble(), 24 / 255.0 * 26 < 6 ? 6 : 24 / 255.0 * 26, 1e-9);
  // Out-of-range samples are held to 0..255.
  const QVariantList wild = waveformBars({-5, 9999}, 8, 10, 0);
  EXPECT_EQ(wild[1].toMap()["h"].toDouble(), 10);
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

TEST_F(VoiceScreens, TheMenuSendsAVoiceNoteAgainAsACopyEvenFromADottedFolder) {
  QDir().mkpath(_files.filePath("notes.v2"));
  ChatMessage note = incomingNote(testing::oggOpusBytes());
  const QString noExt = _files.filePath("notes.v2/voice");
  QFile::rename(*note.attachment->localPath, noExt);
  note.attachment->localPath = noExt;
  repo().seedMessages(kDemo, {note});
  openChat();
  ASSERT_TRUE(shows("voice-wave-" + note.id));
  _page->choose(note.id, "resend");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voiceNotes().size() == 2; }));
  const ChatMessage copy = voiceNotes().back();
  EXPECT_TRUE(copy.outgoing);
  EXPECT_TRUE(copy.attachment->localPath->endsWith(".ogg")) << copy.attachment->localPath->toStdString();
  EXPECT_TRUE(copy.attachment->localPath->startsWith(_files.filePath("takes")));
  EXPECT_EQ(copy.attachment->durationMs, 10'000);
  EXPECT_EQ(copy.attachment->waveform, note.attachment->waveform);
  EXPECT_TRUE(QFile::exists(noExt));  // the original stays
  EXPECT_EQ(voiceCopyExtension("/a/b.c/note.m4a"), ".m4a");
  EXPECT_EQ(voiceCopyExtension("C:\\x.y\\note"), ".ogg");
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

TEST(MusicTextTest, TitlesLoseShortExtensionsAndClocksCountMinutes) {
  EXPECT_EQ(musicTitle("song.flac", "File"), "song");
  EXPECT_EQ(musicTitle("archive.tar.gz", "File"), "archive.tar");
  EXPECT_EQ(musicTitle("notes.backup", "File"), "notes.backup");
  EXPECT_EQ(musicTitle("", "File"), "File");
  EXPECT_EQ(musicClock((75 * 60 + 3) * 1000), "75:03");
  EXPECT_EQ(musicClock(9000), "0:09");
}

TEST_F(VoiceScreens, ADownloadedMusicFilePlaysAtNormalSpeedThroughTheVoicePlayer) {
  _prefs->setDouble("voice_speed", 2.0);
  ChatMessage song;
  song.id = repo().nextMessageId();
  song.chatId = kDemo;
  song.sentAt = repo().nextMessageTime();
  Attachment a;
  a.kind = AttachmentKind::File;
  a.mimeType = "audio/ogg";
  a.fileName = "song.ogg";
  a.durationMs = 125'000;
  a.localPath = _files.filePath("song.ogg");
  testing::writeFile(*a.localPath, testing::oggOpusBytes());
  a.download = TransferState::Done;
  song.attachment = a;
  repo().seedMessages(kDemo, {song});
  openChat();
  ASSERT_TRUE(shows("music-" + song.id));
  EXPECT_FALSE(visibleNow("media-" + song.id));
  EXPECT_EQ(item("music-detail-" + song.id)->property("text").toString(), "2:05");
  _harness->click(item("music-play-" + song.id));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _sink->calls.contains("play"); }));
  EXPECT_TRUE(_sink->calls.contains("rate 1"));
  _sink->current->reach(61'000);
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return item("music-detail-" + song.id)->property("text").toString() == "1:01 / 2:05"; }));
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

using Role = MessageListModel::Role;

TEST_F(VoiceScreens, AVoiceNoteAndItsVoiceTextShowAsOneBubbleWhicheverArrivesFirst) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    if (dark) {
      TearDown();
      SetUp();
    }
    const ChatMessage text = voiceText("see you at five");
    const ChatMessage note = answering(text);
    repo().seedMessages(kDemo, {text, note});
    openChat(dark);
    // One bubble under the note's id: its waveform with the text's words, no quote of the text.
    ASSERT_TRUE(shows("voice-wave-" + note.id));
    EXPECT_EQ(item("text-" + note.id)->property("text").toString(), text.text);
    EXPECT_FALSE(visibleNow("reply-quote-" + note.id));
    EXPECT_EQ(row(text.id, Role::IdRole).toString(), note.id);
    EXPECT_FALSE(row(text.id, Role::VoiceHalfRole).toBool());
    EXPECT_TRUE(row(note.id, Role::VoiceHalfRole).toBool());
    EXPECT_FALSE(row(note.id, Role::IdRole).isValid());
    // The note's own item, the newest, draws nothing: the pair keeps the run's tail.
    EXPECT_TRUE(row(text.id, Role::LastOfRunRole).toBool());
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "voice_text_pair_dark" : "voice_text_pair_light",
                                         {"voice-wave-" + note.id, "text-" + note.id}));
    // The menu acts on the pair as shown: the note, whose text can be copied.
    EXPECT_TRUE(_page->menuFor(note.id).value("actions").toStringList().contains("copy"));
    _page->choose(note.id, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text.text);
    // The text goes: its note is shown by itself again.
    _page->deleteMessage(text.id, false);
    EXPECT_FALSE(row(note.id, Role::VoiceHalfRole).toBool());
    EXPECT_EQ(row(note.id, Role::IdRole).toString(), note.id);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return item("text-" + note.id)->property("text").toString().isEmpty(); }));
  }

  // This side's own pair: the text goes first, then the note that replies to it.
  _page->composer()->setDraftText(voiceTextCaption("en").prepend(QString::fromUtf8("\xF0\x9F\x8E\xA4 ")) + ": on my way");
  _page->composer()->send();
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    for (const ChatMessage& m : _page->ordered()) {
      if (m.outgoing && isVoiceText(m)) return true;
    }
    return false;
  }));
  QString ownText;
  for (const ChatMessage& m : _page->ordered()) {
    if (m.outgoing && isVoiceText(m)) ownText = m.id;
  }
  _page->composer()->startReply(ownText);
  record(1000, 20, false);
  voice().finishRecording(true);
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    for (const ChatMessage& n : voiceNotes()) {
      if (n.outgoing) return true;
    }
    return false;
  }));
  QString ownNote;
  for (const ChatMessage& n : voiceNotes()) {
    if (n.outgoing) ownNote = n.id;
  }
  EXPECT_TRUE(QmlHarness::waitFor([&] { return row(ownText, Role::IdRole).toString() == ownNote; }));
  EXPECT_TRUE(row(ownNote, Role::VoiceHalfRole).toBool());
  // Deleting the pair takes both halves; the list keeps no half of it.
  _page->deleteMessage(ownNote, false);
  EXPECT_FALSE(_page->messages().contains(ownNote));
  EXPECT_FALSE(_page->messages().contains(ownText));
  EXPECT_EQ(_page->list().rowOf(ownText), -1);
}

// The selection bar's delete takes a selected pair's text along too, once, whether the
// text was selected with it or not.
TEST_F(VoiceScreens, DeletingASelectedPairTakesBothHalves) {
  const ChatMessage text = voiceText("back in ten");
  const ChatMessage note = answering(text);
  const ChatMessage alone = voiceText("kept as it is");
  repo().seedMessages(kDemo, {alone, text, note});
  openChat();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return row(text.id, Role::IdRole).toString() == note.id; }));
  _page->selection()->toggle(note.id);
  _page->selection()->deleteAll(false);
  EXPECT_FALSE(_page->messages().contains(note.id));
  EXPECT_FALSE(_page->messages().contains(text.id));
  EXPECT_EQ(_page->list().rowOf(text.id), -1);
  EXPECT_TRUE(_page->messages().contains(alone.id));
}

TEST_F(VoiceScreens, AVoiceTextInAnOlderPagePairsWithItsNoteWhenThatPageComes) {
  const ChatMessage text = voiceText("from long ago");
  std::vector<ChatMessage> seeded{text};
  for (int i = 0; i < ChatPageController::kPageSize; ++i) {
    ChatMessage filler;
    filler.id = repo().nextMessageId();
    filler.sentAt = repo().nextMessageTime();
    filler.text = "filler " + QString::number(i);
    seeded.push_back(filler);
  }
  const ChatMessage note = answering(text);
  seeded.push_back(note);
  repo().seedMessages(kDemo, seeded);
  openChat();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !_page->messageArea()->loadingFirst(); }));
  ASSERT_FALSE(_page->messages().contains(text.id));
  EXPECT_FALSE(row(note.id, Role::VoiceHalfRole).toBool());
  _page->messageArea()->loadOlder();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->messages().contains(text.id); }));
  EXPECT_TRUE(row(note.id, Role::VoiceHalfRole).toBool());
  EXPECT_EQ(row(text.id, Role::IdRole).toString(), note.id);
}

TEST_F(VoiceScreens, ACallOfThisAppStopsTheRecordingAndKeepsOnlyAQualifyingTake) {
  openChat();
  VoiceServices& services = _scope.read(voiceServicesProvider);
  calls::CallServices callServices(_scope.read(messagingSessionProvider), nullptr, nullptr);
  watchCallsForVoice(callServices, services);
  auto* transport = dynamic_cast<calls::FakeCallTransport*>(&callServices.transport());
  ASSERT_NE(transport, nullptr);
  const auto ring = [&] {
    calls::CallSignalIn offer;
    offer.peerUserId = QStringLiteral("alice");
    offer.peerDevice = 2;
    offer.callId = calls::newCallId(QDateTime::currentDateTime());
    offer.kind = calls::CallSignalKind::offer;
    offer.sdp = QStringLiteral("v=0\r\nm=audio 9 X 111\r\n");
    offer.sentAt = QDateTime::currentDateTime();
    transport->deliver(offer);
    testing::drain();
  };

  record(1200, 24);
  ring();
  ASSERT_TRUE(services.ourCallNow());
  ASSERT_TRUE(shows("dictation-failed"));
  EXPECT_FALSE(voice().recording());
  EXPECT_TRUE(_log.contains("voice_call_stop kept=true"));

  // A call that was already there does not stop a new recording (which drops the held take).
  record(400, 8, false);
  testing::drain();
  EXPECT_TRUE(voice().recording());
  EXPECT_FALSE(voice().held());

  // The call goes; the next one stops the recording, too short to keep.
  callServices.controller().decline();
  callServices.controller().dismiss();
  testing::drain();
  ASSERT_FALSE(services.ourCallNow());
  EXPECT_TRUE(voice().recording());
  ring();
  ASSERT_TRUE(services.ourCallNow());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _log.contains("voice_call_stop kept=false"); }));
  EXPECT_FALSE(voice().recording());
  EXPECT_FALSE(voice().held());
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return QDir(_files.filePath("takes")).entryList(QDir::Files).isEmpty(); }));
}

TEST_F(VoiceScreens, APeerWhoseCodeChangedIsAskedAboutBeforeARecordingStarts) {
  openChat();
  breakPeerTrust();
  _harness->click(item("mic"));
  ASSERT_TRUE(shows("safety-send-confirm"));
  EXPECT_FALSE(voice().recording());
  _harness->click(item("safety-send-cancel"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !voice().starting(); }));
  EXPECT_FALSE(voice().recording());

  // Send anyway: the recording starts and its take goes out; the next one is not asked about.
  voice().startRecording();
  ASSERT_TRUE(shows("safety-send-anyway"));
  _harness->click(item("safety-send-anyway"));
  ASSERT_TRUE(shows("recording-locked"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voice().recording(); }));
  _capture->current->pump(20);
  step(1000);
  voice().finishRecording(true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voiceNotes().size() == 1; }));
  voice().startRecording();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voice().recording(); }));
  EXPECT_FALSE(_page->trustGate().asking());
  voice().finishRecording(false);

  // The code changes again: the earlier answer no longer holds, and Compare leads to the codes.
  // (The take went out first: a message still waiting would be asked about on its own.)
  step(FakeMessagingRepository::kStepMs);
  step(FakeMessagingRepository::kStepMs);
  repo().addPeerDevice(kDemo);
  testing::drain();
  voice().startRecording();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->trustGate().asking(); }));
  QPointer<VoiceComposer> composer(&voice());
  _page->answerSendTrust("compare");
  EXPECT_FALSE(composer && (composer->recording() || composer->starting()));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return _scope.read(routerProvider).location() == "/chats/" + kDemo + "/profile/safety?from=chat"; }));
}

TEST_F(VoiceScreens, ATakeRefusedForABrokenCodeAsksAgainAndGoesOnlyOnSendAnyway) {
  openChat();
  for (const QString choice : {"anyway", "cancel"}) {
    SCOPED_TRACE(choice.toStdString());
    record(1000, 20, false);
    breakPeerTrust();  // while recording
    const size_t before = voiceNotes().size();
    voice().finishRecording(true);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _page->trustGate().asking(); }));
    EXPECT_EQ(voiceNotes().size(), before);
    _page->answerSendTrust(choice);
    if (choice == "anyway") {
      ASSERT_TRUE(QmlHarness::waitFor([&] { return voiceNotes().size() == before + 1; }));
      EXPECT_TRUE(_page->trustGate().consented());
    } else {
      testing::drain();
      EXPECT_EQ(voiceNotes().size(), before);
      EXPECT_TRUE(_snacks.isEmpty());
      // The declined take leaves nothing behind.
      const QString sent = *voiceNotes().front().attachment->localPath;
      EXPECT_TRUE(QmlHarness::waitFor([&] {
        const QStringList left = QDir(_files.filePath("takes")).entryList(QDir::Files);
        return left.size() == 1 && sent.endsWith(left.front());
      }));
    }
  }
}

TEST_F(VoiceScreens, TheCallScreensVoiceRequestStartsARecordingInItsOwnChatOnce) {
  calls::ChatVoiceRequest& request = _scope.read(calls::chatVoiceRequestProvider);
  request.set(kDemo);
  openChat();
  ASSERT_TRUE(shows("recording-locked"));
  EXPECT_FALSE(request.peerUserId().has_value());
  voice().finishRecording(false);
  ASSERT_TRUE(shows("mic"));
  request.set("someone-else");
  testing::drain();
  EXPECT_FALSE(voice().recording() || voice().starting());
  EXPECT_EQ(request.peerUserId(), std::optional<QString>("someone-else"));
  request.set(kDemo);
  EXPECT_TRUE(shows("recording-locked"));
}

TEST_F(VoiceScreens, TheChatsLinkSpeedPicksTheRecordingsRate) {
  repo().receive(kDemo, "hello");  // the chat list holds the chat
  openChat();
  const struct {
    LinkSpeed speed;
    int bitRate;
  } cases[] = {{LinkSpeed::VerySlow, 16000}, {LinkSpeed::Slow, 24000}, {LinkSpeed::Fast, 32000}};
  for (const auto& c : cases) {
    repo().setPeerLinkSpeed(kDemo, c.speed);
    testing::drain();
    voice().startRecording();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return voice().recording(); }));
    EXPECT_EQ(_capture->tried.back().bitRate, c.bitRate) << static_cast<int>(c.speed);
    voice().finishRecording(false);
    testing::drain();
  }
}

// The platform's answer about the microphone, as a test sets it.
class SetPermissions final : public AppPermissions {
 public:
  AppPermissionState state = AppPermissionState::denied;
  AppPermissionState status(AppPermission) override { return state; }
  std::map<AppPermission, AppPermissionState> request(const std::vector<AppPermission>& asked) override {
    std::map<AppPermission, AppPermissionState> out;
    for (AppPermission p : asked) out[p] = state;
    return out;
  }
  void openSettings() override {}
};

TEST_F(VoiceScreens, RefusedMicrophonesAndAVeryWeakLinkAreLogged) {
  auto owned = std::make_unique<SetPermissions>();
  SetPermissions* platform = owned.get();
  AppPermissionsHolder permissions(std::move(owned));
  _permissions = &permissions;
  openChat();
  const struct {
    AppPermissionState app;
    bool recorder;
    const char* logged;
    const char* snack;
  } refusals[] = {
      {AppPermissionState::denied, true, "voice_refused why=permission", nullptr},
      {AppPermissionState::blocked, true, "voice_refused why=permission", nullptr},
      {AppPermissionState::granted, false, "voice_refused why=recorder", "micDenied"},
  };
  for (const auto& r : refusals) {
    _log.clear();
    _snacks.clear();
    platform->state = r.app;
    _capture->permitted = r.recorder;
    voice().startRecording();
    testing::drain();
    EXPECT_FALSE(voice().recording() || voice().starting()) << r.logged;
    EXPECT_EQ(_log, QStringList{r.logged});
    EXPECT_EQ(_snacks, r.snack ? QStringList{r.snack} : QStringList{});
  }
  EXPECT_TRUE(permissions.offShown());  // the denied one said so

  // No service for 8 seconds on a network: a very weak link, at its lower rate.
  platform->state = AppPermissionState::granted;
  _capture->permitted = true;
  _log.clear();
  repo().setConnected(false);
  testing::drain();
  step(VoiceTextFallback::kFrozenMs);
  voice().startRecording();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voice().recording(); }));
  EXPECT_EQ(_log, QStringList{"voice_link link=veryWeak"});
  EXPECT_EQ(_capture->tried.back().bitRate, 16000);
  voice().finishRecording(false);
  testing::drain();
  _permissions = nullptr;
}

}  // namespace
}  // namespace orlind::app
