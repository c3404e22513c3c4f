#include <gtest/gtest.h>

#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "app.h"
#include "calls/call_services.h"
#include "calls/group/group_call_services.h"
#include "chat_page_screen.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/devices/device_providers.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "data/safety/safety_providers.h"
#include "features/chats/chat_page_controller.h"
#include "features/message_views/message_menu.h"
#include "harness/fake_rtc.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

// The conversation in the root view, signed in, on the demo repository.
class MessageMenuScreens : public testing::ChatPageScreen {
 protected:
  void openChat(int width) {
    open(width, "/chats/" + kDemo);
    ASSERT_TRUE(shows("composer"));
  }
  // A received message of the demo chat, not yet seeded; a poll and a meeting card among them.
  ChatMessage seeded(const QString& text) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kDemo;
    m.text = text;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Read;
    return m;
  }
  ChatMessage seededPoll() {
    ChatMessage m = seeded("Lunch?");
    m.poll = ChatPoll{"Lunch?", {"Pizza", "Soup"}, false, {}};
    return m;
  }
  ChatMessage seededMeeting() {
    ChatMessage m = seeded("Standup");
    m.meeting = MeetingCard(QDateTime::currentDateTimeUtc().addDays(1), 30, 0, "UTC", "Standup");
    return m;
  }
  // The popup at a point of the page, else the sheet.
  void openMenu(const QString& id, bool atPointer) {
    QQuickItem* page = item("chat-page");
    ASSERT_NE(page, nullptr);
    ChatPageScreen::openMenu(id, atPointer ? QVariant(page->mapToGlobal(QPointF(200, 200))) : QVariant());
  }
};

TEST_F(MessageMenuScreens, TheSheetReactsAndPinsAndTheBarUnpins) {
  repo().setPeerName(kDemo, QString("Demo Friend"));
  const QString id = repo().receive(kDemo, "Lunch at noon?\nThe usual place").id;
  openChat(420);
  ASSERT_TRUE(shows("text-" + id));

  openMenu(id, false);
  ASSERT_TRUE(shows("message-menu"));
  for (const char* a : {"action-reply", "action-copy", "action-pin", "action-delete", "action-report"}) {
    EXPECT_TRUE(shows(a)) << a;
  }
  EXPECT_FALSE(item("action-edit"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_message_menu_sheet", {"message-sheet", "action-pin"}));

  clickSettled(QString::fromUtf8("quick-react-\U0001F525"));
  ASSERT_TRUE(shows("reaction-" + id + "-" + QString::fromUtf8("\U0001F525")));

  openMenu(id, false);
  clickSettled("action-pin");
  step(kStep);
  ASSERT_TRUE(shows("pinned-bar"));
  EXPECT_EQ(item("pinned-bar-text")->property("text").toString(), "Lunch at noon? The usual place");
  EXPECT_TRUE(shows("pinned-bar-unpin"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_pinned_bar_and_reaction",
                                       {"pinned-bar", "reaction-" + id + "-" + QString::fromUtf8("\U0001F525")}));

  clickSettled("pinned-bar-unpin");
  step(kStep);
  EXPECT_TRUE(gone("pinned-bar"));
}

// Held down, each kind offers its own menu: a poll and a meeting card no reaction row (a
// reaction would replace the vote or the answer) and no forward; a text both.
TEST_F(MessageMenuScreens, AHeldPollOrMeetingCardOffersNeitherReactionsNorForwardingATextBoth) {
  const ChatMessage poll = seededPoll();
  const ChatMessage meeting = seededMeeting();
  const ChatMessage text = seeded("See you at noon");
  repo().seedMessages(kDemo, {poll, meeting, text});
  openChat(420);
  const QString heart = "quick-react-" + quickReactions().front();
  struct Case {
    const char* png;
    QString part;  // what the finger holds
    bool reactions;
  };
  const Case cases[] = {{"chat_message_menu_held_poll", "poll-question-" + poll.id, false},
                        {"chat_message_menu_held_meeting", "meeting-topic-" + meeting.id, false},
                        {"chat_message_menu_held_text", "text-" + text.id, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    ASSERT_TRUE(shows(c.part));
    QQuickItem* held = item(c.part);
    const QPoint at = held->mapToScene(QPointF(held->width() / 2, held->height() / 2)).toPoint();
    QTest::mousePress(_harness->window(), Qt::LeftButton, {}, at);
    const bool opened = shows("message-sheet");
    QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(opened);
    ASSERT_NO_FATAL_FAILURE(settle("action-delete"));
    EXPECT_EQ(visibleNow(heart), c.reactions);
    EXPECT_EQ(visibleNow("action-forward"), c.reactions);
    EXPECT_FALSE(visibleNow("action-edit"));
    EXPECT_TRUE(visibleNow("action-reply"));
    EXPECT_TRUE(_harness->saveCheckedPng(c.png, {"message-sheet", "action-delete"}));
    _harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(gone("message-sheet"));
  }
}

// A message dragged to the left starts a reply only where one can be sent: not to a view-once
// message, a poll or a meeting card.
TEST_F(MessageMenuScreens, SwipingRepliesToATextButNotToAViewOnceMessageAPollOrAMeetingCard) {
  ChatMessage once = seeded("");
  once.attachment.emplace();
  once.attachment->kind = AttachmentKind::Image;
  once.attachment->mimeType = "image/png";
  once.viewOnce = ViewOnceInfo{ViewOnceState::Unopened, 10, 0};
  const ChatMessage poll = seededPoll();
  const ChatMessage meeting = seededMeeting();
  const ChatMessage text = seeded("See you at noon");
  repo().seedMessages(kDemo, {once, poll, meeting, text});
  openChat(420);
  ChatPageController* page = controller();
  ASSERT_NE(page, nullptr);
  struct Case {
    QString part;  // where the finger drags
    QString id;
    bool replies;
  };
  const Case cases[] = {{"view-once-" + once.id, once.id, false},
                        {"poll-question-" + poll.id, poll.id, false},
                        {"meeting-topic-" + meeting.id, meeting.id, false},
                        {"text-" + text.id, text.id, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part.toStdString());
    ASSERT_TRUE(shows(c.part));
    QQuickItem* part = item(c.part);
    QPoint at = part->mapToScene(QPointF(part->width() / 2, part->height() / 2)).toPoint();
    QTest::mousePress(_harness->window(), Qt::LeftButton, {}, at);
    for (int i = 0; i < 25; ++i) QTest::mouseMove(_harness->window(), at -= QPoint(4, 0), 16);
    QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, at, 16);
    testing::drain();
    EXPECT_EQ(page->composer()->replyTo().id == c.id, c.replies);
    page->composer()->cancelEditOrReply();
  }
}

// Either form of the menu, opened by the gesture on the bubble, stands beside the message and
// inside the window: for the newest message at the list's foot and for one at its top.
TEST_F(MessageMenuScreens, TheMenuOpensBesideTheMessageNeverOverIt) {
  std::vector<QString> ids;
  for (int i = 1; i <= 14; ++i) {
    ids.push_back(repo().receive(kDemo, QString("Message %1\nwith a second line\nand a third").arg(i)).id);
    _clock->advance(1000);
  }
  openChat(1100);
  ASSERT_TRUE(shows("bubble-" + ids.back()));
  QQuickItem* list = item("messages");
  ASSERT_NE(list, nullptr);
  const auto sceneRect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
  const QRectF listRect = sceneRect(list);
  // The highest bubble whose whole shape is in the list's view.
  QString top;
  qreal topY = listRect.bottom();
  for (const QString& id : ids) {
    QQuickItem* b = item("bubble-" + id);
    if (!b || !b->isVisible()) continue;
    const QRectF r = sceneRect(b);
    if (r.top() >= listRect.top() + 8 && r.bottom() <= listRect.bottom() && r.top() < topY) {
      top = id;
      topY = r.top();
    }
  }
  ASSERT_FALSE(top.isEmpty());
  ASSERT_LT(topY, listRect.top() + listRect.height() / 3);  // a message near the top indeed
  const QRectF window(QPointF(0, 0), QSizeF(_harness->window()->size()));

  struct Form {
    const char* panel;
    bool longPress;
  };
  for (const Form form : {Form{"message-popup", false}, Form{"message-sheet", true}}) {
    for (const QString& id : {ids.back(), top}) {
      SCOPED_TRACE(std::string(form.panel) + " for " + id.toStdString());
      QQuickItem* bubble = item("bubble-" + id);
      ASSERT_NE(bubble, nullptr);
      const QRectF around = sceneRect(bubble);
      const QPoint at = around.center().toPoint();
      if (form.longPress) {
        QTest::mousePress(_harness->window(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(shows(form.panel));  // held until the press counts as long
        QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, at);
      } else {
        QTest::mouseClick(_harness->window(), Qt::RightButton, {}, at);
      }
      ASSERT_NO_FATAL_FAILURE(settle(form.panel));
      const QRectF menu = sceneRect(item(form.panel));
      EXPECT_FALSE(menu.intersects(around)) << "menu " << menu.y() << "+" << menu.height() << ", bubble "
                                            << around.y() << "+" << around.height();
      EXPECT_TRUE(window.contains(menu));
      EXPECT_TRUE(visibleNow("action-reply"));
      _harness->pressKey(Qt::Key_Escape);
      ASSERT_TRUE(gone(form.panel));
    }
  }
}

// A message in the middle of the window has room for the whole menu on neither side: the
// menu then moves over it as far as it must and shows every action, "Delete" last among
// them, without scrolling.
TEST_F(MessageMenuScreens, TheMenuOverAMiddleMessageShowsEveryActionAtOnce) {
  std::vector<QString> ids;
  for (int i = 1; i <= 14; ++i) {
    ids.push_back(repo().receive(kDemo, QString("Message %1\nwith a second line").arg(i)).id);
    _clock->advance(1000);
  }
  open(1100, "/chats/" + kDemo, 640);
  ASSERT_TRUE(shows("bubble-" + ids.back()));
  const auto sceneRect = [](QQuickItem* i) {
    return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
  };
  const QRectF listRect = sceneRect(item("messages"));
  // The bubble nearest the list's middle.
  QString middle;
  qreal best = listRect.height();
  for (const QString& id : ids) {
    QQuickItem* b = item("bubble-" + id);
    if (!b || !b->isVisible()) continue;
    const qreal off = std::abs(sceneRect(b).center().y() - listRect.center().y());
    if (off < best) best = off, middle = id;
  }
  ASSERT_FALSE(middle.isEmpty());
  const QRectF around = sceneRect(item("bubble-" + middle));
  QTest::mouseClick(_harness->window(), Qt::RightButton, {}, around.center().toPoint());
  ASSERT_NO_FATAL_FAILURE(settle("message-popup"));
  const QRectF menu = sceneRect(item("message-popup"));
  const QRectF window(QPointF(0, 0), QSizeF(_harness->window()->size()));
  // The case this is about: neither side of the message holds the whole menu.
  ASSERT_GT(menu.height(), around.top());
  ASSERT_GT(menu.height(), window.height() - around.bottom());
  EXPECT_TRUE(window.contains(menu));
  ASSERT_TRUE(visibleNow("action-delete"));
  const QRectF del = sceneRect(item("action-delete"));
  EXPECT_TRUE(menu.contains(del)) << "delete at " << del.y() << ", menu " << menu.y() << "+"
                                  << menu.height();
  EXPECT_TRUE(
      _harness->saveCheckedPng("chat_message_menu_middle", {"message-popup", "action-delete"}));
}

// The chat's icon-only controls say what they do under the pointer: the menu, the
// microphone and a message's reaction button.
TEST_F(MessageMenuScreens, TheIconButtonsOfTheChatNameThemselvesUnderThePointer) {
  const QString id = repo().receive(kDemo, "Point at me").id;
  openChat(1100);
  ASSERT_TRUE(shows("bubble-" + id));
  const auto centre = [](QQuickItem* i) {
    return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
  };
  struct Tip {
    QString control, tip, text;
  };
  const Tip tips[] = {{"chat-menu", "chat-menu-tip", "More options"},
                      {"mic", "mic-tip", "Record a voice message"},
                      {"hover-react-" + id, "hover-react-tip", "React"}};
  for (const Tip& t : tips) {
    SCOPED_TRACE(t.control.toStdString());
    if (t.control.startsWith("hover-react")) {
      QTest::mouseMove(_harness->window(), centre(item("bubble-" + id)));
    }
    ASSERT_TRUE(shows(t.control));
    QQuickItem* control = item(t.control);
    control->setProperty("hoverEnabled", true);  // as on a desktop with a mouse
    QTest::mouseMove(_harness->window(), centre(control) + QPoint(1, 1));
    QTest::mouseMove(_harness->window(), centre(control));
    QObject* tip = nullptr;
    EXPECT_TRUE(QmlHarness::waitFor([&] {
      tip = control->findChild<QObject*>(t.tip);
      return tip && tip->property("visible").toBool();
    })) << (tip ? "not shown" : "no tip");
    if (tip) EXPECT_EQ(tip->property("text").toString(), t.text);
    QTest::mouseMove(_harness->window(), QPoint(2, 2));
  }
}

TEST_F(MessageMenuScreens, TheFullPickerReactsWithAnyEmojiAndTheCurrentOneAgainRemovesIt) {
  const QString id = repo().receive(kDemo, "Guess what").id;
  openChat(599);
  ASSERT_TRUE(shows("text-" + id));
  const QString grin = QString::fromUtf8("\U0001F603");  // the second of the smileys

  openMenu(id, false);
  clickSettled("emoji-more");
  ASSERT_TRUE(shows("emoji-picker-sheet"));  // narrower than 600: a sheet, no title
  EXPECT_FALSE(item("emoji-picker-title")->isVisible());
  EXPECT_FALSE(item("message-menu")->isVisible());
  clickSettled("emoji-1");
  step(kStep);
  ASSERT_TRUE(shows("reaction-" + id + "-" + grin));
  EXPECT_TRUE(gone("emoji-picker-sheet"));

  openMenu(id, false);
  clickSettled("emoji-more");
  clickSettled("emoji-1");
  step(kStep);
  EXPECT_TRUE(gone("reaction-" + id + "-" + grin));

  _harness->window()->resize(600, 760);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _harness->root()->width() == 600; }));
  openMenu(id, true);
  clickSettled("emoji-more");
  ASSERT_TRUE(shows("emoji-picker-dialog"));
  EXPECT_EQ(item("emoji-picker-dialog")->width(), 400);
  EXPECT_EQ(item("emoji-picker-title")->property("text").toString(), "All reactions");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_emoji_picker", {"emoji-picker-dialog", "emoji-grid"}));
  _harness->pressKey(Qt::Key_Escape);  // dismissing sets nothing
  EXPECT_TRUE(gone("emoji-picker-dialog"));
  step(kStep);
  EXPECT_EQ(item("reaction-" + id + "-" + grin), nullptr);
}

TEST_F(MessageMenuScreens, ThePopupDeletesOwnMessagesForEveryoneAfterAsking) {
  openChat(1100);
  ChatPageController* page = nullptr;
  for (QObject* c : item("chat-page")->children()) {
    if (auto* pc = qobject_cast<ChatPageController*>(c)) page = pc;
  }
  ASSERT_NE(page, nullptr);
  page->composer()->setDraftText("Sent by mistake");
  page->composer()->send();
  step(kStep * 2);
  QString id;
  for (const ChatMessage& m : page->ordered()) id = m.id;
  ASSERT_FALSE(id.isEmpty());

  // The hover button beside the bubble opens the popup form.
  QQuickItem* bubble = item("bubble-" + id);
  ASSERT_NE(bubble, nullptr);
  QTest::mouseMove(_harness->window(), bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2)).toPoint());
  clickSettled("hover-react-" + id);
  ASSERT_TRUE(shows("message-popup"));
  EXPECT_TRUE(shows("action-edit"));
  EXPECT_FALSE(item("action-report") && item("action-report")->isVisible());
  EXPECT_TRUE(_harness->saveCheckedPng("chat_message_menu_popup", {"message-popup", "action-edit"}));
  clickSettled("action-delete");
  ASSERT_TRUE(shows("delete-everyone"));
  ASSERT_TRUE(shows("delete-me"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_delete_message_dialog", {"delete-everyone", "delete-me"}));

  clickSettled("delete-cancel");  // nothing happens
  step(kStep);
  EXPECT_FALSE(page->messages().value(id).deleted);

  openMenu(id, true);
  clickSettled("action-delete");
  clickSettled("delete-everyone");
  step(kStep);
  ASSERT_TRUE(page->messages().contains(id));
  EXPECT_TRUE(page->messages().value(id).deleted);
}

TEST_F(MessageMenuScreens, SelectionModeShowsItsBarsAndDeletesTheSelectedForMe) {
  const QString a = repo().receive(kDemo, "First of two").id;
  _clock->advance(1000);
  const QString b = repo().receive(kDemo, "Second of two").id;
  openChat(420);
  ASSERT_TRUE(shows("text-" + b));
  openMenu(a, false);
  clickSettled("action-select");
  ASSERT_TRUE(shows("selection-bar"));
  ASSERT_TRUE(shows("selection-bottom-bar"));
  EXPECT_TRUE(shows("selected-" + a));
  EXPECT_TRUE(shows("unselected-" + b));
  clickSettled("select-" + b);
  ASSERT_TRUE(shows("selected-" + b));
  EXPECT_EQ(item("selection-count")->property("text").toString(), "Selected: 2");
  EXPECT_TRUE(shows("selection-copy"));
  EXPECT_FALSE(item("selection-bottom-reply")->isEnabled());
  // Each bottom button shows its icon before its label.
  auto iconOf = [&](const QString& button) {
    for (QQuickItem* i : item(button)->findChildren<QQuickItem*>())
      if (i->isVisible() && i->inherits("QQuickImage") && i->width() > 0)
        return i->property("source").toUrl().path().section('/', -1);
    return QString();
  };
  EXPECT_EQ(iconOf("selection-bottom-reply"), "reply");
  EXPECT_EQ(iconOf("selection-bottom-forward"), "shortcut");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_selection_mode",
                                       {"selection-bar", "selection-bottom-bar", "selected-" + b}));

  clickSettled("selection-delete");
  ASSERT_TRUE(shows("delete-selected-dialog"));
  EXPECT_FALSE(item("delete-everyone") && item("delete-everyone")->isVisible());
  clickSettled("delete-me");
  EXPECT_TRUE(gone("selection-bar"));
  EXPECT_TRUE(gone("text-" + a));
  EXPECT_TRUE(gone("text-" + b));
  EXPECT_TRUE(shows("composer"));
}

TEST_F(MessageMenuScreens, HeaderSearchesTheChatAndItsMenuDeletesTheChatAfterAsking) {
  repo().setPeerName(kDemo, QString("Demo Friend"));
  repo().receive(kDemo, "Tickets for Friday");
  _clock->advance(1000);
  repo().receive(kDemo, "Friday works for me");
  openChat(420);
  EXPECT_TRUE(shows("composer-attach"));
  EXPECT_TRUE(item("chat-drop-zone"));
  clickSettled("chat-search");
  ASSERT_TRUE(shows("chat-search-field"));
  _harness->typeText("friday");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* c = item("chat-search-count");
    return c && c->isVisible() && c->property("text").toString() == "1 of 2";
  }));
  EXPECT_TRUE(item("search-older")->isEnabled());
  EXPECT_FALSE(item("search-newer")->isEnabled());
  EXPECT_TRUE(_harness->saveCheckedPng("chat_search_bar", {"chat-search-field", "chat-search-count"}));
  _harness->pressKey(Qt::Key_Return);  // the next older hit
  ASSERT_TRUE(QmlHarness::waitFor([&] { return item("chat-search-count")->property("text").toString() == "2 of 2"; }));
  _harness->pressKey(Qt::Key_Escape);
  ASSERT_TRUE(gone("chat-search-bar"));
  // The platform's find keys open it as well, its field taking the typing.
  QTest::keySequence(_harness->window(), QKeySequence::keyBindings(QKeySequence::Find).value(0));
  ASSERT_TRUE(shows("chat-search-field"));
  _harness->typeText("tickets");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* c = item("chat-search-count");
    return c && c->isVisible() && c->property("text").toString() == "1 of 1";
  }));
  _harness->pressKey(Qt::Key_Escape);
  ASSERT_TRUE(gone("chat-search-bar"));

  clickSettled("chat-menu");
  ASSERT_TRUE(shows("chat-mute"));
  ASSERT_TRUE(shows("chat-delete"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_menu", {"chat-mute", "chat-delete"}));
  clickSettled("chat-delete");
  ASSERT_TRUE(shows("delete-chat-confirm"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_delete_dialog", {"delete-chat-dialog", "delete-chat-confirm"}));
  clickSettled("delete-chat-confirm");
  step(kStep);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return _scope.read(routerProvider).location() == "/chats"; }));
}

TEST_F(MessageMenuScreens, AnUnconfirmedOwnDeviceIsConfirmedFromItsNoticeAfterAsking) {
  auto& devices = static_cast<FakeDevicesApi&>(_scope.read(devicesApiProvider).api());
  qint64 laptop = 0;
  devices.approveLink("orlind://link?id=abc&pk=AAAA", "Laptop", false,
                      [&](DeviceResult<qint64> r) { laptop = r.value_or(0); });
  ASSERT_GT(laptop, 0);
  devices.setOwnDeviceState(laptop, OwnDeviceState::unconfirmed);
  ChatMessage notice;
  notice.id = repo().nextMessageId();
  notice.chatId = kDemo;
  notice.sentAt = repo().nextMessageTime();
  notice.status = MessageStatus::Delivered;
  notice.notice = ChatNotice{.kind = ChatNoticeKind::DeviceAdded, .deviceId = static_cast<int>(laptop),
                             .deviceLabel = QString("Laptop")};
  repo().seedMessages(kDemo, {notice});
  openChat(420);
  const QString id = QString::number(laptop);
  ASSERT_TRUE(shows("own-device-hint-" + id));
  // The hint promises only what confirming gives: each device shows what the other writes once
  // each has confirmed the other, and no history.
  EXPECT_EQ(item("own-device-hint-" + id)->property("text").toString(),
            "Confirm it only if it is yours. Once you choose “It's me” for it here, and on it for "
            "this device, each shows what you write on the other. It copies none of your earlier "
            "chats: only a device linked by QR code gets those.");
  ASSERT_TRUE(shows("own-device-confirm-" + id));
  ASSERT_TRUE(shows("own-device-unlink-" + id));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_own_device_line", {"own-device-hint-" + id, "own-device-confirm-" + id}));

  clickSettled("own-device-confirm-" + id);
  ASSERT_TRUE(shows("own-device-confirm-dialog"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_own_device_confirm_dialog", {"own-device-confirm-yes"}));
  clickSettled("own-device-cancel");  // no: nothing runs
  EXPECT_TRUE(devices.confirmed().isEmpty());

  clickSettled("own-device-confirm-" + id);
  clickSettled("own-device-confirm-yes");
  ASSERT_TRUE(gone("own-device-confirm-" + id));  // trusted now: only "Unlink"
  EXPECT_EQ(devices.confirmed(), QList<qint64>{laptop});
  EXPECT_TRUE(gone("own-device-hint-" + id));
  EXPECT_TRUE(shows("own-device-unlink-" + id));
}

// On a computer that joined the account after another, the line about the older one does not
// call it new; a device that joined later still is.
TEST_F(MessageMenuScreens, TheNewComputerCallsTheOlderOneNoNewDevice) {
  auto& devices = static_cast<FakeDevicesApi&>(_scope.read(devicesApiProvider).api());
  const auto link = [&](const QString& name) {
    qint64 id = 0;
    devices.approveLink("orlind://link?id=abc&pk=AAAA", name, false,
                        [&](DeviceResult<qint64> r) { id = r.value_or(0); });
    return id;
  };
  const qint64 here = link("Desk");
  const qint64 later = link("Laptop");
  ASSERT_GT(here, 1);
  devices.setCurrent(here);
  devices.setOwnDeviceState(1, OwnDeviceState::unconfirmed);
  std::vector<ChatMessage> lines;
  for (const qint64 device : {qint64(1), later}) {
    ChatMessage notice;
    notice.id = repo().nextMessageId();
    notice.chatId = kDemo;
    notice.sentAt = repo().nextMessageTime();
    notice.status = MessageStatus::Delivered;
    notice.notice =
        ChatNotice{.kind = ChatNoticeKind::DeviceAdded, .deviceId = static_cast<int>(device)};
    lines.push_back(notice);
  }
  repo().seedMessages(kDemo, lines);
  openChat(420);
  ASSERT_TRUE(shows("notice-" + lines[0].id));
  EXPECT_EQ(item("notice-" + lines[0].id)->property("text").toString().toStdString(),
            "Your account was already on another device: Android");
  EXPECT_TRUE(shows("own-device-confirm-1"));  // still settled from its line
  EXPECT_EQ(item("notice-" + lines[1].id)->property("text").toString().toStdString(),
            "A new device was added to your account: Laptop");
}

TEST_F(MessageMenuScreens, ForwardingPicksChatsAndReportsTheResult) {
  repo().setPeerName(kDemo, QString("Demo Friend"));
  repo().receive("u-ann", "hello from Ann");
  repo().setPeerName("u-ann", QString("Ann"));
  repo().receive("u-bob", "hello from Bob");
  repo().setPeerName("u-bob", QString("Bob"));
  const QString id = repo().receive(kDemo, "Pass this on").id;
  openChat(420);
  ASSERT_TRUE(shows("text-" + id));
  openMenu(id, false);
  clickSettled("action-forward");
  ASSERT_TRUE(shows("forward-picker"));
  ASSERT_TRUE(shows("forward-chat-u-ann"));
  EXPECT_FALSE(item("forward-send")->isEnabled());
  clickSettled("forward-tick-u-ann");
  clickSettled("forward-tick-u-bob");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return item("forward-send")->property("text").toString() == "Send (2)"; }));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_forward_picker", {"forward-picker", "forward-send"}));
  _harness->click(item("forward-search"));
  _harness->typeText("zzz");
  ASSERT_TRUE(shows("forward-nothing"));
  for (int i = 0; i < 3; ++i) _harness->pressKey(Qt::Key_Backspace);
  ASSERT_TRUE(shows("forward-chat-u-bob"));

  clickSettled("forward-send");
  ASSERT_TRUE(gone("forward-picker"));
  for (int i = 0; i < 10; ++i) step(kStep);
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* t = item("snack-bar-text");
    return t && t->property("text").toString() == "Forwarded to 2 chats";
  }));
}

TEST_F(MessageMenuScreens, ForwardingToAChatWhoseCodeChangedAsksWithThreeChoices) {
  repo().setPeerName("u-ann", QString("Ann"));
  repo().receive("u-ann", "hello from Ann");
  const QString id = repo().receive(kDemo, "Pass this on").id;
  auto number = std::make_shared<SafetyNumber>();
  repo().safetyNumber("u-ann", false, [&](auto r) { *number = *r; });
  testing::drain();
  repo().markVerified("u-ann", number->fingerprint, {});
  testing::drain();
  repo().addPeerDevice("u-ann");
  openChat(420);
  ASSERT_TRUE(shows("text-" + id));
  openMenu(id, false);
  clickSettled("action-forward");
  ASSERT_TRUE(shows("forward-chat-u-ann"));
  clickSettled("forward-chat-u-ann");
  ASSERT_TRUE(shows("safety-send-confirm"));
  EXPECT_EQ(item("safety-send-title")->property("text").toString(),
            "The security code with Ann changed. Send anyway?");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_forward_trust",
                                       {"safety-send-anyway", "safety-send-compare", "safety-send-cancel"}));
  clickSettled("safety-send-anyway");
  ASSERT_TRUE(gone("safety-send-confirm"));
  for (int i = 0; i < 5; ++i) step(kStep);
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* t = item("snack-bar-text");
    return t && t->property("text").toString() == "Forwarded";
  }));
}

TEST_F(MessageMenuScreens, TheHeaderCallsRenamesAndGivesWayWhenCrowded) {
  // The call media cannot run offscreen: the calls use a fake WebRTC here.
  calls::rtc::FakeRtcPlatform rtc(std::make_shared<calls::rtc::FakeRtcNetwork>());
  calls::rtc::useRtcPlatform(_scope, rtc);
  repo().receive(kDemo, "hi");
  openChat(420);
  for (const char* b : {"chat-video-call", "chat-call", "peer-rename", "chat-search", "chat-menu"}) {
    EXPECT_TRUE(shows(b)) << b;
  }
  EXPECT_FALSE(item("group-info")->isVisible());
  ASSERT_TRUE(shows("chat-avatar"));
  EXPECT_LT(item("chat-avatar")->mapToScene(QPointF()).x(), item("chat-title")->mapToScene(QPointF()).x());
  EXPECT_TRUE(_harness->saveCheckedPng("chat_header_person",
                                       {"chat-avatar", "chat-video-call", "chat-call", "peer-rename"}));
  clickSettled("chat-call");  // places the call and shows its screen
  ASSERT_TRUE(shows("call-page"));
  auto& callController = _scope.read(calls::callServicesProvider).controller();
  ASSERT_TRUE(callController.state());
  EXPECT_EQ(callController.state()->peerUserId, kDemo);
  callController.hangUp();
  callController.dismiss();
  ASSERT_TRUE(gone("call-page"));

  // Rename: saved, then reset to the name the person gave.
  clickSettled("peer-rename");
  ASSERT_TRUE(shows("rename-dialog"));
  EXPECT_FALSE(item("peer-name-reset")->isVisible());
  item("peer-name-field")->setProperty("text", "  Aunt May ");
  clickSettled("peer-name-save");
  step(kStep);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return item("chat-title")->property("text").toString() == "Aunt May"; }));
  clickSettled("peer-rename");
  ASSERT_TRUE(shows("peer-name-reset"));
  EXPECT_EQ(item("peer-name-field")->property("text").toString(), "Aunt May");
  clickSettled("peer-name-reset");
  step(kStep);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return item("chat-title")->property("text").toString() != "Aunt May"; }));

  // Text of 1.4 times the size on a screen below 600 px crowds the header too.
  _scope.read(settingsProvider).setTextScale(1.4);
  EXPECT_TRUE(gone("chat-video-call"));
  EXPECT_TRUE(gone("peer-rename"));
  _scope.read(settingsProvider).setTextScale(1.0);
  EXPECT_TRUE(shows("chat-video-call"));

  // Below 360 px the video call and the rename button give way.
  _harness->window()->resize(350, 760);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _harness->root()->width() == 350; }));
  EXPECT_TRUE(gone("chat-video-call"));
  EXPECT_TRUE(gone("peer-rename"));
  EXPECT_TRUE(shows("chat-call"));
}

TEST_F(MessageMenuScreens, TheTimerBadgeAndTheChatMenuChangeTheTimerWhereThePersonMay) {
  repo().receive(kDemo, "hi");
  repo().setChatTimer(kDemo, 30);
  openChat(470);
  ASSERT_TRUE(shows("chat-timer-badge"));
  const QString shortText = item("chat-timer-badge-text")->property("text").toString();
  EXPECT_FALSE(shortText.isEmpty());
  EXPECT_TRUE(gone("chat-video-call"));  // beside the badge it needs 480 px
  EXPECT_TRUE(shows("chat-call"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_header_timer", {"chat-timer-badge", "chat-call"}));
  clickSettled("chat-menu");
  ASSERT_TRUE(shows("chat-timer"));
  EXPECT_EQ(item("chat-timer")->opacity(), 1.0);
  _harness->click(item("composer"));  // outside the menu: it closes
  testing::drain();
  EXPECT_TRUE(gone("chat-menu-popup"));
  clickSettled("chat-timer-badge");
  EXPECT_TRUE(shows("timer-value"));  // the timer sheet
}

TEST_F(MessageMenuScreens, AForkedGroupShowsTheWarningAboveTheListUntilItsInfoNoLongerSaysSo) {
  GroupInfo info;
  info.chatId = "g:forked";
  info.name = "Forked";
  info.memberCount = 2;
  info.forked = true;
  const ChatMessage m = seedGroup(info, "hello");
  open(420, "/chats/g:forked");
  ASSERT_TRUE(shows("fork-warning"));
  EXPECT_EQ(item("fork-warning-text")->property("text").toString().left(34), "This group looks different on this");
  // The strip sits over the list, which starts below it.
  EXPECT_GE(item("messages")->y(), item("fork-warning")->y() + item("fork-warning")->height());
  EXPECT_TRUE(_harness->saveCheckedPng("chat_fork_warning", {"fork-warning", "text-" + m.id}));

  // The group changes and its info no longer reports the fork: the warning goes.
  info.forked = false;
  repo().seedGroup(info);
  testing::drain();
  EXPECT_TRUE(gone("fork-warning"));
  EXPECT_EQ(item("messages")->y(), 0);
}

TEST_F(MessageMenuScreens, AGroupsHeaderShowsItsMembersAndOpensItsInfo) {
  GroupInfo info;
  info.chatId = "g:team";
  info.name = "Team";
  info.memberCount = 3;
  info.onlyAdminsCanEdit = true;
  seedGroup(info, "agenda");
  open(420, "/chats/g:team");
  ASSERT_TRUE(shows("composer"));
  ASSERT_TRUE(shows("group-header"));
  ASSERT_TRUE(shows("group-member-count"));
  EXPECT_EQ(item("group-member-count")->property("text").toString(), "3 members");
  EXPECT_EQ(item("group-title")->property("text").toString(), "Team");
  EXPECT_TRUE(shows("group-info"));
  for (const char* b : {"chat-video-call", "chat-call", "peer-rename"}) EXPECT_FALSE(item(b)->isVisible()) << b;
  EXPECT_TRUE(_harness->saveCheckedPng("chat_header_group", {"group-header", "group-info"}));
  // Only admins change this group: its timer entry is there but does nothing.
  clickSettled("chat-menu");
  ASSERT_TRUE(shows("chat-timer"));
  EXPECT_LT(item("chat-timer")->opacity(), 1.0);
  _harness->click(item("chat-timer"));
  testing::drain();
  EXPECT_FALSE(item("timer-value") && item("timer-value")->isVisible());
  _harness->click(item("composer"));  // outside the menu: it closes
  testing::drain();
  EXPECT_TRUE(gone("chat-menu-popup"));
  clickSettled("group-info");
  EXPECT_EQ(_scope.read(routerProvider).location(), "/chats/g%3Ateam/info");
}

TEST_F(MessageMenuScreens, TheChatMenuOffersEveryEntryOfAGroupAndSaysWhichAreNotHereYet) {
  // The group call runs on a fake WebRTC here.
  calls::rtc::FakeRtcPlatform rtc(std::make_shared<calls::rtc::FakeRtcNetwork>());
  calls::rtc::useRtcPlatform(_scope, rtc);
  GroupInfo info;
  info.chatId = "g:club";
  info.name = "Club";
  info.memberCount = 4;
  seedGroup(info, "welcome");
  open(520, "/chats/g:club");
  ASSERT_TRUE(shows("composer"));

  // A group the person is in starts a group call from the header, on its page over the chat.
  ASSERT_TRUE(shows("group-call-start-video"));
  ASSERT_TRUE(shows("group-call-start"));
  EXPECT_LT(item("group-call-start-video")->x(), item("group-call-start")->x());
  clickSettled("group-call-start");
  ASSERT_TRUE(shows("group-call-page"));
  auto& groupCall = _scope.read(calls::groupCallServicesProvider).controller();
  EXPECT_EQ(groupCall.chatId(), "g:club");
  groupCall.leave();
  ASSERT_TRUE(gone("group-call-page"));

  clickSettled("chat-menu");
  const QStringList expected{"chat-poll",  "chat-checklist",  "chat-contact",   "chat-meeting", "chat-mute",
                             "chat-timer", "chat-appearance", "chat-wallpaper", "chat-delete",  "chat-report"};
  for (const QString& key : expected) ASSERT_TRUE(shows(key)) << key.toStdString();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return item(expected.back())->y() > 0; }));  // laid out
  qreal lastY = -1;
  for (const QString& key : expected) {
    EXPECT_GT(item(key)->y(), lastY) << key.toStdString();
    lastY = item(key)->y();
  }
  for (const char* k : {"chat-set-photo", "chat-remove-photo", "chat-block", "chat-unblock-menu"}) {
    EXPECT_EQ(item(k), nullptr) << k;
  }
  EXPECT_EQ(item("chat-report")->findChild<QQuickItem*>()->property("text").toString(), "Report group");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_menu_group", {"chat-menu-popup", "chat-poll", "chat-report"}));

  // An entry opens its sheet and closes the menu.
  clickSettled("chat-poll");
  EXPECT_TRUE(gone("chat-menu-popup"));
  ASSERT_TRUE(shows("poll-sheet-body"));
  QObject* sheet = item("chat-page")->findChild<QObject*>("poll-sheet");
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(sheet, "close"));
  EXPECT_TRUE(gone("poll-sheet-body"));

  // Mute turns into unmute once the chat list knows.
  clickSettled("chat-menu");
  clickSettled("chat-mute");
  step(kStep);
  clickSettled("chat-menu");
  ASSERT_TRUE(shows("chat-mute"));
  EXPECT_EQ(item("chat-mute")->findChild<QQuickItem*>()->property("text").toString(), "Unmute");
}

// A chat that takes no messages, a blocked peer's or a group the person left, offers none of
// the menu's entries that write into it; what stays works.
TEST_F(MessageMenuScreens, AChatThatCannotSendOffersNoPollChecklistContactOrMeeting) {
  GroupInfo info;
  info.chatId = "g:gone";
  info.name = "Gone";
  info.memberCount = 3;
  info.left = true;
  seedGroup(info, "bye");
  repo().receive(kDemo, "hi");
  _scope.read(safetyRepositoryProvider).repository().setBlocked(kDemo, true, [](auto) {});
  struct Case {
    const char* name;
    QString chat;
    const char* stays;
  } cases[] = {{"blocked peer", kDemo, "chat-unblock-menu"},
               {"left group", "g:gone", "chat-report"}};
  open(520, "/chats");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    router().go("/chats/" + QUrl::toPercentEncoding(c.chat));
    ASSERT_TRUE(shows("chat-page"));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return controller() && controller()->header()->sendingClosed(); }));
    clickSettled("chat-menu");
    ASSERT_TRUE(shows(c.stays));
    EXPECT_TRUE(shows("chat-mute"));
    for (const char* k : {"chat-poll", "chat-checklist", "chat-contact", "chat-meeting"})
      EXPECT_FALSE(visibleNow(k)) << k;
    clickSettled("chat-mute");
    EXPECT_TRUE(gone("chat-menu-popup"));
    step(kStep);
  }
}

TEST_F(MessageMenuScreens, SimpleModeOffersTheThemeButtonInsteadOfTheSearchAndTheMenu) {
  repo().receive(kDemo, "hi");
  _scope.read(settingsProvider).setSimpleMode(true);
  openChat(420);
  ASSERT_TRUE(shows("chat-appearance-button"));
  EXPECT_TRUE(gone("chat-search"));
  EXPECT_TRUE(gone("chat-menu"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_header_simple", {"chat-appearance-button", "chat-call"}));
  clickSettled("chat-appearance-button");
  EXPECT_TRUE(shows("quick-theme-sheet"));
}

TEST_F(MessageMenuScreens, FilesDraggedOverTheConversationShowWhereToDropThem) {
  repo().receive(kDemo, "send the file");
  openChat(420);
  QQuickItem* zone = item("chat-drop-zone");
  ASSERT_NE(zone, nullptr);
  EXPECT_FALSE(item("drop-overlay")->isVisible());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/notes.txt")});
  const QPoint at = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2)).toPoint();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(_harness->window(), &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(_harness->window(), &move);
  ASSERT_TRUE(shows("drop-overlay"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_drop_overlay", {"drop-overlay"}));
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(_harness->window(), &leave);
  EXPECT_TRUE(gone("drop-overlay"));
}

// A right click beside the messages offers pasting only while the clipboard holds media;
// the paste goes through the paste question. A right click on a message is the message's own.
TEST_F(MessageMenuScreens, TheBackgroundMenuPastesMediaOnlyWhenTheClipboardHoldsSome) {
  const QString id = repo().receive(kDemo, "hello").id;
  openChat(420);
  ASSERT_TRUE(shows("message-" + id));
  QQuickItem* area = item("chat-background");
  const QPoint empty = area->mapToScene(QPointF(area->width() / 2, 40)).toPoint();
  auto rightClick = [&](QPoint at) {
    QTest::mouseClick(_harness->window(), Qt::RightButton, {}, at);
    testing::drain();
  };
  QGuiApplication::clipboard()->setText("just words");
  rightClick(empty);
  EXPECT_FALSE(visibleNow("chat-paste"));

  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(picture);
  QQuickItem* bubble = item("message-" + id);
  rightClick(bubble->mapToScene(QPointF(30, bubble->height() / 2)).toPoint());
  EXPECT_FALSE(visibleNow("chat-paste"));
  QMetaObject::invokeMethod(item("chat-page"), "closeMenu");

  rightClick(empty);
  ASSERT_NO_FATAL_FAILURE(clickSettled("chat-paste"));
  ASSERT_TRUE(shows("paste-confirm"));
  QGuiApplication::clipboard()->clear();
}

// In a group each run of one sender's messages has their avatar beside its last message and
// their name on its first; a message 120 seconds or more after the one before starts a new run.
TEST_F(MessageMenuScreens, AGroupsRunsShowTheSendersAvatarBesideTheirLastMessage) {
  GroupInfo info;
  info.chatId = "g:team";
  info.name = "Team";
  info.memberCount = 3;
  repo().seedGroup(info);
  const QDateTime start = repo().nextMessageTime();
  std::vector<ChatMessage> seeded;
  for (int at : {0, 60, 119, 239}) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = info.chatId;
    m.text = QString("at %1").arg(at);
    m.senderId = "u-ann";
    m.senderName = "Ann";
    m.sentAt = start.addSecs(at);
    seeded.push_back(m);
  }
  repo().seedMessages(info.chatId, seeded);
  open(420, "/chats/g:team");
  ASSERT_TRUE(shows("message-" + seeded.back().id));
  const bool avatar[] = {false, false, true, true};
  const bool named[] = {true, false, false, true};
  for (size_t i = 0; i < seeded.size(); ++i) {
    EXPECT_EQ(visibleNow("sender-avatar-" + seeded[i].id), avatar[i]) << i;
    EXPECT_EQ(visibleNow("sender-" + seeded[i].id), named[i]) << i;
  }
  QQuickItem* name = item("sender-" + seeded[0].id);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->property("text").toString(), "Ann");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_group_runs", {"sender-avatar-" + seeded[2].id}));
}

TEST_F(MessageMenuScreens, ASentFileShowsItsNameAndSizeInTheBubble) {
  QTemporaryDir files;
  const QString path = files.filePath("report-2026.pdf");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2500, 'x'));
  }
  openChat(420);
  ChatPageController* page = nullptr;
  for (QObject* c : item("chat-page")->children()) {
    if (auto* pc = qobject_cast<ChatPageController*>(c)) page = pc;
  }
  ASSERT_NE(page, nullptr);
  page->composer()->attachUrls({QUrl::fromLocalFile(path)});
  step(kStep);
  QString id;
  for (const ChatMessage& m : page->ordered()) id = m.id;
  ASSERT_TRUE(shows("media-" + id));
  EXPECT_EQ(item("file-size-" + id)->property("text").toString(), "3 KB");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_file_bubble", {"media-" + id}));
}

}  // namespace
}  // namespace orlind::app
