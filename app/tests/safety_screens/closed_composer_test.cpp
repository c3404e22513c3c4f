// A chat whose bar stands in the composer's place (a blocked peer, a group the
// person left, a channel they only read) sends nothing: the composer beneath the
// bar loses the focus and takes no key, and the page's own sends refuse.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <algorithm>

#include "features/chats/chat_page_controller.h"
#include "features/message_views/message_menu.h"
#include "features/chat_list/new_chat_controller.h"
#include "safety_fixture.h"

namespace orlind::app {
namespace {

using testing::drain;
using testing::kAnnaId;
using testing::kStep;

class ClosedComposer : public testing::SafetyScreens {
 protected:
  ChatPageController* controller() { return testing::controllerOf(shown("chat-page")); }
  // A chat of each kind whose bar can stand in the composer's place, and how it comes there.
  struct Closing {
    const char* name;
    QString chatId;
    QString bar;
    std::function<void()> close;
  };
  std::vector<Closing> closings() {
    const QString left = groupWith({kAnnaId});
    const QString channel = groupWith({kAnnaId});
    GroupV2Info v2;
    v2.chatId = channel;
    v2.switches.mode = GroupMode::Channel;
    v2.amAdmin = false;
    return {
        {"blocked peer", kAnnaId, "chat-blocked-bar", [this] { safety().setBlocked(kAnnaId, true, [](auto) {}); }},
        {"left group", left, "group-left-banner", [this, left] { repo().leaveGroup(left, {}); }},
        {"channel reader", channel, "channel-mute-bar",
         [this, v2] { groupsV2().seed(v2, {FakeMessagingRepository::kMyId, kAnnaId}); }},
    };
  }
  // The messages the person sent to the chat (its notices and group lines left out).
  int sentTo(const QString& chatId) {
    std::optional<MessagingResult<std::vector<ChatMessage>>> got;
    repo().listMessages(chatId, 1000, std::nullopt, [&](auto r) { got = std::move(r); });
    drain();
    if (!got) step(), drain();
    if (!got || !*got) return -1;
    return int(std::count_if((*got)->begin(), (*got)->end(),
                             [](const ChatMessage& m) { return m.outgoing && !m.isSystem(); }));
  }
};

TEST_F(ClosedComposer, NothingIsSentFromAChatWhoseBarSaysItCannot) {
  const std::vector<Closing> cases = closings();
  const QString file = _dir.filePath("notes.txt");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("notes");
  }
  ASSERT_NO_FATAL_FAILURE(load("/chats"));
  for (const Closing& c : cases) {
    SCOPED_TRACE(c.name);
    _scope.read(routerProvider).go(chatRoute(c.chatId));
    ChatPageController* page = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (page = controller()) && page->chatId() == c.chatId; }));
    QQuickItem* field = shown("composer");
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return field->hasActiveFocus(); }));
    _harness->typeText("draft");
    ASSERT_EQ(page->composer()->draftText(), "draft");
    const int before = sentTo(c.chatId);
    const bool person = c.chatId == kAnnaId;
    EXPECT_EQ(page->header()->canCall(), person);

    c.close();
    step();
    ASSERT_TRUE(showing(c.bar));
    EXPECT_TRUE(page->header()->sendingClosed());
    EXPECT_FALSE(page->header()->canCall());  // nor is a blocked peer called
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !field->hasActiveFocus(); }));

    // Typing and Enter reach nothing; the page's sends refuse, the text stays as it was.
    _harness->typeText(" more");
    _harness->pressKey(Qt::Key_Return);
    page->composer()->send();
    auto* clip = new QMimeData;
    clip->setUrls({QUrl::fromLocalFile(file)});
    QGuiApplication::clipboard()->setMimeData(clip);
    EXPECT_FALSE(page->composer()->pasteMedia());
    page->composer()->attachUrls({QUrl::fromLocalFile(file)});
    step();
    step();
    EXPECT_EQ(page->composer()->draftText(), "draft");
    EXPECT_EQ(sentTo(c.chatId), before);
  }
}

// The same chats offer no vote, close, tick, "Send again" or reaction once the bar stands
// there, and a press on where they were sends nothing. A channel's reader still reacts to its
// posts: they count on the channel's own tally, not as a message from the reader.
TEST_F(ClosedComposer, ARowsVotesTicksResendAndReactionsGoWithTheComposer) {
  const std::vector<Closing> cases = closings();
  const QString voiceFile = _dir.filePath("note.ogg");
  {
    QFile f(voiceFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ogg");
  }
  const QString heart = quickReactions().front();
  ASSERT_NO_FATAL_FAILURE(load("/chats"));
  // Presses go to a window on the screen, laid out as it is drawn, tall enough for every row.
  _harness->window()->resize(900, 1200);
  _harness->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(_harness->window()));
  for (const Closing& c : cases) {
    SCOPED_TRACE(c.name);
    const bool postsReact = c.bar == "channel-mute-bar";
    auto seeded = [&](bool outgoing, const QString& text) {
      ChatMessage m;
      m.id = repo().nextMessageId();
      m.chatId = c.chatId;
      m.outgoing = outgoing;
      m.text = text;
      m.sentAt = repo().nextMessageTime();
      m.status = MessageStatus::Read;
      if (!outgoing) m.senderId = kAnnaId;
      return m;
    };
    ChatMessage theirPoll = seeded(false, "Where?");
    theirPoll.poll = ChatPoll{"Where?", {"Lake", "Hills"}, false, {}};
    ChatMessage ownPoll = seeded(true, "When?");
    ownPoll.poll = ChatPoll{"When?", {"Sat", "Sun"}, false, {}};
    ChatMessage list = seeded(true, "Pack");
    list.checklist = ChatChecklist{"Pack", {"Tent", "Map"}, {}};
    ChatMessage voice = seeded(true, "");
    voice.attachment.emplace();
    voice.attachment->kind = AttachmentKind::Voice;
    voice.attachment->durationMs = 1200;
    voice.attachment->localPath = voiceFile;
    voice.status =
        MessageStatus::Sent;  // not yet delivered: only the closed composer withholds "Send again"
    ChatMessage text = seeded(false, "Ready?");
    text.reactions = {{heart, 1, true}};
    repo().seedMessages(c.chatId, {theirPoll, ownPoll, list, voice, text});
    _scope.read(routerProvider).go(chatRoute(c.chatId));
    ChatPageController* page = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (page = controller()) && page->chatId() == c.chatId; }));
    ASSERT_TRUE(showing("poll-menu-" + ownPoll.id));  // offered while the chat takes sends
    c.close();
    step();
    ASSERT_TRUE(showing(c.bar));
    const int before = sentTo(c.chatId);

    // Clicks the middle of the shown item once it holds still (the list settles under the bar).
    auto clickOn = [&](const QString& name, Qt::MouseButton button = Qt::LeftButton) {
      QQuickItem* i = nullptr;
      QPointF last(-1, -1);
      int still = 0;
      ASSERT_TRUE(QmlHarness::waitFor([&] {
        if (!(i = shown(name))) return false;
        const QPointF at = i->mapToScene(QPointF(0, 0));
        still = at == last ? still + 1 : 0;
        last = at;
        return still >= 5;
      })) << name.toStdString();
      QTest::mouseClick(_harness->window(), button, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
      drain();
    };
    // The poll's rows, its close and the list's items take no press.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !shown("poll-menu-" + ownPoll.id); }));
    ASSERT_NO_FATAL_FAILURE(clickOn("poll-" + theirPoll.id + "-0"));
    ASSERT_NO_FATAL_FAILURE(clickOn("todo-" + list.id + "-0"));
    step();
    EXPECT_FALSE(page->messages()[theirPoll.id].poll->voteOf(FakeMessagingRepository::kMyId));
    EXPECT_TRUE(page->messages()[list.id].checklist->done.isEmpty());

    // The menu's rows are made by a repeater, apart from the items' object tree.
    auto inMenu = [&](const QString& name) {
      QQuickItem* i = _harness->find(name);
      return i && i->isVisible();
    };
    // A click beside the menu, on the popup's own scrim, dismisses it.
    auto dismiss = [&] {
      QQuickItem* scrim = _harness->find("message-popup")->parentItem();
      QTest::mouseClick(_harness->window(), Qt::LeftButton, {}, scrim->mapToScene(QPointF(12, 12)).toPoint());
      return QmlHarness::waitFor([&] { return !inMenu("action-delete"); });
    };
    // The menu of a voice note has no "Send again"; a text's has its reactions only on a post.
    ASSERT_NO_FATAL_FAILURE(clickOn("bubble-" + voice.id, Qt::RightButton));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return inMenu("action-delete"); }));
    EXPECT_FALSE(inMenu("action-resend"));
    ASSERT_TRUE(dismiss());
    ASSERT_NO_FATAL_FAILURE(clickOn("text-" + text.id, Qt::RightButton));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return inMenu("action-delete"); }));
    EXPECT_EQ(inMenu("quick-react-" + heart), postsReact);
    ASSERT_TRUE(dismiss());

    if (!postsReact) {
      // Neither the own chip nor a double tap changes the reaction.
      ASSERT_NO_FATAL_FAILURE(clickOn("reaction-" + text.id + "-" + heart));
      ASSERT_NO_FATAL_FAILURE(clickOn("text-" + text.id));
      ASSERT_NO_FATAL_FAILURE(clickOn("text-" + text.id));
      step();
      ASSERT_EQ(page->messages()[text.id].reactions.size(), 1u);
      EXPECT_TRUE(page->messages()[text.id].reactions[0].mine);
    }
    // Nor does a drag to the left start a reply that could not be sent.
    {
      QQuickItem* bubble = shown("text-" + text.id);
      ASSERT_NE(bubble, nullptr);
      QPoint at = bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2)).toPoint();
      QTest::mousePress(_harness->window(), Qt::LeftButton, {}, at);
      for (int i = 0; i < 25; ++i) QTest::mouseMove(_harness->window(), at -= QPoint(4, 0), 16);
      QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, at, 16);
      drain();
      EXPECT_TRUE(page->composer()->replyTo().id.isEmpty());
    }
    step();
    EXPECT_EQ(sentTo(c.chatId), before);
  }
}

}  // namespace
}  // namespace orlind::app
