// The meeting post end to end on the real core and the test service: the first app
// sends a consent ask to the second as a meeting file, the second receives it decoded
// and answers through its own post. Each side's files leave both histories, and the
// files written for sending live in a private folder only until the send is answered.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "app_instance.h"
#include "data/meetings/meeting_post.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr char kChildVariable[] = "ORLIND_E2E_MEETING_POST_PEER_APP";
const QString kMine = QStringLiteral("+15550007601");
const QString kTheirs = QStringLiteral("+15550007602");

// A meeting post over the app's repository, writing into a folder of the test.
struct Post {
  explicit Post(testing::AppInstance& app)
      : post({&app.session().events(), &*app.port(messagesPortProvider), &*app.port(mediaPortProvider)}, MeetingPost::Options{[this] { return folder(); }}) {
    QObject::connect(&post, &MeetingWire::received,
                     [this](const ReceivedMeeting& m) { got.push_back(m); });
  }
  QString folder() const { return dir.path() + QStringLiteral("/meeting_files"); }
  unsigned folderMode() const {
    struct stat st {};
    return ::stat(QFile::encodeName(folder()).constData(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
  }
  // Sends and waits for the repository's answer; the error text when it failed.
  QString send(const QString& chat, const MeetingMessage& m) {
    std::optional<Done> r;
    post.send(chat, m, m.fileName(), [&](Done d) { r = d; });
    if (!QmlHarness::waitFor([&] { return r.has_value(); }, 30s))
      return QStringLiteral("no answer");
    return *r ? QString() : r->error().message;
  }
  template <class T>
  const T* next(std::chrono::seconds bound = 60s) {
    QmlHarness::waitFor([&] { return !got.empty(); }, bound);
    return got.empty() ? nullptr : got.front().message->as<T>();
  }
  QTemporaryDir dir;
  MeetingPost post;
  std::vector<ReceivedMeeting> got;
};

// Whether the chat's history holds no meeting file, within a bound (deletions are asynchronous).
bool historyClean(MessagesPort& messages, const QString& chat) {
  return QmlHarness::waitFor(
      [&] {
        std::optional<MessagingResult<std::vector<ChatMessage>>> page;
        messages.listMessages(chat, 50, std::nullopt, [&](auto r) { page = std::move(r); });
        if (!QmlHarness::waitFor([&] { return page.has_value(); }, 10s) || !*page) return false;
        return std::none_of((*page)->begin(), (*page)->end(), isMeetingServiceMessage);
      },
      60s);
}

ConsentAsk plannedAsk(const QString& organizer, const QString& other) {
  ConsentAsk a;
  a.meeting = "c0ffee01";
  a.organizer = organizer;
  a.chat = "g-none";
  a.participants = {other};
  a.language = "en";
  a.atMs = 1'800'000'000'000;
  return a;
}

TEST(MeetingPostEndToEndPeerApp, ReceivesTheAskDecodedAndAnswers) {
  if (qEnvironmentVariableIsEmpty(kChildVariable))
    GTEST_SKIP() << "run by MeetingPostEndToEnd as its second app";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  testing::ChatApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  const QString other = testing::registerAsPeerApp(app, kTheirs);
  ASSERT_FALSE(other.isEmpty());
  Post post(app);

  ASSERT_EQ(fromParent(), QString("sent"));
  const ConsentAsk* ask = post.next<ConsentAsk>();
  ASSERT_TRUE(ask) << "the ask arrives decoded";
  EXPECT_EQ(*ask, plannedAsk(other, app.account().userId));
  EXPECT_EQ(post.got.front().chat, other);
  EXPECT_EQ(post.got.front().sender, other);
  EXPECT_TRUE(historyClean(*app.port(messagesPortProvider), other)) << "the received file left the history";

  ConsentReply reply;
  reply.meeting = ask->meeting;
  reply.user = app.account().userId;
  reply.answer = ConsentAnswer::Agree;
  reply.atMs = 7;
  const QString failed = post.send(other, reply);
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  EXPECT_TRUE(QDir(post.folder()).isEmpty());
  EXPECT_TRUE(historyClean(*app.port(messagesPortProvider), other)) << "the own file left the history once sent";
  tellParent("answered");
  ASSERT_EQ(fromParent(), QString("done"));
  EXPECT_EQ(post.got.size(), 1u);
}

class MeetingPostEndToEnd : public testing::TwoAppTest {
 protected:
  MeetingPostEndToEnd()
      : TwoAppTest(kChildVariable, "MeetingPostEndToEndPeerApp.*", {kMine, kTheirs}) {}
};

TEST_F(MeetingPostEndToEnd, AMeetingFileArrivesDecodedAndLeavesBothHistories) {
  testing::ChatApp app(_service.value("http"));
  QString other;
  ASSERT_NO_FATAL_FAILURE(startIntroduced(app, kMine, kTheirs, other));
  Post post(app);
  const QString me = app.account().userId;

  const QString failed = post.send(other, plannedAsk(me, other));
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  EXPECT_EQ(post.folderMode(), 0700u);
  EXPECT_TRUE(QDir(post.folder()).isEmpty())
      << "the written file is gone once the send was answered";
  toChild("sent");

  ASSERT_EQ(fromChild(), QString("answered"));
  const ConsentReply* reply = post.next<ConsentReply>();
  ASSERT_TRUE(reply) << "the answer arrives decoded";
  EXPECT_EQ(reply->user, other);
  EXPECT_EQ(reply->answer, ConsentAnswer::Agree);
  EXPECT_EQ(post.got.front().sender, other);
  EXPECT_TRUE(historyClean(*app.port(messagesPortProvider), other))
      << "the own ask and the received answer left the history";
  toChild("done");
  expectChildPassed();
}
#endif

}  // namespace
}  // namespace orlind::app
