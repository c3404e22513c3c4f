/*
 * Drives an open chat page's message selection through its toggles and bar actions, over a
 * repository filled by the fixture. The first test runs copy, reply and delete in turn on the same
 * three messages, so each step starts from the empty selection the one before must leave. The
 * second counts the change signals instead, to show that listeners hear of real changes only.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include "chat_page_fixture.h"
#include "features/chats/chat_page_controller.h"

namespace orlind::app {
namespace {

// The selection of messages and the actions of its bars.
class ChatPageSelection : public testing::ChatPageFixture {};

TEST_F(ChatPageSelection, SelectionCopiesDeletesAndEndsWithEachAction) {
  const QString a = repo().receive(kPeer, "alpha").id;
  _clock->advance(1000);
  const QString b = repo().receive(kPeer, "beta").id;
  auto page = openPage();
  const QString own = sendOwn(*page, "mine");
  ASSERT_FALSE(own.isEmpty());

  // Picked newest first on purpose: the copied text below still comes out as alpha, then beta, so
  // copying follows the order of the chat and not that of the toggles.
  page->selection()->toggle(b);
  page->selection()->toggle(a);
  EXPECT_TRUE(page->selection()->selecting());
  auto acts = page->selection()->actions();
  EXPECT_TRUE(acts.copy);
  EXPECT_TRUE(acts.forward);
  EXPECT_FALSE(acts.reply);                                     // only with one selected
  EXPECT_FALSE(page->selection()->deleteForEveryoneOffered());  // not all own
  page->selection()->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha\nbeta");
  EXPECT_FALSE(page->selection()->selecting());

  page->selection()->toggle(a);
  page->selection()->toggle(a);  // deselecting the last ends selection
  EXPECT_FALSE(page->selection()->selecting());
  page->selection()->toggle(a);
  EXPECT_TRUE(page->cancelSomething());  // Escape clears the selection first
  EXPECT_FALSE(page->selection()->selecting());

  page->selection()->toggle(own);
  EXPECT_TRUE(page->selection()->actions().reply);
  EXPECT_TRUE(page->selection()->deleteForEveryoneOffered());
  page->selection()->reply();
  EXPECT_FALSE(page->selection()->selecting());
  EXPECT_EQ(page->composer()->replyTo().id, own);

  // The own message is still the reply target here, so deleting it must also empty the composer's
  // reply.
  page->selection()->toggle(a);
  page->selection()->toggle(own);
  page->selection()->deleteAll(true);  // asked for everyone, but not offered: for me
  EXPECT_FALSE(page->selection()->selecting());
  EXPECT_FALSE(page->messages().contains(a));
  EXPECT_FALSE(page->messages().contains(own));
  EXPECT_TRUE(page->composer()->replyTo().id.isEmpty());
  step(kStep);
  // Message b was selected before the copy, so its survival shows that the copy let go of it.
  EXPECT_TRUE(page->messages().contains(b));
}

TEST_F(ChatPageSelection, SelectingTellsItsStartAndEndAndTheActionsOnlyWhenTheyChange) {
  const auto ids = receive(3);
  auto page = openPage();
  MessageSelection& selection = *page->selection();
  QSignalSpy changed(&selection, &MessageSelection::idsChanged);
  QSignalSpy selecting(&selection, &MessageSelection::selectingChanged);
  QSignalSpy actions(&selection, &MessageSelection::actionsChanged);
  selection.toggle(ids[0]);  // one: reply is offered
  selection.toggle(ids[1]);  // two: no reply
  selection.toggle(ids[2]);  // three: the same as two
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(selecting.count(), 1);
  EXPECT_EQ(actions.count(), 2);
  // Going from three selected to none adds one to each count: 3 to 4, 1 to 2 and 2 to 3. The
  // second clear finds nothing selected and must add nothing.
  selection.clear();
  selection.clear();
  EXPECT_EQ(changed.count(), 4);
  EXPECT_EQ(selecting.count(), 2);
  EXPECT_EQ(actions.count(), 3);
}

}  // namespace
}  // namespace orlind::app
