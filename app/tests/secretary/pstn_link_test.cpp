// The phone link: its URL, control messages and connect budget; then whole calls over
// loopback against the test service's caller (a spoken clip in, the secretary's frames
// back), refusals, and a hostile caller whose faults must end the link cleanly.
#include "data/secretary/pstn_link.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "data/secretary/audio_codec.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "secretary/spoken_clip.h"

namespace orlind::app::secretary {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

// http turns into ws, and both https and the ftp row turn into wss. Outer blanks, trailing
// slashes, the query and the fragment of the base go, while its path stays in front of the fixed
// one.
TEST(PstnTextTest, LinkUrls) {
  struct Case {
    const char *base, *call, *want;
  };
  const Case cases[] = {
      {"http://host:8080/api/", "c1", "ws://host:8080/api/v1/pstn/ws?call=c1"},
      {" https://host ", "c1", "wss://host/v1/pstn/ws?call=c1"},
      {"https://host///", "c1", "wss://host/v1/pstn/ws?call=c1"},
      {"ftp://host/x?y=1#z", "a b&c=d", "wss://host/x/v1/pstn/ws?call=a%20b%26c%3Dd"},
  };
  for (const Case& c : cases) {
    const QUrl url = pstnSocketUri(QString::fromUtf8(c.base), QString::fromUtf8(c.call));
    // The encoded form shows that “&” and “=” in a call id can't start a second parameter: “a
    // b&c=d” goes out as a%20b%26c%3Dd, and decoding it gives the id back.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.want)) << c.base;
    EXPECT_EQ(QUrlQuery(url).queryItemValue("call", QUrl::FullyDecoded), QString::fromUtf8(c.call));
  }
  // The answer depends on scheme and host: wss passes for a remote host, while plain ws passes for
  // the IPv4 and IPv6 loopback addresses and fails for a remote one.
  EXPECT_TRUE(pstnCredentialsSafe(QUrl("wss://example.org/v1/pstn/ws")));
  EXPECT_TRUE(pstnCredentialsSafe(QUrl("ws://127.0.0.1:9/v1/pstn/ws")));
  EXPECT_TRUE(pstnCredentialsSafe(QUrl("ws://[::1]:9/v1/pstn/ws")));
  EXPECT_FALSE(pstnCredentialsSafe(QUrl("ws://example.org/v1/pstn/ws")));
}

// A start with unusable fields is still a start, with those fields left empty. An empty or numeric
// caller, and a limit given as a string, a fraction or 1e300, become nullopt. The attestation is
// trimmed and capitalised, so “ b ” gives B, while D and an array give nothing. Other types, JSON
// that isn't an object, cut-off JSON and bytes that aren't UTF-8 give no event at all.
TEST(PstnTextTest, ControlMessages) {
  struct Case {
    const char* text;
    std::optional<PstnEvent> want;
  };
  const std::vector<Case> cases = {
      {R"({"type":"start","call_id":"c","from":"+15551234567","to":"+1","max_secs":300,"attestation":"A"})",
       PstnStart{"+15551234567", 300, "A"}},
      {R"({"type":"start","from":"","max_secs":"300","attestation":" b "})",
       PstnStart{std::nullopt, std::nullopt, "B"}},
      {R"({"type":"start","from":7,"max_secs":1.5,"attestation":"D"})", PstnStart{}},
      {R"({"type":"start","max_secs":1e300,"attestation":["A"]})", PstnStart{}},
      {R"({"type":"end"})", PstnEnd{}},
      {R"({"type":"hangup","call_id":5})", PstnEnd{}},
      {R"({"type":"clear"})", std::nullopt},
      {R"({"type":"START"})", std::nullopt},
      {R"({"kind":"end"})", std::nullopt},
      {R"(["end"])", std::nullopt},
      {R"("end")", std::nullopt},
      {R"({"type":"end")", std::nullopt},
      {"", std::nullopt},
      {"\xff\xfe", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parsePstnControl(QString::fromUtf8(c.text)), c.want) << c.text;
  // C disputes the caller's number, and so does B in the loopback call below. A doesn't, and
  // neither does a missing attestation.
  EXPECT_TRUE((PstnStart{std::nullopt, std::nullopt, "C"}).callerIdDisputed());
  EXPECT_FALSE((PstnStart{std::nullopt, std::nullopt, "A"}).callerIdDisputed());
  EXPECT_FALSE(PstnStart{}.callerIdDisputed());

  EXPECT_EQ(pstnEndMessage("c-1"), R"({"type":"end","call_id":"c-1"})");
  // Quote and backslash in a call id are escaped, so the message stays valid JSON.
  EXPECT_EQ(pstnEndMessage(R"(a"b\)"), R"({"type":"end","call_id":"a\"b\\"})");
  EXPECT_EQ(QString::fromLatin1(kPstnClearMessage), R"({"type":"clear"})");
}

// connectWithin on a clock the attempts move: each attempt "times out" after its share.
struct Budget {
  // connectWithin reads this as the time already used, so setting it before run starts an attempt
  // with part of the budget gone.
  std::chrono::microseconds now{0};
  std::vector<std::pair<QString, std::chrono::microseconds>> tried;
  // It starts as an error, so a run that never reported couldn't pass for a success with the value
  // 0.
  std::expected<int, PstnError> result{std::unexpect};

  void run(const QStringList& servers, const QString& opensOn = {}) {
    connectWithin<int>(
        servers,
        [&](const QString& s, std::chrono::microseconds share, ConnectDone<int> done) {
          tried.emplace_back(s, share);
          // An attempt that opens leaves the clock alone and reports 7, a value the tests can
          // recognise.
          if (s == opensOn) return done(7);
          // The clock moves before done is called, because done may start the next attempt at once
          // and its share is worked out from the time left.
          now += share;
          done(std::unexpected(PstnError{PstnError::Kind::timeout, "timed out " + s}));
        },
        [&](std::expected<int, PstnError> r) { result = std::move(r); }, [&] { return now; });
  }
};

TEST(PstnTextTest, ConnectBudgetIsSharedAmongTheServers) {
  // The budget is 6 s. Each share is the time left over the servers left: 6/3, then 4/2, then 2/1,
  // which is 2 s each time. The error of the last attempt is the one reported.
  Budget three;
  three.run({"a", "b", "c"});
  ASSERT_EQ(three.tried.size(), 3u);
  EXPECT_EQ(three.tried[0].second, 2s);
  EXPECT_EQ(three.tried[1].second, 2s);
  EXPECT_EQ(three.tried[2].second, 2s);
  EXPECT_EQ(three.result.error().text, "timed out c");

  // An even split would be 6/5 = 1.2 s, below the 2 s minimum, so each attempt gets 2 s and the
  // budget is used up after three; d and e are not tried.
  Budget five;
  five.run({"a", "b", "c", "d", "e"});
  ASSERT_EQ(five.tried.size(), 3u);  // 2 s each while 2 s remain
  for (const auto& t : five.tried) EXPECT_EQ(t.second, 2s);

  // With 5 s gone, the 1 s left isn't split into halves: a gets it whole and nothing remains for
  // b.
  Budget slow;
  slow.now = 5s;
  slow.run({"a", "b"});
  ASSERT_EQ(slow.tried.size(), 1u);  // under 2 s left: all of it
  EXPECT_EQ(slow.tried[0].second, 1s);

  // Two servers get 6/2 = 3 s each. a uses up its share, and b opens in what is left.
  Budget second;
  second.run({"a", "b"}, "b");
  EXPECT_EQ(second.tried.size(), 2u);
  EXPECT_EQ(second.tried[0].second, 3s);
  EXPECT_EQ(second.result.value(), 7);

  // An empty list still reports a result, with a kind of its own, so the caller isn't left
  // waiting.
  Budget none;
  none.run({});
  EXPECT_EQ(none.result.error().kind, PstnError::Kind::noServer);
  EXPECT_EQ(none.result.error().text, "no server address");
}

// What one link delivered until it ended.
struct Heard {
  std::optional<PstnStart> start;
  QByteArray audio;
  // Sizes are kept apart from the joined audio, since how the stream was cut can't be read from
  // the bytes afterwards.
  std::vector<qsizetype> pieces;
  int ends = 0;      // PstnEnd events
  int finished = 0;  // end-of-stream callbacks
  QString reason;
};

// One service process, one directory and one spoken clip serve the whole suite. The calls are kept
// apart by their ids, so a new test needs ids not used by the others.
class PstnCallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new AccountsService(QStringList{QStringLiteral("+15550002001")});
    dir = new QTemporaryDir;
    clip = new Samples;
    *clip = spokenClip(QStringLiteral("I would like to speak to the owner"));
  }
  static void TearDownTestSuite() {
    // The service goes before the directory that holds the WAV files it was pointed to.
    delete service;
    delete dir;
    delete clip;
  }
  // An ASSERT that fails in SetUp skips the test body, so no test runs without a service or with
  // an empty clip.
  void SetUp() override {
    ASSERT_TRUE(service->ready());
    ASSERT_FALSE(clip->empty()) << "espeak-ng spoke nothing";
  }

  // An 8000-Hz WAV of the clip for the service, which only takes that rate.
  static QString clipFile() {
    const QString path = dir->filePath("caller.wav");
    QByteArray bytes = wavBytes(*clip);
    const quint32 rate = 8000, perSecond = 16000;
    // Bytes 24 and 28 of a WAV header hold the sample rate and the bytes per second: 8000 samples
    // of 2 bytes make 16000. Only the header changes; the samples stay as they are and are not
    // resampled.
    memcpy(bytes.data() + 24, &rate, 4);
    memcpy(bytes.data() + 28, &perSecond, 4);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  // A call has to be staged before it is opened, as the service refuses an id it doesn't know. The
  // start string holds the caller, the time limit and the attestation, with “-” for one left out.
  static void stage(const QString& call, const QString& fault = "none", int tailMs = 3000,
                    const QString& start = "+15557654321 120 b") {
    EXPECT_EQ(service->ask(QStringLiteral("pstn-call %1 %2 %3 %4 %5")
                               .arg(call, clipFile(), start, fault)
                               .arg(tailMs)),
              QStringLiteral("ok"));
  }

  static IoPstnSocket::Opened open(const QString& call, QStringList servers = {},
                                   QString token = {}) {
    // Empty arguments stand for the shared service and the token of its first device, so a test
    // passes just what it wants to differ.
    if (servers.isEmpty()) servers = {service->httpUrl};
    if (token.isEmpty()) token = service->devices.first().token;
    std::optional<IoPstnSocket::Opened> out;
    IoPstnSocket::connect(servers, token, call,
                          [&](IoPstnSocket::Opened r) { out.emplace(std::move(r)); });
    // Waiting keeps the event loop turning so the connection can proceed. 15 s is longer than the
    // 6 s connect budget, so a timeout inside the link is reported before this wait gives up.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, std::chrono::seconds(15)));
    // A connect that never answered is turned into an ordinary error, so the tests need only one
    // check.
    return out ? std::move(*out) : std::unexpected(PstnError{PstnError::Kind::failed, "no answer"});
  }

  // The event is recorded in h before it is passed on, so also sees h up to date. Both callbacks
  // hold h by reference, which is why the tests wait for the stream to end before h goes out of
  // scope.
  static void listen(IoPstnSocket& link, Heard& h,
                     std::function<void(const PstnEvent&)> also = {}) {
    link.listen(
        [&h, also](const PstnEvent& e) {
          if (auto* s = std::get_if<PstnStart>(&e)) h.start = *s;
          if (auto* a = std::get_if<PstnAudio>(&e)) {
            h.audio += a->bytes;
            h.pieces.push_back(a->bytes.size());
          }
          if (std::holds_alternative<PstnEnd>(e)) ++h.ends;
          if (also) also(e);
        },
        [&h](const QString& reason) {
          ++h.finished;
          h.reason = reason;
        });
  }

  static QStringList heard(const QString& call, Samples* samples = nullptr) {
    const QString path = dir->filePath(call + "-heard.wav");
    // Without an answer the list holds one empty string, so reading a later word with value gives
    // an empty string and a failed comparison, not a crash.
    const QStringList words =
        service->ask(QStringLiteral("pstn-heard %1 %2").arg(call, path)).value_or("").split(' ');
    if (samples) {
      QFile f(path);
      if (f.open(QIODevice::ReadOnly)) {
        QByteArray b = f.readAll();
        const quint32 rate = 16000;
        // The rate stands inside the 44-byte header, so a shorter file is left as it is.
        if (b.size() >= 44) memcpy(b.data() + 24, &rate, 4);  // readWav takes any rate
        if (auto wav = readWav(b)) *samples = wav->first;
      }
    }
    return words;
  }

  static inline AccountsService* service = nullptr;
  static inline QTemporaryDir* dir = nullptr;
  static inline Samples* clip = nullptr;
};

TEST_F(PstnCallTest, AWholeCallRunsOnLoopback) {
  stage("call-1");
  auto link = open("call-1");
  ASSERT_TRUE(link) << link.error().text.toStdString();
  EXPECT_EQ((*link)->callId(), "call-1");
  Heard h;
  EnergyVad vad;
  bool turnEnded = false;
  // The callback is kept by the link itself, so it uses a plain pointer to it.
  IoPstnSocket* l = link->get();
  // When the caller's turn ends the secretary answers with a second of tone, stops
  // itself once, and ends the call.
  const std::vector<QByteArray> ring = ringbackFrames();
  // A frame is 160 bytes at 8000 a second, or 20 ms, so 50 frames make the second. The ring has to
  // hold at least that many.
  const std::vector<QByteArray> answer(ring.begin(), ring.begin() + 50);
  listen(**link, h, [&](const PstnEvent& e) {
    const auto* a = std::get_if<PstnAudio>(&e);
    // After the reply, later audio no longer reaches the detector, which keeps the answer to one.
    // The helper still records that audio in h.
    if (!a || turnEnded) return;
    if (vad.push(mulawDecode(a->bytes)) == VadEvent::speechEnd) {
      turnEnded = true;
      // The order counts: frames sent after sendEnd would be skipped, so the end comes last.
      for (const QByteArray& f : answer) l->sendFrame(f);
      l->sendClear();
      l->sendEnd();
    }
  });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return h.finished == 1; }, std::chrono::seconds(20)));
  EXPECT_TRUE(turnEnded);
  // The service was given a small “b”; the link delivers it as “B”.
  EXPECT_EQ(h.start, (PstnStart{"+15557654321", 120, "B"}));
  EXPECT_TRUE(h.start->callerIdDisputed());
  // The caller's audio arrived whole and in order, in 160-byte pieces.
  const QByteArray sent = [&] {
    QByteArray all;
    for (const QByteArray& f : pcmToFrames(*clip)) all += f;
    return all;
  }();
  // μ-law takes one byte for a sample, so the clip's sample count is also its length in bytes. The
  // comparison stops there, because padding of the last frame and the tail of the call may follow.
  EXPECT_EQ(h.audio.left(clip->size()), sent.left(clip->size()));
  for (qsizetype n : h.pieces) ASSERT_EQ(n, 160);
  EXPECT_EQ(h.reason, QString());
  EXPECT_FALSE((*link)->isOpen());
  // Sending after the end is skipped.
  (*link)->sendEnd();
  (*link)->sendFrame(answer[0]);

  Samples said;
  const QStringList words = heard("call-1", &said);
  // The second word is the number of frames the service received, the 50 sent above. The last one
  // tells how the call ended: “device” here, “hangup” and “closed” in the next test.
  EXPECT_EQ(words, (QStringList{"heard", "50", "0", "1", "1", "0", "device"}));
  Samples want;
  for (const QByteArray& f : answer) {
    const Samples s = mulawDecode(f);
    want.insert(want.end(), s.begin(), s.end());
  }
  // Equal samples mean that the frames arrived complete, unchanged and in order.
  EXPECT_EQ(said, want);
  // The reply came after the detector's hang-over, only after the last stretch of voice.
  const QStringList replies =
      service->ask(QStringLiteral("pstn-replies call-1")).value_or("").split(' ');
  // After the word “replies” and a count comes one entry for each stretch of voice, “-” where no
  // reply followed. With “replies 2 - 650000” there are four words, the count is 4 - 2 = 2, and
  // mid(2, 1) checks the single “-”.
  ASSERT_GE(replies.size(), 3);
  EXPECT_EQ(replies[0], "replies");
  EXPECT_EQ(replies[1].toInt(), replies.size() - 2);
  for (const QString& d : replies.mid(2, replies.size() - 3)) EXPECT_EQ(d, "-");
  const qint64 lastUs = replies.last().toLongLong();
  // The delay is in microseconds, so the reply has to come between 0.4 s and 5 s after the voice
  // stopped.
  EXPECT_GE(lastUs, 400'000);
  EXPECT_LT(lastUs, 5'000'000);
  EXPECT_EQ(service->ask(QStringLiteral("pstn-replies no-such-call")), "none");
  bool closed = false;
  (*link)->close([&] { closed = true; });
  // The link has already ended, so close calls back before it returns and no wait is needed.
  EXPECT_TRUE(closed);
}

TEST_F(PstnCallTest, TheServiceHangsUpAndTheLinkCloses) {
  // The three dashes leave every field of the start message empty, and the short tail lets the
  // service hang up soon after the clip.
  stage("call-2", "none", 200, "- - -");
  auto link = open("call-2");
  ASSERT_TRUE(link);
  Heard h;
  listen(**link, h);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return h.finished == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(h.start, PstnStart{});
  EXPECT_EQ(h.ends, 1);  // the hang-up message, then the end of the stream
  EXPECT_EQ(heard("call-2").value(6), "hangup");

  // A link closed by the secretary mid-call: the close completes and ends the stream.
  stage("call-3", "none", 20000);
  auto open3 = open("call-3");
  ASSERT_TRUE(open3);
  Heard h3;
  listen(**open3, h3);
  // 1600 bytes are ten full pieces, 200 ms of sound, so the close falls in the middle of the call.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return h3.audio.size() >= 1600; }));
  bool closed = false;
  (*open3)->close([&] { closed = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return closed; }, std::chrono::seconds(5)));
  // The end of the stream has been reported by the time close calls back, and just once.
  EXPECT_EQ(h3.finished, 1);
  EXPECT_EQ(heard("call-3").value(6), "closed");
}

TEST_F(PstnCallTest, RefusalsAndFallbackServers) {
  // Nothing listens on a port this test held and let go.
  QTcpServer gone;
  // The system picks a free port. Closing the server again leaves an address that refuses the
  // connection at once instead of using up its share of the budget.
  ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
  const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
  gone.close();

  stage("call-4");
  // The first server refuses, the second has a name that can't resolve, and the third answers. The
  // link has to get past both failures within one budget.
  auto link = open("call-4", {dead, "http://example.invalid", service->httpUrl});
  ASSERT_TRUE(link) << link.error().text.toStdString();
  Heard h;
  listen(**link, h);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return h.start.has_value(); }));
  (*link)->sendEnd();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return h.finished == 1; }));

  stage("call-5");
  EXPECT_FALSE(open("call-5", {}, "not-a-token"));
  EXPECT_FALSE(open("call-unstaged"));
  // Plain http to a remote host would carry the token unencrypted, so the link turns it down
  // itself. That is why the kind is refused, while the dead port below gives failed.
  const auto insecure = open("call-5", {"http://example.org"});
  ASSERT_FALSE(insecure);
  EXPECT_EQ(insecure.error().kind, PstnError::Kind::refused);
  const auto none = open("call-5", {dead});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, PstnError::Kind::failed);
}

TEST_F(PstnCallTest, AHostileCallerEndsTheLinkCleanly) {
  struct Case {
    const char* fault;
    bool endsEarly;   // before all the caller's audio arrived
    bool withReason;  // the link says why it ended
  };
  // Frames of odd sizes are tolerated and the call runs to its normal end, with all the audio and
  // no reason. An oversized control message or a dropped connection ends it early with a reason.
  const Case cases[] = {
      {"bad-frames", false, false}, {"huge-control", true, true}, {"drop", true, true}};
  int n = 0;
  for (const Case& c : cases) {
    const QString call = QStringLiteral("hostile-%1").arg(++n);
    stage(call, c.fault, 200);
    auto link = open(call);
    ASSERT_TRUE(link) << c.fault;
    Heard h;
    listen(**link, h);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return h.finished == 1; }, std::chrono::seconds(20)))
        << c.fault;
    // The condition is never true, so this simply runs the event loop for 100 ms and lets a second
    // end callback show itself if there is one.
    QmlHarness::waitFor([] { return false; },
                        std::chrono::milliseconds(100));  // nothing more comes after the end
    EXPECT_EQ(h.finished, 1) << c.fault;
    EXPECT_TRUE(h.start.has_value()) << c.fault;
    // Whatever size the caller sends, a listener gets pieces of 1 to 160 bytes and never an empty
    // one.
    for (qsizetype p : h.pieces) {
      EXPECT_GE(p, 1) << c.fault;
      EXPECT_LE(p, 160) << c.fault;
    }
    EXPECT_EQ(h.audio.size() < static_cast<qsizetype>(clip->size()), c.endsEarly) << c.fault;
    EXPECT_EQ(!h.reason.isEmpty(), c.withReason) << c.fault << " " << h.reason.toStdString();
    EXPECT_FALSE((*link)->isOpen()) << c.fault;
    if (QString(c.fault) == "bad-frames") {
      // 0 bytes gave nothing; 161 gave 160 and 1; 400 gave 160, 160 and 80.
      const std::vector<qsizetype> first(h.pieces.begin(), h.pieces.begin() + 9);
      EXPECT_EQ(first, (std::vector<qsizetype>{1, 7, 160, 1, 160, 160, 80, 160, 160}));
    }
    bool closed = false;
    (*link)->close([&] { closed = true; });
    EXPECT_TRUE(closed);
  }
}

// A server that takes the connection and then goes quiet: before the WebSocket handshake,
// or after it (no pong, no data).
class StalledServer {
 public:
  // Without the handshake the request is read and left unanswered, so the client waits in
  // connecting. With it the link opens, and a ping that comes later through the same slot gets no
  // pong.
  explicit StalledServer(bool handshake) {
    EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
    QObject::connect(&_server, &QTcpServer::newConnection, [this, handshake] {
      QTcpSocket* s = _server.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, s, [s, handshake] {
        const QByteArray head = s->readAll();
        if (!handshake || !head.contains("\r\n\r\n")) return;
        // The header name is searched in lower case because its case is free, but the key is cut
        // from the original bytes because its own case matters. 18 is the length of
        // “sec-websocket-key:”.
        const int at = head.toLower().indexOf("sec-websocket-key:");
        const QByteArray key = head.mid(at + 18, head.indexOf("\r\n", at) - at - 18).trimmed();
        // The WebSocket standard wants the key joined with this fixed text, hashed with SHA-1 and
        // written in base64. A client gives up on the connection if the value doesn't match.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        s->write(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            accept + "\r\n\r\n");
      });
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }

 private:
  QTcpServer _server;
};

TEST(PstnStallTest, ASilentServerTimesOutOrIsDroppedAfterAMissedPing) {
  IoPstnSocket::Options options;
  // The clock stands still at 5.8 s of the 6 s, so the single attempt gets 200 ms and the test
  // doesn't wait out the whole budget.
  options.elapsed = [] { return std::chrono::microseconds(5800ms); };  // 200 ms of the budget left
  StalledServer mute(false);
  std::optional<IoPstnSocket::Opened> opened;
  IoPstnSocket::connect(
      {mute.url()}, "t", "c", [&](IoPstnSocket::Opened r) { opened.emplace(std::move(r)); },
      options);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return opened.has_value(); }));
  ASSERT_FALSE(*opened);
  EXPECT_EQ(opened->error().kind, PstnError::Kind::timeout);

  StalledServer deaf(true);
  // The options start afresh, as the standing clock from the first half would leave this
  // connection only 200 ms too.
  options = {};
  // A short interval makes the missing pong show soon.
  options.pingInterval = 100ms;
  opened.reset();
  IoPstnSocket::connect(
      {deaf.url()}, "t", "c", [&](IoPstnSocket::Opened r) { opened.emplace(std::move(r)); },
      options);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return opened.has_value(); }));
  ASSERT_TRUE(*opened) << (*opened).error().text.toStdString();
  int ended = 0;
  QString reason;
  (**opened)->listen([](const PstnEvent&) {},
                     [&](const QString& r) {
                       ++ended;
                       reason = r;
                     });
  // The link is opened without trouble and ends from silence alone, since neither side closes it.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return ended == 1; }));
  EXPECT_EQ(reason, "no answer to ping");
  EXPECT_FALSE((**opened)->isOpen());
}

}  // namespace
}  // namespace orlind::app::secretary
