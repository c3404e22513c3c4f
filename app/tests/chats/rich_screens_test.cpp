// Polls, checklists and contact cards on the conversation screen over the demo
// repository: the sheets from the chat menu and the attach sheet, the bubbles
// as their author and as someone else sees them, light and dark.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "chat_page_screen.h"
#include "shell/phone_format.h"
#include "shell/settings.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::drain;

const QString kDemo = FakeMessagingRepository::kDemoUserId;

// A small photo, as a contact's profile carries one.
QByteArray tinyJpeg() {
  QImage picture(48, 48, QImage::Format_RGB32);
  picture.fill(QColor("#3a7bd5"));
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  picture.save(&out, "JPEG");
  return bytes;
}

// Each case runs in the light theme and in the dark one.
class RichScreens : public testing::ChatPageScreen, public ::testing::WithParamInterface<bool> {
 protected:
  void openChat() {
    if (GetParam()) _scope.read(settingsProvider).setThemeMode(ThemeMode::Dark);
    open(420, "/chats/" + kDemo, 900);
    ASSERT_TRUE(shows("composer"));
    _page = controller();
    ASSERT_NE(_page, nullptr);
  }
  void typeInto(const QString& name, const QString& text) {
    clickSettled(name);
    _harness->typeText(text);
    drain();
  }
  bool enabled(const QString& name) { return item(name) && item(name)->property("enabled").toBool(); }
  QString text(const QString& name) { return item(name) ? item(name)->property("text").toString() : QString(); }
  bool textIs(const QString& name, const QString& want) {
    return QmlHarness::waitFor([&] { return text(name) == want; });
  }
  // The visible items called `child` in the visual tree under `name`, in drawing order.
  std::vector<QQuickItem*> inside(const QString& name, const QString& child) {
    std::vector<QQuickItem*> out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      for (QQuickItem* c : i->childItems()) {
        if (!c->isVisible()) continue;
        if (c->objectName() == child) out.push_back(c);
        walk(c);
      }
    };
    if (QQuickItem* in = item(name)) walk(in);
    return out;
  }
  bool showsInside(const QString& name, const QString& child) { return !inside(name, child).empty(); }
  std::optional<ChatMessage> loaded(const std::function<bool(const ChatMessage&)>& which) {
    for (const ChatMessage& m : _page->ordered())
      if (which(m)) return m;
    return std::nullopt;
  }
  ChatMessage seeded(bool outgoing) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.outgoing = outgoing;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Read;
    return m;
  }
  void pictures(const QString& name, const QStringList& mustShow) {
    for (const QString& n : mustShow) settle(n);
    EXPECT_TRUE(_harness->saveCheckedPng(name + (GetParam() ? "_dark" : "_light"), mustShow));
  }

  ChatPageController* _page = nullptr;
};

TEST_P(RichScreens, ThePollSheetSendsTheTrimmedPollOnceItHasAQuestionAndTwoOptions) {
  openChat();
  clickSettled("chat-menu");
  clickSettled("chat-poll");
  ASSERT_TRUE(shows("poll-sheet-body"));
  ASSERT_TRUE(shows("poll-option-1"));
  EXPECT_FALSE(item("poll-option-2") && item("poll-option-2")->isVisible());
  EXPECT_FALSE(enabled("poll-send"));
  pictures("poll_sheet", {"poll-question", "poll-option-0", "poll-add-option"});

  // A blank question keeps it disabled whatever the options hold.
  typeInto("poll-question", "   ");
  typeInto("poll-option-0", " Pizza ");
  typeInto("poll-option-1", "Soup");
  EXPECT_FALSE(enabled("poll-send"));
  typeInto("poll-question", "Lunch? ");
  EXPECT_TRUE(enabled("poll-send"));
  // A third empty field changes nothing; at ten the add button goes.
  for (int n = 3; n <= 10; ++n) {
    ASSERT_TRUE(shows("poll-add-option")) << n;
    clickSettled("poll-add-option");
    ASSERT_TRUE(shows("poll-option-" + QString::number(n - 1))) << n;
  }
  EXPECT_TRUE(gone("poll-add-option"));
  EXPECT_EQ(text("poll-option-0"), " Pizza ");  // the fields keep their texts
  EXPECT_TRUE(enabled("poll-send"));

  clickSettled("poll-send");
  EXPECT_TRUE(gone("poll-sheet-body"));
  const auto sent = loaded([](const ChatMessage& m) { return m.poll.has_value(); });
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->poll->question, "Lunch?");
  EXPECT_EQ(sent->poll->options, (QStringList{"Pizza", "Soup"}));
  EXPECT_TRUE(sent->text.startsWith(QString::fromUtf8("📊 Lunch?\n")));
  EXPECT_TRUE(sent->text.endsWith("Vote by reacting with the option number"));
  // The author sees the results at once: every row 0 %, no votes yet.
  const QString card = "poll-card-" + sent->id;
  ASSERT_TRUE(shows(card));
  EXPECT_TRUE(textIs("poll-total-" + sent->id, "No votes yet"));
  EXPECT_TRUE(showsInside(card, "poll-percent"));
  EXPECT_TRUE(shows("poll-menu-" + sent->id));
}

TEST_P(RichScreens, APollIsVotedWithdrawnAndClosedAsTheRepositoryReportsIt) {
  ChatMessage theirs = seeded(false);
  theirs.poll = ChatPoll{"Where to?", {"Lake", "Hills", "City"}, false, {{"u-x", 0}, {"u-y", 1}}};
  theirs.text = "poll";
  ChatMessage mine = seeded(true);
  mine.poll = ChatPoll{"Which day?", {"Saturday", "Sunday"}, false, {}};
  mine.text = "poll";
  repo().seedMessages(kDemo, {theirs, mine});
  openChat();
  const QString card = "poll-card-" + theirs.id;
  ASSERT_TRUE(shows(card));
  // Not voted: no percentages, no bars, no menu on someone else's poll.
  EXPECT_FALSE(showsInside(card, "poll-percent"));
  EXPECT_FALSE(showsInside(card, "poll-bar"));
  EXPECT_FALSE(item("poll-menu-" + theirs.id) && item("poll-menu-" + theirs.id)->isVisible());
  EXPECT_TRUE(textIs("poll-total-" + theirs.id, "2 votes"));
  pictures("poll_bubbles_open", {card, "poll-card-" + mine.id});
  // 0.82 of the list's width within 240 to 420; someone else's at the start, the own at the end.
  QQuickItem* theirsCard = item(card);
  QQuickItem* mineCard = item("poll-card-" + mine.id);
  QQuickItem* bubble = theirsCard->parentItem();  // the bubble the card stands in
  while (bubble && !bubble->property("availableWidth").isValid()) bubble = bubble->parentItem();
  ASSERT_NE(bubble, nullptr);
  const qreal available = bubble->property("availableWidth").toReal();
  ASSERT_GT(available, 0);
  EXPECT_NEAR(theirsCard->width(), std::min(available, std::clamp(available * 0.82, 240.0, 420.0)), 0.5);
  EXPECT_LT(theirsCard->mapToScene(QPointF(0, 0)).x(), mineCard->mapToScene(QPointF(0, 0)).x());

  // A vote shows the results on every row; the same row again withdraws it.
  clickSettled("poll-" + theirs.id + "-1");
  EXPECT_TRUE(textIs("poll-total-" + theirs.id, "3 votes"));
  EXPECT_TRUE(showsInside(card, "poll-percent"));
  EXPECT_TRUE(showsInside(card, "poll-option-mine"));
  QStringList percents;
  for (QQuickItem* i : inside(card, "poll-percent")) percents << i->property("text").toString();
  EXPECT_EQ(percents, (QStringList{"33%", "67%", "0%"}));
  pictures("poll_bubble_voted", {card});
  clickSettled("poll-" + theirs.id + "-2");  // moved
  EXPECT_TRUE(QmlHarness::waitFor([&] { return _page->messages()[theirs.id].poll->voteOf(FakeMessagingRepository::kMyId) == 2; }));
  EXPECT_TRUE(textIs("poll-total-" + theirs.id, "3 votes"));
  clickSettled("poll-" + theirs.id + "-2");
  EXPECT_TRUE(textIs("poll-total-" + theirs.id, "2 votes"));
  EXPECT_FALSE(showsInside(card, "poll-percent"));

  // The author closes the own poll from its menu: no menu, no taps, results for all.
  clickSettled("poll-menu-" + mine.id);
  clickSettled("poll-close");
  EXPECT_TRUE(textIs("poll-total-" + mine.id, "No votes yet · Poll closed"));
  EXPECT_TRUE(gone("poll-menu-" + mine.id));
  const ChatMessage closed = _page->messages()[mine.id];
  EXPECT_TRUE(closed.poll->closed);
  EXPECT_TRUE(closed.text.startsWith(QString::fromUtf8("📊 Which day? (Poll closed)\n")));
  clickSettled("poll-" + mine.id + "-0");
  EXPECT_FALSE(_page->messages()[mine.id].poll->voteOf(FakeMessagingRepository::kMyId));
  EXPECT_TRUE(snackSays("Poll closed")) << "a press on a closed poll says why nothing changes";
  pictures("poll_bubble_closed", {"poll-card-" + mine.id});
}

TEST_P(RichScreens, AChecklistIsWrittenAndTickedByItsAuthorOnly) {
  ChatMessage theirs = seeded(false);
  theirs.checklist = ChatChecklist{"", {"Bread", "Eggs"}, {1}};
  theirs.text = "list";
  repo().seedMessages(kDemo, {theirs});
  openChat();
  clickSettled("chat-menu");
  clickSettled("chat-checklist");
  ASSERT_TRUE(shows("checklist-sheet-body"));
  EXPECT_FALSE(enabled("checklist-send"));
  pictures("checklist_sheet", {"checklist-title", "checklist-item-0", "checklist-add-item"});
  typeInto("checklist-item-1", "   ");
  EXPECT_FALSE(enabled("checklist-send"));  // blanks are no item
  typeInto("checklist-title", " Trip ");
  typeInto("checklist-item-0", "Tent");
  clickSettled("checklist-add-item");
  typeInto("checklist-item-2", " Map ");
  clickSettled("checklist-send");
  EXPECT_TRUE(gone("checklist-sheet-body"));
  const auto sent = loaded([](const ChatMessage& m) { return m.checklist && m.outgoing; });
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->checklist->title, "Trip");
  EXPECT_EQ(sent->checklist->items, (QStringList{"Tent", "Map"}));
  EXPECT_EQ(sent->text, QString::fromUtf8("☑️ Trip\n⬜ Tent\n⬜ Map"));
  const QString id = sent->id;
  ASSERT_TRUE(shows("todo-card-" + id));
  EXPECT_TRUE(textIs("todo-progress-" + id, "0 of 2 done"));

  // Two quick taps before the first change comes back keep both ticks.
  _harness->click(item("todo-" + id + "-0"));
  _harness->click(item("todo-" + id + "-1"));
  EXPECT_TRUE(textIs("todo-progress-" + id, "2 of 2 done"));
  clickSettled("todo-" + id + "-0");  // again: unticked, in its place
  EXPECT_TRUE(textIs("todo-progress-" + id, "1 of 2 done"));
  EXPECT_EQ(_page->messages()[id].checklist->done, QSet<int>{1});
  EXPECT_EQ(_page->messages()[id].text, QString::fromUtf8("☑️ Trip\n⬜ Tent\n✅ Map"));

  // Someone else's list takes no taps.
  EXPECT_TRUE(textIs("todo-progress-" + theirs.id, "1 of 2 done"));
  EXPECT_FALSE(item("todo-title-" + theirs.id) && item("todo-title-" + theirs.id)->isVisible());
  clickSettled("todo-" + theirs.id + "-0");
  EXPECT_EQ(_page->messages()[theirs.id].checklist->done, QSet<int>{1});
  // The first press on someone else's checklist says who may tick it.
  EXPECT_TRUE(snackSays("Only the person who made this checklist can tick its items."));
  pictures("checklist_bubbles", {"todo-card-" + id, "todo-card-" + theirs.id});
}

TEST_P(RichScreens, AContactIsPickedSharedAndItsCardWritesToItsAccount) {
  ChatMessage noAccount = seeded(false);
  noAccount.contact = SharedContact{"Dora Plumber", "+15550107", ""};
  noAccount.text = "card";
  ChatMessage noPhone = seeded(false);
  noPhone.contact = SharedContact{"Eve", "", "u-eve"};
  noPhone.text = "card";
  ChatMessage own = seeded(false);
  own.contact = SharedContact{"Me", "+15550109999", FakeMessagingRepository::kMyId};
  own.text = "card";
  repo().seedMessages(kDemo, {noAccount, noPhone, own});
  // One contact of the account: a number the demo found, with a name.
  const QString mara = "u15550004321";
  repo().lookupContacts({"+15550004321"}, [](auto) {});
  step(kStep);
  repo().setPeerName(mara, QString("Mara Lee"));
  repo().setPeerAvatar(mara, tinyJpeg(), [](auto) {});
  openChat();

  // Without an account: "Not on Orlind yet", "Call", no "Message".
  ASSERT_TRUE(shows("contact-" + noAccount.id));
  EXPECT_TRUE(shows("contact-not-on-service-" + noAccount.id));
  EXPECT_TRUE(shows("contact-call-" + noAccount.id));
  EXPECT_FALSE(item("contact-message-" + noAccount.id) && item("contact-message-" + noAccount.id)->isVisible());
  EXPECT_EQ(_page->rich()->callAddress(noAccount.id), "tel:+15550107");
  // Without a phone: no phone line, no "Call".
  EXPECT_TRUE(shows("contact-message-" + noPhone.id));
  EXPECT_FALSE(item("contact-call-" + noPhone.id) && item("contact-call-" + noPhone.id)->isVisible());
  EXPECT_FALSE(item("contact-phone-" + noPhone.id) && item("contact-phone-" + noPhone.id)->isVisible());
  // One's own card: neither "Message" nor "Call".
  ASSERT_TRUE(shows("contact-" + own.id));
  EXPECT_FALSE(visibleNow("contact-call-" + own.id));
  EXPECT_FALSE(visibleNow("contact-message-" + own.id));
  pictures("contact_cards_incoming", {"contact-" + noAccount.id, "contact-" + noPhone.id});

  clickSettled("chat-menu");
  clickSettled("chat-contact");
  ASSERT_TRUE(shows("contact-share-sheet-body"));
  ASSERT_TRUE(shows("contact-share-" + mara));
  // The contact's photo, not its initials.
  const auto photoShown = [&] {
    for (QQuickItem* i : item("contact-share-" + mara)->childItems())
      if (i->property("showsPhoto").toBool()) return true;
    return false;
  };
  EXPECT_TRUE(QmlHarness::waitFor(photoShown));
  pictures("contact_share_sheet", {"contact-share-search", "contact-share-" + mara});
  // It opens at 70 % of the window; its header drags it up to 95 % and no further, and
  // scrolling its list takes it up too.
  QQuickItem* sheetBody = item("contact-share-sheet-body");
  const auto sheetShare = [&] {
    return sheetBody->parentItem()->parentItem()->height() / _harness->window()->height();
  };
  EXPECT_NEAR(sheetShare(), 0.7, 0.01);
  const QPoint grip = item("contact-share-header")->mapToScene(QPointF(40, 10)).toPoint();
  QTest::mousePress(_harness->window(), Qt::LeftButton, {}, grip);
  for (int dy = 10; dy <= 400; dy += 10) QTest::mouseMove(_harness->window(), grip - QPoint(0, dy));
  QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, grip - QPoint(0, 400));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return std::abs(sheetShare() - 0.95) < 0.01; })) << sheetShare();
  pictures("contact_share_sheet_full", {"contact-share-search"});
  const QPoint top = item("contact-share-header")->mapToScene(QPointF(40, 10)).toPoint();
  QTest::mousePress(_harness->window(), Qt::LeftButton, {}, top);
  for (int dy = 10; dy <= 100; dy += 10) QTest::mouseMove(_harness->window(), top + QPoint(0, dy));
  QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, top + QPoint(0, 100));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return sheetShare() < 0.9; })) << sheetShare();
  const double before = sheetShare();
  item("contact-share-list")->setProperty("contentY", 30);
  EXPECT_NEAR(sheetShare(), before + 30.0 / _harness->window()->height(), 0.005);
  EXPECT_NEAR(item("contact-share-list")->property("contentY").toReal(), 0, 0.01);
  typeInto("contact-share-search", "zzzz");
  EXPECT_TRUE(gone("contact-share-" + mara));
  QMetaObject::invokeMethod(item("contact-share-search"), "clear");
  typeInto("contact-share-search", " MAR");
  ASSERT_TRUE(shows("contact-share-" + mara));
  clickSettled("contact-share-" + mara);
  EXPECT_TRUE(gone("contact-share-sheet-body"));
  const auto sent = loaded([](const ChatMessage& m) { return m.contact && m.outgoing; });
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent->contact, (SharedContact{"Mara Lee", "+15550004321", mara}));
  EXPECT_EQ(sent->text, QString::fromUtf8("👤 Mara Lee\n") + formatPhone("+15550004321"));
  ASSERT_TRUE(shows("contact-" + sent->id));
  pictures("contact_card_outgoing", {"contact-" + sent->id});

  // "Message" goes to the chat with the card's account, its id and name encoded.
  clickSettled("contact-message-" + noPhone.id);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return router().location().startsWith("/chats/u-eve?name=Eve"); }))
      << router().location().toStdString();
}

TEST_P(RichScreens, ASendTheRepositoryRefusesLeavesTheSheetOpenToTryAgain) {
  openChat();
  clickSettled("chat-menu");
  clickSettled("chat-poll");
  ASSERT_TRUE(shows("poll-sheet-body"));
  typeInto("poll-question", "Q");
  typeInto("poll-option-0", "a");
  typeInto("poll-option-1", "b");
  repo().dispose();  // every call is refused from now on
  clickSettled("poll-send");
  EXPECT_TRUE(snackSays("Something went wrong on the server. Try again later."));
  EXPECT_TRUE(shows("poll-sheet-body"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return enabled("poll-send"); }));
}

INSTANTIATE_TEST_SUITE_P(Themes, RichScreens, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace orlind::app
