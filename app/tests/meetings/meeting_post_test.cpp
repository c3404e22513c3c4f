// The meeting post over a repository that records what it is asked: the files it
// writes (private, unique, gone once the send is answered), what it sends, and how it
// takes incoming meeting files (one download, one read, removed from the history).
// The same post against the real core and the test service is in messaging_contract.

#include "data/meetings/meeting_post.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "demo/fake_messaging_repository.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// The permission bits as the system holds them.
unsigned mode(const QString& path) {
  // The mask 07777 drops the file type and keeps the permission and special bits, so a regular
  // file of 0100600 gives 0600. A failed stat gives 0xffff, which lies above the mask's largest
  // value, 0x0fff, and so cannot match a real mode.
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

// Records sends, downloads and deletions; answers on a later turn of the loop, as the real one
// does.
class RecordingRepo : public FakeMessagingRepository {
 public:
  struct Sent {
    QString chat;
    OutgoingMedia media;
    SendQuality quality;
    QByteArray content;  // the file as it was when the send was asked
    unsigned mode;
  };
  std::vector<Sent> sent;
  std::vector<std::pair<QString, QString>> texts;
  QStringList downloads;
  std::vector<std::pair<QString, bool>> deleted;
  // When set, the send is still recorded and still uses up an id; just the answer changes to this
  // error. refuseDownload works the same way for downloads.
  std::optional<MessagingError> refuse;
  std::optional<MessagingError> refuseDownload;

  // Reads content and mode inside the call, because the post deletes the file once the answer
  // arrives. Ids follow the number of recorded sends: the first is s1, the third s3, and the tests
  // pass these to status().
  void sendMedia(const QString& chatId, const OutgoingMedia& media, std::optional<QString>,
                 SendQuality quality, std::optional<QString>, std::optional<QString>, SendOptions,
                 Reply<ChatMessage> done) override {
    QFile f(media.variants.at(MediaQuality::Original));
    f.open(QIODevice::ReadOnly);
    sent.push_back({chatId, media, quality, f.readAll(), mode(f.fileName())});
    ChatMessage m;
    m.id = QStringLiteral("s%1").arg(sent.size());
    m.chatId = chatId;
    m.outgoing = true;
    answer(std::move(done), refuse ? MessagingResult<ChatMessage>(std::unexpected(*refuse)) : m);
  }
  // The post is not expected to send its texts as replies, hence the check on replyTo.
  void sendText(const QString& chatId, const QString& text, std::optional<QString> replyTo,
                Reply<ChatMessage> done) override {
    EXPECT_FALSE(replyTo);
    texts.emplace_back(chatId, text);
    ChatMessage m;
    m.id = "t1";
    answer(std::move(done), MessagingResult<ChatMessage>(m));
  }
  // Records the request but brings no file. A test plays the finished download itself by calling
  // arrives() with a local path.
  void downloadAttachment(const QString& id, std::optional<MediaQuality> quality,
                          DoneReply done) override {
    EXPECT_FALSE(quality);
    downloads.push_back(id);
    answer(std::move(done), refuseDownload ? Done(std::unexpected(*refuseDownload)) : Done());
  }
  // Answers with an error each time, so a test passes only if the post carries on whatever becomes
  // of the deletion. The list therefore holds deletions asked for, not deletions done.
  void deleteMessage(const QString& id, bool forEveryone, DoneReply done) override {
    deleted.emplace_back(id, forEveryone);
    answer(std::move(done), Done(std::unexpected(MessagingError::badState("ignored by the post"))));
  }

  // The event carries an id and a status but no message, so the post has to know from its own
  // records which ids are its meeting files.
  void status(const QString& id, MessageStatus s) {
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::MessageStatusChanged;
    e.messageId = id;
    e.status = s;
    emit event(e);
  }
  // Emits within the call. The tests look at downloads, deletions and received messages straight
  // afterwards, without running the event loop.
  void arrives(const ChatMessage& m, bool update = true) {
    MessagingEvent e;
    e.kind = update ? MessagingEvent::Kind::MessageUpdated : MessagingEvent::Kind::MessageAdded;
    e.message = m;
    emit event(e);
  }

 private:
  // The zero timer holds the answer back until the event loop runs, so a test can start several
  // sends before one is answered. With `this` as context the timer is dropped if the repository is
  // destroyed first. The lambda is mutable because it moves the result out.
  template <class R, class T>
  void answer(R done, T result) {
    QTimer::singleShot(0, this, [done = std::move(done), result]() mutable {
      if (done) done(std::move(result));
    });
  }
};

class MeetingPostTest : public ::testing::Test {
 protected:
  // The fixture just names this path and does not create it, so the folder and its mode are the
  // post's own work.
  QString folder() const { return _dir.path() + QStringLiteral("/meeting_files"); }
  // One recording object serves as all three ports, so a test sees the whole traffic in one place.
  // The folder is passed as a function that refers to the fixture. The post lives in the test body
  // and is therefore destroyed before the repository and the temporary directory.
  std::unique_ptr<MeetingPost> post() {
    return std::make_unique<MeetingPost>(MeetingPost::Ports{&repo, &repo, &repo}, MeetingPost::Options{[this] { return folder(); }});
  }
  // Builds equal values on each call, so a received message can be compared with a fresh ask().
  static ConsentAsk ask() {
    ConsentAsk a;
    a.meeting = "ab12";
    a.organizer = "u-org";
    a.participants = {"u-b"};
    return a;
  }
  // Takes the optional by reference because the callback fills it while the loop runs. It stays
  // empty after five seconds without an answer, so tests check wait(r) first for a timeout and
  // then *r for an error.
  static std::optional<Done> wait(std::optional<Done>& r) {
    QmlHarness::waitFor([&] { return r.has_value(); }, std::chrono::seconds(5));
    return r;
  }
  QTemporaryDir _dir;
  RecordingRepo repo;
};

TEST_F(MeetingPostTest, SendsEachMessageFromAPrivateFileOfItsOwnAndDeletesTheFileOnceAnswered) {
  auto p = post();
  const ConsentAsk a = ask();
  std::optional<Done> first, second;
  p->send("g-1", a, a.fileName(), [&](Done r) { first = r; });
  // The first send is not answered yet, as the loop has not run, so its file is still there when
  // the second one of the same name is written. A shared path would show up below.
  p->send("g-1", a, a.fileName(), [&](Done r) { second = r; });
  ASSERT_TRUE(wait(first) && *first && wait(second) && *second);

  ASSERT_EQ(repo.sent.size(), 2u);
  EXPECT_EQ(mode(folder()), 0700u);
  const RecordingRepo::Sent& s = repo.sent[0];
  EXPECT_EQ(s.chat, "g-1");
  EXPECT_EQ(s.quality, SendQuality::Original);
  EXPECT_EQ(s.media.kind, AttachmentKind::File);
  EXPECT_EQ(s.media.mimeType, kMeetingMediaType);
  EXPECT_EQ(s.media.fileName, a.fileName());
  EXPECT_FALSE(s.media.videoNote);
  EXPECT_EQ(s.content, a.encodeUtf8());
  // Owner-only rights on the file as well as on the folder; the mode was taken while the send was
  // being asked, before the file was deleted.
  EXPECT_EQ(s.mode, 0600u);
  ASSERT_EQ(s.media.variants.size(), 1u);
  const QString path1 = s.media.variants.at(MediaQuality::Original);
  const QString path2 = repo.sent[1].media.variants.at(MediaQuality::Original);
  EXPECT_EQ(QFileInfo(path1).absolutePath(), QFileInfo(folder()).absoluteFilePath());
  EXPECT_NE(path1, path2) << "two sends of one name write two files";
  // The name on disk has a prefix that keeps it unique, while the name sent along, checked above,
  // stays without it.
  EXPECT_TRUE(path1.endsWith("-" + a.fileName()));
  EXPECT_TRUE(QDir(folder()).isEmpty()) << "both files are gone once the sends were answered";

  // Its own file leaves the history when sent, not while sending, nor when it failed.
  repo.status("s1", MessageStatus::Sending);
  repo.status("s2", MessageStatus::Failed);
  EXPECT_TRUE(repo.deleted.empty());
  // Delivered counts as sent even though no Sent event came before it. Read for the same id must
  // not delete again, and an id the post never sent is ignored, which leaves exactly one deletion,
  // for this side only.
  repo.status("s1", MessageStatus::Delivered);
  repo.status("s1", MessageStatus::Read);
  repo.status("other", MessageStatus::Sent);
  EXPECT_EQ(repo.deleted, (std::vector<std::pair<QString, bool>>{{"s1", false}}));
  repo.status("s2", MessageStatus::Sent);
  EXPECT_EQ(repo.deleted.size(), 2u) << "a failed send still counts once it is sent after all";

  // The summary's texts: a plain-text file (deleted too) and a text message.
  std::optional<Done> file, text;
  // The third sendMedia call, so its id is s3. The text goes through sendText and takes no number
  // from that count.
  p->postFile("g-1", "Transcript\nline", "transcript.txt", [&](Done r) { file = r; });
  p->postText("g-1", "Summary", [&](Done r) { text = r; });
  ASSERT_TRUE(wait(file) && *file && wait(text) && *text);
  EXPECT_EQ(repo.sent[2].media.mimeType, "text/plain");
  EXPECT_EQ(repo.sent[2].media.fileName, "transcript.txt");
  EXPECT_EQ(repo.sent[2].content, "Transcript\nline");
  EXPECT_TRUE(QDir(folder()).isEmpty());
  EXPECT_EQ(repo.texts, (std::vector<std::pair<QString, QString>>{{"g-1", "Summary"}}));
  repo.status("s3", MessageStatus::Sent);
  EXPECT_EQ(repo.deleted.size(), 2u) << "the posted transcript file stays in the chat";
}

TEST_F(MeetingPostTest, ARefusedSendReachesTheCallerAndLeavesNoFile) {
  auto p = post();
  // The error is set before the send, and its kind must reach the caller unchanged.
  repo.refuse = MessagingError::verificationBroken("u-b");
  std::optional<Done> r;
  p->send("u-b", ask(), ask().fileName(), [&](Done d) { r = d; });
  ASSERT_TRUE(wait(r));
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().kind, MessagingError::Kind::VerificationBroken);
  EXPECT_TRUE(QDir(folder()).isEmpty());
  // The repository did count this send as s1, but the answer held an error and no message, so the
  // post has no id to match against this status.
  repo.status("s1", MessageStatus::Sent);
  EXPECT_TRUE(repo.deleted.empty()) << "nothing was recorded as sent";

  // A folder planted as a link elsewhere is not written through.
  repo.refuse.reset();
  // The folder from the first send has to go, since a link cannot be created where something
  // already exists.
  QDir(folder()).removeRecursively();
  QDir().mkpath(_dir.path() + "/elsewhere");
  ASSERT_TRUE(QFile::link(_dir.path() + "/elsewhere", folder()));
  std::optional<Done> linked;
  p->send("u-b", ask(), ask().fileName(), [&](Done d) { linked = d; });
  // There is no wait here: the refusal must arrive inside send() itself, before the repository is
  // reached. The one recorded send below is the earlier refused one.
  ASSERT_TRUE(linked.has_value()) << "refused at once";
  EXPECT_FALSE(*linked);
  EXPECT_EQ(repo.sent.size(), 1u);
  EXPECT_TRUE(QDir(_dir.path() + "/elsewhere").isEmpty());
}

// Builds a message as it comes from the other side. No sender stands for a one-to-one chat, where
// the chat id names the person; no path means the file is not downloaded yet.
ChatMessage meetingFile(const QString& id, const QString& chat, std::optional<QString> sender,
                        std::optional<QString> path) {
  ChatMessage m;
  m.id = id;
  m.chatId = chat;
  m.senderId = std::move(sender);
  m.attachment = Attachment{};
  m.attachment->kind = AttachmentKind::File;
  m.attachment->mimeType = kMeetingMediaType;
  m.attachment->fileName = QStringLiteral("orlind-meeting-consent-ask-ab12.json");
  m.attachment->localPath = std::move(path);
  return m;
}

TEST_F(MeetingPostTest, TakesAnIncomingMeetingFileOnceAfterOneDownloadAndRemovesIt) {
  auto p = post();
  std::vector<ReceivedMeeting> got;
  QObject::connect(p.get(), &MeetingWire::received,
                   [&](const ReceivedMeeting& m) { got.push_back(m); });
  const QString path = _dir.path() + "/in.json";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ask().encodeUtf8());
  }

  // Not downloaded yet: one request however many updates come before the file.
  repo.arrives(meetingFile("m1", "g-1", QStringLiteral("u-org"), std::nullopt), false);
  repo.arrives(meetingFile("m1", "g-1", QStringLiteral("u-org"), std::nullopt));
  // An empty path counts as not downloaded, just like a missing one, so three arrivals lead to a
  // single request.
  repo.arrives(meetingFile("m1", "g-1", QStringLiteral("u-org"), QString()));
  EXPECT_EQ(repo.downloads, QStringList({"m1"}));
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(repo.deleted.empty());

  repo.arrives(meetingFile("m1", "g-1", QStringLiteral("u-org"), path));
  // The repeat with the same id must neither pass the message on again nor ask for a second
  // deletion.
  repo.arrives(meetingFile("m1", "g-1", QStringLiteral("u-org"), path));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].chat, "g-1");
  EXPECT_EQ(got[0].sender, "u-org");
  ASSERT_TRUE(got[0].message->as<ConsentAsk>());
  EXPECT_EQ(*got[0].message->as<ConsentAsk>(), ask());
  EXPECT_EQ(repo.deleted, (std::vector<std::pair<QString, bool>>{{"m1", false}}));
  EXPECT_EQ(repo.downloads.size(), 1);

  // In a one-to-one chat the sender is the chat; a listener that comes late sees only what follows.
  std::vector<ReceivedMeeting> late;
  QObject::connect(p.get(), &MeetingWire::received,
                   [&](const ReceivedMeeting& m) { late.push_back(m); });
  // Uses the file that m1 was read from. It is still on disk, as taking a message asks the
  // repository to delete the message and leaves the local file alone. The same content under a new
  // id counts as a new message.
  repo.arrives(meetingFile("m2", "u-b", std::nullopt, path));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].sender, "u-b");
}

TEST_F(MeetingPostTest, OwnOtherAndBrokenFilesAreNotPassedOn) {
  auto p = post();
  std::vector<ReceivedMeeting> got;
  QObject::connect(p.get(), &MeetingWire::received,
                   [&](const ReceivedMeeting& m) { got.push_back(m); });
  const QString junk = _dir.path() + "/junk.json";
  {
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Well-formed JSON with the meeting marker, so it is turned down for its contents and not for
    // being unreadable text.
    f.write(R"({"orlind":"meeting","v":2,"kind":"summary","meeting":"m"})");
  }
  ChatMessage own = meetingFile("o1", "g-1", std::nullopt, junk);
  // The outgoing flag is what marks the file as the post's own; media type and name match an
  // incoming one. It is tried as added, as updated, and without a path, which for an incoming file
  // would start a download.
  own.outgoing = true;
  repo.arrives(own, false);
  repo.arrives(own);
  own.attachment->localPath.reset();
  repo.arrives(own);
  ChatMessage photo = meetingFile("p1", "g-1", QStringLiteral("u-b"), std::nullopt);
  // Media type and file name still say meeting file, so the attachment kind alone has to keep it
  // out.
  photo.attachment->kind = AttachmentKind::Image;
  repo.arrives(photo);
  EXPECT_TRUE(repo.downloads.isEmpty() && repo.deleted.empty())
      << "its own file and a photo are not taken";

  repo.arrives(meetingFile("j1", "g-1", QStringLiteral("u-b"), junk));
  // Nothing exists at this path, so reading fails, yet the message is removed like the unusable
  // one before it.
  repo.arrives(meetingFile("g1", "g-1", QStringLiteral("u-b"), _dir.path() + "/missing.json"));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(repo.deleted, (std::vector<std::pair<QString, bool>>{{"j1", false}, {"g1", false}}))
      << "read or not, both leave the history";

  // A failed download request is not asked again; a later local path is still read.
  repo.refuseDownload = MessagingError::badState("offline");
  repo.arrives(meetingFile("d1", "g-1", QStringLiteral("u-b"), std::nullopt));
  // Lets the refusal arrive, so the second arrival finds a request that has already failed rather
  // than one still running.
  QCoreApplication::processEvents();
  repo.arrives(meetingFile("d1", "g-1", QStringLiteral("u-b"), std::nullopt));
  EXPECT_EQ(repo.downloads.count("d1"), 1);

  // After dispose nothing more is taken.
  p->dispose();
  // The same junk file led to a deletion as j1; after dispose the count stays at the two from j1
  // and g1.
  repo.arrives(meetingFile("x1", "g-1", QStringLiteral("u-b"), junk));
  EXPECT_EQ(repo.deleted.size(), 2u);
  std::optional<Done> closed;
  p->postText("g-1", "late", [&](Done r) { closed = r; });
  // The answer is there without a wait, and it is an error of kind Closed, so a late caller is
  // told instead of being left without a reply.
  ASSERT_TRUE(closed && !*closed);
  EXPECT_EQ(closed->error().kind, MessagingError::Kind::Closed);
}

}  // namespace
}  // namespace orlind::app
