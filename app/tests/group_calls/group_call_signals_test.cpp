/*
 * Checks the signalling parts under the group call controller: participant identity, signal
 * conversion, the two transports, the roster and the microphone marker. Outgoing signals pass
 * through the core transport into a recording messenger, whose errors come back as transport
 * errors. Incoming ones start as messenger events, are checked and converted, and leave the
 * transport as a Qt signal. wireSignal supplies the valid signal that the conversion tests spoil
 * and the transport test delivers. Roster times are offsets from one fixed instant, so no result
 * depends on the clock.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "calls/group/group_call_controller.h"
#include "calls/group/group_call_roster.h"
#include "calls/group/group_call_transport.h"
#include "harness/qt_harness.h"
#include "messaging/fake_messenger.h"

namespace orlind::app::calls {
namespace {

namespace gen = orlind::app::bridge;
using P = GroupCallParticipant;
using Kind = GroupCallSignalKind;

TEST(GroupCallParticipant, OrdersByUserTextThenDeviceNumber) {
  struct Case {
    P first, second;
  };
  // In the second pair u1 is a prefix of u12 and sorts first, so devices 9 and 1 are not
  // consulted. In the third, B is 0x42 and a is 0x61. The last pair sits at the top of the
  // unsigned 32-bit range.
  const std::vector<Case> cases{
      {{"u1", 2}, {"u1", 10}},  // 2 before 10, not as text
      {{"u1", 9}, {"u12", 1}},  // the user id decides first
      {{"B", 5}, {"a", 1}},     // code units: upper case first
      {{"u1", 4294967294u}, {"u1", 4294967295u}},
  };
  // Both directions are checked, since a strict order must say yes one way and no the other; a
  // comparison that treated the pair as equal would fail the first.
  for (const auto& c : cases) {
    EXPECT_TRUE(c.first < c.second) << c.first.id().toStdString();
    EXPECT_FALSE(c.second < c.first) << c.first.id().toStdString();
  }
  EXPECT_EQ(P({"u7", 3}).id(), "u7:3");
  // The joined text would order "u1:10" before "u1:2"; the participant order does not.
  EXPECT_LT(P({"u1", 2}), P({"u1", 10}));
  // One id is put together at run time, so equality and hash have to follow the contents of the
  // string. Equal participants need equal hashes, or the set below would hold two entries.
  const P a{QString("u") + "7", 3}, b{"u7", 3};
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  EXPECT_EQ(QSet<P>({a, b}).size(), 1);
  EXPECT_NE(P({"u7", 3}), P({"u7", 4}));
}

// Builds a signal that passes all checks, with distinctive values so that a lost or swapped field
// is noticed. Each call returns a new object, so a test may spoil its copy freely.
gen::GroupCallSignalIn wireSignal() {
  gen::GroupCallSignalIn s;
  s.chatId = "g:1";
  s.userId = "bob";
  s.deviceId = 7;
  s.fromOwnDevice = false;
  s.toUserId = "me";
  s.toDeviceId = 1;
  // A call id is exactly 16 bytes; 15 and 17 are both refused further down.
  s.callId = QByteArray(16, '\x05');
  s.kind = gen::GroupCallSignalKind::offer;
  s.sdp = "v=0";
  s.candidates = {"candidate:1 1 udp 1 10.0.0.1 5000 typ host"};
  s.iceRestart = true;
  s.video = true;
  s.participants = {{"carol", 2}, {"dave", 9}};
  s.stale = true;
  // Milliseconds since the epoch, ending in 123 so that rounding to whole seconds would show.
  s.sentAtMs = 1'800'000'000'123;
  return s;
}

TEST(GroupCallForms, CarryEveryFieldBothWays) {
  // The fields are filled by position: kind, sdp, ICE restart, candidates, video, participants
  // and, last, the addressed device 42. Reordering the struct would silently change what this line
  // means wherever the types still fit.
  GroupCallSignalOut out{Kind::answer, "v=0 sdp", true, {"c1", "c2"}, true, {{"a", 1}, {"b", 2}}, 42};
  const auto core = group_call_forms::toCore(out);
  EXPECT_EQ(core.kind, gen::GroupCallSignalKind::answer);
  EXPECT_EQ(core.sdp, "v=0 sdp");
  EXPECT_TRUE(core.iceRestart);
  EXPECT_EQ(core.candidates, (QList<QString>{"c1", "c2"}));
  EXPECT_TRUE(core.video);
  EXPECT_EQ(core.participants, (QList<gen::GroupCallParticipant>{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(core.toDeviceId, 42u);

  auto in = group_call_forms::fromCore(wireSignal());
  ASSERT_TRUE(in) << in.error().reason.toStdString();
  EXPECT_EQ(in->chatId, "g:1");
  // User and device arrive as two fields and become one participant, bob on device 7.
  EXPECT_EQ(in->from, P({"bob", 7}));
  EXPECT_FALSE(in->fromOwnDevice);
  // The addressed user id, toUserId on the wire, ends up in note.
  EXPECT_EQ(in->note, "me");
  EXPECT_EQ(in->callId, QByteArray(16, '\x05'));
  EXPECT_EQ(in->kind, Kind::offer);
  EXPECT_EQ(in->sdp, "v=0");
  EXPECT_EQ(in->candidates.size(), 1);
  EXPECT_TRUE(in->video);
  EXPECT_EQ(in->roster, (QList<P>{{"carol", 2}, {"dave", 9}}));
  EXPECT_TRUE(in->stale);
  EXPECT_EQ(in->sentAt.toMSecsSinceEpoch(), 1'800'000'000'123);
}

// Signals come from other people's clients: anything out of shape or over the bounds is
// refused whole with a reason, and nothing of it reaches the controller.
TEST(GroupCallForms, RefuseMalformedAndOversizedSignals) {
  using L = GroupCallSignalLimits;
  // Each case changes one field of an otherwise valid signal, so a refusal can only come from that
  // field.
  struct Case {
    const char* name;
    std::function<void(gen::GroupCallSignalIn&)> spoil;
  };
  // Sizes go one past their limit, and the call id is tried one byte to either side of 16. The
  // kinds 8 and -1 lie outside the known values, and the two times are the extremes of a 64-bit
  // integer, beyond what a date can hold.
  const std::vector<Case> cases{
      {"unknown kind", [](auto& s) { s.kind = gen::GroupCallSignalKind(8); }},
      {"negative kind", [](auto& s) { s.kind = gen::GroupCallSignalKind(-1); }},
      {"empty chat", [](auto& s) { s.chatId.clear(); }},
      {"long chat", [](auto& s) { s.chatId = QString(L::kMaxIdChars + 1, 'g'); }},
      {"empty sender", [](auto& s) { s.userId.clear(); }},
      {"long addressee", [](auto& s) { s.toUserId = QString(L::kMaxIdChars + 1, 'u'); }},
      {"short call id", [](auto& s) { s.callId = QByteArray(15, 'x'); }},
      {"long call id", [](auto& s) { s.callId = QByteArray(17, 'x'); }},
      {"empty call id", [](auto& s) { s.callId.clear(); }},
      {"huge sdp", [](auto& s) { s.sdp = QString(L::kMaxSdpChars + 1, 'v'); }},
      {"candidate flood", [](auto& s) { s.candidates = QList<QString>(L::kMaxCandidates + 1, "c"); }},
      {"long candidate", [](auto& s) { s.candidates = {QString(L::kMaxCandidateChars + 1, 'c')}; }},
      {"roster flood", [](auto& s) { s.participants = QList<gen::GroupCallParticipant>(L::kMaxRoster + 1, {"x", 1}); }},
      {"nameless roster entry", [](auto& s) { s.participants = {{"", 1}}; }},
      {"time past any date", [](auto& s) { s.sentAtMs = std::numeric_limits<qint64>::max(); }},
      {"time before any date", [](auto& s) { s.sentAtMs = std::numeric_limits<qint64>::min(); }},
  };
  for (const auto& c : cases) {
    auto s = wireSignal();
    c.spoil(s);
    auto in = group_call_forms::fromCore(s);
    EXPECT_FALSE(in) << c.name;
    // The error may only be read when there is no value, so a wrongly accepted signal is reported
    // by name without touching it.
    if (!in) {
      EXPECT_FALSE(in.error().reason.isEmpty()) << c.name;
    }
  }
  // At the bounds a signal still passes.
  auto s = wireSignal();
  // All limits are reached in the same signal, so the bounds are inclusive and do not add up to a
  // smaller total.
  s.sdp = QString(L::kMaxSdpChars, 'v');
  s.candidates = QList<QString>(L::kMaxCandidates, QString(L::kMaxCandidateChars, 'c'));
  s.participants = QList<gen::GroupCallParticipant>(L::kMaxRoster, {"x", 1});
  // An empty addressee and device 0 are allowed, unlike an empty chat, sender or call id.
  s.toUserId.clear();
  s.deviceId = 0;
  EXPECT_TRUE(group_call_forms::fromCore(s));
}

// An offline or closed messenger counts as a network failure, while a broken verification or an
// invalid request counts as refused.
TEST(GroupCallForms, MapMessengerErrorsToTransportErrors) {
  using EK = gen::MessengerErrorKind;
  struct Case {
    gen::CallError<gen::MessengerError> error;
    CallTransportErrorKind kind;
  };
  const std::vector<Case> cases{
      {gen::MessengerError{EK::network, 0, "offline"}, CallTransportErrorKind::network},
      {gen::MessengerError{EK::closed, 0, "closed"}, CallTransportErrorKind::network},
      {gen::MessengerError{EK::verificationBroken, 0, "code changed"}, CallTransportErrorKind::refused},
      {gen::MessengerError{EK::invalid, 0, "not implemented"}, CallTransportErrorKind::refused},
  };
  for (const auto& c : cases) {
    const auto e = group_call_forms::error(c.error);
    EXPECT_EQ(e.kind, c.kind);
    // The message has to come through unchanged. std::get throws if the variant holds anything but
    // a MessengerError, so cases added here must use that alternative.
    EXPECT_EQ(e.message, std::get<gen::MessengerError>(c.error).message);
  }
}

// Records what the transport hands to the core and answers with results that are already complete.
// A failing call returns before recording, so sent and announced hold successful calls only.
class SignalMessenger : public gen::testing::FakeMessenger {
 public:
  struct Sent {
    QString chatId;
    QByteArray callId;
    QList<QString> to;
    gen::GroupCallSignalOut signal;
  };
  // Mutable because the messenger's methods are const, yet have to record.
  mutable std::vector<Sent> sent;
  mutable QStringList announced;
  // While set, both sending and announcing fail with this error; it stays in force until it is
  // cleared.
  std::optional<gen::MessengerError> failWith;
  gen::Pending<gen::Unit, gen::MessengerError> sendGroupCallSignal(const QString& chat, const QByteArray& id,
                                                                   const QList<QString>& to,
                                                                   const gen::GroupCallSignalOut& s) const override {
    if (failWith) return gen::Pending<gen::Unit, gen::MessengerError>::ready(std::unexpected(*failWith));
    sent.push_back({chat, id, to, s});
    return gen::Pending<gen::Unit, gen::MessengerError>::ready(gen::Unit{});
  }
  gen::Pending<gen::Unit, gen::MessengerError> announceGroupCall(const QString& chat, const QByteArray&, bool video,
                                                                 const QString& notice) const override {
    if (failWith) return gen::Pending<gen::Unit, gen::MessengerError>::ready(std::unexpected(*failWith));
    announced << chat + "|" + (video ? "video" : "voice") + "|" + notice;
    return gen::Pending<gen::Unit, gen::MessengerError>::ready(gen::Unit{});
  }
  gen::Pending<gen::Unit, gen::NoError> close() const override {
    return gen::Pending<gen::Unit, gen::NoError>::ready(gen::Unit{});
  }
};

TEST(CoreGroupCallTransport, SendsThroughTheMessengerAndDeliversOnlyWellFormedSignals) {
  auto messenger = std::make_shared<SignalMessenger>();
  // The opening is already complete and the identity is passed in, so me() can answer at once,
  // before any event is processed.
  CoreGroupCallTransport t(MessengerOpening::ready(std::shared_ptr<gen::Messenger>(messenger)), {"me", 3});
  std::optional<P> me;
  t.me([&](P p) { me = p; });
  EXPECT_EQ(me, P({"me", 3}));

  std::vector<TransportResult<std::monostate>> done;
  // Results are collected in order of arrival, so the number of entries tells how many operations
  // have finished.
  auto keep = [&](TransportResult<std::monostate> r) { done.push_back(r); };
  t.send("g:1", QByteArray(16, 'i'), {"bob"}, {Kind::ice, {}, false, {"c"}, false, {}, 7}, keep);
  t.announce("g:1", QByteArray(16, 'i'), "Ann started a call", true, keep);
  // Both operations must finish before failWith is set; otherwise one that was still pending could
  // pick up the failure meant for the third.
  orlind::testing::QmlHarness::waitFor([&] { return done.size() == 2; });
  messenger->failWith = gen::MessengerError{gen::MessengerErrorKind::verificationBroken, 0, "changed"};
  t.send("g:1", QByteArray(16, 'i'), {}, {}, keep);
  orlind::testing::QmlHarness::waitFor([&] { return done.size() == 3; });
  ASSERT_EQ(done.size(), 3u);
  EXPECT_TRUE(done[0] && done[1]);
  ASSERT_FALSE(done[2]);
  EXPECT_EQ(done[2].error().kind, CallTransportErrorKind::refused);
  // Two signals were sent, but the second failed before it was recorded.
  ASSERT_EQ(messenger->sent.size(), 1u);
  EXPECT_EQ(messenger->sent[0].to, QList<QString>{"bob"});
  EXPECT_EQ(messenger->sent[0].signal.toDeviceId, 7u);
  EXPECT_EQ(messenger->sent[0].signal.kind, gen::GroupCallSignalKind::ice);
  EXPECT_EQ(messenger->announced, QStringList{"g:1|video|Ann started a call"});

  std::vector<GroupCallSignalIn> got;
  QObject::connect(&t, &GroupCallTransport::signalReceived, [&](const GroupCallSignalIn& s) { got.push_back(s); });
  gen::MessengerEvent e;
  e.kind = gen::MessengerEventKind::groupCallSignal;
  e.groupCall = wireSignal();
  t.onEvent(e);
  // The copy keeps its valid group payload, so only the event kind can be the reason for ignoring
  // it.
  gen::MessengerEvent other = e;
  other.kind = gen::MessengerEventKind::callSignal;  // a one-to-one signal is not ours
  t.onEvent(other);
  gen::MessengerEvent empty;
  empty.kind = gen::MessengerEventKind::groupCallSignal;  // no payload
  t.onEvent(empty);
  gen::MessengerEvent bad = e;
  // Five bytes instead of 16, so the conversion refuses the signal and nothing is emitted.
  bad.groupCall->callId = "short";
  t.onEvent(bad);
  // Four events went in and one signal came out: the first.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, P({"bob", 7}));
  t.dispose();
  // The same event was delivered a moment ago, so its absence now is due to dispose alone.
  t.onEvent(e);
  EXPECT_EQ(got.size(), 1u) << "nothing after dispose";
}

// When the messenger could not be opened, the callback must still be called, with a network error;
// a caller waiting for the result would otherwise hang.
TEST(CoreGroupCallTransport, WithoutAMessengerEverySendFailsAsNetwork) {
  CoreGroupCallTransport t(MessengerOpening::ready(std::unexpected(MessagingError{})), {"me", 1});
  std::optional<TransportResult<std::monostate>> r;
  t.send("g:1", QByteArray(16, 'i'), {}, {}, [&](auto x) { r = x; });
  orlind::testing::QmlHarness::waitFor([&] { return r.has_value(); });
  // Two conditions in one: the callback has run, and the result it brought is a failure. Reading
  // the error below needs both.
  ASSERT_TRUE(r && !*r);
  EXPECT_EQ(r->error().kind, CallTransportErrorKind::network);
}

TEST(FakeGroupCallTransport, KeepsSendsAndAnnouncementsAndIsMeWithoutAnAccount) {
  FakeGroupCallTransport t;
  std::optional<P> me;
  t.me([&](P p) { me = p; });
  EXPECT_EQ(me, P({"me", 1}));
  // The call id is two bytes long and the callback is empty; the demo transport has to accept
  // both, so it may not call the callback unchecked.
  t.send("g:1", "id", {"bob"}, {Kind::media, {}, false, {}, true, {}, 2}, {});
  t.announce("g:1", "id", "notice", true, {});
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].recipients, QStringList{"bob"});
  ASSERT_EQ(t.announcements.size(), 1u);
  EXPECT_EQ(t.announcements[0].notice, "notice");
  EXPECT_TRUE(t.announcements[0].video);
}

const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
QDateTime at(int s) { return t0.addSecs(s); }

TEST(GroupCallRoster, ListedParticipantsJoinOnlyWhileTheRosterIsSmallAndNotAfterTheyLeft) {
  // Me, a, b and c make four. The sender s brings it to five, so none of the people s lists is
  // added.
  GroupCallRoster r({"me", 1});
  r.joinMe(at(0));
  r.join({"a", 1}, {}, at(0));
  r.join({"b", 1}, {}, at(0));
  r.join({"c", 1}, {}, at(0));
  ASSERT_EQ(r.size(), 4);
  // Six listed, the roster holds four: only one more fits; the sender always joins.
  const auto added = r.join({"s", 1}, {{"l1", 1}, {"l2", 1}, {"l3", 1}, {"l4", 1}, {"l5", 1}, {"l6", 1}}, at(1));
  EXPECT_EQ(added, (QList<P>{{"s", 1}}));
  // With s gone there are four again, and l1 fits as the fifth. The result names newcomers only,
  // so a and me, who are already in, are missing from it.
  r.leave({"s", 1}, at(2));
  const auto again = r.join({"a", 1}, {{"l1", 1}, {"me", 1}}, at(2));
  EXPECT_EQ(again, (QList<P>{{"l1", 1}}));
  EXPECT_EQ(r.size(), 5);
  EXPECT_FALSE(r.full()) << "l1 is only named by a";
  // The size stays at five; what changes is that l1 has now spoken for itself. full() counts such
  // participants and not those merely named by others.
  r.join({"l1", 1}, {}, at(3));
  EXPECT_TRUE(r.full()) << "five who signalled themselves";

  GroupCallRoster small({"me", 1});
  small.join({"a", 1}, {}, at(0));
  // x was never in this roster, yet its leaving is remembered. A list sent by someone who has not
  // heard of it yet therefore cannot bring x back.
  small.leave({"x", 1}, at(1));
  EXPECT_TRUE(small.join({"a", 1}, {{"x", 1}}, at(2)).isEmpty()) << "x left: only its own signal brings it back";
  EXPECT_EQ(small.join({"x", 1}, {}, at(3)), (QList<P>{{"x", 1}}));
  // Its own signal also clears the mark, so others may list x again.
  EXPECT_FALSE(small.hasLeft({"x", 1}));
}

TEST(GroupCallRoster, OffersOrdersAndStaysAliveFor360Seconds) {
  // This device is m:5, and m:40 is another device of the same user, which counts as a separate
  // participant.
  GroupCallRoster r({"m", 5});
  r.join({"z", 1}, {}, at(10));
  r.join({"m", 40}, {}, at(5));  // earlier time: lastHeard stays at 10 s
  r.join({"a", 9}, {}, at(3));
  r.joinMe(at(1));
  // They come out in participant order, not in the order of joining, and without this device
  // itself.
  EXPECT_EQ(r.others(), (QList<P>{{"a", 9}, {"m", 40}, {"z", 1}}));
  // The lower participant makes the offer: m:5 comes before m:40 and z:1, but after a:9, so a
  // offers to us. For each pair exactly one side offers, and the two never collide.
  EXPECT_TRUE(r.offersTo({"m", 40}));
  EXPECT_TRUE(r.offersTo({"z", 1}));
  EXPECT_FALSE(r.offersTo({"a", 9}));
  EXPECT_TRUE(r.hasUser("z"));
  EXPECT_FALSE(r.hasUser("q"));
  EXPECT_EQ(*r.lastHeard(), at(10));
  // The limit is exclusive. Last heard at 10 s, the call is alive at 369 s and no longer at 370 s.
  EXPECT_TRUE(r.alive(at(10 + 359)));
  EXPECT_FALSE(r.alive(at(10 + 360)));
  // Nobody has been heard from, so there is no time to count from and the roster is not alive.
  GroupCallRoster empty({"m", 5});
  EXPECT_FALSE(empty.alive(at(0)));
}

TEST(GroupCallMarkers, ReadOnlyTheirOwnVersionAndTheFirstMicItem) {
  EXPECT_EQ(groupMediaToWire(true), "orlind-gmedia:1:mic=1");
  EXPECT_EQ(groupMediaToWire(false), "orlind-gmedia:1:mic=0");
  struct Case {
    QString text;
    std::optional<bool> mic;
  };
  // Unknown items such as cam and anything after a further colon are skipped, which leaves room
  // for additions within version 1. Another version, a missing mic item or different letter case
  // yields no value, and so does an ordinary ICE candidate, which keeps the two kinds of text
  // apart.
  const std::vector<Case> cases{
      {"orlind-gmedia:1:mic=1", true},
      {"orlind-gmedia:1:mic=0,mic=1", false},
      {"orlind-gmedia:1:cam=1,mic=1:future", true},
      {"orlind-gmedia:2:mic=1", std::nullopt},
      {"orlind-gmedia:1", std::nullopt},
      {"orlind-gmedia:1:cam=1", std::nullopt},
      {"orlind-gmedia:", std::nullopt},
      {"candidate:1 1 udp 1 10.0.0.1 5000 typ host", std::nullopt},
      {"ORLIND-GMEDIA:1:mic=1", std::nullopt},
  };
  // No value and false are different results: the first means the text says nothing about the
  // microphone, the second that it is off.
  for (const auto& c : cases) EXPECT_EQ(groupMediaFromWire(c.text), c.mic) << c.text.toStdString();
}

}  // namespace
}  // namespace orlind::app::calls
