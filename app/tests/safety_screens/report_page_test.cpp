// The report page: reasons, the preview asked once, the comment, the switch
// that also blocks, the send with its outcomes and the way back.

#include "features/safety/report_page.h"

#include <gtest/gtest.h>

#include "features/chats/chat_page_controller.h"
#include "features/safety/safety_texts.h"
#include "safety_fixture.h"

namespace orlind::app {
namespace {

using testing::drain;
using testing::kAnnaId;

// These tests open the report page over Anna's chat and walk its two steps: a list of reasons,
// then a form with the preview, the comment, the block switch and the send button. What the person
// enters is held by the page's controller, and a report that goes through lands in the fake safety
// service's `reports`, where the tests read it. The fake's `fail`, `hold` and `release` decide how
// and when a send is answered. The last two tests reach the page through the app's own menus and
// compare the request each one makes.
class ReportPage : public testing::SafetyScreens {
 protected:
  // Opens the page over Anna's chat for a request of `kind`.
  void open(ReportRequest request, const QString& name = "Anna") {
    // The chat is opened first, so that closing the report page has somewhere to return to.
    openChat(kAnnaId);
    services().openReport(request, name);
    ASSERT_TRUE(showing("report-reasons"));
  }
  static ReportRequest contact() {
    return {.chatId = kAnnaId,
            .targetUser = kAnnaId,
            .kind = ReportKind::contact,
            .reason = ReportReason::other};
  }
  ReportPageController* page() {
    QQuickItem* p = shown("report-page");
    return p ? p->property("controller").value<ReportPageController*>() : nullptr;
  }
  // Works only from the list of reasons. A test that has already picked one has to go back to the
  // list before it picks another.
  void pick(const QString& reason) {
    press("report-reason-" + reason);
    ASSERT_TRUE(showing("report-consent"));
  }
  void setComment(const QString& text) {
    QQuickItem* field = shown("report-comment");
    ASSERT_NE(field, nullptr);
    // The text is set on the field and not on the controller, so the field's own handling, such as
    // its limit, takes part.
    field->setProperty("text", text);
    drain();
  }
  bool onPage() { return shown("report-page") != nullptr; }
  // Toggles the also-block switch and waits for its thumb to come to rest, so no
  // animation outlives the page.
  void toggleBlock() {
    press("report-also-block");
    QQuickItem* thumb = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      thumb = shown("report-also-block")
                  ? shown("report-also-block")->findChild<QQuickItem*>("switch-thumb")
                  : nullptr;
      if (!thumb) return false;
      // At rest the thumb stands 4 from the right end when on, and at x = 8 when off. For a track
      // 52 wide and a thumb 24 wide, on means 52 - 24 - 4 = 24.
      const qreal end = page()->block() ? thumb->parentItem()->width() - thumb->width() - 4 : 8;
      return qAbs(thumb->x() - end) < 0.01;
    }));
  }
};

TEST_F(ReportPage, ReasonsShowInTheirOrderWithTheirLabels) {
  open(contact());
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->title(), "Report");
  QStringList names;
  for (const ReportReasonLine& r : page()->reasons()->rows()) names << r.name;
  EXPECT_EQ(names, (QStringList{"spam", "scam", "harassment", "violence", "hate", "sexual",
                                "childSafety", "impersonation", "illegal", "other"}));
  EXPECT_EQ(reportReasonLabel(en(), ReportReason::childSafety), "Child abuse or exploitation");
  EXPECT_EQ(reportReasonLabel(en(), ReportReason::impersonation), "Pretends to be someone else");
  // Starting at -1 lets the first row stand at y = 0. Each row then has to be lower than the one
  // before, so the drawn order matches the list.
  qreal last = -1;
  for (const QString& n : names) {
    QQuickItem* row = shown("report-reason-" + n);
    ASSERT_NE(row, nullptr) << n.toStdString();
    EXPECT_GT(row->y(), last);
    last = row->y();
  }
  EXPECT_TRUE(_harness->saveCheckedPng("report_reasons", {"report-reasons", "report-reason-spam"}));
}

TEST_F(ReportPage, TheSwitchShowsOnlyForAUserNotBlockedYet) {
  const QString group = "g:" + QString(32, 'a');
  struct Case {
    const char* name;
    ReportRequest request;
    bool blockedBefore;
    QString title;
    bool switchShown;
  };
  // The switch needs a person who is not blocked yet. The last request sets no targetUser, but its
  // chat is with Anna, so the switch still appears and names her.
  const Case cases[] = {
      {"group", {.chatId = group, .kind = ReportKind::group}, false, "Report group", false},
      {"contact", contact(), false, "Report", true},
      {"blocked contact", contact(), true, "Report", false},
      {"chat of a person", {.chatId = kAnnaId, .kind = ReportKind::chat}, false, "Report", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The block carries over from case to case and is changed only when the next one needs it: the
    // third case sets it and the fourth lifts it.
    if (safety().isBlocked(kAnnaId) != c.blockedBefore)
      safety().setBlocked(kAnnaId, c.blockedBefore, [](auto) {});
    drain();
    open(c.request);
    EXPECT_EQ(page()->title(), c.title);
    pick("spam");
    EXPECT_EQ(shown("report-also-block") != nullptr, c.switchShown);
    if (c.switchShown) {
      EXPECT_EQ(shown("report-also-block")->property("text").toString(), "Also block Anna");
    }
  }
}

TEST_F(ReportPage, TheChildHintFollowsTheReasonAndThePreviewIsAskedOnce) {
  open(contact());
  pick("childSafety");
  ASSERT_TRUE(showing("report-child-hint"));
  EXPECT_TRUE(textOf("report-reason-label") == "Child abuse or exploitation");
  // The comment is written under the first reason so that the later steps can show it surviving a
  // change of reason.
  setComment("they asked my son for photos");
  ASSERT_TRUE(showing("report-no-messages"));
  EXPECT_TRUE(_harness->saveCheckedPng("report_child_hint", {"report-child-hint", "report-send"}));

  press("report-change-reason");
  ASSERT_TRUE(showing("report-reasons"));
  pick("scam");
  EXPECT_TRUE(gone("report-child-hint"));
  EXPECT_EQ(page()->comment(), "they asked my son for photos");
  EXPECT_EQ(textOf("report-comment"), "they asked my son for photos");
  press("report-change-reason");
  pick("other");
  // Three reasons were picked, but the messages to show do not depend on the reason, so one
  // preview serves them all.
  EXPECT_EQ(safety().previews, 1);
  // The preview is of the request as the caller made it.
  EXPECT_EQ(page()->request().reason, ReportReason::other);
}

TEST_F(ReportPage, PreviewItemsNameTheirSenderTimeAndAttachment) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  // The preview is asked for once and then kept, so its items have to be in place before a reason
  // is picked.
  safety().preparedPreviews[kAnnaId] = {
      {.messageId = "m1", .senderName = "Anna B.", .sentAt = at, .text = "buy coins"},
      {.messageId = "m2", .outgoing = true, .sentAt = at, .text = "no"},
      {.messageId = "m3", .sentAt = at, .attachmentKind = AttachmentKind::Image},
      {.messageId = "m4", .sentAt = at, .text = "see this", .attachmentKind = AttachmentKind::File},
  };
  // A chat's report carries its latest messages (a contact's none).
  open({.chatId = kAnnaId, .kind = ReportKind::chat, .reason = ReportReason::other});
  pick("scam");
  ASSERT_TRUE(showing("report-preview"));
  for (const char* id : {"m1", "m2", "m3", "m4"})
    EXPECT_TRUE(showing(QString("report-item-") + id)) << id;
  const QLocale locale(QStringLiteral("en"));
  // The expected time is built from local time, as the page shows it, so the test holds in any
  // time zone.
  const QString when = locale.toString(at.toLocalTime().date(), QLocale::ShortFormat) + " " +
                       at.toLocalTime().time().toString("HH:mm");
  const auto& items = page()->previewItems()->rows();
  // The count has to be right before the loop below indexes four items.
  ASSERT_EQ(items.size(), 4u);
  // A missing sender name falls back to the name the page was opened with, and an outgoing message
  // is "You". The attachment is the title when there is no text, as in m3, and otherwise goes to
  // the end of the subtitle, as in m4.
  const std::pair<QString, QString> expected[] = {
      {"buy coins", "Anna B. · " + when},
      {"no", "You · " + when},
      {"with the attached file", "Anna · " + when},
      {"see this", "Anna · " + when + " · with the attached file"},
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i].title, expected[i].first) << i;
    EXPECT_EQ(items[i].subtitle, expected[i].second) << i;
  }
  EXPECT_EQ(items[2].icon, "image");
  EXPECT_TRUE(_harness->saveCheckedPng("report_preview", {"report-preview", "report-item-m1"}));
}

TEST_F(ReportPage, TheCommentStopsAtItsLimitAndBlanksAreSentEmpty) {
  open(contact());
  pick("spam");
  // One character over the limit: the last is dropped, and both the controller and the field have
  // to agree on 1000.
  setComment(QString(1001, 'x'));
  EXPECT_EQ(page()->comment().size(), 1000);
  EXPECT_EQ(textOf("report-comment").size(), 1000);
  // Line breaks count as blanks too, so this comment is sent as an empty text.
  setComment("   \n  ");
  press("report-send");
  // The page closes by itself once the report is accepted, so its absence marks the moment when
  // the sent report can be read.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !onPage(); }));
  ASSERT_EQ(safety().reports.size(), 1);
  const ReportRequest& sent = safety().reports.front();
  EXPECT_EQ(sent.comment, "");
  EXPECT_EQ(sent.reason, ReportReason::spam);
  EXPECT_EQ(sent.kind, ReportKind::contact);
  EXPECT_FALSE(sent.block);
  EXPECT_EQ(services().snackKey(), "report-sent");
  EXPECT_EQ(snack(), "Report sent. We review reports within 24 hours.");
}

// The service blocks with the report but announces nothing: the page makes everything read again,
// whether it still shows when the answer comes or not.
TEST_F(ReportPage, SendingWithTheSwitchOnShowsTheBlockAlsoAfterThePageClosed) {
  for (bool closeFirst : {false, true}) {
    SCOPED_TRACE(closeFirst ? "closed while sending" : "page shown");
    // The first round leaves Anna blocked. Unless that is cleared, the second round's wait would
    // pass before anything was sent.
    safety().quietlyBlocked.clear();
    services().clearSnack();
    // The watch is taken before the report is sent and kept through the round, so its value can
    // turn true only if the block is read again.
    auto watch = isBlockedProvider(_scope, kAnnaId);
    // Only the round that closes the page early holds the answer; in the other the send may finish
    // at once.
    safety().hold = closeFirst;
    open(contact());
    pick("harassment");
    toggleBlock();
    EXPECT_TRUE(page()->block());
    press("report-send");
    if (closeFirst) {
      EXPECT_TRUE(page()->sending());
      EXPECT_FALSE(enabled("report-send"));
      EXPECT_TRUE(_harness->saveCheckedPng("report_sending", {"report-send"}));
      _scope.read(routerProvider).back();
      ASSERT_TRUE(QmlHarness::waitFor([&] { return !onPage(); }));
      ASSERT_TRUE(safety().release);
      // The answer is let out only after the page has gone, so the refresh of the block cannot
      // depend on the page still being there.
      std::exchange(safety().release, {})();
    }
    ASSERT_TRUE(QmlHarness::waitFor([&] { return watch->value(); }));
    EXPECT_FALSE(onPage());
    EXPECT_TRUE(safety().reports.back().block);
    // With the page closed there is no message about the sent report, yet the block above still
    // has to show.
    EXPECT_EQ(snack(), closeFirst ? "" : "Report sent. We review reports within 24 hours.");
  }
}

TEST_F(ReportPage, AFailedSendKeepsThePageAndSaysWhy) {
  const std::pair<SafetyErrorKind, QString> table[] = {
      {SafetyErrorKind::network, "No internet connection. Connect and try again."},
      {SafetyErrorKind::refused, "Too many reports in a short time. Please try again later."},
      {SafetyErrorKind::failed, "Something went wrong. Please try again."},
  };
  open(contact());
  pick("hate");
  setComment("slurs");
  // The switch is turned on once, before the loop, so each failed round also shows that the choice
  // outlives the error.
  toggleBlock();
  for (const auto& [kind, text] : table) {
    safety().fail = SafetyError{kind, "why"};
    press("report-send");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return snack() == text; })) << text.toStdString();
    EXPECT_TRUE(onPage());
    EXPECT_FALSE(page()->sending());
    EXPECT_EQ(page()->reason(), "hate");
    EXPECT_EQ(page()->comment(), "slurs");
    EXPECT_TRUE(page()->block());
  }
  // The block goes out with the report, so a report that fails three times leaves Anna unblocked
  // although the switch is on.
  EXPECT_FALSE(safety().isBlocked(kAnnaId));
}

TEST_F(ReportPage, BackReturnsToTheReasonsThenClosesThePage) {
  open(contact());
  pick("spam");
  // Going back from the form returns to the reasons first. The page's own button below takes the
  // same two steps, and only the second closes the page.
  _scope.read(routerProvider).back();
  ASSERT_TRUE(showing("report-reasons"));
  EXPECT_TRUE(onPage());
  pick("spam");
  press("report-back");
  ASSERT_TRUE(showing("report-reasons"));
  press("report-back");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !onPage(); }));
  EXPECT_TRUE(showing("chat-page"));
  EXPECT_TRUE(safety().reports.isEmpty());
}

TEST_F(ReportPage, TheChatAndMessageMenusReportTheirParts) {
  // The message's id is kept, because the menu is opened for it and the report has to name it.
  const QString messageId = repo().receive(kAnnaId, "win a prize").id;
  step();
  openChat(kAnnaId);
  clickWhenStill("chat-menu");
  clickWhenStill("chat-report");
  ASSERT_TRUE(showing("report-page"));
  // A report of the chat names no target user and no messages, unlike the one made from a
  // message's menu below.
  EXPECT_EQ(
      page()->request(),
      (ReportRequest{.chatId = kAnnaId, .kind = ReportKind::chat, .reason = ReportReason::other}));
  press("report-back");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !onPage(); }));

  auto* chat = shown("chat-page")->findChild<ChatPageController*>();
  ASSERT_NE(chat, nullptr);
  // The menu has to offer the action before the test chooses it, since choose() is called directly
  // and passes the menu by.
  ASSERT_TRUE(chat->menuFor(messageId).value("actions").toStringList().contains("report"));
  chat->choose(messageId, "report");
  ASSERT_TRUE(showing("report-page"));
  const ReportRequest r = page()->request();
  EXPECT_EQ(r.kind, ReportKind::message);
  EXPECT_EQ(r.messageIds, QStringList{messageId});
  // The target is Anna, who sent the message, so the page can still offer to block her.
  EXPECT_EQ(r.target(), kAnnaId);
}

TEST_F(ReportPage, TheGroupInfoPageReportsTheGroup) {
  const QString group = groupWith({kAnnaId});
  // An empty id would lead to a wrong address below, so a failure to make the group stops the test
  // here.
  ASSERT_FALSE(group.isEmpty());
  load("/chats/" + group + "/info");
  press("group-report");
  ASSERT_TRUE(showing("report-page"));
  EXPECT_EQ(page()->title(), "Report group");
  EXPECT_EQ(
      page()->request(),
      (ReportRequest{.chatId = group, .kind = ReportKind::group, .reason = ReportReason::other}));
}

}  // namespace
}  // namespace orlind::app
