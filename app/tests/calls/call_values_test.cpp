/*
 * Pins the value rules beneath a call: ids, wire texts, SDP rewriting, relay choice, link levels,
 * bitrate and video steps, and the stored switches. Plain functions are checked by single values
 * or by tables, while the bitrate ladder, path memory, quality memory and hold are fed a sequence,
 * so the order of calls inside those tests is part of what they check. Where a rule depends on
 * time, the test passes the moment in and nothing waits on a clock. Tests that write preferences
 * first reset the shared instance, then open it on an ini file in their own temporary directory.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "calls/ui/call_debug_tools.h"
#include "calls/call_ladder.h"
#include "calls/call_peer.h"
#include "calls/call_platform.h"
#include "calls/call_quality.h"
#include "calls/call_transport.h"
#include "shell/shared_preferences.h"

namespace orlind::app::calls {
namespace {

namespace gen = orlind::app::bridge;

TEST(CallValues, CallIdsSortByteWiseAndHashForLogs) {
  EXPECT_LT(compareCallIds(QByteArray("\x01\x02", 2), QByteArray("\x01\x03", 2)), 0);
  // With signed chars 0xff would be -1 and sort before 0x01, so this pair tells the two readings
  // apart.
  EXPECT_GT(compareCallIds(QByteArray("\xff", 1), QByteArray("\x01\xff", 2)), 0) << "bytes are unsigned";
  // The explicit lengths keep the zero byte. A comparison that stopped at it would call these two
  // ids equal.
  EXPECT_LT(compareCallIds(QByteArray("\x01", 1), QByteArray("\x01\x00", 2)), 0) << "a prefix sorts first";
  EXPECT_TRUE(sameCallId(QByteArray("ab"), QByteArray("ab")));
  // FNV-1a of no bytes is the offset basis; of "a" a known value.
  EXPECT_EQ(callLogId(QByteArray()), QStringLiteral("811c9dc5"));
  // One round by hand: 811c9dc5 xor 61 gives 811c9da4, and that times the prime 01000193, cut to
  // 32 bits, is e40c292c.
  EXPECT_EQ(callLogId(QByteArray("a")), QStringLiteral("e40c292c"));
  // The time needs only five bytes here, so the six-byte big-endian field at the front of the id
  // must begin with a padding 00. Big-endian order is what lets ids from different milliseconds
  // sort by time under the byte-wise comparison above.
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(0x0102030405LL);
  const QByteArray id = newCallId(at);
  ASSERT_EQ(id.size(), 16);
  EXPECT_EQ(id.left(6), QByteArray::fromHex("000102030405"));
  // The high four bits of byte 6 hold version 7 and the top two bits of byte 8 hold binary 10, as
  // in a version 7 UUID. The remaining bits must vary, since a second id for the same millisecond
  // has to differ.
  EXPECT_EQ(quint8(id[6]) >> 4, 7);
  EXPECT_EQ(quint8(id[8]) >> 6, 2);
  EXPECT_NE(newCallId(at), id);
  EXPECT_EQ(callIdHex(QByteArray::fromHex("00ff10")), QStringLiteral("00ff10"));
}

TEST(CallValues, LinkTextsRoundTripAndForeignTextsAreNotLinks) {
  EXPECT_EQ(callLinkToWire(CallLinkLevel::good, false, false), QStringLiteral("x-orlind-link:1:good"));
  // The writer puts leg before hold. The reader takes the flags in either order, as the hold:leg
  // case below shows.
  const QString both = callLinkToWire(CallLinkLevel::poor, true, true);
  EXPECT_EQ(both, QStringLiteral("x-orlind-link:1:poor:leg:hold"));
  EXPECT_EQ(callLinkFromWire(both), CallLinkLevel::poor);
  EXPECT_TRUE(callLinkIsLeg(both));
  EXPECT_TRUE(callLinkIsHold(both));
  struct Case {
    const char* text;
    // Two different kinds of failure: nullopt means the text has no link prefix and may be a real
    // candidate, while unknown means it is a link text whose version or level can't be read.
    // Mixing them up would send a damaged link text on as a candidate.
    std::optional<CallLinkLevel> level;
    bool leg;
  } cases[] = {
      {"candidate:1 1 udp 2122260223 10.0.0.1 5000 typ host", std::nullopt, false},
      {"x-orlind-link:", CallLinkLevel::unknown, false},
      {"x-orlind-link:2:good", CallLinkLevel::unknown, false},
      {"x-orlind-link:1:GOOD", CallLinkLevel::unknown, false},
      {"x-orlind-link:1:fair:hold:leg", CallLinkLevel::fair, true},
      {"x-vexon-link:1:fair:leg", CallLinkLevel::fair, false},  // the older prefix carries no flags
      {"x-orlind-link:1:good:leg\n", CallLinkLevel::good, false},
  };
  // The level and the flags are read separately. In the last case the trailing newline makes the
  // flag "leg\n", which does not match, yet the level good still stands. Levels match by case, so
  // GOOD is unknown.
  for (const auto& c : cases) {
    EXPECT_EQ(callLinkFromWire(QString::fromLatin1(c.text)), c.level) << c.text;
    EXPECT_EQ(callLinkIsLeg(QString::fromLatin1(c.text)), c.leg) << c.text;
  }
}

TEST(CallValues, CoreSignalsSplitLinksFromCandidates) {
  gen::CallSignalIn in;
  in.peer = QStringLiteral("alice");
  in.callId = QByteArray(16, 'x');
  in.kind = gen::CallSignalKind::ice;
  // An ice signal whose only entry is a link text becomes a link signal, and the text is taken out
  // of the candidates so that it is not handled as a network path.
  in.candidates = {QStringLiteral("x-orlind-link:1:fair:leg")};
  auto s = call_forms::fromCore(in);
  EXPECT_EQ(s.kind, CallSignalKind::link);
  EXPECT_EQ(s.level, CallLinkLevel::fair);
  EXPECT_TRUE(s.leg);
  EXPECT_TRUE(s.candidates.isEmpty());

  // With a real candidate beside it the signal stays ice. The link text is dropped and its level
  // poor is not reported, so a link level has to travel in a signal of its own.
  in.candidates = {QStringLiteral("candidate:1 1 udp 1 10.0.0.1 1 typ host"), QStringLiteral("x-orlind-link:1:poor")};
  s = call_forms::fromCore(in);
  EXPECT_EQ(s.kind, CallSignalKind::ice);
  EXPECT_EQ(s.candidates, QStringList{in.candidates[0]});
  EXPECT_EQ(s.level, CallLinkLevel::unknown);

  // A link text on another kind stays as it is: only ice carries links.
  in.kind = gen::CallSignalKind::answer;
  in.candidates = {QStringLiteral("x-orlind-link:1:good")};
  EXPECT_EQ(call_forms::fromCore(in).kind, CallSignalKind::answer);

  // On the way out a link has no kind of its own: it leaves as ice with the link text as its
  // single candidate, the reverse of the first case above. The negative callback time is raised to
  // 0, as the field on the other side is compared as unsigned.
  CallSignalOut out;
  out.kind = CallSignalKind::link;
  out.level = CallLinkLevel::good;
  out.hold = true;
  out.callbackMinutes = -5;
  const auto wire = call_forms::toCore(out);
  EXPECT_EQ(wire.kind, gen::CallSignalKind::ice);
  EXPECT_EQ(wire.candidates, QList<QString>{QStringLiteral("x-orlind-link:1:good:hold")});
  EXPECT_EQ(wire.callbackInMinutes, 0u);
}

TEST(CallValues, MessengerErrorsMapToTransportKinds) {
  struct Case {
    gen::MessengerErrorKind kind;
    const char* message;
    CallTransportErrorKind want;
  } cases[] = {
      {gen::MessengerErrorKind::network, "", CallTransportErrorKind::network},
      {gen::MessengerErrorKind::closed, "", CallTransportErrorKind::network},
      {gen::MessengerErrorKind::verificationBroken, "", CallTransportErrorKind::verificationBroken},
      {gen::MessengerErrorKind::notAvailable, "not available yet: send_call_signal", CallTransportErrorKind::notImplemented},
      // The kind decides, never the text.
      {gen::MessengerErrorKind::invalid, "calls not implemented yet", CallTransportErrorKind::refused},
      {gen::MessengerErrorKind::notFound, "no such peer", CallTransportErrorKind::refused},
  };
  // A closed messenger counts as a network error, whereas an invalid request or an unknown peer
  // counts as refused.
  for (const auto& c : cases) {
    gen::MessengerError e;
    e.kind = c.kind;
    e.message = QString::fromLatin1(c.message);
    EXPECT_EQ(call_forms::error(gen::CallError<gen::MessengerError>(e)).kind, c.want) << c.message;
  }
  // A panic in the core carries no messenger kind to map, so it is reported as a network error.
  EXPECT_EQ(call_forms::error(gen::CallError<gen::MessengerError>(gen::CorePanic{QStringLiteral("boom")})).kind,
            CallTransportErrorKind::network);
}

TEST(CallValues, OpusRewrite) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      // parameters kept in place, the four set, one ptime right after the fmtp line
      {"v=0\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\na=ptime:20\r\n",
       "v=0\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1;usedtx=1;maxaveragebitrate=32000;"
       "stereo=0\r\na=ptime:40\r\n"},
      // no fmtp line: one is added after the rtpmap line
      {"a=rtpmap:96 OPUS/48000\na=rtpmap:0 PCMU/8000\n",
       "a=rtpmap:96 OPUS/48000\na=fmtp:96 useinbandfec=1;usedtx=1;maxaveragebitrate=32000;stereo=0\na=ptime:40\n"
       "a=rtpmap:0 PCMU/8000\n"},
      // a bare parameter stays bare, stereo=1 becomes 0 in its place, other codecs untouched
      {"a=rtpmap:111 opus/48000/2\na=fmtp:111 cbr;stereo=1\na=fmtp:0 x=1\na=ptime:10",
       "a=rtpmap:111 opus/48000/2\na=fmtp:111 cbr;stereo=0;useinbandfec=1;usedtx=1;maxaveragebitrate=32000\n"
       "a=ptime:40\na=fmtp:0 x=1"},
      // without Opus the text comes back unchanged, ptime included
      {"a=rtpmap:0 PCMU/8000\r\na=ptime:20\r\n", "a=rtpmap:0 PCMU/8000\r\na=ptime:20\r\n"},
      {"", ""},
  };
  // The payload number comes from the rtpmap line, whose codec name matches in any case
  // (OPUS/48000 gives 96). Parameters already present keep their place and missing ones are
  // appended in a fixed order. The output keeps the line ending of the input, and a text without a
  // final newline gets none. An old ptime line goes away wherever it stood, as in the third case,
  // where it followed another codec's fmtp line.
  for (const auto& c : cases) EXPECT_EQ(mungeOpus(QString::fromLatin1(c.in)), QString::fromLatin1(c.want)) << c.in;
}

TEST(CallValues, SdpReading) {
  // The first mid wins and the spaces around it are trimmed.
  EXPECT_EQ(firstMid(QStringLiteral("v=0\r\na=mid: audio0 \r\na=mid:1\r\n")), QStringLiteral("audio0"));
  EXPECT_EQ(firstMid(QStringLiteral("v=0\n")), std::nullopt);
  EXPECT_TRUE(sdpHasVideo(QStringLiteral("v=0\nm=video 9 UDP/TLS/RTP/SAVPF 96\n")));
  // Port 0 marks a rejected media section in SDP, so the line is present but there is no video.
  EXPECT_FALSE(sdpHasVideo(QStringLiteral("v=0\nm=video 0 UDP/TLS/RTP/SAVPF 96\n")));
  EXPECT_FALSE(sdpHasVideo(QStringLiteral("v=0\nm=videox 9\n")));
  // The bitrate is held between 20000 and 32000: 44000 comes down to the top and 12000 goes up to
  // the bottom. These are also the two ends of the bitrate ladder tested below.
  EXPECT_EQ(callAudioEncoding(44000).maxBitrate, 32000);
  EXPECT_EQ(callAudioEncoding(12000).maxBitrate, 20000);
  EXPECT_EQ(callAudioEncoding(12000).minBitrate, 20000);
}

TEST(CallValues, IceServersGainTcpTwinsAndRungsTakeTheirShare) {
  const QList<IceServer> servers{
      {{QStringLiteral("stun:s.test"), QStringLiteral("turn:t.test:3478?transport=udp")}, QStringLiteral("u"), QStringLiteral("c")},
      {{QStringLiteral("turn:x.test"), QStringLiteral("turn:x.test?transport=tcp")}, {}, {}},
      {{QStringLiteral("turns:t.test:443")}, QStringLiteral("u"), QStringLiteral("c")}};
  // A TURN address over UDP gains a TCP copy right behind it, while STUN and TURN over TLS gain
  // none. For the second server the copy would be turn:x.test?transport=tcp, which is already
  // listed.
  const auto all = callIceServers(servers);
  ASSERT_EQ(all.size(), 3);
  EXPECT_EQ(all[0].urls, (QStringList{"stun:s.test", "turn:t.test:3478?transport=udp", "turn:t.test:3478?transport=tcp"}));
  EXPECT_EQ(all[1].urls, (QStringList{"turn:x.test", "turn:x.test?transport=tcp"})) << "no second TCP copy";
  // The second argument keeps only TURN over TCP. The STUN and UDP addresses fall out of the first
  // server, and the third has nothing left.
  const auto tcp = callIceServers(servers, true);
  ASSERT_EQ(tcp.size(), 2) << "a TLS-only server disappears";
  EXPECT_EQ(tcp[0].urls, QStringList{"turn:t.test:3478?transport=tcp"});
  EXPECT_EQ(callRungServers(servers, CallRung::relayTls).size(), 1);

  // A relay rung is on the ladder only if some server can serve it, while direct is there even
  // with no servers at all.
  EXPECT_EQ(callLadder(servers), (QList<CallRung>{CallRung::direct, CallRung::relayTcp, CallRung::relayTls}));
  EXPECT_EQ(callLadder({}), QList<CallRung>{CallRung::direct});
  const QList<CallRung> twoRungs{CallRung::direct, CallRung::relayTcp};
  // A wanted rung that this ladder lacks falls back to relayTcp, which it does have, and not to
  // direct. Only without a wanted rung does the call start at direct.
  EXPECT_EQ(callStartRung(twoRungs, CallRung::relayTls), CallRung::relayTcp);
  EXPECT_EQ(callStartRung(twoRungs, std::nullopt), CallRung::direct);
  // Rotation moves the starting rung to the front and the skipped ones to the end, so direct is
  // still tried, only last.
  EXPECT_EQ(rotateLadder(callLadder(servers), CallRung::relayTcp),
            (QList<CallRung>{CallRung::relayTcp, CallRung::relayTls, CallRung::direct}));
  EXPECT_EQ(callDetectedRung({QStringLiteral("udp_blocked")}), CallRung::relayTcp);
  EXPECT_EQ(rungFromWire(QStringLiteral("TCP")), std::nullopt);
}

TEST(CallValues, TheDebugToolsShowWhileAnySwitchIsOnAndTheToggleTurnsAllOff) {
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
  const QString keys[] = {CallDebugFlag::kTools, CallDebugFlag::kRelayOnly, CallDebugFlag::kRelayTcp};
  CallDebugTools tools(prefs);
  int shown = 0, relayOnly = 0, relayTcp = 0;
  QObject::connect(&tools, &CallDebugTools::visibleChanged, [&] { ++shown; });
  QObject::connect(&tools, &CallDebugTools::relayOnlyChanged, [&] { ++relayOnly; });
  QObject::connect(&tools, &CallDebugTools::relayTcpChanged, [&] { ++relayTcp; });

  // From all off, the toggle turns on the tools' own switch only.
  EXPECT_FALSE(tools.visible());
  tools.toggle();
  EXPECT_TRUE(tools.visible());
  EXPECT_TRUE(CallDebugFlag(prefs, keys[0]).value());
  EXPECT_FALSE(CallDebugFlag(prefs, keys[1]).value());
  EXPECT_FALSE(CallDebugFlag(prefs, keys[2]).value());
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(relayOnly + relayTcp, 0) << "switches that stay off are not told";

  // Any one switch on shows the tools, and the toggle then turns every switch off.
  for (const QString& on : keys) {
    SCOPED_TRACE(on.toStdString());
    // The switches are written here past the tools object, leaving exactly one on. The counters
    // are cleared only afterwards, so what is counted below comes from the toggle alone.
    for (const QString& k : keys) CallDebugFlag(prefs, k).set(k == on);
    EXPECT_TRUE(callDebugToolsVisible(prefs));
    shown = relayOnly = relayTcp = 0;
    tools.toggle();
    for (const QString& k : keys) EXPECT_FALSE(CallDebugFlag(prefs, k).value()) << k.toStdString();
    EXPECT_FALSE(tools.visible());
    EXPECT_EQ(shown, 1);
    // Only a switch that really went from on to off signals. When the tools' own switch was the
    // one on, neither relay signal fires.
    EXPECT_EQ(relayOnly, on == keys[1] ? 1 : 0);
    EXPECT_EQ(relayTcp, on == keys[2] ? 1 : 0);
  }
  // A switch set through the tools tells itself, and the tools' showing only when it changes.
  shown = relayOnly = relayTcp = 0;
  // The last toggle left all switches off, so the first call changes both the switch and the
  // showing, and the repeated one changes nothing.
  tools.setRelayTcp(true);
  tools.setRelayTcp(true);
  EXPECT_EQ(relayTcp, 1);
  EXPECT_EQ(shown, 1);
  tools.setRelayOnly(true);
  EXPECT_EQ(relayOnly, 1);
  EXPECT_EQ(shown, 1) << "already shown";
  EXPECT_FALSE(callDebugToolsVisible(nullptr)) << "without preferences nothing shows";
  toggleCallDebugTools(nullptr);  // and nothing is written
}

TEST(CallValues, PathMemoryNeedsTwoOccasionsAndExpires) {
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
  CallPathMemory memory(prefs);
  const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  memory.remember("net", CallRung::relayTcp, t0);
  EXPECT_EQ(memory.recall("net", t0), std::nullopt) << "count 1 is not recalled";
  memory.remember("net", CallRung::relayTcp, t0.addSecs(10 * 60));
  EXPECT_EQ(memory.recall("net", t0), std::nullopt) << "within 30 minutes nothing is written";
  // The 30 minutes count from the last written occasion, t0. Had the ignored call at 10 minutes
  // moved that time, only 21 minutes would have passed here and the count would stay at 1.
  memory.remember("net", CallRung::relayTcp, t0.addSecs(31 * 60));
  EXPECT_EQ(memory.recall("net", t0.addSecs(32 * 60)), CallRung::relayTcp);
  // The validity runs from the second occasion, at 31 minutes, not from the first. The limit
  // itself is included, and one millisecond more expires the entry.
  EXPECT_EQ(memory.recall("net", t0.addSecs(31 * 60).addMSecs(CallPathMemory::kValidMs)), CallRung::relayTcp)
      << "exactly 24 h is still valid";
  EXPECT_EQ(memory.recall("net", t0.addSecs(31 * 60).addMSecs(CallPathMemory::kValidMs + 1)), std::nullopt);
  EXPECT_FALSE(prefs->contains("call_path:net")) << "an expired entry is removed when read";

  // A stored entry reads rung|milliseconds|count. These break it one way each: empty, fields
  // missing, a time that is no number, an unknown rung, a count that is no number. The good times
  // equal t0, so age is not what rejects them.
  for (const char* bad : {"", "tcp", "tcp|soon|2", "udp|1800000000000|5", "tcp|1800000000000|x"}) {
    prefs->setString("call_path:bad", QString::fromLatin1(bad));
    EXPECT_EQ(memory.recall("bad", t0), std::nullopt) << bad;
  }
  memory.remember("net", CallRung::direct, t0);
  EXPECT_FALSE(prefs->contains("call_path:net")) << "direct forgets";
  SharedPreferences::resetForTests();
}

TEST(CallValues, DebugFlagsStoreTrueOrNothing) {
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
  CallDebugFlag flag(prefs, CallDebugFlag::kRelayTcp);
  EXPECT_FALSE(flag.value());
  flag.set(true);
  EXPECT_TRUE(flag.value());
  // Off is stored as the absence of the key, so a switch turned off looks the same as one never
  // set.
  flag.set(false);
  EXPECT_FALSE(prefs->contains(CallDebugFlag::kRelayTcp));
  SharedPreferences::resetForTests();

  // The hold reports only changes: true when a cellular call is taken, false when the phone is
  // idle again, and nullopt when there is nothing to do. Ringing alone neither starts nor ends a
  // hold.
  CallHold hold;
  EXPECT_EQ(hold.onCellular(CellularState::ringing), std::nullopt);
  EXPECT_EQ(hold.onCellular(CellularState::offhook), true);
  EXPECT_EQ(hold.onCellular(CellularState::ringing), std::nullopt) << "ringing keeps the hold";
  EXPECT_EQ(hold.onCellular(CellularState::idle), false);
}

TEST(CallValues, LinkLevels) {
  // An argument left empty means not measured, which is different from a measured 0.
  auto q = [](std::optional<double> rtt, std::optional<double> loss, std::optional<double> jitter,
              std::optional<double> in = std::nullopt) {
    CallQuality x;
    x.rttMs = rtt;
    x.lossPercent = loss;
    x.jitterMs = jitter;
    x.receiveKbps = in;
    return x;
  };
  struct Case {
    CallQuality sample;
    int bitrate;
    CallLinkLevel want;
  } cases[] = {
      {q(50, 0, 5, 0.4), 32000, CallLinkLevel::poor},
      {q({}, {}, {}), 32000, CallLinkLevel::unknown},
      {q(601, {}, {}), 32000, CallLinkLevel::poor},
      {q(50, 3.5, {}), 32000, CallLinkLevel::fair},
      {q(50, 0, 5), 22000, CallLinkLevel::fair},
      {q(50, 0, 5), 24000, CallLinkLevel::good},
  };
  // One measure is enough for a verdict, and the worst counts: 0.4 kbit/s arriving is poor
  // although the round trip, loss and jitter are fine. With nothing measured the level is unknown
  // even at full bitrate. A clean sample is still only fair at 22000, and good from 24000 on.
  for (const auto& c : cases) EXPECT_EQ(callLinkLevel(c.sample, c.bitrate), c.want);

  ServerLeg leg;
  leg.rtt = 320;
  EXPECT_EQ(callOwnLegLevel(leg, {200, 700, 650, 900, 320}), CallLinkLevel::fair);
  // A reading that is too old gives no verdict instead of an outdated one.
  leg.age = 20001;
  EXPECT_EQ(callOwnLegLevel(leg, {}), std::nullopt);
  // The age is still over its limit here, so a long wait for an answer decides before the age
  // does.
  leg.waiting = 3001;
  EXPECT_EQ(callOwnLegLevel(leg, {}), CallLinkLevel::poor);
  EXPECT_EQ(callOwnLegLevel(std::nullopt, {}), std::nullopt);
  // In these three cases the better of the two levels is the result, whichever side it comes from.
  EXPECT_EQ(callOurLevel(CallLinkLevel::good, CallLinkLevel::poor), CallLinkLevel::good);
  EXPECT_EQ(callOurLevel(CallLinkLevel::fair, CallLinkLevel::poor), CallLinkLevel::fair);
  EXPECT_EQ(callOurLevel(CallLinkLevel::poor, CallLinkLevel::fair), CallLinkLevel::fair);
  // The levels are the same in both calls, so the last flag alone makes the difference.
  EXPECT_TRUE(callLinkBetween(CallLinkLevel::good, CallLinkLevel::fair, CallLinkLevel::good, true));
  EXPECT_FALSE(callLinkBetween(CallLinkLevel::good, CallLinkLevel::fair, CallLinkLevel::good, false));
}

TEST(CallValues, BitrateLadderStepsDownFastAndUpOnProbation) {
  CallQuality good, bad, severe, empty;
  good.rttMs = 100;
  bad.rttMs = 450;
  severe.lossPercent = 20;
  // The ladder has five steps, numbered from 0: 32000, 28000, 24000, 22000 and 20000. A result is
  // the new bitrate, and nullopt means it stays. Two bad samples lead to step 1, a severe one to
  // step 3, and the next severe one stops at step 4 because there is no step 5.
  CallBitrateLadder l;
  EXPECT_EQ(l.sample(empty), std::nullopt);
  EXPECT_EQ(l.sample(bad), std::nullopt) << "one bad sample outside probation";
  EXPECT_EQ(l.sample(bad), 28000);
  EXPECT_EQ(l.sample(severe), 22000) << "severe drops two";
  EXPECT_EQ(l.sample(severe), 20000);
  EXPECT_EQ(l.sample(severe), std::nullopt) << "the bottom holds";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(l.sample(good), std::nullopt);
  EXPECT_EQ(l.sample(good), 22000) << "four good samples step up";
  EXPECT_EQ(l.sample(bad), 20000) << "trouble in probation steps back at once";
  // The failed attempt to climb makes the next one wait longer, for 8 good samples instead of 4.
  EXPECT_EQ(l.upAfter(), 8);
  // A restart forgets the longer wait but keeps the step, so the bitrate does not jump back to the
  // top.
  l.restart();
  EXPECT_EQ(l.upAfter(), 4);
  EXPECT_EQ(l.step(), 4);
  for (int i = 0; i < 4; ++i) l.sample(good);
  EXPECT_EQ(l.step(), 3);
  for (int i = 0; i < 3; ++i) l.sample(good);  // probation passed
  EXPECT_EQ(l.upAfter(), 4);
  // The position counts from 1, so step 2 shows as 3 of 5. A bitrate that is not on the ladder
  // gets no position.
  EXPECT_EQ(callStepLabel(24000), QStringLiteral("opus 24k (3/5)"));
  EXPECT_EQ(callStepLabel(30000), QStringLiteral("opus 30k"));
}

TEST(CallValues, QualityFromStatistics) {
  // Builds one reading whose reports are linked by id: the transport names the selected pair P,
  // and the pair names its local candidate L. The route and round trip are found along that chain,
  // so a broken link in it loses both.
  auto reports = [](qint64 bytes, qint64 received, qint64 lost, qint64 responses, const char* type) {
    return std::vector<rtc::RtcStatsReport>{
        {"T", "transport", {{"selectedCandidatePairId", "P"}}},
        {"P", "candidate-pair",
         {{"currentRoundTripTime", 0.12}, {"localCandidateId", "L"}, {"responsesReceived", responses},
          {"bytesSent", bytes}, {"bytesReceived", bytes}}},
        {"L", "local-candidate", {{"candidateType", type}, {"protocol", "udp"}}},
        {"I", "inbound-rtp", {{"kind", "audio"}, {"packetsReceived", received}, {"packetsLost", lost}, {"jitter", "0.02"}}},
    };
  };
  // The memory carries the previous counters from one call to the next, so the readings below must
  // stay in time order.
  CallQualityMemory mem;
  const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  auto q1 = callQualityFrom(reports(1000, 100, 0, 1, "relay"), mem, t0);
  EXPECT_FALSE(q1.sendKbps) << "no rate from a first sample";
  ASSERT_TRUE(q1.route);
  EXPECT_TRUE(q1.route->relay);
  EXPECT_EQ(q1.route->protocol, QStringLiteral("udp")) << "a relay without relay protocol shows its protocol";
  EXPECT_NEAR(*q1.rttMs, 120, 1e-9);
  EXPECT_NEAR(*q1.jitterMs, 20, 1e-9) << "a numeric text reads as a number";

  // Against the first reading, 4000 more bytes in 1 s make 32 kbit/s. Of 100 packets due, 90
  // arrived and 10 were lost, which is 10% loss.
  auto q2 = callQualityFrom(reports(5000, 190, 10, 2, "host"), mem, t0.addSecs(1));
  EXPECT_NEAR(*q2.sendKbps, 32, 1e-9);
  EXPECT_NEAR(*q2.lossPercent, 10, 1e-9);
  auto q3 = callQualityFrom(reports(100, 190, 10, 3, "host"), mem, t0.addMSecs(1100));
  EXPECT_FALSE(q3.sendKbps) << "0.1 s apart gives no rate";
  auto q4 = callQualityFrom(reports(50, 190, 10, 4, "host"), mem, t0.addSecs(3));
  EXPECT_FALSE(q4.sendKbps) << "a counter that went down gives no rate";
  EXPECT_FALSE(q4.lossPercent) << "counters that did not move give no loss";
  EXPECT_FALSE(q4.jitterMs) << "nor a local jitter";
  // The pair's responses stop moving: after 12 s the sample is stale.
  auto q5 = callQualityFrom(reports(60, 200, 10, 4, "host"), mem, t0.addSecs(14));
  auto q6 = callQualityFrom(reports(70, 210, 10, 4, "host"), mem, t0.addSecs(16));
  EXPECT_TRUE(q6.stale);
  EXPECT_FALSE(q5.stale);
  // Hostile values: texts that are no numbers, wrong types, missing reports.
  std::vector<rtc::RtcStatsReport> junk{{"T", "transport", {{"selectedCandidatePairId", 5}}},
                                        {"I", "inbound-rtp", {{"kind", "audio"}, {"packetsReceived", "many"}}},
                                        {"R", "remote-inbound-rtp", {{"roundTripTime", QVariantList{1}}}}};
  // Unreadable values must come out as not measured, never as 0, because a round trip of 0 would
  // pass for a very good link.
  auto qj = callQualityFrom(junk, mem, t0.addSecs(20));
  EXPECT_FALSE(qj.rttMs || qj.lossPercent || qj.route);
  EXPECT_EQ(q2.summary(), QStringLiteral("direct · udp · 120 ms · 10% loss · jitter 20 ms · 32↑ 32↓ kbit/s"));
}

// Audio that arrives ten packets at a time every few seconds was not sent steadily: its jitter
// says how the far end paced it and is not read. A second incoming audio stream that carries
// nothing, listed after the live one in some readings and not in others, neither stands in
// for it nor makes such a reading look steady.
TEST(CallValues, JitterIsReadOnlyFromTheLiveStreamSentSteadily) {
  auto audio = [](const char* id, qint64 received, double jitter) {
    return rtc::RtcStatsReport{
        id,
        "inbound-rtp",
        {{"kind", "audio"}, {"packetsReceived", received}, {"packetsLost", 0}, {"jitter", jitter}}};
  };
  const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  CallQualityMemory mem;
  // There is no earlier reading to judge the pace by, and the jitter is still shown.
  auto first = callQualityFrom({audio("live", 10, 0.001), audio("idle", 0, 0)}, mem, t0);
  ASSERT_TRUE(first.jitterMs);
  EXPECT_NEAR(*first.jitterMs, 1, 1e-9) << "the live stream's jitter";
  auto burst = callQualityFrom({audio("live", 20, 0.45), audio("idle", 0, 0)}, mem, t0.addSecs(2));
  EXPECT_FALSE(burst.jitterMs) << "ten packets in 2 s";
  auto next = callQualityFrom({audio("live", 40, 0.45)}, mem, t0.addSecs(4));
  EXPECT_FALSE(next.jitterMs) << "20 packets in 2 s, counted from the live stream";
  // The idle stream is listed first this time, so taking the first audio report would give a
  // jitter of 0. The live one went from 40 to 140 packets, 50 a second, against 5 and 10 a second
  // in the two readings before.
  auto steady =
      callQualityFrom({audio("idle", 0, 0), audio("live", 140, 0.15)}, mem, t0.addSecs(6));
  ASSERT_TRUE(steady.jitterMs);
  EXPECT_NEAR(*steady.jitterMs, 150, 1e-9) << "a hundred packets in 2 s: the link's own jitter";
}

TEST(CallValues, PlayoutStalls) {
  CallLiveStats a, b;
  a.packetsReceived = 100;
  a.samplesReceived = 4800;
  a.audioEnergyIn = 1.0;
  a.bytesReceived = 1000;
  b = a;
  EXPECT_EQ(callPlayoutStalled(a, b, 250, {}), std::nullopt) << "no packets is no stall";
  // Ten packets arrived but the sample count stood still, so nothing was decoded from them.
  b.packetsReceived = 110;
  EXPECT_EQ(callPlayoutStalled(a, b, 250, {}), QStringLiteral("no_samples"));
  b.samplesReceived = 9600;
  // Samples now move while the energy stays flat. That counts as a stall only when enough data
  // arrives: 8 kbit/s does, and the 4.8 kbit/s below does not, since flat energy at a low rate can
  // be plain silence.
  b.bytesReceived = 1000 + 250;  // 8 kbit/s over 250 ms
  EXPECT_EQ(callPlayoutStalled(a, b, 250, {}), QStringLiteral("no_energy"));
  b.bytesReceived = 1000 + 150;  // 4.8 kbit/s
  EXPECT_EQ(callPlayoutStalled(a, b, 250, {}), std::nullopt);
  b.packetsReceived = 50;  // a reset counter never looks like a stall
  EXPECT_EQ(callPlayoutStalled(a, b, 250, {}), std::nullopt);
  // The packet counter fell from 100 to 50 and is left out instead of showing -50. The sample
  // counter is judged by itself and still gives 9600 - 4800 = 4800.
  const auto d = callPlayoutDeltas(a, b);
  EXPECT_FALSE(d.contains("in_pkts"));
  EXPECT_EQ(d.value("in_samples").toLongLong(), 4800);
}

TEST(CallValues, VideoSteps) {
  const CallVideoProfile hd{1280, 720, 24, 1200000}, sd{640, 480, 15, 400000};
  // The steps take 100, 60, 35, 20 and 10 percent of the profile's bitrate. The smaller profile
  // follows the same shares: 35 percent of 400000 is 140000.
  const int hdRates[] = {1200000, 720000, 420000, 240000, 120000};
  const int hdFps[] = {24, 24, 24, 15, 10};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(callVideoStep(hd, i).maxBitrate, hdRates[i]);
    EXPECT_EQ(callVideoStep(hd, i).maxFramerate, hdFps[i]);
  }
  EXPECT_EQ(callVideoStep(sd, 2).maxBitrate, 140000);
  // A step outside 0 to 4 is held at the nearest end, here and for -1 below.
  EXPECT_EQ(callVideoStep(hd, 7), callVideoStep(hd, 4));
  EXPECT_EQ(callVideoStep(hd, 0).text(), QStringLiteral("video 1200k /1.0 24fps"));
  // Kilobits are cut off, not rounded, so 999 shows as 0k.
  EXPECT_EQ((CallVideoStep{999, 1.5, 10}).text(), QStringLiteral("video 0k /1.5 10fps"));
  EXPECT_EQ(callVideoStep(hd, -1), callVideoStep(hd, 0));
}

}  // namespace
}  // namespace orlind::app::calls
