/*
 * Checks the core_forms conversions that turn the core's records, events and errors into the app's
 * own types, with no messenger or event loop involved. The tests fill a core value, convert it and
 * compare the result with the expected app value. Events come first, then messages, content made
 * by a peer, enums, summaries and errors. Namespace gen holds the core's types and the unqualified
 * names are the app's, so gen::ChatMessage and ChatMessage are different types. The tests share no
 * state, so their order does not matter.
 */
#include "data/messaging/core_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
using K = gen::MessengerEventKind;
using A = MessagingEvent::Kind;

// Leaves the other fields at their defaults, so ev(kind) alone stands for a core event that came
// without its optional data.
gen::MessengerEvent ev(K kind) {
  gen::MessengerEvent e;
  e.kind = kind;
  return e;
}

// An event that lacks a field its kind depends on must convert to nullopt, not to an app event
// with a blank in it. The table therefore pairs most kinds with a row where the needed field is
// missing.
TEST(CoreEvents, EachCoreKindGivesItsAppEventOnlyWithTheFieldsItNeeds) {
  gen::ChatMessage m;
  m.id = "m1";
  m.chatId = "u2";
  struct Case {
    const char* name;
    gen::MessengerEvent in;
    std::optional<A> out;
  };
  // Takes a setter so that a table row can fill its event inside the initializer list. The event
  // is a local copy, so rows cannot affect one another.
  auto with = [](K kind, auto&& set) {
    auto e = ev(kind);
    set(e);
    return e;
  };
  auto chat = [](gen::MessengerEvent& e) { e.chatId = "u2"; };
  // Removal has three outcomes. Expired with a chat and an id gives MessageRemoved; another or no
  // reason, or a missing id, gives ChatChanged as long as the chat is known; without a chat there
  // is nothing to report. Button presses and the two call signals give no app event even with a
  // chat id. Both update kinds share ServerUpdateDemand and differ only in its required flag.
  const std::vector<Case> cases{
      {"connection", ev(K::connectionChanged), A::ConnectionChanged},
      {"added", with(K::messageAdded, [&](auto& e) { e.message = m; }), A::MessageAdded},
      {"added without message", ev(K::messageAdded), std::nullopt},
      {"updated", with(K::messageUpdated, [&](auto& e) { e.message = m; }), A::MessageUpdated},
      {"updated without message", ev(K::messageUpdated), std::nullopt},
      {"status", with(K::messageStatusChanged, [](auto& e) { e.messageId = "m1"; e.status = gen::MessageStatus::read; }), A::MessageStatusChanged},
      {"status without status", with(K::messageStatusChanged, [](auto& e) { e.messageId = "m1"; }), std::nullopt},
      {"status without id", with(K::messageStatusChanged, [](auto& e) { e.status = gen::MessageStatus::read; }), std::nullopt},
      {"removed, expired", with(K::messageRemoved, [](auto& e) { e.chatId = "u2"; e.messageId = "m1"; e.removeReason = gen::RemoveReason::expired; }), A::MessageRemoved},
      {"removed by the user", with(K::messageRemoved, [](auto& e) { e.chatId = "u2"; e.messageId = "m1"; e.removeReason = gen::RemoveReason::user; }), A::ChatChanged},
      {"removed, no reason", with(K::messageRemoved, [](auto& e) { e.chatId = "u2"; e.messageId = "m1"; }), A::ChatChanged},
      {"removed, expired, no id", with(K::messageRemoved, [](auto& e) { e.chatId = "u2"; e.removeReason = gen::RemoveReason::expired; }), A::ChatChanged},
      {"removed, no chat", with(K::messageRemoved, [](auto& e) { e.messageId = "m1"; e.removeReason = gen::RemoveReason::expired; }), std::nullopt},
      {"typing", with(K::typingChanged, chat), A::TypingChanged},
      {"typing, no chat", ev(K::typingChanged), std::nullopt},
      {"chat changed", with(K::chatChanged, chat), A::ChatChanged},
      {"chat changed, no chat", ev(K::chatChanged), std::nullopt},
      {"identity", with(K::peerIdentityChanged, chat), A::PeerIdentityChanged},
      {"identity, no chat", ev(K::peerIdentityChanged), std::nullopt},
      {"read", with(K::chatRead, chat), A::ChatRead},
      {"read, no chat", ev(K::chatRead), std::nullopt},
      {"logged out", ev(K::loggedOut), A::LoggedOut},
      {"transfer", with(K::transferProgress, [](auto& e) { e.messageId = "m1"; }), A::TransferProgress},
      {"transfer, no id", with(K::transferProgress, chat), std::nullopt},
      {"hd wanted", with(K::hdVariantWanted, [](auto& e) { e.messageId = "m1"; e.sourceId = "s1"; }), A::HdVariantWanted},
      {"hd wanted, no source", with(K::hdVariantWanted, [](auto& e) { e.messageId = "m1"; }), std::nullopt},
      {"button", with(K::buttonPressed, chat), std::nullopt},
      {"group", with(K::groupChanged, chat), A::GroupChanged},
      {"group, no chat", ev(K::groupChanged), std::nullopt},
      {"call signal", with(K::callSignal, chat), std::nullopt},
      {"group call signal", with(K::groupCallSignal, chat), std::nullopt},
      {"account notice", ev(K::accountNotice), A::AccountNotice},
      {"caught up", ev(K::caughtUp), A::CaughtUp},
      {"device added", with(K::peerDeviceAdded, chat), A::PeerDeviceAdded},
      {"device added, no chat", ev(K::peerDeviceAdded), std::nullopt},
      {"verification broken", with(K::peerVerificationBroken, chat), A::PeerVerificationBroken},
      {"verification broken, no chat", ev(K::peerVerificationBroken), std::nullopt},
      {"own devices", ev(K::ownDevicesChanged), A::OwnDevicesChanged},
      {"update needed", ev(K::updateNeeded), A::ServerUpdateDemand},
      {"update required", ev(K::updateRequired), A::ServerUpdateDemand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = core_forms::event(c.in);
    // Compares presence first and stops the test on a mismatch, because the kind check below reads
    // c.out, which must hold a value by then. The trace names the failing row.
    ASSERT_EQ(got.has_value(), c.out.has_value());
    if (got) {
      EXPECT_EQ(got->kind, *c.out);
    }
  }
}

TEST(CoreEvents, FieldsAreCarriedOverAndDefaultedWhenAbsent) {
  auto e = ev(K::transferProgress);
  e.messageId = "m1";
  e.upload = true;
  e.progress = 0.25;
  // Neither a chat nor a transfer state is set here. A transfer needs only its message id, so the
  // event still comes through, with an empty chat id and TransferState::None in their place.
  auto t = core_forms::event(e);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->chatId, "");
  EXPECT_EQ(t->transfer, TransferState::None);
  EXPECT_TRUE(t->upload);
  EXPECT_DOUBLE_EQ(t->fraction, 0.25);
  // The same event is converted again with both fields present, to show that the defaults above do
  // not hide real values.
  e.chatId = "u2";
  e.transfer = gen::TransferState::paused;
  t = core_forms::event(e);
  EXPECT_EQ(t->chatId, "u2");
  EXPECT_EQ(t->transfer, TransferState::Paused);

  // A status change likewise needs no chat: the message id and the status are enough.
  auto s = ev(K::messageStatusChanged);
  s.messageId = "m1";
  s.status = gen::MessageStatus::delivered;
  const auto st = core_forms::event(s);
  EXPECT_EQ(st->chatId, "");
  EXPECT_EQ(st->status, MessageStatus::Delivered);

  auto r = ev(K::messageRemoved);
  r.chatId = "u2";
  r.messageId = "m9";
  r.removeReason = gen::RemoveReason::expired;
  const auto rm = core_forms::event(r);
  EXPECT_EQ(rm->messageId, "m9");
  EXPECT_EQ(rm->chatId, "u2");

  // For a broken verification the core's chat id arrives as the event's peer.
  auto d = ev(K::peerVerificationBroken);
  d.chatId = "u7";
  EXPECT_EQ(core_forms::event(d)->peer, "u7");
  auto c = ev(K::connectionChanged);
  c.connected = true;
  EXPECT_TRUE(core_forms::event(c)->connected);
  // Both kinds become ServerUpdateDemand, so this flag is the only thing here that tells a
  // suggested update from a compulsory one.
  EXPECT_FALSE(core_forms::event(ev(K::updateNeeded))->required);
  EXPECT_TRUE(core_forms::event(ev(K::updateRequired))->required);
  auto h = ev(K::hdVariantWanted);
  h.messageId = "m1";
  h.sourceId = "src";
  EXPECT_EQ(core_forms::event(h)->sourceId, "src");
}

TEST(CoreEvents, TypingProgressIsRoundedAndHeldWithinAHundred) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, int>> cases{
      {0.0, 0},  {0.004, 0}, {0.005, 1}, {0.5, 50},  {0.994, 99}, {0.995, 100},
      {1.0, 100}, {1.004, 100}, {7.0, 100}, {-0.2, 0}, {-0.004, 0}, {nan, 0},
      {inf, 0},  {-inf, 0}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    auto e = ev(K::typingChanged);
    e.chatId = "u2";
    e.typing = true;
    e.progress = in;
    const auto got = core_forms::event(e);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->typing);
    EXPECT_EQ(got->progress, out);
  }
}

// Fills nearly the whole core message, with extreme sizes and differing field layouts, so that a
// field dropped or swapped in the conversion shows up as a wrong value.
TEST(CoreValues, AMessageKeepsEveryFieldTheAppShows) {
  gen::ChatMessage m;
  m.id = "m1";
  m.chatId = "g:team";
  m.outgoing = true;
  m.text = "hi";
  // The trailing 123 milliseconds would be lost if the time went through whole seconds.
  m.sentAtMs = 1'700'000'000'123;
  m.status = gen::MessageStatus::read;
  m.replyTo = gen::ReplyPreview{"m0", false, "earlier", gen::AttachmentKind::voice};
  m.editedAtMs = 1'700'000'001'000;
  m.reactions = {{"👍", 3, true}};
  gen::Attachment a;
  a.kind = gen::AttachmentKind::video;
  a.mimeType = "video/mp4";
  // The core counts in unsigned types and the app in signed ones. The maximum must saturate at the
  // largest qint64, and the width below at the largest int; a plain cast would turn both into -1.
  a.sizeBytes = std::numeric_limits<std::uint64_t>::max();
  a.width = std::numeric_limits<std::uint32_t>::max();
  // The bytes 00, ff and 80 must come out as 0, 255 and 128. Where char is signed, reading them
  // without a cast to unsigned char would give -1 and -128 for the last two.
  a.waveform = QByteArray::fromHex("00ff80");
  a.variants = {gen::MediaQuality::low, gen::MediaQuality::original};
  a.localQuality = gen::MediaQuality::hd;
  a.download = gen::TransferState::running;
  a.progress = 0.5;
  m.attachment = a;
  m.buttons = {{"b1", "Go", gen::BotButtonStyle::danger, true}};
  m.senderId = "u3";
  m.groupEvent = gen::GroupEvent{gen::GroupEventKind::renamed, "u3", "Ann", {"u4"}, {"Bo"}, "New"};
  m.call = gen::CallRecord{QByteArray(16, 1), true, gen::CallOutcome::noAnswer, 1'700'000'000'000, 42};
  m.expiresInS = 30;
  // The app's record has no place for the third value: {opened, 15, 99, 2} becomes {Opened, 15,
  // 2}.
  m.viewOnce = gen::ViewOnceInfo{gen::ViewOnceState::opened, 15, 99, 2};
  m.notice = gen::ChatNotice{gen::ChatNoticeKind::deviceAdded, std::nullopt, std::nullopt, 0, 3, ""};
  m.unsupported = true;
  m.topicId = "t1";

  const ChatMessage c = core_forms::message(m);
  EXPECT_EQ(c.id, "m1");
  EXPECT_EQ(c.chatId, "g:team");
  EXPECT_TRUE(c.outgoing);
  EXPECT_EQ(c.sentAt.toMSecsSinceEpoch(), 1'700'000'000'123);
  // The instant alone is not enough: the QDateTime must also be in local time.
  EXPECT_EQ(c.sentAt.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(c.status, MessageStatus::Read);
  EXPECT_EQ(c.replyTo, (ReplyPreview{"m0", false, "earlier", AttachmentKind::Voice}));
  EXPECT_EQ(c.editedAt->toMSecsSinceEpoch(), 1'700'000'001'000);
  // The message carries a timer of 30 seconds but no expiry moment. The conversion must not work
  // one out from the timer, which is passed on by itself as expiresInS.
  EXPECT_FALSE(c.expiresAt);
  EXPECT_EQ(c.reactions, (std::vector<Reaction>{{"👍", 3, true}}));
  ASSERT_TRUE(c.attachment);
  EXPECT_EQ(c.attachment->kind, AttachmentKind::Video);
  EXPECT_EQ(c.attachment->size, std::numeric_limits<qint64>::max());
  EXPECT_EQ(c.attachment->width, std::numeric_limits<int>::max());
  // The height was never set and stays absent; it does not become 0.
  EXPECT_FALSE(c.attachment->height);
  EXPECT_EQ(c.attachment->waveform, (std::vector<int>{0, 255, 128}));
  EXPECT_EQ(c.attachment->available, (std::vector<MediaQuality>{MediaQuality::Low, MediaQuality::Original}));
  EXPECT_EQ(c.attachment->localQuality, MediaQuality::Hd);
  EXPECT_EQ(c.attachment->download, TransferState::Running);
  EXPECT_EQ(c.buttons, (std::vector<BotButton>{{"b1", "Go", BotButtonStyle::Danger, true}}));
  ASSERT_TRUE(c.groupEvent);
  EXPECT_EQ(c.groupEvent->kind, GroupEventKind::Renamed);
  EXPECT_EQ(c.groupEvent->targets, QStringList{"u4"});
  EXPECT_EQ(c.groupEvent->targetNames, QStringList{"Bo"});
  EXPECT_EQ(c.groupEvent->name, "New");
  EXPECT_EQ(c.call->outcome, CallOutcome::noAnswer);
  EXPECT_EQ(c.call->durationS, 42);
  EXPECT_EQ(c.viewOnce, (ViewOnceInfo{ViewOnceState::Opened, 15, 2}));
  EXPECT_EQ(c.notice->kind, ChatNoticeKind::DeviceAdded);
  EXPECT_EQ(c.notice->deviceId, 3);
  EXPECT_FALSE(c.notice->deviceLabel) << "an empty label is none";
  EXPECT_TRUE(c.needsUpdate);
  EXPECT_EQ(c.topicId, "t1");
  EXPECT_EQ(c.expiresInS, 30);
}

// A peer's client decides what is in these three records, so the conversion enforces the limits
// itself: first a valid set, then an oversized one that is cut, then one too empty to show.
TEST(CoreValues, PollsChecklistsAndCardsFromAPeerAreHeldToWhatTheViewsTake) {
  // A well-formed poll comes over whole, its votes with it.
  gen::ChatMessage m;
  m.id = "m1";
  m.poll = gen::Poll{"Lunch?", {"Pizza", "Soup"}, true, {{"u1", 1}}};
  m.checklist = gen::Checklist{"Trip", {"Tent", "Map"}, {1}};
  // The core lists user id, name and phone, the app name, phone and user id. All three are
  // strings, so a mix-up would compile and only the comparison below would notice it.
  m.contact = gen::ContactCard{"u3", "Ann", "+15550001"};
  ChatMessage out = core_forms::message(m);
  ASSERT_TRUE(out.poll);
  EXPECT_EQ(*out.poll, (ChatPoll{"Lunch?", {"Pizza", "Soup"}, true, {{"u1", 1}}}));
  EXPECT_EQ(*out.checklist, (ChatChecklist{"Trip", {"Tent", "Map"}, {1}}));
  EXPECT_EQ(*out.contact, (SharedContact{"Ann", "+15550001", "u3"}));

  // Hostile ones: too many options and items, over-long texts, a second vote of one
  // voter, votes and ticks for what does not exist. Cut, not refused, and nothing
  // else of the message is lost.
  const QString huge(5000, QChar('x'));
  // With 299 letters before it the text has 301 UTF-16 units. A cut after 300 would keep half of
  // the emoji, so the expected question ends at 299.
  const QString emoji = QString::fromUtf8("😀");  // a surrogate pair at the cut is not split
  m.text = "the fallback";
  // Votes are checked against the options that remain, not those sent: u2's vote for 39 was valid
  // among 40 but not among the 10 kept. Index 9 is the last valid one, so u4 stays. u1 keeps the
  // first vote only. u3's index would become -1 in a 32-bit int, so it has to be rejected before
  // narrowing.
  m.poll = gen::Poll{QString(299, 'q') + emoji, QList<QString>(40, huge), false,
                     {{"u1", 0}, {"u1", 1}, {"u2", 39}, {"u3", 4294967295u}, {"u4", 9}}};
  // Of 1000 items 30 remain, which makes 29 the last valid tick and 30 the first invalid one.
  // 4000000000 does not fit an int and would wrap to a negative number if narrowed first.
  m.checklist = gen::Checklist{huge, QList<QString>(1000, "item"), {0, 29, 30, 4000000000u}};
  m.contact = gen::ContactCard{huge, huge, huge};
  out = core_forms::message(m);
  EXPECT_EQ(out.text, "the fallback");
  ASSERT_TRUE(out.poll);
  EXPECT_EQ(out.poll->question, QString(299, 'q'));
  EXPECT_EQ(out.poll->options.size(), 10);
  EXPECT_EQ(out.poll->options[0].size(), 100);
  EXPECT_EQ(out.poll->votes, (std::vector<PollVote>{{"u1", 0}, {"u4", 9}}));
  ASSERT_TRUE(out.checklist);
  EXPECT_EQ(out.checklist->items.size(), 30);
  EXPECT_EQ(out.checklist->title.size(), 200);
  EXPECT_EQ(out.checklist->done, (QSet<int>{0, 29}));
  ASSERT_TRUE(out.contact);
  EXPECT_EQ(out.contact->name.size(), 200);
  // Phone and user id are only held to an upper bound here, so the conversion may shorten them
  // further than these limits.
  EXPECT_LE(out.contact->phone.size(), 32);
  EXPECT_LE(out.contact->userId.size(), 128);

  // What is left is no such content: the message shows as its text.
  m.poll = gen::Poll{"  ", {"a", "b"}, false, {}};
  // A checklist without items is dropped, its tick for item 0 along with it.
  m.checklist = gen::Checklist{"t", {}, {0}};
  // A name alone makes no card when both the user id and the phone are empty.
  m.contact = gen::ContactCard{"", "Ann", ""};
  out = core_forms::message(m);
  EXPECT_FALSE(out.poll);
  EXPECT_FALSE(out.checklist);
  EXPECT_FALSE(out.contact);
  // A poll needs at least two options; with one there is nothing to choose.
  m.poll = gen::Poll{"Q", {"only one"}, false, {}};
  EXPECT_FALSE(core_forms::message(m).poll);

  // Ticks go to the core in ascending order, without negative ones.
  EXPECT_EQ(core_forms::tickedToCore({5, -1, 0, 2}), (QList<std::uint32_t>{0, 2, 5}));
}

// Walks the core's enums by number and compares names, so a member added to the core without an
// app counterpart, or one mapped to the wrong neighbour, fails here. It relies on WireEnum's
// members being listed in the order of their values.
TEST(CoreValues, EnumsMatchTheCoresByName) {
  // The app's names of statuses and notices are the core's member names.
  for (int i = 0; i < gen::WireEnum<gen::MessageStatus>::count; ++i) {
    gen::ChatMessage m;
    m.status = static_cast<gen::MessageStatus>(i);
    EXPECT_EQ(messageStatusName(core_forms::message(m).status),
              gen::WireEnum<gen::MessageStatus>::members[i]);
  }
  for (int i = 0; i < gen::WireEnum<gen::ChatNoticeKind>::count; ++i) {
    gen::ChatNotice n;
    n.kind = static_cast<gen::ChatNoticeKind>(i);
    EXPECT_EQ(chatNoticeKindName(core_forms::notice(n).kind),
              gen::WireEnum<gen::ChatNoticeKind>::members[i]);
  }
}

TEST(CoreValues, SummariesAndResultRecords) {
  gen::ChatSummary s;
  s.peer = "u2";
  s.title = "Bo";
  // The title becomes the app's name; this one is set to a different text so that a mix-up of the
  // two would show.
  s.profileName = "not kept";
  s.customName = "Bobby";
  s.myAvatar = true;
  s.pinned = true;
  s.linkSpeed = gen::LinkSpeed::slow;
  s.lastAtMs = 5000;
  s.lastStatus = gen::MessageStatus::delivered;
  s.unread = 4;
  s.expiresInS = 60;
  // Comes out as blockScreenshots, while teamGuarded, another protection flag, must stay off.
  s.secure = true;
  s.lastUnsupported = true;
  const ChatSummary c = core_forms::summary(s);
  EXPECT_EQ(c.id, "u2");
  EXPECT_EQ(c.name, "Bo");
  EXPECT_EQ(c.customName, "Bobby");
  EXPECT_TRUE(c.customAvatar);
  EXPECT_TRUE(c.pinned);
  EXPECT_FALSE(c.muted);
  EXPECT_EQ(c.peerLinkSpeed, LinkSpeed::Slow);
  EXPECT_EQ(c.lastAt->toMSecsSinceEpoch(), 5000);
  EXPECT_EQ(c.lastAt->toLocalTime().toString(Qt::ISODate), QDateTime::fromMSecsSinceEpoch(5000).toString(Qt::ISODate))
      << "shown as local time all the same";
  // Was never set in the core's summary, so it must be absent rather than a date in 1970.
  EXPECT_FALSE(c.botOnlineAt);
  EXPECT_EQ(c.lastStatus, MessageStatus::Delivered);
  EXPECT_EQ(c.unread, 4);
  EXPECT_EQ(c.timerS, 60);
  EXPECT_TRUE(c.blockScreenshots);
  EXPECT_TRUE(c.lastNeedsUpdate);
  EXPECT_FALSE(c.teamGuarded);

  EXPECT_EQ(core_forms::contact({"u2", std::nullopt, "Bo", std::nullopt}).phone, "");
  // This time is in seconds while the app's setAt is read in milliseconds, hence the factor of
  // 1000 between the two numbers.
  gen::HandleStatus h{"bo", true, "", 1'700'000'000};
  EXPECT_EQ(core_forms::handleResult(h, true).setAt->toMSecsSinceEpoch(), 1'700'000'000'000);
  EXPECT_FALSE(core_forms::handleResult(h, false).setAt) << "only a set handle has a time";
  // Zero stands for no time here, even for a handle that has just been set.
  h.nextChangeUnix = 0;
  EXPECT_FALSE(core_forms::handleResult(h, true).setAt);
  // Multiplying this by 1000 would overflow a signed 64-bit integer, which is undefined behaviour,
  // so the range has to be tested before the multiplication.
  h.nextChangeUnix = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(core_forms::handleResult(h, true).setAt) << "a time out of range is dropped";
  EXPECT_FALSE(core_forms::profile(std::nullopt));
  EXPECT_EQ(core_forms::profile(gen::Profile{"Ann", std::nullopt})->name, "Ann");
  EXPECT_EQ(core_forms::profileToCore(Profile{}).name, "");
  // The two counts are 2 and 3 and the two flags true and false, so that neighbours swapped in the
  // conversion would be noticed.
  const SafetyNumber n = core_forms::safetyNumber(
      {{"12345"}, "digest", 2, 3, gen::VerifiedState::broken, true, false});
  EXPECT_EQ(n.groups, QStringList{"12345"});
  EXPECT_EQ(n.peerDeviceCount, 3);
  EXPECT_EQ(n.state, VerifiedState::Broken);
  EXPECT_TRUE(n.refreshed);
  EXPECT_FALSE(n.available);
}

// The second argument of error() says whether the refused call was a send. The same refusal can
// give a different app error depending on it.
TEST(CoreValues, RefusalsBecomeTheAppsErrors) {
  using E = gen::MessengerErrorKind;
  const gen::MessengerError broken{E::verificationBroken, 0, "u2"};
  const MessagingError sending = core_forms::error(broken, true);
  EXPECT_EQ(sending.kind, MessagingError::Kind::VerificationBroken);
  EXPECT_EQ(sending.subject, "u2");
  // The text wraps the subject in a fixed form, unlike the other refusals, which read as kind,
  // colon and detail.
  EXPECT_EQ(sending.message, "VerificationBrokenException(u2)");
  EXPECT_EQ(core_forms::error(broken, false).kind, MessagingError::Kind::Failed)
      << "only sending turns a broken verification into its own error";
  EXPECT_EQ(core_forms::error({E::closed, 0, ""}, false).kind, MessagingError::Kind::Closed);
  const MessagingError net = core_forms::error({E::network, 0, "unreachable"}, true);
  EXPECT_EQ(net.kind, MessagingError::Kind::Failed);
  EXPECT_EQ(net.message, "network: unreachable");
  // A kind number outside the known ones must still give a readable message instead of indexing
  // past the names.
  EXPECT_EQ(core_forms::error({static_cast<E>(99), 0, ""}, false).message, "unknown");
  // An operation the core lacks reads as the bad argument it used to come as.
  const MessagingError lacking = core_forms::error({E::notAvailable, 0, "not available yet: x"}, true);
  EXPECT_EQ(lacking.kind, MessagingError::Kind::BadArgument);
  EXPECT_EQ(lacking.message, "invalid: not available yet: x");
  // A call can also fail because the core panicked. Its text is passed on as it is, without a kind
  // in front.
  const gen::CallError<gen::MessengerError> panic = gen::CorePanic{"boom"};
  EXPECT_EQ(core_forms::error(panic, true).message, "boom");
}

}  // namespace
}  // namespace orlind::app
