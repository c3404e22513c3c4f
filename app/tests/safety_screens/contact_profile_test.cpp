// The contact profile page: rows by kind of contact, renaming, the quick
// actions' layout, the two layouts by width, copying the number and the
// search that returns to the chat.

#include "features/profile/contact_profile.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "core/settings.h"
#include "data/messaging/chat_state.h"
#include "features/safety/report_page.h"
#include "safety_fixture.h"

namespace orlind::app {
namespace {

using testing::drain;
using testing::kAnnaId;

class ContactPage : public testing::SafetyScreens {
 protected:
  // The page of a contact the person has a chat with.
  void open(const QString& chatId = kAnnaId) {
    if (!entry(chatId)) {
      repo().receive(chatId, "hello");
      step();
    }
    load(contactProfileLocation(chatId));
    ASSERT_TRUE(showing("contact-profile"));
  }
  ContactProfileController* page() {
    QQuickItem* p = shown("contact-profile");
    return p ? p->property("controller").value<ContactProfileController*>() : nullptr;
  }
  const ChatSummary* entry(const QString& id = kAnnaId) {
    return _scope.read(chatListProvider).find(id);
  }
};

TEST_F(ContactPage, APersonHasEveryRowAndTheSafetyCard) {
  open();
  EXPECT_EQ(contactProfileLocation(kAnnaId), "/chats/" + kAnnaId + "/profile");
  EXPECT_EQ(textOf("contact-name"), "Anna");
  for (const char* key :
       {"contact-back", "contact-call", "contact-video-call", "contact-mute", "contact-search",
        "contact-rename", "contact-phone", "contact-privacy", "contact-safety-number",
        "contact-safety", "contact-block", "contact-report"}) {
    EXPECT_TRUE(showing(key)) << key;
  }
  EXPECT_EQ(shown("contact-bot"), nullptr);
  // The fixture named Anna for the person: the own name can be reset.
  EXPECT_TRUE(showing("contact-rename-reset"));
  EXPECT_EQ(_harness->find("contact-safety-state")->property("text").toString(), "Not verified");
  EXPECT_TRUE(_harness->saveCheckedPng("contact_profile_wide", {"contact-name", "contact-call"}));

  // The safety card's rows run the block flow and open the report page.
  press("contact-block");
  ASSERT_TRUE(showing("safety-block-dialog"));
  press("safety-block-confirm");
  ASSERT_TRUE(showing("contact-unblock"));
  press("contact-unblock");
  ASSERT_TRUE(showing("contact-block"));
  EXPECT_EQ(safety().blockCalls, 2);
  press("contact-report");
  ASSERT_TRUE(showing("report-page"));
  const ReportRequest r =
      shown("report-page")->property("controller").value<ReportPageController*>()->request();
  EXPECT_EQ(r, (ReportRequest{.chatId = kAnnaId,
                              .targetUser = kAnnaId,
                              .kind = ReportKind::contact,
                              .reason = ReportReason::other}));
}

TEST_F(ContactPage, RenamingToBlanksResetsAndCancellingChangesNothing) {
  open();
  press("contact-rename-reset");
  step();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !page()->hasOwnName(); }));
  press("contact-rename");
  ASSERT_TRUE(showing("rename-dialog"));
  EXPECT_EQ(shown("peer-name-reset"), nullptr);
  shown("peer-name-field")->setProperty("text", "  Aunt Anna ");
  press("peer-name-save");
  step();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return page()->hasOwnName(); }));
  EXPECT_EQ(entry()->customName, "Aunt Anna");
  ASSERT_TRUE(showing("contact-rename-reset"));
  EXPECT_TRUE(_harness->saveCheckedPng("contact_rename_dialog_before", {"contact-rename-reset"}));

  // Cancel: nothing changes.
  press("contact-rename");
  ASSERT_TRUE(showing("peer-name-reset"));
  EXPECT_EQ(textOf("peer-name-field"), "Aunt Anna");
  EXPECT_TRUE(_harness->saveCheckedPng("contact_rename_dialog",
                                       {"peer-name-field", "peer-name-save", "peer-name-reset"}));
  shown("peer-name-field")->setProperty("text", "Someone else");
  press("peer-name-cancel");
  step();
  EXPECT_EQ(entry()->customName, "Aunt Anna");

  // Blanks: the same as "Reset name".
  press("contact-rename");
  shown("peer-name-field")->setProperty("text", "   ");
  press("peer-name-save");
  step();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !page()->hasOwnName(); }));
  EXPECT_TRUE(gone("contact-rename-reset"));
}

TEST_F(ContactPage, CrowdedTextPutsFourActionsInTwoRows) {
  for (double scale : {1.0, 2.0}) {
    _scope.read(settingsProvider).setTextScale(scale);
    _harness->window()->resize(360, 760);
    open();
    drain();
    const qreal callY = shown("contact-call")->mapToScene({0, 0}).y();
    const qreal muteY = shown("contact-mute")->mapToScene({0, 0}).y();
    const qreal videoY = shown("contact-video-call")->mapToScene({0, 0}).y();
    EXPECT_EQ(callY, videoY) << scale;
    if (scale > 1.0) {
      EXPECT_GE(muteY - callY, shown("contact-call")->height() + 8) << scale;
    } else {
      EXPECT_EQ(muteY, callY) << scale;
    }
  }
  EXPECT_TRUE(
      _harness->saveCheckedPng("contact_profile_crowded", {"contact-call", "contact-mute"}));
}

TEST_F(ContactPage, From720PixelsThePhotoStandsBesideTheBlocks) {
  struct Case {
    int width;
    bool wide;
  };
  for (const Case c : {Case{719, false}, Case{720, true}}) {
    _harness->window()->resize(c.width, 760);
    open();
    drain();
    QQuickItem* photo = shown("contact-photo");
    ASSERT_NE(photo, nullptr) << c.width;
    EXPECT_TRUE(showing(c.wide ? "contact-wide" : "contact-narrow")) << c.width;
    if (c.wide) {
      EXPECT_NEAR(photo->width(), 302.4, 0.01);
      EXPECT_NEAR(photo->height(), 302.4, 0.01);
      EXPECT_LT(photo->mapToScene({0, 0}).x() + photo->width(),
                shown("contact-name")->mapToScene({0, 0}).x());
    } else {
      EXPECT_NEAR(photo->width(), 719, 0.01);
      EXPECT_LT(photo->mapToScene({0, 0}).y(), shown("contact-name")->mapToScene({0, 0}).y());
    }
    EXPECT_TRUE(
        _harness->saveCheckedPng("contact_profile_" + QString::number(c.width), {"contact-photo"}));
  }
}

TEST_F(ContactPage, CopyingThePhoneCopiesTheStoredNumber) {
  open();
  ASSERT_TRUE(entry()->phone.has_value());
  const QString stored = *entry()->phone;
  EXPECT_NE(page()->phoneShown(), stored);
  press("contact-phone");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), stored);
}

TEST_F(ContactPage, SearchReturnsToTheChatAndOpensItsSearchOnce) {
  open();
  press("contact-search");
  ASSERT_TRUE(showing("chat-page"));
  EXPECT_EQ(location(), "/chats/" + kAnnaId);
  EXPECT_TRUE(showing("chat-search-bar"));
  // The request was taken: opening the chat again opens no search.
  EXPECT_FALSE(_scope.read(chatSearchRequestProvider).value().has_value());
  load("/chats/" + kAnnaId);
  ASSERT_TRUE(showing("chat-page"));
  drain();
  EXPECT_EQ(shown("chat-search-bar"), nullptr);
}

TEST_F(ContactPage, ABotHasNoCallRenameOrSafetyRows) {
  const QString bot = "u491512345678";
  repo().setBot(bot, std::nullopt);
  step();
  open(bot);
  EXPECT_TRUE(showing("contact-bot"));
  for (const char* key : {"contact-call", "contact-video-call", "contact-rename",
                          "contact-rename-reset", "contact-safety"}) {
    EXPECT_EQ(shown(key), nullptr) << key;
  }
  EXPECT_TRUE(showing("contact-mute"));
  EXPECT_TRUE(showing("contact-search"));
  // Its number is the info card's only row.
  EXPECT_TRUE(showing("contact-phone"));
  EXPECT_TRUE(_harness->saveCheckedPng("contact_profile_bot", {"contact-bot"}));
}

}  // namespace
}  // namespace orlind::app
