#include <gtest/gtest.h>

#include <QFile>
#include <QQmlListReference>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "chat_page_fixture.h"
#include "features/chats/chat_page_controller.h"
#include "features/chats/peer_trust_gate.h"

namespace orlind::app {
namespace {

// The composer of a conversation: sending, replies, edits, typing notices and files.
class ChatPageComposer : public testing::ChatPageFixture {};

TEST_F(ChatPageComposer, SendingClearsTheComposerAndAFailureGivesTheTextBack) {
  auto page = openPage();
  page->composer()->setDraftText("  hello  ");
  EXPECT_TRUE(page->composer()->canSend());
  EXPECT_EQ(drafts().draftOf(kPeer), "  hello  ");
  page->composer()->send();
  testing::drain();
  EXPECT_TRUE(page->composer()->draftText().isEmpty());
  EXPECT_TRUE(drafts().draftOf(kPeer).isEmpty());
  ASSERT_EQ(page->ordered().size(), 1u);
  EXPECT_EQ(page->ordered()[0].text, "hello");

  // The peer's code changed: the send waits for the person, and a "no" keeps the text and
  // the reply target, with no error.
  const QString first = page->ordered()[0].id;
  page->composer()->startReply(first);
  breakVerification(kPeer);
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  page->composer()->setDraftText("second");
  page->composer()->send();
  testing::drain();
  ASSERT_TRUE(page->trustGate().asking());
  page->answerSendTrust("cancel");
  testing::drain();
  EXPECT_EQ(page->composer()->draftText(), "second");
  EXPECT_EQ(page->composer()->replyTo().id, first);
  EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(ChatPageComposer, EditingAndTheUpArrow) {
  receive(1);
  auto page = openPage();
  page->composer()->setDraftText("one");
  page->composer()->send();
  testing::drain();
  repo().receive(kPeer, "theirs, newer");
  testing::drain();
  page->composer()->setDraftText("draft kept");
  EXPECT_FALSE(page->composer()->editLastOwn());  // only with an empty composer
  page->composer()->setDraftText("");
  ASSERT_TRUE(page->composer()->editLastOwn());
  EXPECT_EQ(page->composer()->editing().text, "one");
  EXPECT_EQ(page->composer()->draftText(), "one");
  page->composer()->setDraftText("one, edited");
  page->composer()->send();
  testing::drain();
  EXPECT_TRUE(page->composer()->editing().id.isEmpty());
  const auto mine = page->ordered()[1];
  EXPECT_EQ(mine.text, "one, edited");
  EXPECT_TRUE(mine.editedAt);
  // Escape ends an edit and gives back what was typed before it.
  page->composer()->setDraftText("typed");
  page->composer()->startEdit(mine.id);
  EXPECT_TRUE(page->cancelSomething());
  EXPECT_EQ(page->composer()->draftText(), "typed");
  EXPECT_FALSE(page->cancelSomething());
}

TEST_F(ChatPageComposer, TypingNoticesGoAtMostOnceEveryThreeSeconds) {
  class CountingRepo : public FakeMessagingRepository {
   public:
    using FakeMessagingRepository::FakeMessagingRepository;
    void setTyping(const QString&, bool typing, DoneReply) override { calls.push_back(typing); }
    std::vector<bool> calls;
  };
  OwnServices<CountingRepo> own(*this);
  CountingRepo* counting = own.repo;
  ChatPageController page(own.services, kPeer);
  testing::drain();
  page.composer()->setDraftText("h");
  page.composer()->setDraftText("he");
  _clock->advance(3000);
  page.composer()->setDraftText("hel");  // exactly 3 s is not enough
  _clock->advance(1);
  page.composer()->setDraftText("hell");
  page.composer()->setDraftText("");
  EXPECT_EQ(counting->calls, (std::vector<bool>{true, true, false}));
}

TEST_F(ChatPageComposer, FilesAreSentAsTheyAreAndBadOnesAreRefusedWithoutSendingAnything) {
  repo().receive(kPeer, "send me the notes");
  auto page = openPage();
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  QTemporaryDir files;
  const QString notes = files.filePath("notes.txt");
  {
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("line one\n");
  }
  const QString big = files.filePath("big.bin");
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(ChatPageController::kMaxFileBytes + 1));  // sparse: no real disk use
  }
  const int before = page->list().count();

  struct Case {
    const char* what;
    QList<QUrl> urls;
    const char* snack;
  };
  const std::vector<Case> refused{
      {"missing", {QUrl::fromLocalFile(files.filePath("gone.txt"))}, "attachFailed"},
      {"a folder", {QUrl::fromLocalFile(files.path())}, "attachFailed"},
      {"not a local file", {QUrl("https://example.com/notes.txt")}, "attachFailed"},
      {"too large", {QUrl::fromLocalFile(big)}, "mediaTooLarge"},
  };
  for (const Case& c : refused) {
    snacks.clear();
    page->composer()->attachUrls(c.urls);
    step(kStep);
    ASSERT_EQ(snacks.size(), 1) << c.what;
    EXPECT_EQ(snacks[0][0].toString(), c.snack) << c.what;
    EXPECT_EQ(page->list().count(), before) << c.what;
  }

  // A good file goes even beside a bad one, with the composer's text as its caption.
  snacks.clear();
  page->composer()->setDraftText("  here they are ");
  page->composer()->attachUrls({QUrl("ftp://host/x"), QUrl::fromLocalFile(notes)});
  step(kStep);
  EXPECT_EQ(snacks.size(), 1);
  ASSERT_EQ(page->list().count(), before + 1);
  const ChatMessage sent = page->ordered().back();
  ASSERT_TRUE(sent.attachment);
  EXPECT_EQ(sent.attachment->fileName, QString("notes.txt"));
  EXPECT_EQ(sent.attachment->mimeType, "text/plain");
  EXPECT_EQ(sent.text, "here they are");
  EXPECT_TRUE(page->composer()->draftText().isEmpty());
}

// Files refused because the peer's code changed after the check: the same question as for a
// text; "Send anyway" sends the refused file again and the rest of the batch after it, a
// "no" sends none of them and says nothing.
TEST_F(ChatPageComposer, FilesRefusedForAChangedCodeAskAndGoOnlyOnSendAnyway) {
  QTemporaryDir files;
  QList<QUrl> urls;
  for (const char* name : {"one.txt", "two.txt"}) {
    QFile f(files.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("text\n");
    urls << QUrl::fromLocalFile(f.fileName());
  }
  for (const QString choice : {"cancel", "send"}) {
    SCOPED_TRACE(choice.toStdString());
    auto page = openPage();
    auto number = std::make_shared<SafetyNumber>();
    repo().safetyNumber(kPeer, false, [&](auto r) { *number = *r; });
    testing::drain();
    repo().markVerified(kPeer, number->fingerprint, {});
    testing::drain();
    QSignalSpy asked(page.get(), &ChatPageController::sendTrustAsked);
    QSignalSpy snacks(page.get(), &ChatPageController::snack);
    const int before = page->list().count();

    page->composer()->attachUrls(urls);
    repo().addPeerDevice(kPeer);  // broken by the time the file goes
    step(kStep);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0].toString(), "send");
    EXPECT_EQ(page->list().count(), before);
    page->answerSendTrust(choice);
    for (int i = 0; i < 4; ++i) step(kStep);
    EXPECT_EQ(page->list().count(), before + (choice == "send" ? 2 : 0));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(snacks.isEmpty());
    EXPECT_EQ(QQmlListReference(page->composer(), "preparing").count(), 0);
  }
}

TEST_F(ChatPageComposer, TheTextTellsEachChangeAndCanSendOnlyWhenItTurns) {
  auto page = openPage();
  ChatComposer& composer = *page->composer();
  QSignalSpy text(&composer, &ChatComposer::draftTextChanged);
  QSignalSpy canSend(&composer, &ChatComposer::canSendChanged);
  QSignalSpy reply(&composer, &ChatComposer::replyToChanged);
  QSignalSpy editing(&composer, &ChatComposer::editingChanged);
  for (const char* t : {" ", "h", "hi", "hi", ""}) composer.setDraftText(t);
  EXPECT_EQ(text.count(), 4);     // the repeated "hi" tells nothing
  EXPECT_EQ(canSend.count(), 2);  // on at "h", off again at ""
  EXPECT_EQ(reply.count(), 0);
  EXPECT_EQ(editing.count(), 0);
}

TEST_F(ChatPageComposer, AnEditOfAMessageRemovedElsewhereEndsEvenWhileMessagesAreSelected) {
  const QString theirs = receive(1).front();
  auto page = openPage();
  const QString own = sendOwn(*page, "mine");
  ASSERT_FALSE(own.isEmpty());
  page->composer()->setDraftText("typed");
  page->composer()->startEdit(own);
  page->selection()->toggle(theirs);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageRemoved;
  e.chatId = kPeer;
  e.messageId = own;
  emit repo().event(e);
  testing::drain();
  // The edit ends with what was typed before it; the selection is not what went.
  EXPECT_TRUE(page->composer()->editing().id.isEmpty());
  EXPECT_EQ(page->composer()->draftText(), "typed");
  EXPECT_EQ(page->selection()->ids(), QStringList{theirs});
}

}  // namespace
}  // namespace orlind::app
