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
#include "features/chats/new_chat_controller.h"
#include "safety_fixture.h"

namespace orlind::app {
namespace {

using testing::drain;
using testing::kAnnaId;
using testing::kStep;

class ClosedComposer : public testing::SafetyScreens {
 protected:
  ChatPageController* controller() { return testing::controllerOf(shown("chat-page")); }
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
  const QString left = groupWith({kAnnaId});
  const QString channel = groupWith({kAnnaId});
  GroupV2Info v2;
  v2.chatId = channel;
  v2.switches.mode = GroupMode::Channel;
  v2.amAdmin = false;
  struct Case {
    const char* name;
    QString chatId;
    QString bar;
    std::function<void()> close;  // puts the bar in the composer's place
  };
  const Case cases[] = {
      {"blocked peer", kAnnaId, "chat-blocked-bar", [&] { safety().setBlocked(kAnnaId, true, [](auto) {}); }},
      {"left group", left, "group-left-banner", [&] { repo().leaveGroup(left, {}); }},
      {"channel reader", channel, "channel-mute-bar",
       [&] { groupsV2().seed(v2, {FakeMessagingRepository::kMyId, kAnnaId}); }},
  };
  const QString file = _dir.filePath("notes.txt");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("notes");
  }
  ASSERT_NO_FATAL_FAILURE(load("/chats"));
  for (const Case& c : cases) {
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

}  // namespace
}  // namespace orlind::app
