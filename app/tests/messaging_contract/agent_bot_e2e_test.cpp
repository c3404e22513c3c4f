// The organiser's agent bot end to end on the real core and the test service: an app
// signed in as the organiser, and a stand-in bot (agent_bot.h) on a messenger of its own
// for a bot account of the organiser. The bot's chat is one of the organiser's own bots;
// a transcript sent there comes back as a summary the service's model wrote from its
// lines, and an expert invite comes back as the expert's "joined" event.

#include <gtest/gtest.h>

#include "agent_bot.h"
#include "app_instance.h"
#include "data/messaging/core_messaging_repository.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using namespace std::chrono_literals;

const QString kOrganiser = QStringLiteral("+15550007901");

// The organiser's meeting post, writing into a folder of the test.
struct OwnPost {
  explicit OwnPost(testing::AppInstance& app)
      : post({&app.session().events(), &*app.port(messagesPortProvider), &*app.port(mediaPortProvider)}, MeetingPost::Options{[this] { return dir.path() + "/meeting_files"; }}) {
    QObject::connect(&post, &MeetingWire::received,
                     [this](const ReceivedMeeting& m) { got.push_back(m); });
  }
  QString send(const QString& chat, const MeetingMessage& m, qint64 counter) {
    std::optional<Done> r;
    post.send(chat, m, m.fileName(counter), [&](Done d) { r = d; });
    if (!QmlHarness::waitFor([&] { return r.has_value(); }, 30s)) return "no answer";
    return *r ? QString() : r->error().message;
  }
  template <class T>
  const T* first(std::chrono::seconds bound = 90s) {
    const T* found = nullptr;
    QmlHarness::waitFor(
        [&] {
          for (const auto& m : got)
            if ((found = m.message->as<T>())) return true;
          return false;
        },
        bound);
    return found;
  }
  QTemporaryDir dir;
  MeetingPost post;
  std::vector<ReceivedMeeting> got;
};

MeetingTranscript plannedTranscript(const QString& organiser) {
  MeetingTranscript t;
  t.meeting = "0a1b2c3d";
  t.title = "Roadmap";
  t.chat = "g-roadmap";
  t.organizer = organiser;
  t.startedAtMs = 1'800'000'000'000;
  t.endedAtMs = 1'800'000'600'000;
  t.language = "en";
  t.participants = {{organiser, "Olga", ParticipantStatus::Agreed},
                    {"u-peter", "Peter", ParticipantStatus::Agreed}};
  t.segments = {
      {organiser, "Olga", 1000, 4000, "We ship the beta in March", "en", SegmentSource::Device},
      {"u-peter", "Peter", 5000, 9000, "Then the docs need a week", "en", SegmentSource::Device}};
  return t;
}

class AgentBotEndToEnd : public testing::AppsTest {
 protected:
  AgentBotEndToEnd() : AppsTest({}, {kOrganiser}) {}
};

TEST_F(AgentBotEndToEnd, TheOwnBotSummarisesATranscriptWithTheRelaysModelAndJoinsAnExpert) {
  testing::ChatApp app(_service.value("http"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(registerAndIntroduce(app, kOrganiser, {}));
  const Account me = app.account();

  testing::StandInAgentBot bot(_service, me.userId);
  const QString failed = bot.start(me.deviceId);
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        for (const ChatMessage& m : app.added)
          if (!m.outgoing && m.chatId == bot.userId()) return true;
        return false;
      },
      60s))
      << "the bot's hello reaches the organiser";

  // The organiser's bot list names it, so its chat is a bot chat of the account's own.
  const auto opening = app.session().messengerOpening();
  ASSERT_TRUE(opening);
  QObject context;
  std::optional<bool> listed;
  opening->then(&context, [&](const auto& r) {
    if (!r) return void(listed = false);
    (*r)->listBots().then(&context, [&](const auto& bots) {
      listed = bots && std::any_of(bots->begin(), bots->end(),
                                   [&](const auto& b) { return b.userId == bot.userId(); });
    });
  });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return listed.has_value(); }, 30s));
  ASSERT_TRUE(*listed);
  std::optional<MessagingResult<std::optional<ChatSummary>>> chat;
  app.port(chatListPortProvider)->listedChat(bot.userId(), [&](auto r) { chat = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return chat.has_value(); }, 30s));
  ASSERT_TRUE(*chat && **chat);
  EXPECT_TRUE((**chat)->bot);

  OwnPost post(app);
  const MeetingTranscript sent = plannedTranscript(me.userId);
  QString error = post.send(bot.userId(), sent, 1);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const MeetingSummary* summary = post.first<MeetingSummary>();
  ASSERT_TRUE(summary) << bot.failures.join("; ").toStdString();
  EXPECT_EQ(summary->meeting, sent.meeting);
  EXPECT_EQ(summary->title, QString("Roadmap"));
  EXPECT_EQ(summary->language, QString("en"));
  // The relay's model echoes the prompt after its own words: each turn, in order, named.
  ASSERT_EQ(summary->topics.size(), 1);
  EXPECT_EQ(summary->topics[0].toStdString(),
            "Local test model: Olga: We ship the beta in March Peter: Then the docs need a week");
  EXPECT_EQ(post.got.back().sender, bot.userId());
  ASSERT_EQ(bot.received.size(), 1u);
  EXPECT_EQ(*bot.received[0].message->as<MeetingTranscript>(), sent) << "every field arrives";

  ExpertCommand invite;
  invite.meeting = sent.meeting;
  invite.op = ExpertOp::Invite;
  invite.role = "lawyer";
  invite.host = me.userId;
  error = post.send(bot.userId(), invite, 2);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const ExpertEvent* joined = post.first<ExpertEvent>();
  ASSERT_TRUE(joined) << bot.failures.join("; ").toStdString();
  EXPECT_EQ(joined->type, ExpertEventType::Joined);
  EXPECT_EQ(joined->role, QString("lawyer"));
  EXPECT_EQ(joined->meeting, sent.meeting);
  EXPECT_EQ(bot.ignored(), 0);
  EXPECT_TRUE(bot.failures.isEmpty()) << bot.failures.join("; ").toStdString();
}
#endif

}  // namespace
}  // namespace orlind::app
