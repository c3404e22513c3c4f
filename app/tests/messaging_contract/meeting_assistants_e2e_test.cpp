// The meeting secretary end to end: the organiser (this program), one participant (a
// child, app_instance.h) and the organiser's agent bot (agent_bot.h) on the real core and
// the test service. The organiser starts a group call of the two, the participant joins;
// the organiser starts the secretary, the participant agrees to the ask and speaks English
// lines from espeak-ng into its microphone feed. When the call ends the transcript, with
// the participant's turns under its name, goes to the bot, the summary the bot had the
// relay's model write comes back, and published it reaches the group chat.
//
// Then the same meeting with three profiles, each microphone a WAV file of its own
// espeak-ng lines taken through the call's own voice tap: one participant agrees, the other
// declines, and nothing of the declining one reaches the organiser or the bot.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

#include "agent_bot.h"
#include "app_instance.h"
#include "calls/call_platform.h"
#include "calls/call_services.h"
#include "calls/group/group_call_services.h"
#include "shell/settings.h"
#include "data/meetings/speech_segments.h"
#include "data/messaging/core_messaging_repository.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "features/meetings/assistant_call.h"
#include "features/meetings/meeting_assistants.h"
#include "features/meetings/meeting_assistants_providers.h"
#include "calls/gst_test_media.h"
#include "data/meetings/secretary_session.h"
#include "data/meetings/transcript.h"
#include "group_calls/counting_devices.h"
#include "secretary/spoken_clip.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kTurn(300);
constexpr char kChildVariable[] = "ORLIND_E2E_MEETING_ASSISTANTS_PARTICIPANT";
const QString kOrganiser = QStringLiteral("+15550007911");
const QString kParticipant = QStringLiteral("+15550007912");
const QStringList kLines = {"please send me the report by friday",
                            "we need two more people for the project"};

void wait(std::chrono::milliseconds ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// An app whose group calls run on GStreamer with test media (a tone, or `devices->wav`,
// for the microphone); its meetings take their own speech from the call as it runs.
class CallApp : public testing::ChatApp {
 public:
  explicit CallApp(const QString& serverUrl) : ChatApp(serverUrl) {
    rtc = std::make_unique<calls::rtc::gst::GstRtcPlatform>(
        devices, calls::rtc::gst::GstRtcOptions{{QStringLiteral("127.0.0.1")}});
    rtcPlatform = rtc.get();
  }
  ~CallApp() {
    close();
  }
  calls::GroupCallController& call() {
    return scope().read(calls::groupCallServicesProvider).controller();
  }
  // The controller, made now if it was not; the meetings are held in English.
  MeetingAssistants& assistants() {
    scope().read(settingsProvider).setLanguage(QStringLiteral("en"));
    return scope().read(meetingAssistantsProvider);
  }
  bool active(const QString& chatId) {
    return QmlHarness::waitFor(
        [&] {
          return call().phase() == calls::GroupCallPhase::active && call().chatId() == chatId;
        },
        120s);
  }
  void leaveCall() {
    call().leave();
    EXPECT_TRUE(
        QmlHarness::waitFor([&] { return call().phase() == calls::GroupCallPhase::idle; }, 60s));
  }

  std::shared_ptr<calls::testing::CountingDevices> devices =
      std::make_shared<calls::testing::CountingDevices>();
  std::unique_ptr<calls::rtc::gst::GstRtcPlatform> rtc;
};

// Joins the group's call as a member does: from its ring, or from the call heard under way.
void joinTheGroupsCall(CallApp& app, const QString& group) {
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        return (app.call().phase() == calls::GroupCallPhase::ringing &&
                app.call().chatId() == group) ||
               app.call().heardIn(group);
      },
      120s));
  if (app.call().phase() == calls::GroupCallPhase::ringing)
    app.call().join(false);
  else
    app.call().joinHeard(group, false);
  ASSERT_TRUE(app.active(group));
}

// A call app whose own speech in a meeting comes from a feed the test speaks into, at the
// microphone's 16000 Hz.
class AssistantApp : public CallApp {
 public:
  explicit AssistantApp(const QString& serverUrl) : CallApp(serverUrl) {
    prepareScope = [this](ProviderScope& s) {
      s.overrideWith<MeetingAssistantServices>(
          meetingAssistantServicesProvider, [this](ProviderScope&) {
            auto services = std::make_unique<MeetingAssistantServices>();
            services->voice = std::make_shared<NoExpertVoice>();
            services->speech = std::make_shared<DeviceOwnSpeech>(
                [this] { return std::static_pointer_cast<VoiceTranscriber>(transcriber); },
                [this] { return std::static_pointer_cast<MicrophoneTap>(feed); });
            return services;
          });
    };
  }
  // Closed while the feed and the transcriber its meetings use are still here.
  ~AssistantApp() { close(); }
  // Speaks `line` into the feed in pieces of 20 ms, as fast as the call would, then half a
  // second of room noise.
  void speak(const QString& line) {
    secretary::Samples audio = secretary::upsample2x(secretary::spokenClip(line));
    secretary::Samples hiss(8000);
    for (size_t i = 0; i < hiss.size(); ++i) hiss[i] = std::int16_t((i * 7919) % 61) - 30;
    audio.insert(audio.end(), hiss.begin(), hiss.end());
    for (size_t at = 0; at < audio.size(); at += 320) {
      feed->push(std::span(audio).subspan(at, std::min<size_t>(320, audio.size() - at)));
      wait(20ms);
    }
  }

  std::shared_ptr<PcmFeed> feed = std::make_shared<PcmFeed>();
  std::shared_ptr<SphinxVoiceTranscriber> transcriber = std::make_shared<SphinxVoiceTranscriber>();
};

bool speechHere() {
  return EspeakVoiceSpeaker::available() && SphinxVoiceTranscriber().supports("en");
}

TEST(MeetingAssistantsEndToEndParticipant, AgreesSpeaksAndSeesTheSummary) {
  if (qEnvironmentVariableIsEmpty(kChildVariable))
    GTEST_SKIP() << "run by MeetingAssistantsEndToEnd as its participant";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  AssistantApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_FALSE(testing::registerAsPeerApp(app, kParticipant).isEmpty());
  MeetingAssistants& a = app.assistants();  // listens for asks from now on
  const auto line = fromParent();
  ASSERT_TRUE(line && line->startsWith("group ")) << line.value_or("no line").toStdString();
  const QString group = line->mid(6);
  ASSERT_TRUE(app.knowsGroup(group, 2));
  tellParent("ready");

  ASSERT_EQ(fromParent(), QString("join"));
  ASSERT_NO_FATAL_FAILURE(joinTheGroupsCall(app, group));
  tellParent("joined");

  ASSERT_TRUE(QmlHarness::waitFor([&] { return a.asked(); }, 120s)) << "the consent ask comes";
  std::optional<Done> agreed;
  a.answerConsent(true, [&](Done d) { agreed = d; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return agreed.has_value(); }, 30s));
  ASSERT_TRUE(*agreed) << agreed->error().message.toStdString();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return a.hearingOwnSpeech(); }, 30s))
      << "own speech is taken once agreed; without a transcript: " << a.noOwnTranscript()
      << ", asked: " << a.pendingAsk()->participants.join(',').toStdString();
  for (const QString& l : kLines) app.speak(l);
  wait(3s);
  tellParent("spoke");

  ASSERT_EQ(fromParent(), QString("leave"));
  app.leaveCall();
  tellParent("left");

  ASSERT_EQ(fromParent(), QString("published"));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] {
        for (const ChatMessage& m : app.added)
          if (!m.outgoing && m.chatId == group && m.text.contains("Local test model")) return true;
        return false;
      },
      120s))
      << "the summary reaches the group";
  tellParent("seen");
}

class MeetingAssistantsEndToEnd : public testing::TwoAppTest {
 protected:
  MeetingAssistantsEndToEnd()
      : TwoAppTest(kChildVariable, "MeetingAssistantsEndToEndParticipant.*",
                   {kOrganiser, kParticipant}) {}
};

TEST_F(MeetingAssistantsEndToEnd, ConsentedSpeechIsTranscribedSummarisedByTheBotAndPublished) {
  if (!speechHere()) GTEST_SKIP() << "no espeak-ng or no English speech model here";
  AssistantApp app(_service.value("http"));
  QString other;
  ASSERT_NO_FATAL_FAILURE(startIntroduced(app, kOrganiser, kParticipant, other));
  const Account me = app.account();

  testing::StandInAgentBot bot(_service, me.userId);
  const QString failed = bot.start(me.deviceId);
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  // The organiser's bot list learns the new bot; then its chat is the bot chat.
  const auto opening = app.session().messengerOpening();
  ASSERT_TRUE(opening);
  QObject context;
  std::optional<bool> listed;
  opening->then(&context, [&](const auto& r) {
    if (!r) return void(listed = false);
    (*r)->listBots().then(&context, [&](const auto& bots) { listed = bots.has_value(); });
  });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return listed.has_value(); }, 30s));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        return app.scope().read(meetingBotChatProvider).chatId() == std::optional(bot.userId());
      },
      60s))
      << "the bot's chat becomes the bot chat";

  std::optional<MessagingResult<QString>> made;
  app.port(groupsPortProvider)->createGroup("Roadmap", {other}, std::nullopt, [&](auto r) { made = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return made.has_value(); }, 60s));
  ASSERT_TRUE(*made) << made->error().message.toStdString();
  const QString group = **made;
  toChild("group " + group);
  ASSERT_EQ(_child.next(kTurn), QString("ready"));

  app.call().start(group, QString(), false);
  ASSERT_TRUE(app.active(group));
  toChild("join");
  ASSERT_EQ(_child.next(kTurn), QString("joined"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        for (const auto& p : app.call().participants())
          if (p.userId == other) return true;
        return false;
      },
      120s))
      << "the participant is in the organiser's call";

  MeetingAssistants& a = app.assistants();
  std::optional<MessagingResult<MeetingAssistants::Refusal>> started;
  a.startSecretary([&](auto r) { started = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return started.has_value(); }, 30s));
  ASSERT_TRUE(*started) << started->error().message.toStdString();
  ASSERT_EQ(**started, std::nullopt) << refusalName(***started).toStdString();
  ASSERT_EQ(_child.next(kTurn), QString("spoke"));
  toChild("leave");
  ASSERT_EQ(_child.next(kTurn), QString("left"));
  app.leaveCall();

  // The transcript reached the bot with the participant's turns, named, in order.
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        for (const auto& m : bot.received)
          if (m.message->as<MeetingTranscript>()) return true;
        return false;
      },
      180s))
      << bot.failures.join("; ").toStdString();
  const MeetingTranscript* t = nullptr;
  for (const auto& m : bot.received)
    if ((t = m.message->as<MeetingTranscript>())) break;
  ASSERT_TRUE(t);
  QStringList heard;
  for (const TranscriptLine& l : t->segments) {
    EXPECT_EQ(l.speaker, other);
    EXPECT_FALSE(l.name.isEmpty());
    heard << l.text;
  }
  // What the recogniser made of espeak-ng's voice is not this test's matter (the speech
  // segments have their own); that the spoken turns arrived, under their speaker, is.
  ASSERT_FALSE(heard.isEmpty()) << "the participant's speech is in the transcript";
  for (size_t i = 1; i < t->segments.size(); ++i)
    EXPECT_LE(t->segments[i - 1].startMs, t->segments[i].startMs);

  ASSERT_TRUE(QmlHarness::waitFor([&] { return a.summaryState() == SummaryState::ready; }, 120s))
      << int(a.summaryState()) << " " << bot.failures.join("; ").toStdString();
  a.publishSummaryIn("en");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return a.summaryState() == SummaryState::sent; }, 60s))
      << int(a.summaryState()) << " " << a.shownError().value_or("").toStdString();
  toChild("published");
  ASSERT_EQ(_child.next(kTurn), QString("seen"));
  expectChildPassed();
}
// ---- three profiles, each microphone a WAV file through the call's own voice tap ----

constexpr char kAgreesVariable[] = "ORLIND_E2E_MEETING_THREE_AGREES";
constexpr char kDeclinesVariable[] = "ORLIND_E2E_MEETING_THREE_DECLINES";
const QString kHost = QStringLiteral("+15550007921");
const QString kAgrees = QStringLiteral("+15550007922");
const QString kDeclines = QStringLiteral("+15550007923");
const QStringList kHostLines = {"good morning everyone", "let us look at the budget"};
const QStringList kAgreesLines = kLines;
// Words none of the other lines hold, to look for wherever the organiser or the bot keeps text.
const QStringList kDeclinesLines = {"the giraffe climbed a volcano", "umbrellas and pineapples"};
const QStringList kDeclinesWords = {"giraffe", "climbed", "volcano", "umbrella", "pineapple"};
// How long the consenting profiles speak once every answer is in: a few rounds of their lines.
constexpr std::chrono::seconds kSpeaking(25);

// `lines` spoken by espeak-ng, each followed by a second and a half of silence, the whole
// again and again for a little over two minutes, as a WAV file in `dir`; empty without the
// synthesiser. The microphone plays it once from the call's start, so whatever part of it
// falls after the consent answer is what the meeting hears.
QString spokenWav(const QTemporaryDir& dir, const QStringList& lines) {
  std::vector<qint16> round;
  for (const QString& l : lines) {
    const secretary::Samples clip = secretary::spokenClip(l);
    if (clip.empty()) return {};
    round.insert(round.end(), clip.begin(), clip.end());
    round.resize(round.size() + 8000 * 3 / 2, 0);
  }
  const int rounds = int(130 * 8000 / round.size()) + 1;
  const QString path = dir.filePath("mic.wav");
  calls::rtc::gst::testmedia::writeWav(path, calls::rtc::gst::testmedia::repeated(round, rounds));
  return path;
}

// A participant of the three-profile meeting: joins the group call, answers the consent ask
// with `agree`, keeps speaking its lines until told to leave, then sees the published summary.
void takePart(const char* variable, const QString& phone, const QStringList& lines, bool agree) {
  if (qEnvironmentVariableIsEmpty(variable))
    GTEST_SKIP() << "run by MeetingAssistantsThreeProfiles as a participant";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  QTemporaryDir dir;
  const QString wav = spokenWav(dir, lines);
  ASSERT_FALSE(wav.isEmpty());
  CallApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  app.devices->wav = wav;
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_FALSE(testing::registerAsPeerApp(app, phone).isEmpty());
  MeetingAssistants& a = app.assistants();
  const auto line = fromParent();
  ASSERT_TRUE(line && line->startsWith("group ")) << line.value_or("no line").toStdString();
  const QString group = line->mid(6);
  ASSERT_TRUE(app.knowsGroup(group, 3));
  tellParent("ready");

  ASSERT_EQ(fromParent(), QString("join"));
  ASSERT_NO_FATAL_FAILURE(joinTheGroupsCall(app, group));
  tellParent("joined");

  ASSERT_TRUE(QmlHarness::waitFor([&] { return a.asked(); }, 120s)) << "the consent ask comes";
  std::optional<Done> answered;
  a.answerConsent(agree, [&](Done d) { answered = d; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return answered.has_value(); }, 30s));
  ASSERT_TRUE(*answered) << answered->error().message.toStdString();
  if (agree)
    ASSERT_TRUE(QmlHarness::waitFor([&] { return a.hearingOwnSpeech(); }, 30s))
        << "own speech is taken once agreed; without a transcript: " << a.noOwnTranscript();
  else
    EXPECT_FALSE(a.hearingOwnSpeech()) << "no own speech is taken after declining";
  tellParent("answered");

  ASSERT_EQ(fromParent(), QString("leave"));
  if (!agree) EXPECT_FALSE(a.hearingOwnSpeech()) << "nor later in the call";
  app.leaveCall();
  tellParent("left");

  ASSERT_EQ(fromParent(), QString("published"));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] {
        for (const ChatMessage& m : app.added)
          if (!m.outgoing && m.chatId == group && m.text.contains("Local test model")) return true;
        return false;
      },
      120s))
      << "the summary reaches the group";
  tellParent("seen");
}

TEST(MeetingAssistantsThreeProfilesMembers, AgreesAndSpeaks) {
  takePart(kAgreesVariable, kAgrees, kAgreesLines, true);
}

TEST(MeetingAssistantsThreeProfilesMembers, DeclinesAndSpeaks) {
  takePart(kDeclinesVariable, kDeclines, kDeclinesLines, false);
}

class MeetingAssistantsThreeProfiles : public testing::AppsTest {
 protected:
  MeetingAssistantsThreeProfiles()
      : AppsTest({{kAgreesVariable, "MeetingAssistantsThreeProfilesMembers.Agrees*"},
                  {kDeclinesVariable, "MeetingAssistantsThreeProfilesMembers.Declines*"}},
                 {kHost, kAgrees, kDeclines}) {}
  testing::ChildApp& yes() { return *_children[0]; }
  testing::ChildApp& no() { return *_children[1]; }
  void expectBoth(const QString& line) {
    EXPECT_EQ(yes().next(kTurn), line);
    EXPECT_EQ(no().next(kTurn), line);
  }
  void toBoth(const QString& line) {
    yes().send(line);
    no().send(line);
  }
};

// Whether `text` holds a word of the declining participant's lines.
bool declinersWords(const QString& text) {
  for (const QString& w : kDeclinesWords)
    if (text.contains(w, Qt::CaseInsensitive)) return true;
  return false;
}

TEST_F(MeetingAssistantsThreeProfiles, OnlyConsentedSpeechIsTranscribedAndTheSummaryIsPublished) {
  if (!speechHere()) GTEST_SKIP() << "no espeak-ng or no English speech model here";
  const auto y = childRegisters(yes(), kAgrees);
  ASSERT_TRUE(y);
  const auto n = childRegisters(no(), kDeclines);
  ASSERT_TRUE(n);
  QTemporaryDir dir;
  const QString wav = spokenWav(dir, kHostLines);
  ASSERT_FALSE(wav.isEmpty());
  CallApp app(_service.value("http"));
  app.devices->wav = wav;
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(registerAndIntroduce(app, kHost, {*y, *n}));
  const Account me = app.account();

  testing::StandInAgentBot bot(_service, me.userId);
  const QString failed = bot.start(me.deviceId);
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  const auto opening = app.session().messengerOpening();
  ASSERT_TRUE(opening);
  QObject context;
  std::optional<bool> listed;
  opening->then(&context, [&](const auto& r) {
    if (!r) return void(listed = false);
    (*r)->listBots().then(&context, [&](const auto& bots) { listed = bots.has_value(); });
  });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return listed.has_value(); }, 30s));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        return app.scope().read(meetingBotChatProvider).chatId() == std::optional(bot.userId());
      },
      60s))
      << "the bot's chat becomes the bot chat";

  std::optional<MessagingResult<QString>> made;
  app.port(groupsPortProvider)->createGroup("Roadmap", {y->userId, n->userId}, std::nullopt,
                         [&](auto r) { made = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return made.has_value(); }, 60s));
  ASSERT_TRUE(*made) << made->error().message.toStdString();
  const QString group = **made;
  toBoth("group " + group);
  expectBoth("ready");

  app.call().start(group, QString(), false);
  ASSERT_TRUE(app.active(group));
  toBoth("join");
  expectBoth("joined");
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        int in = 0;
        for (const auto& p : app.call().participants())
          in += p.userId == y->userId || p.userId == n->userId;
        return in == 2;
      },
      120s))
      << "both participants are in the organiser's call";

  MeetingAssistants& a = app.assistants();
  std::optional<MessagingResult<MeetingAssistants::Refusal>> started;
  a.startSecretary([&](auto r) { started = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return started.has_value(); }, 30s));
  ASSERT_TRUE(*started) << started->error().message.toStdString();
  ASSERT_EQ(**started, std::nullopt) << refusalName(***started).toStdString();
  expectBoth("answered");
  wait(kSpeaking);
  toBoth("leave");
  expectBoth("left");
  app.leaveCall();

  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        for (const auto& m : bot.received)
          if (m.message->as<MeetingTranscript>()) return true;
        return false;
      },
      180s))
      << bot.failures.join("; ").toStdString();
  const MeetingTranscript* t = nullptr;
  for (const auto& m : bot.received)
    if ((t = m.message->as<MeetingTranscript>())) break;
  ASSERT_TRUE(t);

  // The consenting profiles' turns, each under its speaker and one name, in time order.
  QHash<QString, QString> names;
  QHash<QString, int> turns;
  for (const TranscriptLine& l : t->segments) {
    std::cout << "heard " << l.speaker.toStdString() << " at " << l.startMs << ": "
              << l.text.toStdString() << "\n";
    EXPECT_TRUE(l.speaker == me.userId || l.speaker == y->userId) << l.speaker.toStdString();
    EXPECT_FALSE(l.name.isEmpty());
    EXPECT_EQ(names.value(l.speaker, l.name), l.name) << "one name per speaker";
    names[l.speaker] = l.name;
    ++turns[l.speaker];
    EXPECT_FALSE(declinersWords(l.text)) << l.text.toStdString();
  }
  EXPECT_GE(turns.value(y->userId), 1) << "the consenting participant's speech is transcribed";
  EXPECT_GE(turns.value(me.userId), 1) << "the organiser's own speech is transcribed";
  EXPECT_NE(names.value(y->userId), names.value(me.userId));
  for (size_t i = 1; i < t->segments.size(); ++i)
    EXPECT_LE(t->segments[i - 1].startMs, t->segments[i].startMs);

  // Nothing of the declining participant anywhere: not in what the bot got ...
  for (const auto& m : bot.received) {
    if (const auto* part = m.message->as<TranscriptPart>()) {
      EXPECT_NE(part->speaker.user.toStdString(), n->userId.toStdString());
      for (const TranscriptSegment& seg : part->segments) EXPECT_FALSE(declinersWords(seg.text));
    }
    std::vector<TranscriptLine> lines;
    if (const auto* live = m.message->as<TranscriptLive>()) lines = live->lines;
    if (const auto* whole = m.message->as<MeetingTranscript>()) lines = whole->segments;
    for (const TranscriptLine& l : lines) {
      EXPECT_NE(l.speaker.toStdString(), n->userId.toStdString());
      EXPECT_FALSE(declinersWords(l.text)) << l.text.toStdString();
    }
  }
  // ... nor in the organiser's own assembly of the meeting.
  ASSERT_TRUE(a.summarySecretary());
  const TranscriptAssembler& assembled = a.summarySecretary()->assembler();
  EXPECT_FALSE(assembled.hasSpeaker(n->userId));
  for (const TranscriptLine& l : assembled.lines()) {
    EXPECT_NE(l.speaker.toStdString(), n->userId.toStdString());
    EXPECT_FALSE(declinersWords(l.text)) << l.text.toStdString();
  }

  ASSERT_TRUE(QmlHarness::waitFor([&] { return a.summaryState() == SummaryState::ready; }, 120s))
      << int(a.summaryState()) << " " << bot.failures.join("; ").toStdString();
  a.publishSummaryIn("en");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return a.summaryState() == SummaryState::sent; }, 60s))
      << int(a.summaryState()) << " " << a.shownError().value_or("").toStdString();
  toBoth("published");
  expectBoth("seen");
  expectChildPassed(yes(), "the consenting participant's own checks");
  expectChildPassed(no(), "the declining participant's own checks");
}
#endif

}  // namespace
}  // namespace orlind::app
