// The contact profile page: rows by kind of contact, renaming, the quick
// actions' layout, the two layouts by width, copying the number, the search
// that returns to the chat, what the contact's profile adds, the photo rows,
// the security-code row and the question before calling a changed code.

#include "features/chats/contact_profile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>

#include "shell/settings.h"
#include "data/messaging/chat_state.h"
#include "data/profiles/profile_providers.h"
#include "data/profiles/profile_repository.h"
#include "features/safety/report_page.h"
#include "safety_fixture.h"

namespace orlind::app {
namespace {

using testing::drain;
using testing::kAnnaId;

// These tests open a contact's profile page in the running app and drive it by item name, then
// read the outcome from the shown items, the page's controller, the chat list or the fake
// repositories. open() is for people the chat list knows, and openUnlisted() for those known only
// by a seeded profile. Changes made in a repository reach the page later, so a test calls step()
// or drain() and, where the moment of arrival matters, polls with waitFor before it checks.
// Several tests also save a checked picture of the layout they reached.
class ContactPage : public testing::SafetyScreens {
 protected:
  // The page of a contact the person has a chat with.
  void open(const QString& chatId = kAnnaId) {
    // A contact without a chat gets one from a received message, and step() runs before the load,
    // so the page opens with an entry in the list.
    if (!entry(chatId)) {
      repo().receive(chatId, "hello");
      step();
    }
    load(contactProfileLocation(chatId));
    ASSERT_TRUE(showing("contact-profile"));
  }
  // Looks the page up anew on each call, so a test that loads the page again gets the new page's
  // controller. It is null while the page is not shown, which is why some waits check page()
  // before they use it.
  ContactProfileController* page() {
    QQuickItem* p = shown("contact-profile");
    return p ? p->property("controller").value<ContactProfileController*>() : nullptr;
  }
  // Null for an id the chat list does not hold. The tests call it again after each change instead
  // of keeping the pointer.
  const ChatSummary* entry(const QString& id = kAnnaId) {
    return _scope.read(chatListProvider).find(id);
  }
  FakeProfileRepository& profiles() {
    // A cast to a reference throws if the repository is not the fake, so a wrong setup ends the
    // test at once instead of handing out a null.
    return dynamic_cast<FakeProfileRepository&>(
        _scope.read(profileRepositoryProvider).repository());
  }
  static QByteArray jpeg() {
    // Stripes, so a shown picture has contrast.
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
      // x / 8 is 0 for columns 0 to 7 and 1 for columns 8 to 15, so the 64 columns make eight
      // bands of alternating colour.
      for (int x = 0; x < 64; ++x) image.setPixel(x, y, (x / 8) % 2 ? 0xff1d4e89 : 0xfff4a259);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
  }
  // The page of someone the chat list does not know.
  void openUnlisted(const QString& id, UserProfile profile) {
    // The profile carries the same id as its key in the map, and both are set before the load, so
    // the page's first read can already find it.
    profile.userId = id;
    profiles().profiles[id] = profile;
    load(contactProfileLocation(id));
    ASSERT_TRUE(showing("contact-profile"));
    drain();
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
  // The confirmed block and the unblock make one call each. Opening the dialog makes none, and
  // unblocking asks no question.
  EXPECT_EQ(safety().blockCalls, 2);
  press("contact-report");
  ASSERT_TRUE(showing("report-page"));
  const ReportRequest r =
      shown("report-page")->property("controller").value<ReportPageController*>()->request();
  // The report is about the person, so the chat and the target are the same id. The reason is
  // still `other` because none has been picked on the page yet.
  EXPECT_EQ(r, (ReportRequest{.chatId = kAnnaId,
                              .targetUser = kAnnaId,
                              .kind = ReportKind::contact,
                              .reason = ReportReason::other}));
}

TEST_F(ContactPage, RenamingToBlanksResetsAndCancellingChangesNothing) {
  open();
  // The fixture gave Anna an own name. It is removed first, so the dialog can be seen without its
  // reset button and then, once a name is saved, with it.
  press("contact-rename-reset");
  step();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !page()->hasOwnName(); }));
  press("contact-rename");
  ASSERT_TRUE(showing("rename-dialog"));
  EXPECT_EQ(shown("peer-name-reset"), nullptr);
  // The blanks around the name test the trimming: "  Aunt Anna " is stored as "Aunt Anna".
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
  // The field opens with the name in use, so saving it untouched would keep that name.
  EXPECT_EQ(textOf("peer-name-field"), "Aunt Anna");
  EXPECT_TRUE(_harness->saveCheckedPng("contact_rename_dialog",
                                       {"peer-name-field", "peer-name-save", "peer-name-reset"}));
  // The field has to differ from the stored name here, or cancelling would look the same as
  // saving.
  shown("peer-name-field")->setProperty("text", "Someone else");
  press("peer-name-cancel");
  step();
  EXPECT_EQ(entry()->customName, "Aunt Anna");

  // Blanks: the same as "Reset name".
  press("contact-rename");
  // Three blanks trim to nothing, which removes the own name; the contact does not end up with a
  // blank one.
  shown("peer-name-field")->setProperty("text", "   ");
  press("peer-name-save");
  step();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !page()->hasOwnName(); }));
  EXPECT_TRUE(gone("contact-rename-reset"));
}

TEST_F(ContactPage, CrowdedTextPutsFourActionsInTwoRows) {
  for (double scale : {1.0, 2.0}) {
    // The scale and the window size are set before the page opens, so each round measures a page
    // loaded under its own values.
    _scope.read(settingsProvider).setTextScale(scale);
    _harness->window()->resize(360, 760);
    open();
    drain();
    // The positions are mapped to the scene because an item's own y is relative to its parent, and
    // buttons in different rows may have different parents.
    const qreal callY = shown("contact-call")->mapToScene({0, 0}).y();
    const qreal muteY = shown("contact-mute")->mapToScene({0, 0}).y();
    const qreal videoY = shown("contact-video-call")->mapToScene({0, 0}).y();
    EXPECT_EQ(callY, videoY) << scale;
    if (scale > 1.0) {
      // The mute button starts at least one button height plus 8 below the top of the call button.
      // With a button 60 high that is 68 or more, so the rows keep a gap.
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
  // The two widths lie on either side of the switch: 719 is the last narrow one and 720 the first
  // wide one.
  for (const Case c : {Case{719, false}, Case{720, true}}) {
    _harness->window()->resize(c.width, 760);
    open();
    drain();
    QQuickItem* photo = shown("contact-photo");
    ASSERT_NE(photo, nullptr) << c.width;
    EXPECT_TRUE(showing(c.wide ? "contact-wide" : "contact-narrow")) << c.width;
    if (c.wide) {
      // The photo is square, and its side is 0.42 of the 720 pixel window. The tolerance only
      // allows for floating-point rounding.
      EXPECT_NEAR(photo->width(), 302.4, 0.01);
      EXPECT_NEAR(photo->height(), 302.4, 0.01);
      // The photo's right edge has to lie left of the name's left edge, which proves that they
      // stand side by side and do not overlap.
      EXPECT_LT(photo->mapToScene({0, 0}).x() + photo->width(),
                shown("contact-name")->mapToScene({0, 0}).x());
    } else {
      // In the narrow layout the photo takes the full window width and starts above the name.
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
  // The shown and the stored number have to differ, or the clipboard check below could not tell
  // which of the two was copied.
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
  // The queued work has to run before the check, or a search bar that opens a little late would go
  // unnoticed.
  drain();
  EXPECT_EQ(shown("chat-search-bar"), nullptr);
}

TEST_F(ContactPage, ABotHasNoCallRenameOrSafetyRows) {
  const QString bot = "u491512345678";
  // The id is marked as a bot before open() runs, so the page is a bot's from its first load.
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

TEST_F(ContactPage, TheProfileFillsInWhatTheChatListDoesNotKnow) {
  const QString id = "u441234567001";
  // There is no chat with this id, so the name, number, about text and pictures can come only from
  // the profile.
  openUnlisted(id, {.displayName = "Bea",
                    .phone = "+441234567001",
                    .about = "  Hiking, mostly \n",
                    .avatar = jpeg(),
                    .photos = {{.id = "p1", .width = 8, .height = 8, .thumbnail = jpeg()}}});
  // Opening the page has to ask for a fresh copy of this profile even though one is already
  // stored.
  EXPECT_TRUE(profiles().refreshes().contains(std::optional(id)));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return textOf("contact-name") == "Bea"; }));
  EXPECT_TRUE(showing("contact-phone"));
  // The blanks and the line break around the about text are trimmed, while the text inside stays
  // as written.
  EXPECT_EQ(textOf("contact-about"), "Hiking, mostly");
  QQuickItem* header = shown("contact-photo-header");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->property("userId").toString(), id);
  EXPECT_EQ(header->property("name").toString(), "Bea");
  EXPECT_TRUE(header->property("avatar").toUrl().toString().startsWith("data:image/jpeg"));
  // The photo list may arrive after the name and the avatar, so the count is polled and not read
  // once.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return header->property("count").toInt() == 1; }));
  EXPECT_FALSE(header->property("online").toBool());
  EXPECT_TRUE(_harness->saveCheckedPng("contact_profile_from_profile",
                                       {"contact-photo-header", "contact-about"}));
}

TEST_F(ContactPage, ThePhotoRowsFollowWhatThePictureOffers) {
  struct Case {
    const char* what;
    bool avatar, myAvatar, hasMyAvatar;
    bool set, remove;
    const char* setText;
  };
  const Case cases[] = {
      {"no picture", false, false, false, true, false, "Set a photo"},
      {"their own picture", true, false, false, false, false, nullptr},
      {"my picture shown", true, true, true, true, true, "Change my photo"},
      {"mine under theirs", true, false, true, false, true, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case has its own id, u441234567100 to u441234567103, so no profile from an earlier
    // round can satisfy the wait below.
    const QString id = "u44123456710" + QString::number(n++);
    openUnlisted(id, {.displayName = "Cy",
                      .avatar = c.avatar ? std::optional(jpeg()) : std::nullopt,
                      .myAvatar = c.myAvatar,
                      .hasMyAvatar = c.hasMyAvatar});
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page() && page()->name() == "Cy"; })) << c.what;
    EXPECT_EQ(shown("contact-set-photo") != nullptr, c.set) << c.what;
    EXPECT_EQ(shown("contact-remove-photo") != nullptr, c.remove) << c.what;
    if (c.set) EXPECT_EQ(textOf("contact-set-photo"), c.setText) << c.what;
  }
}

TEST_F(ContactPage, TheSecurityCodeRowShowsEachTrustState) {
  open();
  // The item is looked up once and kept, because the row stays on the page and only its text
  // changes from state to state.
  QQuickItem* state = _harness->find("contact-safety-state");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->property("text").toString(), "Not verified");
  bool marked = false;
  // The answer may come only while step() runs, so the result goes into a flag that is checked
  // after it.
  repo().markVerified(kAnnaId, repo().demoDigest(kAnnaId), [&](auto r) { marked = r && *r; });
  step();
  ASSERT_TRUE(marked);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return state->property("text") == "Verified"; }));
  // A new device changes the code. As the old one was verified, the row asks for a new comparison
  // and does not fall back to "Not verified".
  repo().addPeerDevice(kAnnaId);
  step();
  EXPECT_TRUE(
      QmlHarness::waitFor([&] { return state->property("text") == "Changed, compare again"; }));
  press("contact-safety-number");
  EXPECT_TRUE(
      QmlHarness::waitFor([&] { return location() == "/chats/" + kAnnaId + "/profile/safety"; }));
}

TEST_F(ContactPage, ABotWithNothingToShowHasNoInfoCard) {
  // Its own picture leaves no photo action; no number and no about text.
  openUnlisted("u441234567200", {.displayName = "Helper", .avatar = jpeg(), .bot = true});
  ASSERT_TRUE(QmlHarness::waitFor([&] { return page() && page()->bot(); }));
  EXPECT_TRUE(showing("contact-bot"));
  // Only the start of the status is compared, so the test does not depend on what follows the dot.
  EXPECT_TRUE(textOf("contact-bot-status").startsWith("Your bot · "))
      << textOf("contact-bot-status").toStdString();
  EXPECT_TRUE(gone("contact-info"));
  for (const char* key : {"contact-call", "contact-safety", "contact-set-photo", "contact-about"}) {
    EXPECT_EQ(shown(key), nullptr) << key;
  }
}

TEST_F(ContactPage, CallingAChangedCodeAsksFirst) {
  open();
  bool marked = false;
  // The code is verified before the device is added, because that order makes it a changed code
  // and not one that was never compared.
  repo().markVerified(kAnnaId, repo().demoDigest(kAnnaId), [&](auto r) { marked = r && *r; });
  step();
  ASSERT_TRUE(marked);
  repo().addPeerDevice(kAnnaId);
  step();
  // The spy counts the controller's confirmed calls, so the question can be tested by whether that
  // signal comes.
  QSignalSpy placed(page(), &ContactProfileController::callConfirmed);
  struct Case {
    const char* button;
    const char* answer;
    int placed;
  };
  // The spy is not cleared between rounds, so the counts add up: cancelling the first leaves 0 and
  // agreeing to the second makes 1.
  for (const Case c : {Case{"contact-call", "safety-send-cancel", 0},
                       Case{"contact-video-call", "safety-send-anyway", 1}}) {
    press(c.button);
    ASSERT_TRUE(showing(c.answer)) << c.button;
    press(c.answer);
    step();
    EXPECT_EQ(placed.size(), c.placed) << c.button;
  }
  ASSERT_EQ(placed.size(), 1);
  // The one signal came from the video button, and its first argument is true for it.
  EXPECT_TRUE(placed[0][0].toBool());
}

}  // namespace
}  // namespace orlind::app
