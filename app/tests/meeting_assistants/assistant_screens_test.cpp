// The meeting assistants' screens over the real controller, an in-memory wire and call:
// the strip's chips, cards and notes by the controller's state, the consent answers, the
// panel's rows and seat actions, the expert tile, the summary layer and card, and their
// looks in both themes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "features/meetings/meeting_assistants_view.h"
#include "features/meetings/meeting_screen_state.h"
#include "harness/demo_scope.h"
#include "harness/qt_harness.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"
#include "l10n_catalogue.h"
#include "meeting_assistants/assistants_support.h"
#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "shell/tinted_icon_provider.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::FakeCall;
using testing::FakeSpeech;
using testing::FakeWire;
using testing::pump;
using Msg = std::shared_ptr<const MeetingMessage>;

const QString kGroup = "g:team";
const QString kBot = "bot-mine";
const QString kMeeting = "0aff";

// The message comes back as const, so a test that needs another meeting id or a feature copies it
// first. Its features stay empty, which means an ask that promises no summary.
Msg askFrom(const QString& organizer) {
  auto a = std::make_shared<ConsentAsk>();
  a->meeting = kMeeting;
  a->organizer = organizer;
  a->chat = kGroup;
  a->participants = {"me"};
  a->language = "en";
  return a;
}

// Unlike askFrom, this returns a message that can still be changed: tests add the reason, text or
// sources before they deliver it. An empty role marks an event that belongs to no one expert.
std::shared_ptr<ExpertEvent> eventOf(ExpertEventType type, const QString& role) {
  auto e = std::make_shared<ExpertEvent>();
  e->meeting = kMeeting;
  e->type = type;
  e->role = role;
  return e;
}

// The real controller and view run between a fake wire and call below and a QML window above. A
// test acts by delivering messages or tapping named items, then checks what was sent and what is
// shown.
struct AssistantScreens : ::testing::Test {
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  FakeWire wire;
  FakeCall call;
  std::shared_ptr<FakeSpeech> speech = std::make_shared<FakeSpeech>();
  // Read through the botChat callback when the controller asks, so a test can take the bot away
  // after SetUp has built the controller.
  std::optional<QString> bot = kBot;
  std::unique_ptr<MeetingAssistants> a;
  std::unique_ptr<MeetingAssistantsView> view;
  L10nQml l10n;
  QmlHarness harness;
  orlind::testing::DemoScope scope;
  OrlindTheme* theme = nullptr;

  void SetUp() override {
    // One manual clock gives both the time and the timers, so the controller's time does not run
    // on with the machine's.
    a = std::make_unique<MeetingAssistants>(MeetingAssistantsParts{
        .wire = &wire,
        .call = &call,
        .speech = speech,
        .voice = nullptr,
        .language = [] { return QStringLiteral("en"); },
        .clock = [c = clock] { return c->now().toMSecsSinceEpoch(); },
        .botChat = [this] { return bot; },
        .nameOf = [](const QString&, const QString& user) { return user; },
        .timers = clock,
        .log = {},
    });
    // The view gets the controller through a function, not as a pointer, so what it works on can
    // be replaced or missing during its life.
    view = std::make_unique<MeetingAssistantsView>(MeetingAssistantsViewParts{
        .controller = [this] { return a.get(); },
        .nameOf =
            [](const QString& chat, const QString& user) {
              // Names are known only inside the group: "org" becomes "Olga" when asked for with
              // kGroup and stays "org" with another chat. A card that says "Olga" therefore shows
              // that the view passed the right chat.
              if (chat != kGroup) return user;
              return user == "org"   ? QStringLiteral("Olga")
                     : user == "eve" ? QStringLiteral("Eve")
                                     : user;
            },
    });
    // The language is fixed because the tests compare whole English sentences.
    l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
    theme = designThemeFor(*harness.window()->engine());
    // The engine takes ownership of an image provider, so this plain new needs no delete. All that
    // the QML looks up by name is set up here, before a test loads its page.
    harness.window()->engine()->addImageProvider("icon", new TintedIconProvider);
    L10nQml::exposeTo(*harness.window()->engine(), &l10n);
    scope.exposeTo(*harness.window()->engine());
    scope.lend(meetingAssistantsViewProvider, *view);
    // Tests count on this size: the summary card's lower edge is measured from 900, and the tap on
    // the dimmed page goes to x 360, half the width.
    harness.window()->resize(720, 900);
  }
  void TearDown() override {
    // The view goes before the controller it reads. Deferred deletions then run here, while the
    // wire, call, window and the other members still exist; gtest destroys the fixture only after
    // TearDown.
    view.reset();
    a.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The strip at the top of a page, the summary layer over all of it.
  void load(bool simple = false) {
    // The page is text with `simple` pasted in as a QML literal, so the mode is fixed for a page
    // and changing it takes another load. A failed ASSERT here leaves only this helper; the
    // calling test goes on.
    ASSERT_TRUE(harness.loadText(QByteArray(R"(
import QtQuick
import Orlind.Design
import Orlind.Meetings
Rectangle {
    color: Theme.scheme.surface
    MeetingSummaryLayer {
        anchors.fill: parent
        Item {
            anchors.fill: parent
            MeetingAssistantsStrip {
                x: 12; y: 12
                width: parent.width - 24
                simple: )") + (simple ? "true" : "false") +
                                 R"(
            }
        }
    }
})")) << harness.error().toStdString();
  }

  // False for an item that does not exist as well as for a hidden one, and also when a parent is
  // hidden, since isVisible() takes the parents into account. Tests that need the item to be gone
  // compare find() with nullptr.
  bool shown(const char* name) {
    QQuickItem* item = harness.find(name);
    return item && item->isVisible();
  }
  // A missing item gives "<missing name>" and not an empty string, so a failed comparison says
  // which item was absent and an empty text cannot be mistaken for it.
  QString text(const QString& name) {
    QQuickItem* item = harness.find(name);
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
  }
  // Events handled, then a frame drawn, so that what is laid out at a frame (a view's rows, a
  // column's places) stands, and what that frame let go is gone: where a tap lands and what
  // the panel shows do not wait on the machine's pace.
  void settle() {
    pump();
    harness.window()->grabWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The frame and the deletions may have posted events of their own; this second round handles
    // them before the caller looks.
    pump();
  }
  // Scrolls the item into its flickable's view, then clicks it.
  void tap(const QString& name) {
    settle();
    QQuickItem* item = harness.find(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    // Walks up to the nearest flickable and stops there, so with nested ones only the innermost is
    // scrolled. An item outside a flickable is clicked where it is.
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
      if (!p->inherits("QQuickFlickable")) continue;
      QQuickItem* content = p->property("contentItem").value<QQuickItem*>();
      // Measured against the content item, which moves with the scrolling, so the result is the
      // same wherever the view stands now.
      const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
      // The furthest the content may scroll. With content 1000 high in a view of 400 it is 600, so
      // an item at 900 asks for 892 and gets 600. Content shorter than its view gives 0.
      const qreal most = std::max<qreal>(0, p->property("contentHeight").toReal() - p->height());
      p->setProperty("contentY", std::clamp<qreal>(y - 8, 0, most));
      break;
    }
    harness.click(item);
    settle();
  }

  // Enters a call with Ann and makes this device the organizer. Tests that invite experts or wait
  // for a summary start from here.
  void organize(const QString& meeting = kMeeting) {
    call.enter(meeting, kGroup, "me", {"me", "ann"});
    std::optional<MessagingResult<MeetingAssistants::Refusal>> got;
    a->startSecretary([&](auto r) { got = r; });
    pump();
    // Three things in one: the reply has come, it is a success, and it carries no refusal.
    ASSERT_TRUE(got && *got && !**got);
  }
  // Ann agrees to the secretary and her device sends her last words.
  void annAgreesAndSays(const QString& words) {
    // Ann's messages come in her own chat, with her as the sender, and not in the group. Her
    // agreement is delivered ahead of her words.
    wire.deliver("ann", "ann", std::make_shared<ConsentReply>([] {
                   ConsentReply r;
                   r.meeting = kMeeting;
                   r.user = "ann";
                   r.answer = ConsentAnswer::Agree;
                   return r;
                 }()));
    auto part = std::make_shared<TranscriptPart>();
    part->meeting = kMeeting;
    part->speaker = {"ann", "ann", 0};
    part->part = 1;
    part->isFinal = true;
    part->segments = {{1, 0, 500, words, "en"}};
    wire.deliver("ann", "ann", part);
    pump();
  }
  // The bot's chat and the sender are the same id, as for a message the bot itself wrote. The
  // settle at the end lets a test check the screen on the next line.
  void fromBot(Msg m) {
    wire.deliver(kBot, kBot, std::move(m));
    settle();
  }
  // Needs the assistants chip on screen, so it serves a member nobody has asked for consent; a
  // member asked by someone else does not have that chip.
  void openPanel() {
    tap("meeting-assistants-open");
    ASSERT_TRUE(shown("meeting-assistants-panel"));
  }
};

TEST_F(AssistantScreens, TheStripFollowsTheControllerAndTheConsentAnswers) {
  load();
  // The four flags are what must be visible once the step has run.
  struct Case {
    const char* name;
    std::function<void()> step;
    bool secretaryChip, assistantsChip, consent, noTranscriber;
  };
  // The rows are steps of one story on one controller and cannot be reordered: "declined" answers
  // the ask that the row before it delivered. Its secretary chip stays after the refusal, as the
  // secretary still runs for the others.
  const std::vector<Case> cases{
      {"not in a meeting", [] {}, false, true, false, false},
      {"asked by another organizer",
       [&] {
         call.enter(kMeeting, kGroup, "me", {"me", "org"});
         wire.deliver(kGroup, "org", askFrom("org"));
         pump();
       },
       true, false, true, false},
      {"declined",
       [&] {
         // Empties the record of sent messages, so the one counted after the tap can only be the
         // answer.
         wire.take();
         tap("meeting-consent-decline");
         ASSERT_EQ(wire.sent.size(), 1u);
         EXPECT_EQ(wire.sent[0].as<ConsentReply>()->answer, ConsentAnswer::Decline);
       },
       true, false, false, false},
  };
  for (const Case& c : cases) {
    c.step();
    EXPECT_EQ(shown("meeting-secretary-on"), c.secretaryChip) << c.name;
    EXPECT_EQ(shown("meeting-assistants-open"), c.assistantsChip) << c.name;
    EXPECT_EQ(shown("meeting-consent"), c.consent) << c.name;
    EXPECT_EQ(shown("meeting-no-transcriber"), c.noTranscriber) << c.name;
    if (std::string(c.name) == "asked by another organizer") {
      EXPECT_TRUE(text("meeting-consent-text").startsWith("Olga turned on the secretary."));
    }
  }

  // Agreeing, on a device that cannot transcribe: the chip and the note stay.
  call.leave();
  pump();
  // Set before the ask arrives, so the whole exchange happens on a device that cannot transcribe.
  speech->canStart = false;
  call.enter("0b00", kGroup, "me", {"me", "org"});
  // askFrom gives a const message for kMeeting, which was declined above. The copy is moved to the
  // new meeting so that it counts as a new question.
  auto ask =
      std::make_shared<ConsentAsk>(*std::static_pointer_cast<const ConsentAsk>(askFrom("org")));
  ask->meeting = "0b00";
  wire.deliver(kGroup, "org", ask);
  pump();
  ASSERT_TRUE(shown("meeting-consent"));
  wire.take();
  tap("meeting-consent-agree");
  ASSERT_EQ(wire.sent.size(), 1u);
  // The answer sent is still Agree: being unable to transcribe adds a note on this screen but does
  // not turn the consent into a refusal.
  EXPECT_EQ(wire.sent[0].as<ConsentReply>()->answer, ConsentAnswer::Agree);
  EXPECT_TRUE(shown("meeting-secretary-on"));
  EXPECT_FALSE(shown("meeting-consent"));
  EXPECT_TRUE(shown("meeting-no-transcriber"));
  EXPECT_FALSE(shown("meeting-assistants-open"));

  // The organizer sees both chips and no consent card.
  call.leave();
  pump();
  organize("0c00");
  EXPECT_TRUE(shown("meeting-secretary-on"));
  EXPECT_TRUE(shown("meeting-assistants-open"));
  EXPECT_FALSE(shown("meeting-consent"));
}

// Whoever in the call turned the secretary on asks: the card names them and says what
// agreeing does here (whether this device writes anything down, and whether their own bot
// makes a summary), and the answer pressed goes to them alone.
TEST_F(AssistantScreens, AnyMemberInTheCallAsksAndTheCardSaysWhoAndWhatAgreeingDoes) {
  load();
  // `summarised` puts the summary feature into the ask and `writesHere` sets whether speech can
  // start on this device; the text is expected to follow from these two and the asker's name.
  struct Case {
    const char* name;
    QString from;
    bool summarised, writesHere;
    QString text;
  };
  // In the last row the ask does promise a summary, but the text leaves it out: a device that
  // cannot write speech down has one text of its own, and that comes first.
  const std::vector<Case> cases{
      {"a member who did not start the call, with a bot", "eve", true, true,
       "Eve turned on the secretary. If you agree, your device writes down what you say, and "
       "Eve's Claude (Anthropic) makes a summary for everyone in this chat. Others may still "
       "repeat your words."},
      {"the one who started it, without a bot", "org", false, true,
       "Olga turned on the secretary. If you agree, your device writes down what you say and "
       "sends it to Olga, who can share the transcript with everyone in this chat. No summary "
       "is made. Others may still repeat your words."},
      {"a device that cannot write speech down", "eve", true, false,
       "Eve turned on the secretary. This device cannot write speech down offline, so nothing "
       "you say goes into the transcript, whatever you answer. Others may still repeat your "
       "words."},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Gives "a0", "a1" and "a2", so an answer in one case cannot settle the question in the next.
    const QString meeting = QString::number(0xa0 + n++, 16);
    speech->canStart = c.writesHere;
    // Org starts the call in all three cases, while Eve asks in two of them. A card that named the
    // starter instead of the asker would fail there.
    call.startedBy = QStringLiteral("org");
    call.enter(meeting, kGroup, "me", {"me", "org", "eve"});
    auto ask =
        std::make_shared<ConsentAsk>(*std::static_pointer_cast<const ConsentAsk>(askFrom(c.from)));
    ask->meeting = meeting;
    // Whether the card speaks of a summary follows the asker's message and not this device's own
    // bot: the bot is set in all three cases, yet the second card says that no summary is made.
    if (c.summarised) ask->features << ConsentAsk::kSummaryFeature;
    wire.deliver(kGroup, c.from, ask);
    settle();
    ASSERT_TRUE(shown("meeting-consent")) << c.name;
    EXPECT_EQ(text("meeting-consent-text"), c.text) << c.name;
    wire.take();
    tap("meeting-consent-agree");
    ASSERT_EQ(wire.kinds(), std::vector<QString>{"consent.answer"}) << c.name;
    // The answer goes to the asker's own chat, although the ask came through the group.
    EXPECT_EQ(wire.sent[0].chat, c.from) << c.name;
    EXPECT_FALSE(shown("meeting-consent")) << c.name;
    call.leave();
    settle();
  }
}

TEST_F(AssistantScreens, ConsentButtonsStackInSimpleModeWithAgreeOnTop) {
  for (const bool simple : {false, true}) {
    load(simple);
    call.enter(kMeeting, kGroup, "me", {"me", "org"});
    wire.deliver(kGroup, "org", askFrom("org"));
    pump();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("meeting-consent-agree"); }));
    // Laid out on the next frames.
    QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(100));
    // Looked up again on each pass, since load() has put a new page in place and items of the
    // earlier one may be gone.
    QQuickItem* agree = harness.find("meeting-consent-agree");
    QQuickItem* decline = harness.find("meeting-consent-decline");
    const QPointF at = agree->mapToScene({0, 0}), dt = decline->mapToScene({0, 0});
    const QQuickItem* card = harness.find("meeting-consent");
    if (simple) {
      // Simple mode: one button above the other, equally wide, each taking more than four fifths
      // of the card.
      EXPECT_LT(at.y(), dt.y());
      EXPECT_NEAR(agree->width(), decline->width(), 0.5);
      EXPECT_GT(agree->width(), card->width() * 0.8);
      EXPECT_EQ(agree->height(), 56);
    } else {
      // Normal mode: both on one line, with Agree on the right and its edge 12 short of the card's
      // edge.
      EXPECT_NEAR(at.y(), dt.y(), 0.5);
      EXPECT_LT(dt.x(), at.x()) << "decline stands first";
      EXPECT_NEAR(agree->mapToScene({agree->width(), 0}).x(),
                  card->mapToScene({card->width() - 12, 0}).x(), 0.5);
    }
    for (const bool dark : {false, true}) {
      theme->setDark(dark);
      // The names come out as "meeting-consent-light" or "meeting-consent-simple-dark", so the
      // four pictures do not overwrite one another.
      EXPECT_TRUE(harness.saveCheckedPng(
          QString("meeting-consent%1%2")
              .arg(simple ? "-simple" : "")
              .arg(dark ? "-dark" : "-light"),
          {"meeting-consent", "meeting-consent-agree", "meeting-secretary-on"}));
    }
    // Back to light before the next pass, so its layout is checked in the same theme as the first
    // one's.
    theme->setDark(false);
    call.leave();
    pump();
  }
}

TEST_F(AssistantScreens, ErrorNotesAndTheAnswerCard) {
  load();
  organize();
  // The empty reply callback is enough, because this test looks only at what is shown. The Joined
  // event below completes the seat.
  a->addExpert("tax", {}, {}, MeetingAssistants::StartReply{});
  pump();
  fromBot(eventOf(ExpertEventType::Joined, "tax"));
  struct Case {
    const char* reason;
    const char* shownText;
  };
  // Two reasons have a text of their own; any other is put after the general sentence as it
  // stands. An empty reason therefore leaves the sentence ending in a colon and a space.
  for (const Case c :
       {Case{"", "The expert could not answer: "},
        Case{"quota", "The expert could not answer: quota"},
        Case{"too_many", "Up to 3 experts in a call"},
        Case{"no_bot",
             "The experts and a summary after the call need a chat with your own agent bot: a "
             "separate program on your computer, not part of Orlind. This account has no such "
             "chat yet. Start your agent bot on this computer and let it write to you here: its "
             "chat then shows in Chats, and the experts can be added."}}) {
    auto e = eventOf(ExpertEventType::Error, "");
    e->reason = c.reason;
    fromBot(e);
    ASSERT_TRUE(shown("meeting-error")) << c.reason;
    EXPECT_EQ(text("meeting-error-text"), c.shownText);
  }
  tap("meeting-error-close");
  // Closing has to clear the controller's error as well as hide the note, as the note is drawn
  // from that state.
  EXPECT_FALSE(a->shownError());
  EXPECT_FALSE(shown("meeting-error"));

  auto speaking = eventOf(ExpertEventType::Speaking, "tax");
  // Sixty repeats of 13 characters add 780 to the text, far more than the card has room for, so
  // the height check below tests the limit of 220.
  speaking->text = "File by May.\n" + QString("More detail. ").repeated(60);
  speaking->sources = {{"Law", "https://a.example/1"}, {"Guide", "https://b.example/2"}};
  fromBot(speaking);
  ASSERT_TRUE(shown("meeting-expert-answer"));
  EXPECT_EQ(text("meeting-expert-answer-title"), "💰 Tax");
  EXPECT_TRUE(shown("meeting-expert-answer-sources"));
  // One line per source, title first and then the address, in the order the bot sent them.
  EXPECT_EQ(view->answerSources(),
            (QStringList{"Law — https://a.example/1", "Guide — https://b.example/2"}));
  EXPECT_LE(harness.find("meeting-expert-answer")->height(), 220);
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(
        QString("meeting-strip-answer") + (dark ? "-dark" : "-light"),
        {"meeting-secretary-on", "meeting-assistants-open", "meeting-expert-answer"}));
  }
  tap("meeting-expert-answer-close");
  EXPECT_FALSE(a->shownAnswer());
  EXPECT_FALSE(shown("meeting-expert-answer"));

  // The same event goes out again without sources. The card opens once more after being closed,
  // and the row of sources from the first answer must not linger.
  speaking->sources.clear();
  speaking->text = "No sources.";
  fromBot(speaking);
  ASSERT_TRUE(shown("meeting-expert-answer"));
  EXPECT_FALSE(shown("meeting-expert-answer-sources"));
}

// Without a bot chat the secretary still runs here (each device writes down its own speech);
// only the experts and the summary wait for the bot, and the panel says how to get one. At the
// end the transcript itself is offered to the chat, and nothing goes anywhere else.
TEST_F(AssistantScreens, WithoutABotThePanelRunsTheSecretaryAndSaysWhatTheExpertsNeed) {
  // Done before the page is loaded and the call entered, so the panel never sees an account with a
  // bot.
  bot.reset();
  load();
  call.enter(kMeeting, kGroup, "me", {"me", "ann"});
  pump();
  openPanel();
  EXPECT_FALSE(shown("meeting-assistants-note")) << "nothing is refused yet";
  EXPECT_TRUE(text("meeting-experts-hint").startsWith("The experts and a summary after the call"))
      << text("meeting-experts-hint").toStdString();
  EXPECT_TRUE(text("meeting-experts-hint").contains("Start your agent bot on this computer"));
  for (const char* row : {"meeting-add-expert-tax", "meeting-add-expert-custom"})
    EXPECT_FALSE(harness.find(row)->isEnabled()) << row;
  // The contrast is the point: the expert rows just above are off, while the secretary, which
  // needs no bot, can still be pressed.
  ASSERT_TRUE(harness.find("meeting-add-secretary")->isEnabled());
  // Tapping the dimmed page leaves the panel as it is.
  QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier, QPoint(360, 20));
  EXPECT_TRUE(shown("meeting-assistants-panel"));

  tap("meeting-add-secretary");
  ASSERT_TRUE(a->organizer());
  EXPECT_EQ(text("meeting-add-secretary"), "Secretary on");
  ASSERT_EQ(wire.kinds(), std::vector<QString>{"consent.ask"});
  EXPECT_EQ(wire.sent[0].chat, kGroup);
  // The ask itself must say that no summary comes, since the other members' cards take their
  // wording from it.
  EXPECT_FALSE(wire.sent[0].as<ConsentAsk>()->summarised()) << "nothing makes a summary";
  // With the secretary running without a bot the experts are still not offered: a press on
  // one is refused by nothing, as it cannot be made.
  for (const char* row : {"meeting-add-expert-tax", "meeting-add-expert-custom"})
    EXPECT_FALSE(harness.find(row)->isEnabled()) << row;
  EXPECT_TRUE(text("meeting-experts-hint").startsWith("The experts and a summary after the call"));
  // The row is disabled, so the click lands on it and must change nothing: no note, no expert.
  tap("meeting-add-expert-tax");
  EXPECT_FALSE(shown("meeting-assistants-note"));
  EXPECT_TRUE(a->experts().empty());
  // An expert asked for by name is refused with what it needs.
  view->addExpert("tax");
  // The call above goes straight to the view, past the disabled row, so the refusal has to come
  // from the code behind it. The one message sent is still the consent ask.
  pump();
  EXPECT_TRUE(a->experts().empty());
  EXPECT_EQ(wire.sent.size(), 1u);
  tap("meeting-assistants-close");
  EXPECT_EQ(harness.find("meeting-assistants-panel"), nullptr);

  // Cleared here, so the empty list after the leave covers everything from Ann's agreement on.
  wire.take();
  annAgreesAndSays("we agree");
  call.leave();
  settle();
  EXPECT_TRUE(wire.sent.empty()) << "no bot is asked for a summary";
  // With no bot to wait for, the card comes up ready at once: no progress, and the button to send
  // is there.
  ASSERT_TRUE(shown("meeting-summary-card"));
  EXPECT_EQ(text("meeting-summary-title"), "Meeting transcript");
  EXPECT_FALSE(shown("meeting-summary-progress"));
  ASSERT_TRUE(shown("meeting-summary-send"));
  // A summary from some chat is not taken for a meeting that asked for none.
  auto summary = std::make_shared<MeetingSummary>();
  summary->meeting = kMeeting;
  summary->language = "en";
  summary->topics = {"Budget"};
  // The meeting id matches, so the summary is not turned away as belonging to another call; it is
  // ignored because none was asked for.
  fromBot(summary);
  EXPECT_FALSE(shown("meeting-summary-text"));

  tap("meeting-summary-send");
  ASSERT_EQ(a->summaryState(), SummaryState::sent);
  ASSERT_EQ(wire.sent.size(), 1u);
  EXPECT_EQ(wire.sent[0].chat, kGroup);
  EXPECT_FALSE(wire.sent[0].fileName.isEmpty()) << "the transcript goes as a file";
  // Ann's words, delivered during the call, come out in the file, so the transcript was kept after
  // the call was left.
  EXPECT_TRUE(wire.sent[0].text.contains("we agree"));
  EXPECT_EQ(text("meeting-summary-title"), "Meeting transcript · Sent");
}

TEST_F(AssistantScreens, ThePanelStartsTheSecretaryAndSeatsCallsOnAndRemovesExperts) {
  load();
  call.enter(kMeeting, kGroup, "me", {"me", "ann"});
  pump();
  openPanel();
  EXPECT_FALSE(shown("meeting-assistants-note"));
  tap("meeting-add-secretary");
  ASSERT_TRUE(a->organizer());
  EXPECT_FALSE(harness.find("meeting-add-secretary")->isEnabled());
  EXPECT_EQ(text("meeting-add-secretary"), "Secretary on");
  // Twenty characters is exactly the length of "They listen silently"; the rest of the hint is
  // left open.
  EXPECT_EQ(text("meeting-experts-hint").left(20), QString("They listen silently"));

  wire.take();
  tap("meeting-add-expert-tax");
  tap("meeting-add-expert-lawyer");
  // Both invitations go out at once, without waiting for the first expert to join.
  EXPECT_EQ(wire.kinds(), (std::vector<QString>{"expert.invite", "expert.invite"}));
  EXPECT_EQ(harness.find("meeting-add-expert-tax"), nullptr)
      << "a seated role is not offered again";
  // A seat exists from the moment of the invitation and reads "Joining…" until the bot reports the
  // expert.
  EXPECT_EQ(harness.find("meeting-expert-in-tax")->property("subtitle").toString(), "Joining…");

  // The custom form asks only with both texts, and closes once the expert is seated.
  tap("meeting-add-expert-custom");
  ASSERT_TRUE(shown("meeting-custom-form"));
  harness.find("meeting-custom-name")->setProperty("text", "  Coach ");
  tap("meeting-custom-add");
  // With a name but no description nothing is sent: the count stays at the two invitations and the
  // form stays open for the missing text.
  EXPECT_EQ(wire.sent.size(), 2u);
  EXPECT_TRUE(shown("meeting-custom-form"));
  harness.find("meeting-custom-about")->setProperty("text", " Running plans ");
  tap("meeting-custom-add");
  ASSERT_EQ(wire.sent.size(), 3u);
  // Both texts are trimmed before they are sent: "  Coach " arrives as "Coach".
  EXPECT_EQ(wire.sent[2].as<ExpertCommand>()->custom.name, "Coach");
  EXPECT_EQ(wire.sent[2].as<ExpertCommand>()->custom.description, "Running plans");
  EXPECT_FALSE(shown("meeting-custom-form"));

  // Three seats: the free roles and the custom row are off, and the hint says why.
  EXPECT_EQ(text("meeting-experts-hint"), "Up to 3 experts in a call");
  for (const char* row :
       {"meeting-add-expert-rnd", "meeting-add-expert-pm", "meeting-add-expert-custom"})
    EXPECT_FALSE(harness.find(row)->isEnabled()) << row;
  // Straight to the view again, as the row is disabled. Tax, lawyer and the custom expert hold the
  // three seats, so this fourth is refused, and the refusal shows as a note in the panel.
  view->addExpert("rnd");
  pump();
  EXPECT_EQ(text("meeting-assistants-note"), "Up to 3 experts in a call");
  // The taps have scrolled the panel; back at the top, both pictures begin at the same place.
  harness.find("meeting-assistants-scroll")->setProperty("contentY", 0);
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(
        QString("meeting-panel") + (dark ? "-dark" : "-light"),
        {"meeting-assistants-panel", "meeting-expert-in-tax", "meeting-assistants-note"}));
  }
  theme->setDark(false);

  // Calling on an expert works once it has joined.
  wire.take();
  // The expert is still joining, so this tap sends nothing; the same tap after the Joined event
  // sends the floor command.
  tap("meeting-expert-in-tax");
  EXPECT_TRUE(wire.sent.empty());
  fromBot(eventOf(ExpertEventType::Joined, "tax"));
  EXPECT_EQ(harness.find("meeting-expert-in-tax")->property("subtitle").toString(),
            "Give the floor");
  tap("meeting-expert-in-tax");
  ASSERT_FALSE(wire.sent.empty());
  EXPECT_EQ(wire.kinds().back(), "expert.floor");
  EXPECT_EQ(wire.sent.back().as<ExpertCommand>()->role, "tax");
  // The seat changes as soon as the floor is given, before the bot has sent anything back.
  EXPECT_EQ(harness.find("meeting-expert-in-tax")->property("subtitle").toString(), "Thinking…");

  wire.take();
  tap("meeting-expert-remove-lawyer");
  ASSERT_FALSE(wire.sent.empty());
  EXPECT_EQ(wire.sent.front().as<ExpertCommand>()->op, ExpertOp::Dismiss);
  EXPECT_EQ(wire.sent.front().chat, kBot);
  EXPECT_EQ(harness.find("meeting-expert-in-lawyer"), nullptr);
  // Removing the expert frees a seat, three down to two, so the role is offered again and its row
  // can be pressed.
  ASSERT_NE(harness.find("meeting-add-expert-lawyer"), nullptr);
  EXPECT_TRUE(harness.find("meeting-add-expert-lawyer")->isEnabled());
}

TEST_F(AssistantScreens, TheExpertTileShowsItsStateAndGivesTheFloorOnlyToTheOrganizer) {
  // The tile is loaded alone, without the strip, and fills the root, so the click on the root
  // further down lands on the tile.
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Meetings
Rectangle {
    width: 300; height: 200
    color: "#404040"
    MeetingExpertTile { anchors.fill: parent; role: "tax"; label: "💰 Tax" }
})")) << harness.error().toStdString();
  EXPECT_FALSE(shown("meeting-expert-state-tax"));
  organize();
  a->addExpert("tax", {}, {}, MeetingAssistants::StartReply{});
  pump();
  EXPECT_TRUE(shown("meeting-expert-state-tax"));
  // While the expert is joining the tile shows its state and takes no tap. Once joined the two
  // swap, and giving the floor brings the state back.
  EXPECT_FALSE(shown("meeting-expert-tap-tax"));
  fromBot(eventOf(ExpertEventType::Joined, "tax"));
  EXPECT_FALSE(shown("meeting-expert-state-tax"));
  ASSERT_TRUE(shown("meeting-expert-tap-tax"));
  wire.take();
  harness.click(harness.root());
  pump();
  EXPECT_EQ(wire.kinds(), std::vector<QString>{"expert.floor"});
  EXPECT_TRUE(shown("meeting-expert-state-tax")) << "thinking";
}

TEST_F(AssistantScreens, TheSummaryCardFromWaitingToSentAndClosed) {
  load();
  organize();
  // Gives the transcript something to summarise before the call ends.
  annAgreesAndSays("we agree");
  EXPECT_FALSE(shown("meeting-summary-card"));
  // Leaving is what starts the wait for the summary. During the call no card is shown, even with
  // Ann's words already in.
  call.leave();
  pump();
  ASSERT_TRUE(shown("meeting-summary-card"));
  EXPECT_EQ(text("meeting-summary-title"), "The secretary is writing the summary…");
  EXPECT_TRUE(shown("meeting-summary-progress"));
  EXPECT_FALSE(shown("meeting-summary-send"));
  EXPECT_FALSE(shown("meeting-summary-text"));

  auto summary = std::make_shared<MeetingSummary>();
  summary->meeting = kMeeting;
  summary->language = "en";
  summary->topics = {"Budget"};
  // The bot's message is matched by its meeting id and moves the card from waiting to ready.
  fromBot(summary);
  EXPECT_EQ(text("meeting-summary-title"), "The meeting summary is ready");
  EXPECT_FALSE(shown("meeting-summary-progress"));
  ASSERT_TRUE(shown("meeting-summary-text"));
  EXPECT_TRUE(view->summaryText().contains("Budget"));
  EXPECT_TRUE(view->summaryText().startsWith("📝 Meeting summary"));
  QQuickItem* card = harness.find("meeting-summary-card");
  EXPECT_EQ(card->width(), 520);
  // The card stands 12 above the lower edge of the 900 high window, so its bottom is expected at
  // 888.
  EXPECT_NEAR(card->mapToScene({0, card->height()}).y(), 900 - 12, 0.5);
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(
        QString("meeting-summary-ready") + (dark ? "-dark" : "-light"),
        {"meeting-summary-card", "meeting-summary-text", "meeting-summary-send"}));
  }
  theme->setDark(false);

  wire.take();
  tap("meeting-summary-send");
  ASSERT_EQ(a->summaryState(), SummaryState::sent);
  EXPECT_EQ(wire.sent.at(0).chat, kGroup);
  EXPECT_EQ(text("meeting-summary-title"), "Summary sent to the chat");
  EXPECT_FALSE(shown("meeting-summary-send"));
  EXPECT_FALSE(shown("meeting-summary-text"));
  tap("meeting-summary-close");
  // Sent is a state of its own, in which the card stays with a new title; only closing it brings
  // the controller back to none.
  EXPECT_EQ(a->summaryState(), SummaryState::none);
  EXPECT_FALSE(shown("meeting-summary-card"));
}

// A new account gets a new controller: the screens follow it once the old one is gone.
TEST_F(AssistantScreens, AReplacedControllerIsFollowed) {
  // A local pointer that the follower reads by reference. Changing it plays the part of the
  // account switch, apart from the fixture's own view.
  MeetingAssistants* current = a.get();
  MeetingAssistantsView follower({.controller = [&current] { return current; }, .nameOf = {}});
  int changes = 0;
  QObject::connect(&follower, &MeetingAssistantsView::changed, [&changes] { ++changes; });
  // The new controller gets its own call but shares the wire, so a message delivered later reaches
  // it in the usual way.
  FakeCall second;
  auto replacement = std::make_unique<MeetingAssistants>(MeetingAssistantsParts{
      .wire = &wire,
      .call = &second,
      .speech = speech,
      .voice = nullptr,
      .language = [] { return QStringLiteral("en"); },
      .clock = [c = clock] { return c->now().toMSecsSinceEpoch(); },
      .botChat = [this] { return bot; },
      .nameOf = {},
      .timers = clock,
      .log = {},
  });
  // The pointer is moved before the old controller is destroyed: when the follower learns that the
  // old one is gone and asks again, it must find the replacement.
  current = replacement.get();
  a.reset();
  pump();
  ASSERT_GT(changes, 0);
  // Counted afresh, so the changes checked below can only come from the replacement's signals.
  changes = 0;
  second.enter(kMeeting, kGroup, "me", {"me", "org"});
  wire.deliver(kGroup, "org", askFrom("org"));
  pump();
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(follower.consentShown());
  EXPECT_FALSE(follower.assistantsChip());
  follower.answerConsent(false);
  pump();
  // The answer given through the follower arrives at the replacement, so the view sends its
  // actions to the new controller as well as reading from it.
  EXPECT_TRUE(replacement->askAnswered());
  replacement.reset();
  current = nullptr;
  pump();
  // With no controller at all the view still answers: no secretary chip, and the experts count as
  // locked.
  EXPECT_FALSE(follower.secretaryChip());
  EXPECT_TRUE(follower.locked());
}

// The note's text follows the error's kind: a failure whose text happens to read like a
// refusal's code is still shown as the failure it is.
TEST(MeetingErrorNotes, TheKindChoosesTheTextNotTheReason) {
  const auto catalogue = lookupCatalogueOrEnglish(L10nLocale("en"));
  // The expected texts are taken from the catalogue itself, so this checks which text is chosen
  // and not how it is worded.
  const L10n& l10n = static_cast<const L10n&>(*catalogue);
  using K = MeetingError::Kind;
  struct Case {
    MeetingError error;
    QString shown;
  };
  // The first three errors get their kind from the reason. The last two are built as failures by
  // hand with the same words, "too_many" and "no_bot", and must come out in the general sentence.
  for (const Case& c : {Case{meetingErrorOfReason("too_many"), l10n.meetingExpertsMax()},
                        Case{meetingErrorOfReason("no_bot"), l10n.meetingNeedsBot()},
                        Case{meetingErrorOfReason("quota"), l10n.meetingExpertFailed("quota")},
                        Case{{K::failure, "too_many"}, l10n.meetingExpertFailed("too_many")},
                        Case{{K::failure, "no_bot"}, l10n.meetingExpertFailed("no_bot")}}) {
    EXPECT_EQ(meetingErrorText(l10n, c.error), c.shown) << c.error.reason.toStdString();
  }
}

}  // namespace
}  // namespace orlind::app
