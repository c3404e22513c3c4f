#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "chat_test_support.h"
#include "data/messaging/messaging_providers.h"
#include "core/router.h"
#include "core/settings.h"
#include "data/account_state.h"
#include "core/shared_preferences.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "features/chats/bubble_outline.h"
#include "features/chats/chat_list_model.h"
#include "features/chats/chat_page_controller.h"
#include "features/chats/peer_trust_gate.h"

namespace orlind::app {
namespace {

constexpr int kStep = FakeMessagingRepository::kStepMs;
const QString kPeer = FakeMessagingRepository::kDemoUserId;

// The conversation's state without a window, on the demo repository.
class ChatPage : public ::testing::Test {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    // Signed in, but on the demo repository: these screens run without a core.
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                   demoMessagingRepositoryHolder);
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    _scope.read(routerProvider).start("/chats");
  }
  void TearDown() override {
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  ChatServices& services() { return _scope.read(chatServicesProvider); }
  FakeMessagingRepository& repo() {
    return static_cast<FakeMessagingRepository&>(services().repos.repository());
  }
  std::vector<QString> receive(int count, const QString& prefix = "in ") {
    std::vector<QString> ids;
    for (int i = 0; i < count; ++i) {
      ids.push_back(repo().receive(kPeer, prefix + QString::number(i + 1)).id);
      _clock->advance(1000);
    }
    testing::drain();
    return ids;
  }
  std::unique_ptr<ChatPageController> openPage(const QVariantMap& args = {}) {
    auto page = std::make_unique<ChatPageController>(services(), kPeer, args);
    testing::drain();
    return page;
  }
  void step(int ms) {
    _clock->advance(ms);
    testing::drain();
  }
  // The chat services over a demo repository of the test's own kind.
  template <class Repo>
  struct OwnServices {
    explicit OwnServices(ChatPage& t)
        : holder([this, &t]() -> std::unique_ptr<MessagingRepository> {
            auto r = std::make_unique<Repo>(t._clock);
            repo = r.get();
            return r;
          }),
          services(holder, chats, drafts, connection, t._scope.read(routerProvider), t._scope.read(settingsProvider),
                   t._scope.read(accountProvider), t._clock) {}
    Repo* repo = nullptr;
    MessagingRepositoryHolder holder;
    ChatListNotifier chats{holder};
    DraftsNotifier drafts{holder};
    ConnectionNotifier connection{holder};
    ChatServices services;
  };

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::currentDateTime().addDays(-1));
  ProviderScope _scope;
};

TEST_F(ChatPage, FirstPageOlderPagesAndTheirEnd) {
  receive(100);  // exactly two pages
  auto page = openPage();
  EXPECT_FALSE(page->loadingFirst());
  EXPECT_EQ(page->list().count(), 50);
  EXPECT_TRUE(page->hasOlder());
  page->loadOlder();
  page->loadOlder();  // a second call while one loads does nothing
  testing::drain();
  EXPECT_EQ(page->list().count(), 100);
  EXPECT_TRUE(page->hasOlder());
  page->loadOlder();
  testing::drain();
  EXPECT_FALSE(page->hasOlder());  // the empty page ends it
  const auto ordered = page->ordered();
  EXPECT_EQ(ordered.front().text, "in 1");
  EXPECT_EQ(ordered.back().text, "in 100");
  // Rows are newest first.
  EXPECT_EQ(page->list().data(page->list().index(0), MessageListModel::TextRole).toString(), "in 100");
}

TEST_F(ChatPage, AJumpStartedDuringARunningLoadWaitsForItInsteadOfCountingIt) {
  const auto ids = receive(50 * 21 + 10);
  auto page = openPage();
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  // 21 older pages are needed; the one running when the jump starts is not a try.
  page->loadOlder();
  ASSERT_TRUE(page->loadingOlder());
  page->jumpTo(ids[5]);
  for (int i = 0; i < 30 && page->highlightId().isEmpty() && snacks.isEmpty(); ++i) testing::drain();
  EXPECT_EQ(page->highlightId(), ids[5]);
  EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(ChatPage, AJumpGivesUpAfterTwentyPagesOrAtTheOldest) {
  const auto ids = receive(50 * 22 + 5);
  auto page = openPage();
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  page->jumpTo(ids[0]);
  for (int i = 0; i < 40 && snacks.isEmpty(); ++i) testing::drain();
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "replyNotFound");
  EXPECT_EQ(page->list().count(), 50 * 21);

  snacks.clear();
  page->jumpTo("m-unknown");
  for (int i = 0; i < 40 && snacks.isEmpty(); ++i) testing::drain();
  EXPECT_EQ(snacks.size(), 1);
}

TEST_F(ChatPage, UnreadDividerStandsAboveTheOldestUnreadIncomingMessage) {
  // Three unread among five incoming: above the third newest, and no scroll.
  auto ids = receive(2);
  repo().markRead(kPeer);
  testing::drain();
  for (const QString& id : receive(3)) ids.push_back(id);
  ASSERT_EQ(services().chats.find(kPeer)->unread, 3);
  {
    ChatPageController page(services(), kPeer);
    QSignalSpy scrolls(&page, &ChatPageController::scrollRequested);
    testing::drain();
    EXPECT_EQ(page.unreadAnchorId(), ids[2]);
    EXPECT_EQ(page.unreadAtOpen(), 3);
    EXPECT_TRUE(scrolls.isEmpty());
  }
  // More unread than the page holds: above the page's oldest incoming, scrolled to.
  repo().markRead(kPeer);
  testing::drain();
  const auto many = receive(60);
  ChatPageController page(services(), kPeer);
  QSignalSpy scrolls(&page, &ChatPageController::scrollRequested);
  testing::drain();
  EXPECT_EQ(page.unreadAnchorId(), many[10]);
  EXPECT_EQ(page.unreadAtOpen(), 60);
  ASSERT_EQ(scrolls.size(), 1);
  EXPECT_EQ(scrolls[0][1].toDouble(), 0.8);
}

TEST_F(ChatPage, EventsUpdateTheListAndCountNewMessagesBelow) {
  receive(3);
  auto page = openPage();
  page->onScrolled(79);
  EXPECT_TRUE(page->atBottom());
  page->onScrolled(80);
  EXPECT_FALSE(page->atBottom());
  repo().receive(kPeer, "new one");
  testing::drain();
  EXPECT_EQ(page->newBelow(), 1);
  page->composerText();
  page->setComposerText("mine");
  page->send();
  testing::drain();
  EXPECT_EQ(page->newBelow(), 1);  // own messages do not count
  page->onScrolled(0);
  EXPECT_EQ(page->newBelow(), 0);

  // A status change of a message not loaded changes nothing.
  const int rows = page->list().count();
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageStatusChanged;
  e.chatId = kPeer;
  e.messageId = "m-not-loaded";
  emit repo().event(e);
  EXPECT_EQ(page->list().count(), rows);

  repo().peerTyping(kPeer);
  testing::drain();
  EXPECT_TRUE(page->peerTyping());
  repo().receive(kPeer, "stops typing");
  testing::drain();
  EXPECT_FALSE(page->peerTyping());
}

TEST_F(ChatPage, ReconcileDropsMessagesDeletedElsewhereButKeepsPendingOwnOnes) {
  receive(4);
  auto page = openPage();
  repo().setConnected(false);
  page->setComposerText("pending");
  page->send();
  testing::drain();
  const auto ordered = page->ordered();
  const QString gone = ordered[1].id;
  const QString pending = ordered.back().id;
  // Deleted on this device only: the chat changes and the page reconciles.
  repo().deleteMessage(gone, false);
  testing::drain();
  testing::drain();
  EXPECT_FALSE(page->messages().contains(gone));
  EXPECT_TRUE(page->messages().contains(pending));
}

TEST_F(ChatPage, SendingClearsTheComposerAndAFailureGivesTheTextBack) {
  auto page = openPage();
  page->setComposerText("  hello  ");
  EXPECT_TRUE(page->canSend());
  EXPECT_EQ(services().drafts.draftOf(kPeer), "  hello  ");
  page->send();
  testing::drain();
  EXPECT_TRUE(page->composerText().isEmpty());
  EXPECT_TRUE(services().drafts.draftOf(kPeer).isEmpty());
  ASSERT_EQ(page->ordered().size(), 1u);
  EXPECT_EQ(page->ordered()[0].text, "hello");

  // The peer's code changed: the send waits for the person, and a "no" keeps the text and
  // the reply target, with no error.
  const QString first = page->ordered()[0].id;
  page->startReply(first);
  auto number = std::make_shared<SafetyNumber>();
  repo().safetyNumber(kPeer, false, [&](auto r) { *number = *r; });
  testing::drain();
  repo().markVerified(kPeer, number->fingerprint, {});
  testing::drain();
  repo().addPeerDevice(kPeer);
  testing::drain();
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  page->setComposerText("second");
  page->send();
  testing::drain();
  ASSERT_TRUE(page->trustGate().asking());
  page->answerSendTrust("cancel");
  testing::drain();
  EXPECT_EQ(page->composerText(), "second");
  EXPECT_EQ(page->replyTo().value("id").toString(), first);
  EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(ChatPage, EditingAndTheUpArrow) {
  receive(1);
  auto page = openPage();
  page->setComposerText("one");
  page->send();
  testing::drain();
  repo().receive(kPeer, "theirs, newer");
  testing::drain();
  page->setComposerText("draft kept");
  EXPECT_FALSE(page->editLastOwn());  // only with an empty composer
  page->setComposerText("");
  ASSERT_TRUE(page->editLastOwn());
  EXPECT_EQ(page->editing().value("text").toString(), "one");
  EXPECT_EQ(page->composerText(), "one");
  page->setComposerText("one, edited");
  page->send();
  testing::drain();
  EXPECT_TRUE(page->editing().isEmpty());
  const auto mine = page->ordered()[1];
  EXPECT_EQ(mine.text, "one, edited");
  EXPECT_TRUE(mine.editedAt);
  // Escape ends an edit and gives back what was typed before it.
  page->setComposerText("typed");
  page->startEdit(mine.id);
  EXPECT_TRUE(page->cancelSomething());
  EXPECT_EQ(page->composerText(), "typed");
  EXPECT_FALSE(page->cancelSomething());
}

TEST_F(ChatPage, TypingNoticesGoAtMostOnceEveryThreeSeconds) {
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
  page.setComposerText("h");
  page.setComposerText("he");
  _clock->advance(3000);
  page.setComposerText("hel");  // exactly 3 s is not enough
  _clock->advance(1);
  page.setComposerText("hell");
  page.setComposerText("");
  EXPECT_EQ(counting->calls, (std::vector<bool>{true, true, false}));
}

TEST_F(ChatPage, AFailedSearchKeepsTheHitsItHad) {
  class FailingSearch : public FakeMessagingRepository {
   public:
    using FakeMessagingRepository::FakeMessagingRepository;
    void searchMessages(const QString& query, std::optional<QString> peer,
                        Reply<std::vector<ChatMessage>> done) override {
      ++calls;
      if (!fail) return FakeMessagingRepository::searchMessages(query, peer, std::move(done));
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
  page.openSearch();
  page.setSearchText("apple");
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return page.hitCount() == 2; }));
  page.stepSearch(1);

  repo->fail = true;
  page.setSearchText("apple t");
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return repo->calls == 2; }));
  testing::drain();
  EXPECT_EQ(page.hitCount(), 2);
  EXPECT_EQ(page.hitIndex(), 1);
}

TEST_F(ChatPage, TheChatMenuCarriesOutOnlyTheEntriesItShows) {
  receive(1);
  auto page = openPage();
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  QStringList keys;
  for (const QVariant& e : page->chatMenu()) keys << e.toMap().value("key").toString();
  EXPECT_EQ(keys.front(), "chat-poll");
  EXPECT_EQ(keys.back(), "chat-report");
  // The page opens the timer sheet and the delete question itself.
  EXPECT_EQ(page->chatMenuChosen("chat-timer"), "timer");
  EXPECT_EQ(page->chatMenuChosen("chat-delete"), "delete");
  EXPECT_EQ(snacks.count(), 0);
  // The page runs the block flow and opens the report page itself.
  EXPECT_EQ(page->chatMenuChosen("chat-block"), "block");
  EXPECT_EQ(page->chatMenuChosen("chat-report"), "report");
  EXPECT_EQ(snacks.count(), 0);
  EXPECT_EQ(page->chatMenuChosen("chat-poll"), "");
  ASSERT_EQ(snacks.count(), 1);
  EXPECT_EQ(snacks.front().front().toString(), "screenUnavailable");
  // Not on this chat's menu: nothing happens.
  for (const char* k : {"chat-unblock-menu", "chat-remove-photo", "no-such-entry"}) {
    EXPECT_EQ(page->chatMenuChosen(k), "") << k;
  }
  EXPECT_EQ(snacks.count(), 1);
  EXPECT_EQ(page->chatMenuChosen("chat-mute"), "");
  step(kStep);
  EXPECT_TRUE(services().chats.find(kPeer)->muted);

  // The saved chat offers appearance, wallpaper and delete only, and a group
  // member who may not edit gets no timer sheet.
  ChatPageController saved(services(), "u1");
  EXPECT_EQ(saved.chatMenu().size(), 3);
  GroupInfo info;
  info.chatId = "g:quiet";
  info.name = "Quiet";
  info.onlyAdminsCanEdit = true;
  repo().seedGroup(info);
  ChatPageController group(services(), info.chatId);
  testing::drain();
  EXPECT_EQ(group.chatMenuChosen("chat-timer"), "");
  EXPECT_EQ(group.chatMenuChosen("chat-delete"), "delete");
}

TEST_F(ChatPage, ChatIdsStayOnePathSegment) {
  ChatListController list(services());
  list.open("evil?x=1#frag/../settings");
  EXPECT_EQ(services().router.location(), "/chats/evil%3Fx%3D1%23frag%2F..%2Fsettings");
  const auto match = matchLocation(services().router.location());
  ASSERT_TRUE(match);
  EXPECT_EQ(match->chatId, "evil?x=1#frag/../settings");
  EXPECT_TRUE(match->query.isEmpty());
}

TEST_F(ChatPage, TheBackButtonReturnsToTheListTheChatIsIn) {
  receive(1);
  auto page = openPage();
  page->back();
  EXPECT_EQ(services().router.location(), "/chats");
  repo().setChatFlags(kPeer, true, std::nullopt, std::nullopt);
  services().chats.refresh();
  _clock->advance(kStep);
  testing::drain();
  ASSERT_TRUE(services().chats.find(kPeer) && services().chats.find(kPeer)->archived);
  page->back();
  EXPECT_EQ(services().router.location(), "/chats/archive");
}

TEST(ChatListRows, SubtitleBadgeAndTime) {
  ChatSummary c;
  c.id = "u1";
  c.lastText = "\n\n";
  EXPECT_EQ(rowSubtitle(c, std::nullopt, false).kind, "text");  // line breaks are not "deleted"
  EXPECT_EQ(rowSubtitle(c, std::nullopt, false).body, "  ");
  c.lastText = "";
  EXPECT_EQ(rowSubtitle(c, std::nullopt, false).kind, "deleted");
  EXPECT_EQ(rowSubtitle(c, QString("   "), false).kind, "deleted");  // a blank draft
  EXPECT_EQ(rowSubtitle(c, QString("later"), false).kind, "draft");
  EXPECT_EQ(rowSubtitle(c, QString("later"), true).kind, "deleted");  // not in its own open row
  c.typing = true;
  EXPECT_EQ(rowSubtitle(c, QString("later"), false).kind, "typing");

  EXPECT_EQ(unreadBadgeText(999), "999");
  EXPECT_EQ(unreadBadgeText(1000), "999+");

  const QLocale en("en_US");
  const QDateTime now(QDate(2026, 12, 21), QTime(12, 0));
  EXPECT_EQ(shortTime(QDateTime(QDate(2026, 12, 21), QTime(9, 5)), now, en), "09:05");
  EXPECT_EQ(shortTime(QDateTime(QDate(2026, 12, 20), QTime(23, 0)), now, en), "Sun");
  EXPECT_EQ(shortTime(QDateTime(QDate(2026, 12, 14), QTime(9, 0)), now, en), en.toString(QDate(2026, 12, 14), QLocale::ShortFormat));
}

TEST(BubbleOutline, RadiiFollowTheHeightAndTheRun) {
  struct Case {
    QRectF rect;
    BubbleShape shape;
    BubbleRadii want;
  };
  const std::vector<Case> cases{
      {{0, 0, 200, 20}, {true, true, false, false}, {10, 10, 10}},
      {{0, 0, 200, 20}, {true, false, true, true}, {8, 8, 10}},
      {{0, 0, 200, 100}, {true, true, true, false}, {8, 18, 18}},
      {{0, 0, 200, 100}, {false, false, false, true}, {18, 8, 18}},
  };
  for (const Case& c : cases) {
    const BubbleRadii r = bubbleRadii(c.rect, c.shape);
    EXPECT_EQ(r.tailTop, c.want.tailTop);
    EXPECT_EQ(r.tailBottom, c.want.tailBottom);
    EXPECT_EQ(r.other, c.want.other);
  }
  // The tail's tip reaches the rectangle's bottom corner on the sender's side.
  const QRectF box(0, 0, 120, 60);
  const QPainterPath out = bubbleOutlinePath(box, {true, true, false, false});
  EXPECT_TRUE(out.boundingRect().contains(QPointF(119.9, 59.9)) || out.boundingRect().right() >= 119.9);
  EXPECT_GE(out.boundingRect().left(), 0);
  const QPainterPath in = bubbleOutlinePath(box, {false, true, false, false});
  EXPECT_LE(in.boundingRect().left(), 0.1);
  EXPECT_FALSE(in.contains(QPointF(2, 30)));  // the strip beside the body is outside, above the tail
  EXPECT_TRUE(in.contains(QPointF(60, 30)));
  const QPainterPath noTail = bubbleOutlinePath(box, {false, false, false, true});
  EXPECT_GE(noTail.boundingRect().left(), kBubbleTailWidth - 0.01);
}

// The painted bubble keeps its whole outline, tail and shadow inside its item (which clips
// its picture), and the tail sits at the bottom corner of the sender's side, mirrored
// right to left.
TEST(BubbleOutline, PaintsInsideItsItemWithTheTailOnTheSendersSide) {
  struct Case {
    bool outgoing, mirrored;
    qreal side;
    bool tailRight;
  } cases[] = {
      {true, false, 0, true},
      {false, false, 1, false},
      {true, true, 0, false},
      {false, true, 1.5, true},
  };
  const int w = 120, h = 40, pad = 6;
  for (const Case& c : cases) {
    BubbleOutline outline;
    outline.setSize(QSizeF(w, h));
    outline.setOutgoing(c.outgoing);
    outline.setMirrored(c.mirrored);
    outline.setFill(Qt::darkCyan);
    outline.setSideColor(Qt::gray);
    outline.setSideWidth(c.side);
    outline.setShadowAlpha(0.5);
    QImage image(w + 2 * pad, h + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.translate(pad, pad);
      outline.paint(&painter);
    }
    const QRect item(pad, pad, w, h);
    int outside = 0, lowest = -1, tipX = -1;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) == 0) continue;
        if (!item.contains(x, y)) ++outside;
        if (y > lowest) lowest = y;
      }
    }
    // The tip: the painted pixel of the body's bottom row that lies furthest to the tail's side.
    const int row = lowest - 1;
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, row)) == 0) continue;
      if (tipX < 0 || (c.tailRight ? x > tipX : x < tipX)) tipX = x;
    }
    const char* name = c.outgoing ? (c.mirrored ? "outgoing, mirrored" : "outgoing")
                                  : (c.mirrored ? "incoming, mirrored" : "incoming");
    EXPECT_EQ(outside, 0) << name;
    EXPECT_LT(lowest, pad + h) << name;
    ASSERT_GE(tipX, 0) << name;
    if (c.tailRight) {
      EXPECT_GE(tipX, pad + w - 4) << name;
    } else {
      EXPECT_LE(tipX, pad + 3) << name;
    }
  }
  EXPECT_EQ(bubbleOutlineBox(QSizeF(w, h), 2), QRectF(2, 2, w - 4, h - 5));
}

}  // namespace
}  // namespace orlind::app
