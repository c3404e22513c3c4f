/*
 * Drives a one-to-one chat page over the demo repository and checks what the person sees once the
 * peer's security code has changed: a banner, a question before sending, and a question about
 * messages already waiting. The tests break the trust before or after opening the chat, act
 * through named items or the page's controller, and then look at the page, the router or the
 * repository. The composer helpers need an open chat, so openChat comes before them. Leaving waits
 * for the old controller to be destroyed, which makes the next opening a new conversation.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "chats/chat_page_screen.h"
#include "demo_peer.h"
#include "features/chats/chat_page_controller.h"
#include "features/safety/peer_trust.h"
#include "groups/group_root_view.h"

namespace orlind::app {
namespace {

using testing::drain;
const QString kPeer = FakeMessagingRepository::kDemoUserId;

// The conversation of a one-to-one chat with Dana on the demo repository.
class ConversationTrust : public testing::GroupRootView<FakeMessagingRepository> {
 protected:
  void SetUp() override {
    GroupRootView::SetUp();
    testing::introduceDana(repo());
    step();
  }
  // The first call loads the root view at the chat's address; later ones only move the router
  // inside the loaded view. It returns once the first batch of messages is no longer loading, so
  // the tests don't read a half-filled conversation.
  void openChat() {
    const QString at = "/chats/" + kPeer;
    if (_loaded) {
      _scope.read(routerProvider).go(at);
    } else {
      load(at);
      _loaded = true;
    }
    ASSERT_TRUE(QmlHarness::waitFor([&] { return controller() && !controller()->messageArea()->loadingFirst(); }));
    drain();
  }
  // Goes elsewhere until the conversation's controller is gone.
  void leaveChat() {
    // A QPointer turns null by itself when its object is destroyed, so the wait below can watch
    // for the controller's end without touching freed memory.
    QPointer<ChatPageController> was = controller();
    _scope.read(routerProvider).go("/settings");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return was.isNull(); }));
    drain();
  }
  void press(const QString& name) {
    // Waits for the item to be enabled as well as shown, since a disabled button would ignore the
    // click.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown(name) && shown(name)->isEnabled(); }))
        << name.toStdString();
    _harness->click(shown(name));
    drain();
  }
  // A tap beside the dialog.
  void tapOutside() {
    // Aims 5 pixels in from the top right corner: in a window 480 wide that is the point (475, 5).
    QTest::mouseClick(_harness->window(), Qt::LeftButton, {},
                      QPoint(_harness->window()->width() - 5, 5));
    drain();
  }
  // Looks among the page's direct children only, and gives null while no chat page is shown. Call
  // it afresh after reopening, as the earlier pointer belongs to a destroyed page.
  ChatPageController* controller() {
    QQuickItem* page = shown("chat-page");
    if (!page) return nullptr;
    for (QObject* c : page->children()) {
      if (auto* pc = qobject_cast<ChatPageController*>(c)) return pc;
    }
    return nullptr;
  }
  void breakTrust() { testing::breakDanasTrust(repo()); }
  // Each match adds 1. Outgoing messages still held back count too, so this tells what the
  // conversation contains, not what was delivered.
  int sentWith(const QString& text) {
    int n = 0;
    for (const ChatMessage& m : controller()->ordered()) n += m.outgoing && m.text == text;
    return n;
  }
  // With broken trust not yet accepted, send() raises the question instead and the text stays in
  // the draft.
  void typeAndSend(const QString& text) {
    controller()->composer()->setDraftText(text);
    controller()->composer()->send();
    drain();
  }
  bool _loaded = false;
};

TEST_F(ConversationTrust, TheBannerFollowsThePeersTrust) {
  openChat();
  EXPECT_FALSE(shown("safety-broken-banner"));
  // The chat is already open here, so the banner has to appear without reopening it.
  breakTrust();
  ASSERT_TRUE(showing("safety-broken-banner"));
  EXPECT_TRUE(textOf("safety-broken-text").contains("Dana"));
  EXPECT_TRUE(_harness->saveCheckedPng("conversation_broken_banner",
                                       {"safety-broken-banner", "safety-broken-compare"}));
  _harness->click(shown("safety-broken-compare"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return location() == "/chats/" + kPeer + "/profile/safety?from=chat"; }));
  press("safety-mark-verified");
  ASSERT_TRUE(showing("safety-verified-badge"));
  _harness->click(shown("safety-back"));
  // Wait for the chat page first: while it is still missing, the banner would be absent for the
  // wrong reason.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return controller() != nullptr; }));
  EXPECT_TRUE(gone("safety-broken-banner"));
}

TEST_F(ConversationTrust, ASendAsksOnceAnOpenConversationAndAgainAfterReopening) {
  breakTrust();
  openChat();
  typeAndSend("one");
  ASSERT_TRUE(showing("safety-send-confirm"));
  EXPECT_EQ(textOf("safety-send-title"), "The security code with Dana changed. Send anyway?");
  EXPECT_TRUE(_harness->saveCheckedPng("conversation_send_question",
                                       {"safety-send-confirm", "safety-send-anyway"}));
  _harness->click(shown("safety-send-cancel"));
  EXPECT_TRUE(gone("safety-send-confirm"));
  EXPECT_EQ(controller()->composer()->draftText(), "one");  // nothing lost, nothing sent
  EXPECT_EQ(sentWith("one"), 0);

  // No retyping is needed, because the cancelled question left "one" in the draft.
  controller()->composer()->send();
  ASSERT_TRUE(showing("safety-send-confirm"));
  _harness->click(shown("safety-send-anyway"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return sentWith("one") == 1; }));
  // The consent given for "one" covers the rest of this opening, so "two" goes through without a
  // question.
  typeAndSend("two");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return sentWith("two") == 1; }));
  EXPECT_FALSE(shown("safety-send-confirm"));
  step();  // both go out: nothing is left waiting
  step();

  leaveChat();
  EXPECT_FALSE(_scope.read(brokenAcceptedProvider).contains(kPeer));  // withdrawn on closing
  openChat();
  typeAndSend("three");
  ASSERT_TRUE(showing("safety-send-confirm"));
  EXPECT_EQ(sentWith("three"), 0);
}

TEST_F(ConversationTrust, MessagesWaitingForAChangedCodeAreAskedAboutOnOpening) {
  // Two layers: the optional tells whether the callback has run, the result inside whether the
  // send succeeded. The check below needs both.
  std::optional<MessagingResult<ChatMessage>> waiting;
  repo().sendText(kPeer, "waiting", std::nullopt, [&](auto r) { waiting = r; });
  drain();
  ASSERT_TRUE(waiting && *waiting);
  breakTrust();  // before the message went out: it is held back
  step();
  openChat();
  ASSERT_TRUE(showing("safety-pending-confirm"));
  EXPECT_EQ(textOf("safety-send-title"),
            "The security code with Dana changed. Your unsent messages are waiting.");
  EXPECT_TRUE(_harness->saveCheckedPng(
      "conversation_pending_question",
      {"safety-pending-send", "safety-pending-delete", "safety-pending-compare"}));
  // A tap outside: the message keeps waiting, and the question comes again next time.
  tapOutside();
  EXPECT_TRUE(gone("safety-pending-confirm"));
  // Dismissing the question is neither a send nor a delete, so the message is still in the
  // conversation exactly once.
  EXPECT_EQ(sentWith("waiting"), 1);
  leaveChat();
  openChat();
  ASSERT_TRUE(showing("safety-pending-confirm"));
  press("safety-pending-delete");
  EXPECT_TRUE(gone("safety-pending-confirm"));
  // Reads the repository instead of the page, so the deletion is proved in the stored messages and
  // not just in what is displayed.
  std::optional<MessagingResult<std::vector<ChatMessage>>> left;
  repo().listMessages(kPeer, 50, std::nullopt, [&](auto r) { left = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return left.has_value(); }));
  ASSERT_TRUE(*left);
  for (const ChatMessage& m : **left) EXPECT_NE(m.text, "waiting");
}

}  // namespace
}  // namespace orlind::app
