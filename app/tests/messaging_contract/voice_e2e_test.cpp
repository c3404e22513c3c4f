// Voice notes end to end on the real core and the test service: the first app
// records a take from a fed WAV file in the conversation and sends it; the
// second app receives it with its duration and waveform, downloads it and
// plays it through its voice player. The second app is this program run again.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <functional>

#include "app_instance.h"
#include "shell/preferences_provider.h"
#include "data/messaging/messaging_providers.h"
#include "data/voice/video_note.h"
#include "data/voice/voice_providers.h"
#include "features/chats/chat_page_controller.h"
#include "features/chats/voice_record.h"
#include "features/onboarding/onboarding_services.h"
#include "voice/voice_test_support.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr char kChildVariable[] = "ORLIND_E2E_VOICE_PEER_APP";
const QString kMine = QStringLiteral("+15550007401");
const QString kTheirs = QStringLiteral("+15550007402");

QString bars(const std::vector<int>& w) {
  QStringList out;
  for (int v : w) out << QString::number(v);
  return out.join(',');
}

// An app instance whose microphone is a fed WAV file and whose speaker a recording sink.
class VoiceApp : public testing::AppInstance {
 public:
  explicit VoiceApp(const QString& serverUrl) : AppInstance(serverUrl, false) {
    capture->wav = files.filePath("fed.wav");
    testing::writeFile(capture->wav, testing::wavBytes(3000, 0.9, true));
    QDir().mkpath(files.filePath("takes"));
    QDir().mkpath(files.filePath("play"));
    prepareScope = [this](ProviderScope& scope) {
      scope.overrideWith<VoiceServices>(voiceServicesProvider, [this](ProviderScope& s) {
        VoiceServices::Parts parts;
        parts.capture = [c = capture] { return std::make_unique<testing::FedCapture>(c); };
        parts.sink = [l = sink] { return std::make_unique<testing::RecordingSink>(l); };
        parts.takesFolder = files.filePath("takes");
        parts.playFolder = files.filePath("play");
        parts.clock = clock;
        return std::make_unique<VoiceServices>(parts, s.read(messagingSessionProvider),
                                               s.read(serviceLinkPortProvider),
                                               s.read(voiceTextsPortProvider),
                                               preferencesOf(s),
                                               s.read(messagingClockProvider).shared());
      });
    };
  }

  // The voice note of the open chat, once it is loaded and passes `ok`.
  std::optional<ChatMessage> note(ChatPageController& page, bool outgoing,
                                  const std::function<bool(const ChatMessage&)>& ok) {
    std::optional<ChatMessage> found;
    QmlHarness::waitFor([&] {
      for (const ChatMessage& m : page.ordered()) {
        if (m.outgoing == outgoing && m.attachment && m.attachment->kind == AttachmentKind::Voice && ok(m)) found = m;
      }
      return found.has_value();
    }, 60s);
    return found;
  }

  QTemporaryDir files;
  std::shared_ptr<testing::FedCapture::Shared> capture = std::make_shared<testing::FedCapture::Shared>();
  std::shared_ptr<testing::RecordingSink::Log> sink = std::make_shared<testing::RecordingSink::Log>();
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
};

TEST(VoiceEndToEndPeerApp, ReceivesAndPlaysAsTheSecondApp) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "run by VoiceEndToEnd as its second app";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  VoiceApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  const QString other = testing::registerAsPeerApp(app, kTheirs);
  ASSERT_FALSE(other.isEmpty());
  ChatPageController* page = app.openChat(other);
  ASSERT_NE(page, nullptr);
  const auto sent = fromParent();  // "voice <duration> <bars>"
  ASSERT_TRUE(sent && sent->startsWith("voice "));
  const QStringList words = sent->split(' ');
  ASSERT_EQ(words.size(), 3);

  const auto got = app.note(*page, false, [](const ChatMessage&) { return true; });
  ASSERT_TRUE(got) << "the voice note arrived";
  EXPECT_EQ(QString::number(got->attachment->durationMs.value_or(-1)), words[1]);
  EXPECT_EQ(bars(got->attachment->waveform.value_or(std::vector<int>{})), words[2]);
  ASSERT_TRUE(app.shows("voice-wave-" + got->id));

  // Downloaded, it plays through the voice player from its local file.
  page->download(got->id);
  const auto local = app.note(*page, false, [&](const ChatMessage& m) {
    return m.id == got->id && m.attachment->localPath && QFileInfo(*m.attachment->localPath).isFile();
  });
  ASSERT_TRUE(local) << "the voice note was downloaded";
  auto* voice = qobject_cast<VoiceComposer*>(page->composer()->voice());
  ASSERT_NE(voice, nullptr);
  voice->togglePlay(got->id);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.sink->calls.contains("play"); }, 10s));
  EXPECT_TRUE(app.sink->calls.contains("source " + *local->attachment->localPath));
  EXPECT_TRUE(voice->isHeard(got->id));
  EXPECT_TRUE(app.harness().saveCheckedPng("voice_e2e_second_app", {"voice-wave-" + got->id}));
  tellParent("played");

  // A video note arrives marked as one and stands as its square.
  std::optional<ChatMessage> clip;
  QmlHarness::waitFor([&] {
    for (const ChatMessage& m : page->ordered()) {
      if (!m.outgoing && m.attachment && m.attachment->videoNote) clip = m;
    }
    return clip.has_value();
  }, 60s);
  ASSERT_TRUE(clip) << "the video note arrived";
  EXPECT_EQ(clip->attachment->kind, AttachmentKind::Video);
  EXPECT_EQ(clip->attachment->durationMs, 4200);
  EXPECT_TRUE(app.shows("video-note-" + clip->id));
  tellParent("video note");
}

class VoiceEndToEnd : public testing::TwoAppTest {
 protected:
  VoiceEndToEnd() : TwoAppTest(kChildVariable, "VoiceEndToEndPeerApp.*", {kMine, kTheirs}) {}
};

TEST_F(VoiceEndToEnd, ARecordedTakeReachesThePeerWithItsWaveformAndPlaysThereAndAVideoNoteFollows) {
  VoiceApp app(_service.value("http"));
  QString other;
  ASSERT_NO_FATAL_FAILURE(startIntroduced(app, kMine, kTheirs, other));

  ChatPageController* page = app.openChat(other);
  ASSERT_NE(page, nullptr);
  auto* voice = qobject_cast<VoiceComposer*>(page->composer()->voice());
  ASSERT_NE(voice, nullptr);
  voice->startRecording();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voice->recording(); }, 10s));
  ASSERT_NE(app.capture->current, nullptr);
  app.capture->current->pump(36);
  app.clock->advance(1800);
  voice->finishRecording(true);
  const auto sent = app.note(*page, true, [](const ChatMessage& m) { return m.status != MessageStatus::Sending; });
  ASSERT_TRUE(sent) << "the voice note went out";
  EXPECT_EQ(sent->attachment->durationMs, 1800);
  ASSERT_TRUE(sent->attachment->waveform);
  EXPECT_EQ(sent->attachment->waveform->size(), 64u);
  // The swelling input: quiet bars first, loud ones last.
  EXPECT_LT(sent->attachment->waveform->front(), sent->attachment->waveform->back());
  _child.send(QStringLiteral("voice %1 %2").arg(*sent->attachment->durationMs).arg(bars(*sent->attachment->waveform)));
  ASSERT_EQ(_child.next(), QString("played"));

  // Video notes are not recorded on this desktop, but a take sends like any other.
  const QString clipPath = app.files.filePath("note.mp4");
  testing::writeFile(clipPath, QByteArray("\0\0\0\x20" "ftypisom", 12) + QByteArray(4000, 'v'));
  std::optional<MediaResult<ChatMessage>> clip;
  app.scope().read(videoNoteSenderProvider).send(other, {clipPath, 4200}, nullptr, std::nullopt,
                                                 [&](MediaResult<ChatMessage> r) { clip = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return clip.has_value(); }, 60s));
  ASSERT_TRUE(clip->has_value()) << clip->error().message.toStdString();
  EXPECT_TRUE((*clip)->attachment->videoNote);
  ASSERT_EQ(_child.next(), QString("video note"));
  expectChildPassed();
}
#endif

}  // namespace
}  // namespace orlind::app
