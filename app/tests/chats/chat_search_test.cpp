/*
 * Drives the search of a chat page through its controller and checks the hit count, the hit index
 * and the highlighted message after typing, stepping and closing. Text set on the search reaches
 * the repository's searchMessages after a pause, and the answer comes back through the event loop,
 * so the tests wait for a signal or a condition and then drain before they look. Index 0 is the
 * newest hit, larger ones are older, and -1 stands for no hit.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "chat_page_fixture.h"
#include "features/chats/chat_page_controller.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

// The in-chat search: the query after a pause, the hits and the steps through them.
class ChatPageSearch : public testing::ChatPageFixture {};

TEST_F(ChatPageSearch, AFailedSearchKeepsTheHitsItHad) {
  // Counts the searches and, once fail is set, answers with an error instead of passing the query
  // on.
  class FailingSearch : public FakeMessagingRepository {
   public:
    using FakeMessagingRepository::FakeMessagingRepository;
    void searchMessages(const QString& query, std::optional<QString> peer,
                        Reply<std::vector<ChatMessage>> done) override {
      ++calls;
      if (!fail) return FakeMessagingRepository::searchMessages(query, peer, std::move(done));
      // The error is queued, so it arrives from the event loop after searchMessages has returned.
      QMetaObject::invokeMethod(
          this, [done] { done(std::unexpected(MessagingError{})); }, Qt::QueuedConnection);
    }
    bool fail = false;
    int calls = 0;
  };
  OwnServices<FailingSearch> own(*this);
  FailingSearch* repo = own.repo;
  for (const char* text : {"apple pie", "apple tart"}) repo->receive(kPeer, text);
  ChatPageController page(own.services, kPeer);
  testing::drain();
  page.search()->open();
  page.search()->setText("apple");
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return page.search()->hitCount() == 2; }));
  page.search()->step(1);

  repo->fail = true;
  page.search()->setText("apple t");
  // A kept hit count gives no change to wait for, so the call counter shows that the second search
  // has started; the drain then delivers its error. Only "apple tart" contains the new text, so a
  // count of 2 cannot come from a fresh answer.
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return repo->calls == 2; }));
  testing::drain();
  EXPECT_EQ(page.search()->hitCount(), 2);
  EXPECT_EQ(page.search()->hitIndex(), 1);
}

TEST_F(ChatPageSearch, InChatSearchFindsStepsAndDropsAnswersForOlderText) {
  std::vector<QString> ids;
  for (const char* text : {"apple pie", "banana", "apple tart", "cherry", "apple jam"}) {
    ids.push_back(repo().receive(kPeer, text).id);
    _clock->advance(1000);
  }
  auto page = openPage();
  QSignalSpy search(page->search(), &ChatSearch::hitCountChanged);
  page->search()->open();
  page->search()->setText("app");
  page->search()->setText("apple");  // the pause restarts: one search, for the text as it stands
  search.clear();
  ASSERT_TRUE(search.wait(5000));
  testing::drain();
  ASSERT_EQ(page->search()->hitCount(), 3);
  EXPECT_EQ(page->search()->hitIndex(), 0);
  EXPECT_EQ(page->messageArea()->highlightId(), ids[4]);  // the newest hit first
  page->search()->step(1);
  EXPECT_EQ(page->messageArea()->highlightId(), ids[2]);
  // Three hits end at index 2, so 1 + 5 stops there.
  page->search()->step(5);  // clamped to the oldest
  EXPECT_EQ(page->search()->hitIndex(), 2);
  EXPECT_EQ(page->messageArea()->highlightId(), ids[0]);
  page->search()->step(-1);
  EXPECT_EQ(page->search()->hitIndex(), 1);

  search.clear();
  page->search()->setText("zzz");
  ASSERT_TRUE(search.wait(5000));
  testing::drain();
  EXPECT_EQ(page->search()->hitCount(), 0);
  EXPECT_EQ(page->search()->hitIndex(), -1);
  page->search()->step(1);  // nothing to step through
  EXPECT_EQ(page->search()->hitIndex(), -1);

  EXPECT_TRUE(page->cancelSomething());  // Escape closes the search last of all
  EXPECT_FALSE(page->search()->searching());
  EXPECT_TRUE(page->search()->text().isEmpty());
  EXPECT_FALSE(page->cancelSomething());
}

TEST_F(ChatPageSearch, OpeningTypingAndClosingTellOnlyWhatChanged) {
  auto page = openPage();
  ChatSearch& search = *page->search();
  QSignalSpy searching(&search, &ChatSearch::searchingChanged);
  QSignalSpy text(&search, &ChatSearch::textChanged);
  QSignalSpy index(&search, &ChatSearch::hitIndexChanged);
  search.open();
  search.open();
  search.setText("x");
  search.setText("x");
  EXPECT_EQ(searching.count(), 1);
  EXPECT_EQ(text.count(), 1);
  search.close();
  search.close();
  // One signal from the first open and one from the first close. The text counts likewise: set to
  // x, then emptied by closing.
  EXPECT_EQ(searching.count(), 2);
  EXPECT_EQ(text.count(), 2);
  EXPECT_EQ(index.count(), 0);  // it never left -1
}

}  // namespace
}  // namespace orlind::app
