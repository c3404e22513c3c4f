/*
 * Checks what a person can do with chat messages, from the menu rules to forwarding and pinning.
 * Rule functions are called directly with tables of inputs and expected results. Page operations
 * run in a fixture: a test seeds the fake repository, opens a page, calls the page's methods, then
 * reads the outcome from the page, its signals or the repository. Those operations finish later
 * than the call, so a test goes through testing::drain() or step() before it looks at what the
 * repository answered. Most seeding comes before openPage(); changes made afterwards stand for
 * events that reach a page already open.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "chat_page_fixture.h"
#include "chat_test_support.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "features/message_views/attachment_text.h"
#include "features/chats/chat_page_controller.h"
#include "features/chats/chat_selection.h"
#include "features/chats/forwarding.h"
#include "features/chats/message_list_model.h"
#include "features/message_views/message_menu.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using A = MessageAction;
// Waits below are written as multiples of the fake's own step, so they follow along if its delay
// changes.
constexpr int kStep = FakeMessagingRepository::kStepMs;
const QString kPeer = FakeMessagingRepository::kDemoUserId;

// The id is fixed at "m1", which the pinnedId cases rely on. sentAt stays unset, so a test that
// puts several messages in one list has to give them their own ids and times.
ChatMessage msg(bool outgoing, const QString& text, MessageStatus status = MessageStatus::Delivered) {
  ChatMessage m;
  m.id = "m1";
  m.chatId = kPeer;
  m.outgoing = outgoing;
  m.text = text;
  m.status = status;
  return m;
}

// Every kind of message: the menu's actions, whether the reaction row stands above them, and
// whether a drag starts a reply.
TEST(MessageMenu, ActionsReactionsAndSwipeForEachKindOfMessage) {
  // pinnedId is empty here, so the rows using these options expect Pin; a row that expects Unpin
  // passes pinnedId "m1" to match the id from msg(). canSend keeps its default, under which Resend
  // is expected for own voice notes.
  const MenuOptions all{.canSave = true, .canPin = true, .pinnedId = std::nullopt, .allowSelect = true};
  // Works on a fresh message for each call, so a change made for one kind cannot leak into
  // another.
  auto with = [](bool outgoing, const QString& text, auto set) {
    ChatMessage m = msg(outgoing, text);
    set(m);
    return m;
  };
  // The info is left at its defaults: the expected short menu follows from viewOnce being set, not
  // from what it holds.
  const ChatMessage viewOnce = with(false, "", [](ChatMessage& m) { m.viewOnce = ViewOnceInfo{}; });
  const ChatMessage deleted = with(false, "", [](ChatMessage& m) { m.deleted = true; });
  const ChatMessage photo =
      with(true, "caption", [](ChatMessage& m) { m.attachment = Attachment{.kind = AttachmentKind::Image}; });
  // The test does not create this file. SaveImage is still expected, so the rule goes by localPath
  // being set and does not look on the disk.
  const ChatMessage photoFile = with(false, "", [](ChatMessage& m) {
    m.attachment = Attachment{.kind = AttachmentKind::Image, .localPath = QString("/tmp/p.png")};
  });
  const ChatMessage voice = with(false, "", [](ChatMessage& m) {
    m.attachment = Attachment{.kind = AttachmentKind::Voice, .localPath = QString("/tmp/v.ogg")};
  });
  const ChatMessage ownVoice = with(true, "", [](ChatMessage& m) {
    m.attachment = Attachment{.kind = AttachmentKind::Voice, .localPath = QString("/tmp/v.ogg")};
  });
  // Copies ownVoice and changes nothing but the status, so a difference between the voice rows
  // comes from the status alone. ownVoice itself is Delivered, the default of msg().
  const auto voiceAt = [&](MessageStatus status) {
    ChatMessage m = ownVoice;
    m.status = status;
    return m;
  };
  const ChatMessage edited = with(true, "fixed", [](ChatMessage& m) { m.editedAt = QDateTime::currentDateTimeUtc(); });
  const ChatMessage notice = with(false, "", [](ChatMessage& m) { m.notice = ChatNotice{}; });
  // Two spaces are not empty but are blank, which is what separates Copy, still offered, from
  // Forward and Save, which are not.
  const ChatMessage blank = msg(false, "  ");
  // Failed replaces the usual list: Retry comes first, and Reply, Forward, Save, Edit and Pin are
  // gone although this is an own text that is not blank.
  const ChatMessage failed = msg(true, "x", MessageStatus::Failed);
  // The cards carry their plain-text fallback as the text, as sent.
  auto poll = [&](bool outgoing) {
    return with(outgoing, "Lunch?", [](ChatMessage& m) { m.poll = ChatPoll{"Lunch?", {"yes", "no"}, false, {}}; });
  };
  auto checklist = [&](bool outgoing) {
    return with(outgoing, "Trip", [](ChatMessage& m) { m.checklist = ChatChecklist{"Trip", {"Tent"}, {}}; });
  };
  auto location = [&](bool outgoing) {
    return with(outgoing, "Here", [](ChatMessage& m) { m.location = ChatLocation{48.85, 2.35, 10, std::nullopt, false, ""}; });
  };
  auto contact = [&](bool outgoing) {
    return with(outgoing, "Dora", [](ChatMessage& m) { m.contact = SharedContact{"Dora", "+15550107", ""}; });
  };
  auto meeting = [&](bool outgoing) {
    return with(outgoing, "Standup", [](ChatMessage& m) {
      // A start one day from now keeps the meeting in the future whenever the test runs.
      m.meeting = MeetingCard(QDateTime::currentDateTimeUtc().addDays(1), 30, 0, "UTC", "Standup");
    });
  };

  // want is compared as a whole vector, so the order of the menu entries is checked as well as
  // their presence.
  struct Case {
    const char* what;
    ChatMessage m;
    // Fields a row does not name keep the defaults of MenuOptions. The row with canSend false, for
    // example, still expects Save and Select without setting canSave or allowSelect.
    MenuOptions o;
    std::vector<A> want;
    bool reactions;
    bool swipe;
  };
  const std::vector<Case> cases{
      {"view once", viewOnce, all, {A::Select, A::Delete}, false, false},
      {"view once from the selection bar", viewOnce, {.allowSelect = false}, {A::Delete}, false, false},
      {"failed own text", failed, all, {A::Retry, A::Copy, A::Select, A::Delete}, false, false},
      {"deleted incoming", deleted, all, {A::Select, A::Delete}, false, false},
      {"deleted incoming, pinned", deleted, {.canPin = true, .pinnedId = QString("m1")},
       {A::Unpin, A::Select, A::Delete}, false, false},
      {"incoming text", msg(false, "hi"), all,
       {A::Reply, A::Copy, A::Forward, A::Save, A::Pin, A::Select, A::Delete, A::Report}, true, true},
      {"own edited text keeps edit", edited, all,
       {A::Reply, A::Copy, A::Forward, A::Save, A::Edit, A::Pin, A::Select, A::Delete}, true, true},
      {"own photo never edits", photo, all,
       {A::Reply, A::Copy, A::Forward, A::Save, A::Pin, A::Select, A::Delete}, true, true},
      // A photo on this computer can be saved as an image file.
      {"photo with its file", photoFile, all,
       {A::Reply, A::Forward, A::Save, A::SaveImage, A::Pin, A::Select, A::Delete, A::Report},
       true, true},
      {"photo with its file in saved messages", photoFile, {.canSave = false, .canPin = true},
       {A::Reply, A::Forward, A::SaveImage, A::Pin, A::Select, A::Delete, A::Report}, true, true},
      // Sending again is for one's own voice notes: someone else's is theirs to send.
      {"someone else's voice note with its file", voice, all,
       {A::Reply, A::Forward, A::Save, A::Pin, A::Select, A::Delete, A::Report}, true, true},
      // ... and only while it has reached nobody: a delivered or read one would come twice.
      {"own voice note with its file, delivered", ownVoice, all,
       {A::Reply, A::Forward, A::Save, A::Pin, A::Select, A::Delete}, true, true},
      {"own voice note, read", voiceAt(MessageStatus::Read), all,
       {A::Reply, A::Forward, A::Save, A::Pin, A::Select, A::Delete}, true, true},
      {"own voice note, sent", voiceAt(MessageStatus::Sent), all,
       {A::Reply, A::Forward, A::Save, A::Resend, A::Pin, A::Select, A::Delete}, true, true},
      {"own voice note, sending", voiceAt(MessageStatus::Sending), all,
       {A::Reply, A::Forward, A::Save, A::Resend, A::Pin, A::Select, A::Delete}, true, true},
      {"own voice note where nothing may be sent", voiceAt(MessageStatus::Sent),
       {.canPin = true, .canSend = false},
       {A::Reply, A::Forward, A::Save, A::Pin, A::Select, A::Delete}, true, true},
      {"saved messages: no save", msg(true, "n"), {.canSave = false, .canPin = true},
       {A::Reply, A::Copy, A::Forward, A::Edit, A::Pin, A::Select, A::Delete}, true, true},
      {"may not pin", msg(false, "hi"), {.canPin = false, .pinnedId = QString("m1")},
       {A::Reply, A::Copy, A::Forward, A::Save, A::Select, A::Delete, A::Report}, true, true},
      // Copy takes the untrimmed text; forwarding needs something that is not blank.
      {"blank text", blank, all, {A::Reply, A::Copy, A::Pin, A::Select, A::Delete, A::Report}, true, true},
      {"notice", notice, all, {A::Reply, A::Select, A::Delete}, false, false},
      // Polls and meetings: no reaction row (a reaction would replace the vote or the answer),
      // no forward; no card is edited.
      {"own poll", poll(true), all, {A::Reply, A::Copy, A::Pin, A::Select, A::Delete}, false, false},
      {"incoming poll", poll(false), all, {A::Reply, A::Copy, A::Pin, A::Select, A::Delete, A::Report}, false,
       false},
      {"own meeting", meeting(true), all, {A::Reply, A::Copy, A::Pin, A::Select, A::Delete}, false, false},
      {"incoming meeting", meeting(false), all, {A::Reply, A::Copy, A::Pin, A::Select, A::Delete, A::Report},
       false, false},
      {"own location", location(true), all, {A::Reply, A::Copy, A::Pin, A::Select, A::Delete}, true, true},
      {"own checklist", checklist(true), all,
       {A::Reply, A::Copy, A::Forward, A::Save, A::Pin, A::Select, A::Delete}, true, true},
      {"incoming checklist", checklist(false), all,
       {A::Reply, A::Copy, A::Forward, A::Save, A::Pin, A::Select, A::Delete, A::Report}, true, true},
      {"own contact card", contact(true), all,
       {A::Reply, A::Copy, A::Forward, A::Save, A::Pin, A::Select, A::Delete}, true, true},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and what names the row
  // that failed.
  for (const Case& c : cases) {
    EXPECT_EQ(actionsFor(c.m, c.o), c.want) << c.what;
    EXPECT_EQ(offersReactions(c.m), c.reactions) << c.what;
    // The hover button has to agree with the reaction row for every kind listed, so both are
    // checked against the same column.
    EXPECT_EQ(offersQuickReact(c.m), c.reactions) << c.what;
    EXPECT_EQ(swipesToReply(c.m), c.swipe) << c.what;
  }
}

TEST(MessageMenu, NamesKeysAndReactionRules) {
  // Walks the enum by number up to Report, which needs the values to be contiguous with Report as
  // the last. An action added after Report would not be covered until this bound moves.
  for (int i = 0; i <= static_cast<int>(A::Report); ++i) {
    const auto a = static_cast<A>(i);
    EXPECT_EQ(messageActionFromName(messageActionName(a)), a);
  }
  // Unknown and empty names give no action instead of falling back to some default one.
  EXPECT_EQ(messageActionFromName("drop table"), std::nullopt);
  EXPECT_EQ(messageActionFromName(""), std::nullopt);
  EXPECT_EQ(messageActionLabelKey(A::Report), "safetyReport");
  EXPECT_EQ(messageActionLabelKey(A::Unpin), "unpin");

  // ASSERT, because the lines below index entries 0 and 2 and a shorter list would be read out of
  // range.
  ASSERT_EQ(quickReactions().size(), 7);
  // The heart is two code points, U+2764 and the variation selector U+FE0F. Without the selector
  // the string compares as different, and the check for an already set heart would miss it.
  EXPECT_EQ(quickReactions().front(), QString::fromUtf8("\u2764\uFE0F"));
  const QString heart = quickReactions()[0], fire = quickReactions()[2];
  EXPECT_EQ(reactionPick(heart, heart), std::nullopt);  // the highlighted one removes
  EXPECT_EQ(reactionPick(fire, heart), fire);           // another replaces
  EXPECT_EQ(reactionPick(fire, std::nullopt), fire);
  // An empty pick becomes no reaction at all, so an empty string is not stored as an emoji.
  EXPECT_EQ(reactionPick("", std::nullopt), std::nullopt);

  ChatMessage m = msg(false, "x");
  // Each entry holds the emoji, its count and whether it is one's own. The first heart is not own
  // and the last one is, so expecting fire shows that the first own entry wins, not simply the
  // first or the last entry.
  m.reactions = {{heart, 3, false}, {fire, 2, true}, {heart, 1, true}};
  EXPECT_EQ(myReaction(m), fire);
  m.reactions = {{heart, 3, false}};
  EXPECT_EQ(myReaction(m), std::nullopt);
}

// The label for the attachment is handed in by the caller. It stands alone when there is no text,
// comes before the text after a colon when there is, and is left out for a message without an
// attachment.
TEST(MessageMenu, PinnedPreviewText) {
  struct Case {
    QString text;
    std::optional<AttachmentKind> kind;
    QString want;
  };
  // Line breaks turn into single spaces and the ends are trimmed: "\r\n" counts as one break, so "
  // line\r\nnext  " becomes "line next" and a lone "\n" becomes empty.
  const std::vector<Case> cases{
      {"", AttachmentKind::Image, "Photo"},
      {"first\nsecond", AttachmentKind::Image, "Photo: first second"},
      {"  line\r\nnext  ", std::nullopt, "line next"},
      {"\n", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pinnedPreviewText({"m1", false, c.text, c.kind}, "Photo"), c.want) << c.text.toStdString();
  }
}

TEST(ChatSelection, OrderTextsAndWhatAllowsForwardingAndDeletingForEveryone) {
  // A fixed instant, so that the offsets in seconds given to at() alone decide the order by time.
  const QDateTime t = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  auto at = [&](const QString& id, int s, const QString& text) {
    ChatMessage m = msg(true, text);
    m.id = id;
    m.sentAt = t.addSecs(s);
    return m;
  };
  ChatMessage photo = at("p", 0, "");
  photo.attachment = Attachment{.kind = AttachmentKind::Image};
  ChatMessage gone = at("d", 0, "old");
  gone.deleted = true;
  // Same time: by id. The texts keep their spaces; blank ones are left out.
  const std::vector<ChatMessage> sel{at("m2", 5, "second "), at("m10", 5, "first"), at("m0", 9, "last"),
                                     at("b", 7, "   "), photo, gone};
  // The offsets 0, 0, 5, 5, 7, 9 give d and p, m10 and m2, b, m0. Within a tie ids are compared as
  // text, not as numbers, which puts "m10" before "m2".
  std::vector<QString> order;
  for (const ChatMessage& m : oldestFirst(sel)) order.push_back(m.id);
  EXPECT_EQ(order, (std::vector<QString>{"d", "p", "m10", "m2", "b", "m0"}));
  // The joined text follows the same order whatever the order of selection. "old" is missing
  // because its message is deleted, and "second " keeps its trailing space before the line break.
  EXPECT_EQ(joinSelectedTexts(sel), "first\nsecond \nlast");
  EXPECT_EQ(joinSelectedTexts({photo}), "");  // only photos without captions: nothing to copy

  EXPECT_TRUE(canForwardAll({photo, at("a", 1, "x")}));
  // One message that may not be forwarded refuses the whole selection; the photo beside it does
  // not rescue it.
  EXPECT_FALSE(canForwardAll({photo, gone}));
  ChatMessage meeting = at("mc", 2, "Standup");
  meeting.meeting = MeetingCard(t.addDays(1), 30, 0, "UTC", "Standup");
  EXPECT_FALSE(canForwardAll({photo, meeting}));
  // Nothing selected has to answer false. A plain test that all messages qualify would be true for
  // an empty list and would offer the action.
  EXPECT_FALSE(canForwardAll({}));
  EXPECT_TRUE(canDeleteAllForEveryone({photo, at("a", 1, "x")}));
  // Again a single message decides: a deleted one, an incoming one or a failed one is enough to
  // refuse, even beside an own photo that qualifies.
  EXPECT_FALSE(canDeleteAllForEveryone({photo, gone}));
  EXPECT_FALSE(canDeleteAllForEveryone({photo, msg(false, "theirs")}));
  EXPECT_FALSE(canDeleteAllForEveryone({msg(true, "x", MessageStatus::Failed)}));
  EXPECT_FALSE(canDeleteAllForEveryone({}));
}

TEST(Forwarding, PickerOrderAndSearch) {
  // Without a time lastAt stays unset, which stands for a chat that has no last message.
  auto chat = [](const QString& id, bool archived, std::optional<qint64> at) {
    ChatSummary c;
    c.id = id;
    c.archived = archived;
    if (at) c.lastAt = QDateTime::fromMSecsSinceEpoch(*at);
    return c;
  };
  // Chats that are not archived come first, newest to oldest: 50, then 10, then the one without a
  // time. The archived chat goes last although its 99 is the latest of all.
  std::vector<QString> order;
  for (const ChatSummary& c : forwardTargets({chat("old", false, 10), chat("arch", true, 99),
                                              chat("none", false, std::nullopt), chat("new", false, 50)})) {
    order.push_back(c.id);
  }
  EXPECT_EQ(order, (std::vector<QString>{"new", "old", "none", "arch"}));

  ChatSummary ann = chat("a", false, 1);
  ann.phone = "+49 30 1234567";
  struct Case {
    QString query;
    bool want;
  };
  // The name is matched trimmed and without regard to case, and an empty query matches. For the
  // phone only digits count: the number reads 49301234567, so "3012" matches across the space in
  // it.
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"  ANN ", true},
                                         {"bob", false},
                                         {"1234", true},
                                         {"(030) 12", false},  // digits 03012: not in order
                                         {"3012", true},
                                         {"12", false}}) {  // fewer than three digits: by name only
    EXPECT_EQ(forwardMatches(ann, "Ann Lee", c.query), c.want) << c.query.toStdString();
  }
  // Without a phone the digits have nothing but the name to match, and the lookup must cope with
  // the empty optional.
  ann.phone.reset();
  EXPECT_FALSE(forwardMatches(ann, "Ann Lee", "1234"));
}

// Units are powers of 1000, and the unit is chosen from the byte count before rounding. So 999'999
// stays in kilobytes and reads "1000" instead of moving up to "1.0" megabytes. A negative size is
// shown as 0.
TEST(AttachmentText, ByteTextsAtEachUnitsEdge) {
  struct Case {
    qint64 bytes;
    ByteText want;
  };
  for (const Case& c : std::vector<Case>{{-5, {"sizeBytes", "0"}},
                                         {999, {"sizeBytes", "999"}},
                                         {1000, {"sizeKb", "1"}},
                                         {999'999, {"sizeKb", "1000"}},
                                         {1'000'000, {"sizeMb", "1.0"}},
                                         {999'999'999, {"sizeMb", "1000.0"}},
                                         {1'000'000'000, {"sizeGb", "1.0"}},
                                         {2'550'000'000, {"sizeGb", "2.5"}}}) {
    // 2'550'000'000 is expected as "2.5", not "2.6"; the double nearest to 2.55 lies slightly
    // below it.
    const ByteText got = formatBytes(c.bytes);
    EXPECT_EQ(got.key, c.want.key) << c.bytes;
    EXPECT_EQ(got.value, c.want.value) << c.bytes;
  }
}

// The page's per-message operations on the demo repository.
class MessageActions : public testing::ChatPageFixture {
 protected:
  // Reads the page's copy of the message, not the repository's. An id the page does not know gives
  // a default message and so "none" too; a test has to know that the message is there before it
  // trusts that answer.
  QString mine(ChatPageController& page, const QString& id) {
    return myReaction(page.messages().value(id)).value_or("none");
  }
};

TEST_F(MessageActions, ReactionsSetReplaceAndRemoveThroughTheRepository) {
  const QString id = repo().receive(kPeer, "hello").id;
  auto page = openPage();
  const QString heart = quickReactions()[0], fire = quickReactions()[2];
  QSignalSpy bursts(page.get(), &ChatPageController::reactionBurst);

  page->pickReaction(id, fire);
  testing::drain();
  EXPECT_EQ(mine(*page, id), fire);
  EXPECT_EQ(page->lastReactionEmoji(), fire);
  // The menu reports the own reaction as "current", so the row can highlight it; it has to follow
  // the change just made.
  EXPECT_EQ(page->menuFor(id).value("current").toString(), fire);

  page->pickReaction(id, fire);  // the highlighted one again removes it
  testing::drain();
  EXPECT_EQ(mine(*page, id), "none");

  page->like(id);  // the double tap sets the heart
  testing::drain();
  EXPECT_EQ(mine(*page, id), heart);
  // Drops whatever the first like emitted, so the count of 1 below belongs to the repeated like
  // alone.
  bursts.clear();
  page->like(id);  // already liked: the burst plays, nothing changes
  testing::drain();
  EXPECT_EQ(bursts.size(), 1);
  EXPECT_EQ(mine(*page, id), heart);

  // The same heart has a different effect by gesture: like() leaves a heart that is already set,
  // while a tap on its chip takes it away.
  page->reactionTapped(id, heart);  // own chip: removes
  testing::drain();
  EXPECT_EQ(mine(*page, id), "none");
  // A tap for an emoji that has no chip on the message must not add one.
  page->reactionTapped(id, "not there");
  testing::drain();
  EXPECT_EQ(mine(*page, id), "none");
}

// A poll's votes travel as reactions and a meeting card's taps are its own: a double tap likes
// neither, and their rows offer no hover button; an ordinary message beside them is liked.
TEST_F(MessageActions, ADoubleTapLikesOrdinaryMessagesButNeitherAPollNorAMeetingCard) {
  // Ids and times come from the repository, because the fixed "m1" of msg() would make the three
  // messages collide in one chat.
  auto seeded = [&](const QString& text) {
    ChatMessage m = msg(false, text);
    m.id = repo().nextMessageId();
    m.sentAt = repo().nextMessageTime();
    return m;
  };
  ChatMessage poll = seeded("Lunch?");
  poll.poll = ChatPoll{"Lunch?", {"yes", "no"}, false, {}};
  ChatMessage meeting = seeded("Standup");
  meeting.meeting = MeetingCard(QDateTime::currentDateTimeUtc().addDays(1), 30, 0, "UTC", "Standup");
  ChatMessage text = seeded("hello");
  repo().seedMessages(kPeer, {poll, meeting, text});
  auto page = openPage();
  const QString heart = quickReactions()[0];
  struct Case {
    QString id;
    QString liked;
  } cases[] = {{poll.id, "none"}, {meeting.id, "none"}, {text.id, heart}};
  for (const Case& c : cases) {
    // Called on the page directly, so the refusal has to be in the page itself and not just in a
    // hidden button.
    page->like(c.id);
    testing::drain();
    EXPECT_EQ(mine(*page, c.id), c.liked) << c.id.toStdString();
    auto& list = page->messageArea()->list();
    // The row is looked up by id, so the check does not depend on where the list places the
    // message.
    const QModelIndex row = list.index(list.rowOf(c.id));
    EXPECT_EQ(list.data(row, MessageListModel::QuickReactRole).toBool(), c.liked != "none");
  }
}

TEST_F(MessageActions, MenuOpensOnlyForRealMessagesAndSelectionTakesTheGesture) {
  const QString a = repo().receive(kPeer, "one").id;
  const QString b = repo().receive(kPeer, "two").id;
  auto page = openPage();
  // The menu carries action names as strings; the same strings go back in through choose().
  const QStringList actions = page->menuFor(a).value("actions").toStringList();
  EXPECT_EQ(actions, QStringList({"reply", "copy", "forward", "save", "pin", "select", "delete", "report"}));
  EXPECT_TRUE(page->menuFor("m-unknown").isEmpty());

  page->choose(a, "select");
  EXPECT_EQ(page->selection()->ids(), QStringList{a});
  // While selecting, menuFor() is more than a getter: it toggles the message and returns an empty
  // map, so asking for a menu changes the selection.
  EXPECT_TRUE(page->menuFor(b).isEmpty());  // toggles instead of opening
  EXPECT_EQ(page->selection()->ids(), QStringList({a, b}));
  // Going back while selecting, from the header or the platform, ends the selection and stays
  // on the page.
  router().go("/chats/" + kPeer);
  page->back();
  EXPECT_FALSE(page->selection()->selecting());
  // The first step back was used up by ending the selection, so the location has to be unchanged.
  // router().back() below does the same and still returns true, since the step was handled.
  EXPECT_EQ(router().location(), "/chats/" + kPeer);
  page->choose(a, "select");
  EXPECT_TRUE(router().back());
  EXPECT_FALSE(page->selection()->selecting());
  EXPECT_EQ(router().location(), "/chats/" + kPeer);
  // With nothing selected any more, the same call now leaves the chat for the list.
  page->back();
  EXPECT_EQ(router().location(), "/chats");

  page->choose(a, "copy");
  ASSERT_NE(QGuiApplication::clipboard(), nullptr);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "one");
  page->choose(a, "reply");
  EXPECT_EQ(page->composer()->replyTo().id, a);
  // A name that matches no action must do nothing, so the reply started just before has to be
  // still in place.
  page->choose(a, "no such action");  // ignored
  EXPECT_EQ(page->composer()->replyTo().id, a);
}

TEST_F(MessageActions, DeleteForMeRemovesAtOnceAndEndsAReplyForEveryoneKeepsTheMessage) {
  const QString in = repo().receive(kPeer, "theirs").id;
  auto page = openPage();
  const QString own = sendOwn(*page, "mine");
  ASSERT_FALSE(own.isEmpty());
  EXPECT_FALSE(page->deleteForEveryoneOffered(in));
  EXPECT_TRUE(page->deleteForEveryoneOffered(own));

  page->composer()->startReply(in);
  // true asks for deletion for everyone. As that is not offered for this message, the page falls
  // back to deleting it for this person.
  page->deleteMessage(in, true);  // not offered for an incoming message: for me only
  // Checked before any step: the message leaves the page without waiting for the repository. The
  // second check, after the step, makes sure that the answer does not bring it back.
  EXPECT_FALSE(page->messages().contains(in));
  // The message being replied to is gone, so the reply has to end with it.
  EXPECT_TRUE(page->composer()->replyTo().id.isEmpty());
  step(kStep);
  EXPECT_FALSE(page->messages().contains(in));

  page->deleteMessage(own, true);
  step(kStep);
  // Deleting for everyone keeps the entry and marks it deleted, which is why the id is still found
  // here. A marked message is no longer offered for a second deletion.
  ASSERT_TRUE(page->messages().contains(own));
  EXPECT_TRUE(page->messages().value(own).deleted);
  EXPECT_FALSE(page->deleteForEveryoneOffered(own));
}

TEST_F(MessageActions, PinShowsInTheSummaryUnpinRemovesItAndAFailureSaysSo) {
  // The line break is there for the header, which shows the pinned text on one line as "keep
  // this".
  const QString id = repo().receive(kPeer, "keep\nthis").id;
  auto page = openPage();
  EXPECT_TRUE(page->header()->canPin());
  EXPECT_TRUE(page->header()->pinned().id.isEmpty());
  page->choose(id, "pin");
  step(kStep);
  EXPECT_EQ(page->header()->pinned().id, id);
  EXPECT_EQ(page->header()->pinned().text, "keep this");
  // The pinned id now equals this message's id, so its menu offers "unpin".
  EXPECT_EQ(page->menuFor(id).value("actions").toStringList().count("unpin"), 1);

  page->choose(id, "unpin");
  step(kStep);
  EXPECT_TRUE(page->header()->pinned().id.isEmpty());

  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  // The repository refuses an id it does not know. The page has to show the error key, and the
  // header must not present the message as pinned.
  page->pin("m-unknown");
  step(kStep);
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "errServer");
  EXPECT_TRUE(page->header()->pinned().id.isEmpty());
}

TEST_F(MessageActions, ForwardingSendsCopiesInOrderAndCountsTheChatsThatFailed) {
  const QString other = "u-other";
  repo().receive(other, "hi from other");
  // Moving the clock between messages gives them different times, so the order expected at the end
  // rests on time and not on how ids compare.
  _clock->advance(1000);
  const QString first = repo().receive(kPeer, "one").id;
  _clock->advance(1000);
  const QString second = repo().receive(kPeer, "two").id;
  auto page = openPage();
  QSignalSpy asked(page.get(), &ChatPageController::forwardAsked);
  // Choosing "forward" sends nothing yet: it emits the ids so that a chat can be picked, and
  // forward() is called with the picked chats afterwards.
  page->choose(second, "forward");
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0][0].toStringList(), QStringList{second});

  const QVariantList rows = page->forwardRows("", "Saved Messages", "Unknown number");
  ASSERT_GE(rows.size(), 3);
  EXPECT_TRUE(rows[0].toMap().value("saved").toBool());
  // The row for saved messages is filtered by the query like the others, so a query without a
  // match leaves an empty list.
  EXPECT_EQ(page->forwardRows("zzz", "Saved Messages", "Unknown number").size(), 0);

  QSignalSpy finished(page.get(), &ChatPageController::forwardFinished);
  // The ids go in newest first, but the copies are expected as "one", "two": the forward sorts
  // them oldest first.
  page->forward({second, first}, {other});
  // Ends as soon as the result arrives and gives up after ten steps, so a forward that hangs fails
  // the ASSERT below instead of blocking the run.
  for (int i = 0; i < 10 && finished.isEmpty(); ++i) step(kStep);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished[0][0].toString(), "forwardDone");
  // Counts chats, not messages: two messages went out, but to one chat.
  EXPECT_EQ(finished[0][1].toInt(), 1);
  EXPECT_EQ(finished[0][2].toString(), other);  // one other chat: it can be opened
  std::vector<QString> texts;
  repo().listMessages(other, 10, std::nullopt, [&](MessagingResult<std::vector<ChatMessage>> r) {
    // The repository lists newest first; inserting at the front turns that into reading order.
    for (const ChatMessage& m : *r) texts.insert(texts.begin(), m.text);
  });
  testing::drain();
  EXPECT_EQ(texts, (std::vector<QString>{"hi from other", "one", "two"}));

  // Into this same chat: the copy shows at once. A group the demo refuses counts as failed.
  finished.clear();
  const int before = page->list().count();
  page->forward({first}, {kPeer, "g:nowhere"});
  for (int i = 0; i < 10 && finished.isEmpty(); ++i) step(kStep);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished[0][0].toString(), "forwardFailed");
  // With the failure key the number is the chats that were missed: the group failed, while the
  // copy into this chat went through.
  EXPECT_EQ(finished[0][1].toInt(), 1);
  EXPECT_EQ(page->list().count(), before + 1);
}

// The group is opened without being seeded, so the page has no role or rights to go by and has to
// hold pinning back.
TEST_F(MessageActions, GroupChatsDoNotOfferPinningWithoutTheGroupsInfo) {
  auto page = openPage("g:team");
  EXPECT_FALSE(page->header()->canPin());
}

// Declared ahead because the next test calls it before its definition further down.
std::vector<ChatMessage> chatOf(FakeMessagingRepository& repo, const QString& chat);

TEST_F(MessageActions, SavingCopiesIntoSavedMessagesFromTheMenuAndTheSelection) {
  const QString one = repo().receive(kPeer, "one").id;
  _clock->advance(1000);
  const QString two = repo().receive(kPeer, "two").id;
  auto page = openPage();
  // The chat of saved messages has the person's own user id as its chat id, so an empty id would
  // make the checks below meaningless.
  const QString me = account().userId();
  ASSERT_FALSE(me.isEmpty());
  QSignalSpy snacks(page.get(), &ChatPageController::forwardFinished);
  // chatOf() gives the newest message first; prepending turns the list into oldest first.
  auto savedTexts = [&] {
    QStringList out;
    for (const ChatMessage& m : chatOf(repo(), me)) out.prepend(m.text);
    return out;
  };

  page->choose(two, "save");
  step(kStep);
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "savedToSaved");
  EXPECT_EQ(snacks[0][2].toString(), me) << "the snack's Open goes to the saved chat";
  EXPECT_EQ(savedTexts(), QStringList{"two"});

  // Selected newest first on purpose: the saved order has to follow the messages' times, not the
  // order of the taps.
  page->selection()->toggle(two);
  page->selection()->toggle(one);
  page->selection()->save();
  step(kStep);
  EXPECT_FALSE(page->selection()->selecting());
  // The first "two" is the earlier save from the menu. Saving a message again adds another copy
  // and does not replace the one already there.
  EXPECT_EQ(savedTexts(), (QStringList{"two", "one", "two"}));  // oldest first
  ASSERT_EQ(snacks.size(), 2);
  EXPECT_EQ(snacks[1][0].toString(), "savedToSaved");
}

TEST(GroupRules, WhoMayChangeAGroup) {
  using R = std::optional<GroupRole>;
  struct Case {
    bool onlyAdmins;
    bool left;
    R role;
    bool may;
  };
  // Having left outweighs every role, even Owner. In a group limited to admins an unknown role is
  // refused like a member, while in an open group an unknown role is allowed.
  const Case cases[] = {
      {false, false, GroupRole::Member, true},  {false, false, std::nullopt, true},
      {true, false, GroupRole::Member, false},  {true, false, std::nullopt, false},
      {true, false, GroupRole::Admin, true},    {true, false, GroupRole::Owner, true},
      {false, true, GroupRole::Owner, false},   {true, true, GroupRole::Admin, false},
  };
  for (const Case& c : cases) {
    GroupInfo g;
    g.onlyAdminsCanEdit = c.onlyAdmins;
    g.left = c.left;
    g.myRole = c.role;
    // Prints -1 for an unset role, so it can be told apart from the enum's own numbers in a
    // failure.
    EXPECT_EQ(canEditGroup(g), c.may) << c.onlyAdmins << c.left << (c.role ? int(*c.role) : -1);
  }
}

TEST_F(MessageActions, InAGroupPinningFollowsWhoMayChangeItOnceItsInfoIsHere) {
  const QString chat = "g:team";
  GroupInfo info;
  info.chatId = chat;
  info.name = "Team";
  info.memberCount = 5;
  info.onlyAdminsCanEdit = true;
  info.myRole = GroupRole::Member;
  // Seeded before the page opens, together with a message, so that the page finds the group's info
  // at its first load.
  repo().seedGroup(info);
  ChatMessage m;
  m.id = repo().nextMessageId();
  m.chatId = chat;
  m.text = "agenda";
  m.sentAt = repo().nextMessageTime();
  m.senderId = "u-ann";
  repo().seedMessages(chat, {m});
  chats().refresh();
  testing::drain();

  auto page = openPage(chat);
  EXPECT_TRUE(page->header()->isGroup());
  EXPECT_EQ(page->header()->memberCount(), 5);
  EXPECT_FALSE(page->header()->canPin());  // only admins, and the person is a member
  EXPECT_FALSE(page->header()->canChangeTimer());
  EXPECT_FALSE(page->menuFor(m.id).value("actions").toStringList().contains("pin"));

  // Made an admin: the group's change reloads its info, and the pin goes through.
  info.myRole = GroupRole::Admin;
  // Seeding changes only what the repository would answer. The page learns about it from the
  // GroupChanged event emitted below, so both parts are needed, in this order.
  repo().seedGroup(info);
  MessagingEvent changed;
  changed.kind = MessagingEvent::Kind::GroupChanged;
  changed.chatId = chat;
  emit repo().event(changed);
  testing::drain();
  EXPECT_TRUE(page->header()->canPin());
  EXPECT_TRUE(page->header()->canChangeTimer());
  EXPECT_TRUE(page->menuFor(m.id).value("actions").toStringList().contains("pin"));
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  page->pin(m.id);
  step(kStep);
  // A failed pin would show a snack, so an empty spy and the id in the header together mean that
  // the pin was accepted.
  EXPECT_TRUE(snacks.isEmpty());
  EXPECT_EQ(page->header()->pinned().id, m.id);

  // Left the group: no pinning, and the header says so.
  info.left = true;
  // The role is still Admin here, so the loss of pinning comes from left alone.
  repo().seedGroup(info);
  emit repo().event(changed);
  testing::drain();
  EXPECT_FALSE(page->header()->canPin());
  EXPECT_TRUE(page->header()->groupLeft());
  // Groups have neither call nor rename buttons; a person's chat has both.
  EXPECT_FALSE(page->header()->canCall());
  EXPECT_FALSE(page->header()->canRename());
  auto person = openPage(kPeer);
  EXPECT_TRUE(person->header()->canCall());
  EXPECT_TRUE(person->header()->canRename());
  EXPECT_TRUE(person->header()->canChangeTimer());
  // The new value is read after a step because the change has to pass through the repository
  // first.
  person->header()->changeTimer(30);
  step(kStep);
  EXPECT_EQ(person->header()->timer(), 30);
}

// A received photo in the demo chat, with its file here or not.
ChatMessage seededPhoto(FakeMessagingRepository& repo, const QString& id, std::optional<QString> path,
                        const QString& caption = {}) {
  ChatMessage m;
  m.id = id;
  m.chatId = kPeer;
  m.text = caption;
  m.sentAt = repo.nextMessageTime();
  m.status = MessageStatus::Delivered;
  Attachment a;
  a.kind = AttachmentKind::Image;
  a.mimeType = "image/png";
  a.fileName = "shot.png";
  a.localPath = path;
  m.attachment = a;
  return m;
}

// Returns up to 100 messages, newest first, or an empty list if the repository reports an error.
// The callback holds a reference to the local out, so drain() has to run it before the function
// returns.
std::vector<ChatMessage> chatOf(FakeMessagingRepository& repo, const QString& chat) {
  std::vector<ChatMessage> out;
  repo.listMessages(chat, 100, std::nullopt, [&](MessagingResult<std::vector<ChatMessage>> r) {
    if (r) out = *r;
  });
  testing::drain();
  return out;
}

TEST_F(MessageActions, AFileTheServiceCannotReuseIsSentAgainFromHereOrDownloadedFirst) {
  const QString other = "u-other";
  repo().receive(other, "hi");
  // Declared before the page, so it is destroyed after it; the folder and the copies in it are
  // then removed.
  QTemporaryDir files;
  const QString path = files.filePath("shot.png");
  {
    // The file is closed at the end of this block, so its bytes are on disk before the forward
    // copies it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("png bytes");
  }
  // Points the folder for forwarded copies into the temporary directory before the page opens, so
  // that the test can list what was written there.
  _scope.read(chatFileFoldersProvider).forwards = files.filePath("fwd");
  // The elements of a braced list are evaluated from left to right, so the photos take their times
  // in this order and "here" is older than "remote". The last case depends on that.
  repo().seedMessages(kPeer, {seededPhoto(repo(), "here", path, "  the view "),
                              seededPhoto(repo(), "remote", std::nullopt),
                              seededPhoto(repo(), "reusable", std::nullopt)});
  repo().refuseReuse("here");
  repo().refuseReuse("remote");
  auto page = openPage();
  QSignalSpy finished(page.get(), &ChatPageController::forwardFinished);
  QSignalSpy snacks(page.get(), &ChatPageController::snack);
  QSignalSpy cleared(page.get(), &ChatPageController::snackCleared);
  // Also stops when the flow is no longer running, because a forward that fails on its download
  // ends without emitting forwardFinished. cleared is left alone and so counts over all runs.
  auto run = [&](const QStringList& ids) {
    finished.clear();
    snacks.clear();
    page->forward(ids, {other});
    for (int i = 0; i < 10 && finished.isEmpty() && page->forwardFlow().running(); ++i) step(kStep);
  };

  // Here but not reusable: a copy of the file goes to the chat, with the caption as it was.
  run({"here"});
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished[0][0].toString(), "forwardDone");
  // The newest message comes first, so front() is the copy just sent.
  const ChatMessage sent = chatOf(repo(), other).front();
  EXPECT_EQ(sent.text, "  the view ");
  EXPECT_EQ(sent.attachment->fileName, "shot.png");
  const QStringList copies = QDir(files.filePath("fwd")).entryList(QDir::Files);
  ASSERT_EQ(copies.size(), 1);
  EXPECT_TRUE(copies[0].startsWith("fwd") && copies[0].endsWith(".png")) << copies[0].toStdString();

  // Not here but reusable: no download at all.
  run({"reusable"});
  ASSERT_EQ(finished.size(), 1);
  EXPECT_TRUE(snacks.isEmpty());

  // Not here and not reusable: downloaded first; the demo's download brings no
  // file, so the forward stops with the download failure and no result snack.
  run({"remote"});
  EXPECT_TRUE(finished.isEmpty());
  ASSERT_EQ(snacks.size(), 2);
  EXPECT_EQ(snacks[0][0].toString(), "forwardDownloading");
  EXPECT_EQ(snacks[1][0].toString(), "forwardDownloadFailed");
  // One in total over the three runs so far: the notice about downloading was taken down once, and
  // the runs without a download had none to clear.
  EXPECT_EQ(cleared.size(), 1);

  // After a copy went out, the failure still counts the chat that missed one.
  run({"here", "remote"});
  // "here" is older and goes out first, then "remote" fails. As something was already sent, a
  // result is reported, unlike the run with "remote" alone.
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished[0][0].toString(), "forwardFailed");

  // A download that never ends gives up after its bounded wait.
  repo().holdDownloads(true);
  snacks.clear();
  page->forward({"remote"}, {other});
  step(kStep);
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_TRUE(page->forwardFlow().running());
  // One step has already passed, so this brings the total to the wait minus one step, where the
  // flow must still run. The two steps after it reach the wait plus one step, where it must have
  // stopped.
  step(kForwardDownloadWaitMs - 2 * kStep);
  EXPECT_TRUE(page->forwardFlow().running());
  step(2 * kStep);
  EXPECT_FALSE(page->forwardFlow().running());
  ASSERT_EQ(snacks.size(), 2);
  EXPECT_EQ(snacks[1][0].toString(), "forwardDownloadFailed");
  // The dot in the folder "a.b" must not be taken for an extension, so backslashes count as
  // separators too. The two numbers go into the name in the order given.
  EXPECT_EQ(forwardCopyName("C:\\pics\\a.b\\noext", 5, 7), "fwd5-7");
  // Just the part after the last dot is kept: ".mp4", not ".final.mp4".
  EXPECT_EQ(forwardCopyName("/tmp/clip.final.mp4", 5, 8), "fwd5-8.mp4");
}

TEST_F(MessageActions, ForwardingToAChatWhoseVerificationBrokeAsksFirst) {
  const QString text = repo().receive(kPeer, "pass it on").id;
  auto page = openPage();
  // Broken after the page has opened, so the forward must go by the current state and not by what
  // held at opening.
  breakVerification(kPeer);
  const QString other = "u-other";
  repo().receive(other, "hi");
  QSignalSpy asked(page.get(), &ChatPageController::sendTrustAsked);
  QSignalSpy finished(page.get(), &ChatPageController::forwardFinished);
  // Taken before the first forward and compared again at the end, so a copy that slipped out
  // during a cancelled or compared run would show up.
  const size_t before = chatOf(repo(), kPeer).size();

  // Cancel leaves that chat out; the other one still gets its copy.
  page->forward({text}, {kPeer, other});
  testing::drain();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0][0].toString(), "send");
  page->answerSendTrust("cancel");
  for (int i = 0; i < 5 && finished.isEmpty(); ++i) step(kStep);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished[0][0].toString(), "forwardDone");
  EXPECT_EQ(finished[0][2].toString(), other);
  // The other chat got its copy, but the one that was cancelled must not have grown.
  EXPECT_EQ(chatOf(repo(), kPeer).size(), before);

  // Cancel for the only chat: nothing is sent and nothing reported.
  finished.clear();
  asked.clear();
  page->forward({text}, {kPeer});
  testing::drain();
  ASSERT_EQ(asked.size(), 1);
  page->answerSendTrust("cancel");
  step(kStep);
  EXPECT_TRUE(finished.isEmpty());
  EXPECT_FALSE(page->forwardFlow().running());

  // Compare ends the forward and opens the safety number.
  page->forward({text}, {kPeer, other});
  testing::drain();
  // Unlike cancel, this drops the whole forward: no result arrives, although the other chat had
  // nothing to ask about.
  page->answerSendTrust("compare");
  step(kStep);
  EXPECT_TRUE(finished.isEmpty());
  EXPECT_EQ(_scope.read(routerProvider).location(), "/chats/" + kPeer + "/profile/safety?from=chat");

  // Send anyway accepts the change and sends.
  page->forward({text}, {kPeer});
  testing::drain();
  page->answerSendTrust("send");
  for (int i = 0; i < 5 && finished.isEmpty(); ++i) step(kStep);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished[0][0].toString(), "forwardDone");
  // Exactly one more than at the start: this last forward is the only one that left a copy in the
  // chat.
  EXPECT_EQ(chatOf(repo(), kPeer).size(), before + 1);
}

TEST_F(MessageActions, AChatThatRefusesBecauseItsVerificationBrokeMeanwhileIsAskedAgain) {
  const QString text = repo().receive(kPeer, "pass it on").id;
  auto page = openPage();
  // Shared storage for the answer, which arrives through a callback; the fingerprint is read from
  // it after drain().
  auto number = std::make_shared<SafetyNumber>();
  repo().safetyNumber(kPeer, false, [&](auto r) { *number = *r; });
  testing::drain();
  // The verification has to be in place first, because the test is about one that breaks, not
  // about a chat that was never verified.
  repo().markVerified(kPeer, number->fingerprint, {});
  testing::drain();
  QSignalSpy asked(page.get(), &ChatPageController::sendTrustAsked);
  QSignalSpy finished(page.get(), &ChatPageController::forwardFinished);
  // The original is an incoming message with the same text, so the count looks at outgoing ones
  // only.
  auto copies = [&] {
    return std::ranges::count_if(chatOf(repo(), kPeer),
                                 [](const ChatMessage& m) { return m.outgoing && m.text == "pass it on"; });
  };

  // Verified when asked about, broken by the time the copy goes.
  page->forward({text}, {kPeer});
  // No drain between forward() and this line: it would let the copy go out while the verification
  // still held, and there would be no refusal to test.
  repo().addPeerDevice(kPeer);
  testing::drain();
  ASSERT_EQ(asked.size(), 1);  // the second question, after the refusal
  EXPECT_EQ(copies(), 0);
  page->answerSendTrust("send");
  for (int i = 0; i < 5 && finished.isEmpty(); ++i) step(kStep);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished[0][0].toString(), "forwardDone");
  // One copy, not two: the refused attempt must leave nothing behind once the second one goes
  // through.
  EXPECT_EQ(copies(), 1);

  // Refused again and cancelled: that chat counts as failed.
  repo().addPeerDevice(kPeer);
  testing::drain();
  // The page asks about what still waits for the peer first; the forward shares its dialog.
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked.back()[0].toString(), "pending");
  // Closes the page's own question first, since the dialog is shared. The spies are cleared after
  // it, so the next question counted belongs to the forward.
  page->answerSendTrust("dismiss");
  finished.clear();
  asked.clear();
  page->forward({text}, {kPeer});
  testing::drain();
  ASSERT_EQ(asked.size(), 1);  // asked before sending: it is broken now
  page->answerSendTrust("cancel");
  step(kStep);
  EXPECT_TRUE(finished.isEmpty());
}

}  // namespace
}  // namespace orlind::app
