// Voicemail: the list answer and the WAV facts with hostile input, the caption, the requests
// against loopback servers that misbehave, and the notifier's deliveries against the test
// service (posting once, retrying what failed, the done list, the checks that do nothing).
#include "secretary/voicemail.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>

#include "shell/shared_preferences.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "l10n_catalogue.h"
#include "pushes/push_service.h"

namespace orlind::app::secretary {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

// Thirty-two lower-case hex digits, the id form the list parser and the requests accept. The
// letters in it matter: kId.toUpper() has to differ from it for the refused-id check further down.
const QString kId = u"0123456789abcdef0123456789abcdef"_qs;

// ---- the list --------------------------------------------------------------------

QByteArray listOf(const QByteArray& objects) {
  // The objects are pasted in raw, so a case can put numbers, nulls or broken entries between good
  // ones.
  return "{\"voicemail\":[" + objects + "]}";
}

// `more` lands right after the date, still inside the object, so it has to begin with its own
// comma.
QByteArray entry(const QByteArray& id, const QByteArray& more = {}) {
  return "{\"id\":\"" + id + "\",\"received_at\":\"2026-12-30T12:00:00Z\"" + more + "}";
}

TEST(VoicemailListTest, KeepsWhatCanBeDeliveredInOrder) {
  // The size here is exactly 12 * 1024 * 1024 bytes, and the entry is kept. The "over the cap"
  // case below has one byte more and is dropped, so the two pin the limit from both sides.
  const auto full = parseVoicemailList(listOf(entry(
      kId.toLatin1(),
      R"(,"from":"+15557654321","mime":"audio/mpeg","size":12582912,"duration_ms":4500,"lang":"en")")));
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0], (VoicemailEntry{kId, u"+15557654321"_qs,
                                     QDateTime(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC), 4500,
                                     u"audio/mpeg"_qs}));

  struct Case {
    const char* what;
    QByteArray body;
    QStringList ids;  // what is kept, in order
  };
  // "Order kept" sends b before a, so a parser that sorted the ids would fail it.
  const QByteArray a = QByteArray(32, 'a'), b = QByteArray(32, 'b');
  // A bad id, a missing or unreadable date or a size over the cap costs the entry, but its
  // neighbours survive. A size that is not a whole number counts as not given, so the entry stays.
  // A body of the wrong shape gives an empty list rather than an error.
  const std::vector<Case> cases = {
      {"order kept", listOf(entry(b) + "," + entry(a)), {b, a}},
      {"31 digits", listOf(entry(QByteArray(31, 'a')) + "," + entry(b)), {b}},
      {"33 digits", listOf(entry(QByteArray(33, 'a'))), {}},
      {"capitals", listOf(entry(QByteArray(32, 'A'))), {}},
      {"a path in the id", listOf(entry("../../../../etc/passwd0123456789ab")), {}},
      {"id not a text", listOf(R"({"id":1,"received_at":"2026-12-30T12:00:00Z"})"), {}},
      {"no date", listOf("{\"id\":\"" + a + "\"}"), {}},
      {"not a date", listOf("{\"id\":\"" + a + "\",\"received_at\":\"yesterday\"}"), {}},
      {"null date", listOf("{\"id\":\"" + a + "\",\"received_at\":null}"), {}},
      {"date without zone",
       listOf("{\"id\":\"" + a + "\",\"received_at\":\"2026-12-30T12:00:00\"}"),
       {a}},
      {"over the cap", listOf(entry(a, R"(,"size":12582913)")), {}},
      {"size not a number", listOf(entry(a, R"(,"size":"huge")")), {a}},
      {"size not whole", listOf(entry(a, R"(,"size":1e300)")), {a}},
      {"entries not objects", listOf("1,\"x\",null,[]," + entry(a)), {a}},
      {"broken UTF-8 elsewhere", listOf(entry(a, ",\"lang\":\"\xff\xfe\"")), {a}},
      {"not an array", R"({"voicemail":{"id":"x"}})", {}},
      {"not an object", "[" + entry(a) + "]", {}},
      {"not JSON", "<html>busy</html>", {}},
      {"empty", "", {}},
  };
  // Comparing whole id lists checks in one go what was dropped, what was kept and in which order.
  for (const Case& c : cases) {
    QStringList ids;
    for (const VoicemailEntry& e : parseVoicemailList(c.body)) ids << e.id;
    EXPECT_EQ(ids, c.ids) << c.what;
  }

  struct Field {
    QByteArray more;
    std::optional<QString> from;
    int durationMs;
    QString mime;
  };
  // Optional fields fall back one by one and do not cost the entry: the caller to none, the
  // duration to 0, the type to audio/wav. A number needs its plus sign and more than five digits,
  // and sixteen are too many. Types are matched by exact case, so AUDIO/MPEG falls back too.
  const std::vector<Field> fields = {
      {R"(,"from":"+123456")", u"+123456"_qs, 0, u"audio/wav"_qs},
      {R"(,"from":"+12345")", std::nullopt, 0, u"audio/wav"_qs},
      {R"(,"from":"+1234567890123456")", std::nullopt, 0, u"audio/wav"_qs},
      {R"(,"from":"15557654321")", std::nullopt, 0, u"audio/wav"_qs},
      {",\"from\":\"+\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\"", std::nullopt, 0,
       u"audio/wav"_qs},
      {R"(,"from":15557654321,"duration_ms":"1500","mime":"audio/ogg")", std::nullopt, 0,
       u"audio/wav"_qs},
      {R"(,"duration_ms":-5,"mime":"AUDIO/MPEG")", std::nullopt, 0, u"audio/wav"_qs},
      {R"(,"duration_ms":1500.5)", std::nullopt, 0, u"audio/wav"_qs},
      {R"(,"duration_ms":1500)", std::nullopt, 1500, u"audio/wav"_qs},
  };
  for (const Field& f : fields) {
    const auto got = parseVoicemailList(listOf(entry(a, f.more)));
    // An assertion, because the lines after it index got[0], which an empty result does not have.
    ASSERT_EQ(got.size(), 1u) << f.more.toStdString();
    EXPECT_EQ(got[0].from, f.from) << f.more.toStdString();
    EXPECT_EQ(got[0].durationMs, f.durationMs) << f.more.toStdString();
    EXPECT_EQ(got[0].mime, f.mime) << f.more.toStdString();
  }
}

// ---- WAV facts -------------------------------------------------------------------

QByteArray le(quint32 v, int n) {
  QByteArray b(n, 0);
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}
// Passing `size` makes the header lie about the payload, which is how the oversized cases are
// built. Without it the true length is written.
QByteArray chunk(const QByteArray& id, const QByteArray& payload,
                 std::optional<quint32> size = {}) {
  QByteArray out = id + le(size.value_or(payload.size()), 4) + payload;
  // RIFF chunks start on even offsets. The pad byte is not counted in the size: "abc" is written
  // with size 3 but takes four bytes after its header.
  if (payload.size() % 2) out += '\0';
  return out;
}
QByteArray fmt(int format, int channels, quint32 rate, int bits) {
  // The byte rate and the frame size are derived from the other values, so the header agrees with
  // itself. For 8000 Hz, mono, 16 bits they are 16000 and 2.
  return chunk("fmt ", le(format, 2) + le(channels, 2) + le(rate, 4) +
                           le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) +
                           le(bits, 2));
}
QByteArray riff(const QByteArray& chunks) {
  // The RIFF size counts what follows it, which is the four bytes of "WAVE" and the chunks, but
  // not the first eight bytes of the file.
  return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
}
QByteArray pcm(int samples, qint16 value) {
  QByteArray out;
  // A negative sample goes out as its two's complement bits: -32768 becomes 0x8000, written as 00
  // 80.
  for (int i = 0; i < samples; ++i) out += le(static_cast<quint16>(value), 2);
  return out;
}
// The expected waveform has 64 bins however long the audio is, so a constant signal gives 64 equal
// values.
std::vector<int> levels(int v) {
  return std::vector<int>(64, v);
}

// The expected levels fit a scale that is linear in decibels, from 0 at -60 dB to 255 at full
// scale. Half scale is -6.02 dB, and (60 - 6.02) / 60 * 255 is 229.4, hence 229. A sample of 16 is
// about -66 dB and falls to 0.
TEST(WavInfoTest, ReadsDurationAndLevelsOfWhatItKnowsAndNothingElse) {
  const auto flat = levels(0);
  struct Case {
    const char* what;
    QByteArray bytes;
    int durationMs;
    std::vector<int> wave;
  };
  // Durations are frames divided by the rate: 8000 frames at 16000 Hz are 500 ms, and 10 frames at
  // 8000 Hz are 1.25 ms, cut to 1. A data size past the end is limited to the bytes present, so
  // 400 samples still count as 50 ms. What cannot be read gives 0 and a flat waveform. Some cases
  // carry 20 trailing zero bytes so that the file is long enough for the chunk walk to be what is
  // tested.
  const std::vector<Case> cases = {
      {"silent PCM", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(8000, 0))), 1000, flat},
      {"full-scale PCM", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(8000, -32768))), 1000,
       levels(255)},
      {"half-scale PCM (-6 dB)", riff(fmt(1, 1, 16000, 16) + chunk("data", pcm(8000, 16384))), 500,
       levels(229)},
      {"quiet PCM below -60 dB", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 16))), 100,
       flat},
      {"mu-law 8000 bytes", riff(fmt(7, 1, 8000, 8) + chunk("data", QByteArray(8000, '\xff'))),
       1000, flat},
      {"loud mu-law", riff(fmt(7, 1, 8000, 8) + chunk("data", QByteArray(800, '\x00'))), 100,
       levels(254)},
      {"data before fmt", riff(chunk("data", pcm(8000, 1000)) + fmt(1, 1, 8000, 16)), 0, flat},
      {"no data", riff(fmt(1, 1, 8000, 16) + chunk("LIST", QByteArray(40, 'x'))), 0, flat},
      {"odd chunk padded",
       riff(chunk("LIST", "abc") + fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 0))), 100, flat},
      {"data size past the end",
       riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(400, 0), 0xFFFFFFF0u)), 50, flat},
      {"huge skipped chunk",
       riff(chunk("junk", QByteArray(40, 0), 0xFFFFFFF0u) + chunk("data", pcm(40, 0))), 0, flat},
      {"float samples", riff(fmt(3, 1, 8000, 32) + chunk("data", QByteArray(32000, 0))), 0, flat},
      {"8-bit PCM", riff(fmt(1, 1, 8000, 8) + chunk("data", QByteArray(8000, 0))), 0, flat},
      {"rate 0 read as 1", riff(fmt(1, 1, 0, 16) + chunk("data", pcm(3, 0)) + QByteArray(20, 0)),
       3000, flat},
      {"half a frame", riff(fmt(1, 1, 8000, 16) + chunk("data", "\x01") + QByteArray(20, 0)), 0,
       flat},
      {"too short", riff(fmt(1, 1, 8000, 16)).left(43), 0, flat},
      {"not RIFF", "RIFX" + riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 0))).mid(4), 0, flat},
      {"not WAVE", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 0))).replace(8, 4, "AVI "), 0,
       flat},
      {"fmt cut short", riff(chunk("junk", QByteArray(16, 0))) + "fmt " + le(16, 4) + le(1, 4), 0,
       flat},
      {"fewer frames than bins", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(10, 32767))), 1,
       levels(255)},
      {"empty", QByteArray(), 0, flat},
  };
  for (const Case& c : cases) {
    const auto [duration, wave] = wavInfo(c.bytes);
    EXPECT_EQ(duration, c.durationMs) << c.what;
    EXPECT_EQ(wave, c.wave) << c.what;
  }

  // Stereo: two bytes a channel, and the level is the first channel's. A loud half then a
  // silent half fills the first 32 bins only; fewer frames than bins still gives 64 bins.
  QByteArray stereo;
  // The first channel is silent and the second loud. A flat result therefore shows that the second
  // is ignored, and 4000 frames at 8000 Hz are 500 ms, not the 1000 ms that counting single
  // samples would give.
  for (int i = 0; i < 4000; ++i) stereo += le(0, 2) + le(0x7FFF, 2);
  EXPECT_EQ(wavInfo(riff(fmt(1, 2, 8000, 16) + chunk("data", stereo))), std::pair(500, flat));
  // 1280 frames over 64 bins are 20 frames a bin, so the 640 loud frames end exactly at the edge
  // of bin 32 and no bin mixes loud and silent samples.
  const auto halves =
      wavInfo(riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(640, 32767) + pcm(640, 0))));
  EXPECT_EQ(halves.first, 160);
  std::vector<int> loudThenQuiet(32, 255);
  loudThenQuiet.resize(64, 0);
  EXPECT_EQ(halves.second, loudThenQuiet);
}

// ---- the caption -----------------------------------------------------------------

TEST(VoicemailCaptionTest, NamesTheCallerAndWhenTheMessageWasLeft) {
  const auto en = lookupL10nOrEnglish(L10nLocale(u"en"_qs));
  // Midday UTC stays on the same day in every zone a test machine is likely to be in.
  const QDateTime at(QDate(2026, 12, 30), QTime(12, 5), Qt::UTC);
  // The caption gives local time, so the expected hour is converted the same way instead of being
  // written out as 12:05.
  const QString when = u"\nLeft Dec 30 "_qs + at.toLocalTime().toString(u"HH:mm"_qs) +
                       u" while your phone was off or offline"_qs;
  VoicemailEntry e{kId, u"+15557654321"_qs, at, 0, u"audio/wav"_qs};
  struct Case {
    std::optional<QString> from, name;
    QString who;
  };
  // A name is trimmed and put before the number. One made of blanks counts as no name, and with
  // neither name nor number the caller is called hidden.
  const std::vector<Case> cases = {
      {u"+15557654321"_qs, u" Anna Berg "_qs, u"Anna Berg, +15557654321"_qs},
      {std::nullopt, u"Anna Berg"_qs, u"Anna Berg"_qs},
      {u"+15557654321"_qs, u"  "_qs, u"+15557654321"_qs},
      {u"+15557654321"_qs, std::nullopt, u"+15557654321"_qs},
      {std::nullopt, std::nullopt, u"hidden number"_qs},
  };
  for (const Case& c : cases) {
    e.from = c.from;
    EXPECT_EQ(formatVoicemailCaption(e, c.name, *en),
              u"Secretary · voice message: "_qs + c.who + when);
  }
  // The Russian check stops after the date, which leaves the local time out of the comparison. The
  // caller is cleared first, since the loop above reuses the same entry.
  const auto ru = lookupL10nOrEnglish(L10nLocale(u"ru"_qs));
  e.from.reset();
  EXPECT_TRUE(
      formatVoicemailCaption(e, std::nullopt, *ru)
          .startsWith(u"Секретарь · голосовое сообщение: скрытый номер\nОставлено 30 дек"_qs))
      << formatVoicemailCaption(e, std::nullopt, *ru).toStdString();
}

// ---- requests against loopback servers -------------------------------------------

// A server that answers every request with `answer` and closes; it keeps what it was asked.
class Page {
 public:
  explicit Page(QByteArray answer) : _answer(std::move(answer)) {
    // No port is given, so the system picks a free one and several pages can run side by side.
    // url() reads it back.
    _server.listen(QHostAddress::LocalHost);
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      QTcpSocket* s = _server.nextPendingConnection();
      // The request can arrive in several pieces. The buffer belongs to one connection and is
      // shared with its handler, which outlives this lambda.
      auto got = std::make_shared<QByteArray>();
      QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, got] {
        *got += s->readAll();
        // The blank line ends the headers. The GET and DELETE requests sent here have no body, so
        // the request is complete at that point.
        if (!got->contains("\r\n\r\n")) return;
        requests << *got;
        s->write(_answer);
        // disconnectFromHost() closes once the written bytes have gone out. That matters for the
        // answers as large as the cap, where abort() would cut the body short.
        s->disconnectFromHost();
      });
    });
  }
  QString url() const { return u"http://127.0.0.1:%1/"_qs.arg(_server.serverPort()); }
  // Content-Length is taken from the real body, so the size check sees an honest header. A test
  // that wants an oversized answer has to pass an oversized body.
  static QByteArray answer(int status, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }
  QList<QByteArray> requests;

 private:
  QTcpServer _server;
  QByteArray _answer;
};

// Turns a callback request into a plain result by running the event loop until the callback has
// stored one. If nothing arrives within 60 seconds the test is marked failed and an error is
// returned, so the caller's own checks still run. Several callers build the api as a temporary
// inside `call`, so a request has to finish even after the object that started it is gone.
template <class T>
VoicemailResult<T> await(std::function<void(VoicemailReply<T>)> call) {
  std::optional<VoicemailResult<T>> out;
  call([&](VoicemailResult<T> r) { out.emplace(std::move(r)); });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 60s));
  return out.value_or(std::unexpected(VoicemailError::failed(u"no answer"_qs)));
}

// The server is closed when it goes out of scope at the return, so the address names a port that
// was just free and a connection to it is refused.
QString deadServer() {
  QTcpServer gone;
  gone.listen(QHostAddress::LocalHost);
  return u"http://127.0.0.1:%1"_qs.arg(gone.serverPort());
}

TEST(HttpVoicemailApiTest, WalksTheServersUntilOneAnswersAndCapsTheBody) {
  const QByteArray list = listOf(entry(kId.toLatin1()));
  Page good(Page::answer(200, list));
  // The first two servers cannot answer: one address is not a URL and the other refuses. The third
  // ends in three slashes, yet the request line must read /v1/..., so trailing slashes have to be
  // removed before the path is joined on.
  HttpVoicemailApi api({u"::not a url"_qs, deadServer(), good.url() + u"//"_qs}, u"tok-1"_qs);
  const auto listed = await<std::vector<VoicemailEntry>>([&](auto d) { api.list(d); });
  ASSERT_TRUE(listed) << listed.error().text().toStdString();
  ASSERT_EQ(listed->size(), 1u);
  ASSERT_EQ(good.requests.size(), 1);
  EXPECT_TRUE(good.requests[0].startsWith("GET /v1/pstn/voicemail HTTP/1.1\r\n"));
  // Header names have no fixed case, so the request is lowered before the comparison. The token is
  // lower-case already and survives that.
  EXPECT_TRUE(good.requests[0].toLower().contains("\r\nauthorization: bearer tok-1\r\n"));

  // Exactly the cap is a voice message; one byte more is refused, and the next server is
  // not asked.
  const QByteArray cap(kVoicemailMaxBytes, 'x');
  // `after` stands behind `over` in the list of servers. It would answer with a small, valid body,
  // so a walk that went on after the refusal would show up as a success.
  Page whole(Page::answer(200, cap)), over(Page::answer(200, cap + "x")),
      after(Page::answer(200, "late"));
  const auto audio =
      await<QByteArray>([&](auto d) { HttpVoicemailApi({whole.url()}, u"t"_qs).audio(kId, d); });
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->size(), kVoicemailMaxBytes);
  EXPECT_TRUE(
      whole.requests.value(0).startsWith("GET /v1/pstn/voicemail/" + kId.toLatin1() + "/audio "));
  const auto big = await<QByteArray>([&](auto d) {
    HttpVoicemailApi({over.url(), after.url()}, u"t"_qs).audio(kId, d);
  });
  ASSERT_FALSE(big);
  // The server answered 200. The 413 is the client's own, given when the body passes
  // kVoicemailMaxBytes.
  EXPECT_EQ(big.error().text(), u"VoicemailHttpError(413)"_qs);
  EXPECT_EQ(after.requests.size(), 0);

  // An answer with an error status ends the walk too.
  Page missing(Page::answer(404, "{}")), gone(Page::answer(410, "{}")),
      next(Page::answer(200, list));
  const auto refused = await<std::vector<VoicemailEntry>>([&](auto d) {
    HttpVoicemailApi({missing.url(), next.url()}, u"t"_qs).list(d);
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, VoicemailError::Kind::http);
  // The next server holds a good list, but a server that answered has the final word. Going on is
  // for servers that give no answer.
  EXPECT_EQ(refused.error().status, 404);
  EXPECT_EQ(next.requests.size(), 0);
  // A delete is done at 200, 204 and 404.
  for (int status : {200, 204, 404}) {
    Page answers(Page::answer(status, ""));
    EXPECT_TRUE(await<void>([&](auto d) {
      HttpVoicemailApi({answers.url()}, u"t"_qs).remove(kId, d);
    })) << status;
    EXPECT_TRUE(
        answers.requests.value(0).startsWith("DELETE /v1/pstn/voicemail/" + kId.toLatin1() + " "));
  }
  EXPECT_EQ(await<void>([&](auto d) { HttpVoicemailApi({gone.url()}, u"t"_qs).remove(kId, d); })
                .error()
                .status,
            410);

  // Nothing to try, nothing reachable, an id that is not the service's, a token in the clear.
  EXPECT_EQ(await<std::vector<VoicemailEntry>>(
                [&](auto d) { HttpVoicemailApi({u" "_qs}, u"t"_qs).list(d); })
                .error()
                .text(),
            u"no server address"_qs);
  const auto dead = await<std::vector<VoicemailEntry>>(
      [&](auto d) { HttpVoicemailApi({deadServer()}, u"t"_qs).list(d); });
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error().kind, VoicemailError::Kind::failed);
  Page never(Page::answer(200, ""));
  // Ids are checked before a request is built, so neither a path nor a capital letter gets into
  // the URL. The empty request list of `never` proves that nothing was sent.
  for (const QString& id : {u"../../x"_qs, kId.toUpper(), kId + u"/audio"_qs})
    EXPECT_FALSE(
        await<QByteArray>([&](auto d) { HttpVoicemailApi({never.url()}, u"t"_qs).audio(id, d); }));
  EXPECT_FALSE(
      await<void>([&](auto d) { HttpVoicemailApi({never.url()}, u"t"_qs).remove(u"x"_qs, d); }));
  EXPECT_EQ(never.requests.size(), 0);
  // Plain http to a host that is not this machine is refused, while the loopback pages above are
  // reached over the same scheme.
  EXPECT_FALSE(await<std::vector<VoicemailEntry>>(
      [&](auto d) { HttpVoicemailApi({u"http://example.org"_qs}, u"t"_qs).list(d); }));
}

// ---- the notifier against the test service --------------------------------------

#ifdef ORLIND_E2E_SERVICE

class VoicemailNotifierTest : public ::testing::Test {
 protected:
  // One service process serves the whole suite. The first account is the device under test; the
  // second is there to show that its messages stay apart.
  static void SetUpTestSuite() {
    service =
        new orlind::testing::AccountsService(QStringList{u"+15550003101"_qs, u"+15550003102"_qs});
  }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(service->ready());
    me = service->devices[0];
    // A failed assertion in the helper returns from the helper alone, so the lines after this call
    // still run.
    clearService();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"out"_qs)));
    // mkpath() leaves the mode to the process's umask. privateVoicemailFolder() turns away a
    // folder that others can read, and no fallback is given here, so without this line there could
    // be nowhere to save the audio.
    QFile::setPermissions(dir.filePath(u"out"_qs),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  void TearDown() override { SharedPreferences::resetForTests(); }

  // The suite's tests share one service: each starts with none of the messages an earlier
  // one left there.
  void clearService() {
    HttpVoicemailApi api({service->httpUrl}, me.token);
    std::optional<std::vector<VoicemailEntry>> held;
    // A failed list is taken as an empty one, so the wait below ends in either case.
    api.list([&](auto r) { held = r ? std::move(*r) : std::vector<VoicemailEntry>{}; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return held.has_value(); }, 60s));
    // The count is set before the first delete is sent and goes down on each answer, good or bad.
    // This local hides the fixture's own `left`, which numbers the audio files.
    int left = static_cast<int>(held->size());
    for (const VoicemailEntry& e : *held) api.remove(e.id, [&](auto) { --left; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return left == 0; }, 60s));
  }

  // Builds a notifier whose surroundings are the fixture's fields. The callbacks read those fields
  // when they are called, so a test can change the token, the duty or the clock after the notifier
  // exists. The notifier must not outlive the fixture, since it holds pointers into it.
  std::unique_ptr<SecretaryVoicemailNotifier> make(QStringList servers = {}) {
    if (servers.isEmpty()) servers = {service->httpUrl};
    VoicemailParts p;
    p.api = [this, servers](auto done) {
      // An empty token yields no api at all, which is how a device without a token looks to the
      // notifier.
      done(token.isEmpty() ? nullptr : std::make_shared<HttpVoicemailApi>(servers, token));
    };
    p.folder = [this] { return privateVoicemailFolder(dir.filePath(u"out"_qs), {}); };
    p.poster = [this](const OutgoingMedia& media, const QString& caption, auto done) {
      // The post is recorded before its outcome is known, so `posted` also holds the ones that
      // fail. No error text means success, and the answer comes from a later turn of the event
      // loop, as a real send's would.
      posted.push_back({media, caption});
      QTimer::singleShot(
          0, [this, done] { done(postFails ? std::optional(u"signed out"_qs) : std::nullopt); });
    };
    p.lookup = [](const QString& number, std::function<void(std::optional<QString>)> done) {
      done(number == u"+15557654321"_qs ? std::optional(u"Anna"_qs) : std::nullopt);
    };
    p.l10n = [] { return lookupL10nOrEnglish(L10nLocale(u"en"_qs)); };
    p.dutyOn = [this] { return duty; };
    p.prefs = prefs;
    p.nowMs = [this] { return nowMs; };
    p.connLog = [this](const QString& kind, const ConnLogFields& f) {
      QStringList parts{kind};
      // Fields are flattened to "kind key=value ...", so one string comparison covers the event,
      // its fields and their order.
      for (const auto& [k, v] : f) parts << k + u'=' + v.toString();
      events << parts.join(u' ');
    };
    p.startupLog = [this](const QString& line) { logLines << line; };
    p.push = &push;
    // With its timers off the notifier checks when a test calls check() or a push wakes it, so the
    // request counts can be exact.
    p.timers = false;
    return std::make_unique<SecretaryVoicemailNotifier>(std::move(p));
  }

  // Puts a message on the service and returns its id, or an empty string if the file or the
  // command failed. A caller of "-" stands for a hidden number.
  QString leave(const QString& from, const QByteArray& audio,
                const QString& mime = u"audio/wav"_qs) {
    const QString path = dir.filePath(u"left-%1"_qs.arg(++left));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(audio) != audio.size()) return {};
    f.close();
    const QString answer = service
                               ->ask(u"pstn-voicemail %1 %2 %3 %4 2026-12-30T12:05:00Z"_qs.arg(
                                   me.userId, path, from, mime))
                               .value_or(QString());
    // Ten is the length of "voicemail " with its space; the id follows it.
    return answer.startsWith(u"voicemail "_qs) ? answer.mid(10) : QString();
  }
  // "<held> <lists> <audios> <deletes>"
  QStringList counts() {
    // mid(1) drops the first word of the answer, so value(0) is the messages held and value(1) the
    // list requests.
    return service->ask(u"pstn-voicemail-count "_qs + me.userId)
        .value_or(QString())
        .split(u' ')
        .mid(1);
  }
  int check(SecretaryVoicemailNotifier& n, const QString& why = u"push"_qs) {
    std::optional<int> got;
    n.check(why, [&](int count) { got = count; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }, 60s));
    // -1 cannot be a number of posts, so a check that never called back is not mistaken for one
    // that found nothing.
    return got.value_or(-1);
  }

  // The push channel this desktop does not have.
  class Waker final : public PushService {
   public:
    void isAvailable(std::function<void(bool)> done) override { done(true); }
    void token(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
    void requestPermission(std::function<void(bool)> done) override { done(true); }
  } push;
  static inline orlind::testing::AccountsService* service = nullptr;
  orlind::testing::ServiceDevice me;
  QTemporaryDir dir;
  // The field initialisers run in the order of declaration, so `dir` has to stay above `prefs`.
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  // This runs before SetUp() but after SetUpTestSuite(), which has already created the service.
  QString token = service ? service->devices[0].token : QString();
  bool duty = true, postFails = false;
  // The clock starts far from zero, so the first check of a new notifier is not held back by the
  // minimum gap. Tests move it by hand.
  qint64 nowMs = 1'000'000;
  int left = 0;
  std::vector<std::pair<OutgoingMedia, QString>> posted;
  QStringList events, logLines;
};

TEST_F(VoicemailNotifierTest, PostsEachMessageOnceAsAVoiceMessageAndDeletesIt) {
  const QByteArray wav = riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(8000, 16384)));
  const QString known = leave(u"+15557654321"_qs, wav);
  // These bytes are not a WAV, so the message is delivered with duration 0 and a flat waveform.
  const QString hidden = leave(u"-"_qs, "ID3\x03" + QByteArray(100, 'm'), u"audio/mpeg"_qs);
  ASSERT_FALSE(known.isEmpty());
  ASSERT_FALSE(hidden.isEmpty());
  auto n = make();
  int changes = 0;
  QObject::connect(n.get(), &SecretaryVoicemailNotifier::stateChanged, [&] { ++changes; });
  // Wake-ups for a call or an update are not the voicemail's; one that names neither is.
  PushWake call, update;
  call.pstnCallId = u"call-1"_qs;
  update.update = true;
  emit push.woke(call);
  emit push.woke(update);
  // A check starts within the signal itself, which is why checking() can be read straight after
  // the emit without running the event loop.
  EXPECT_FALSE(n->checking());
  emit push.woke(PushWake{});
  EXPECT_TRUE(n->checking());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !n->checking(); }, 60s));
  EXPECT_EQ(n->state(), 2);
  // Two messages were posted but the state changed once: it is updated for the check as a whole,
  // not for each message.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(counts().value(0), u"0"_qs) << "both deleted on the service";
  EXPECT_EQ(n->doneList(), (QStringList{known, hidden}));
  EXPECT_EQ(events, QStringList{u"secretary_vm posted=2 why=push"_qs});
  EXPECT_EQ(logLines, QStringList());

  ASSERT_EQ(posted.size(), 2u);
  const auto& [voice, caption] = posted[0];
  EXPECT_EQ(voice.kind, AttachmentKind::Voice);
  EXPECT_EQ(voice.mimeType, u"audio/wav"_qs);
  EXPECT_EQ(voice.fileName, u"voicemail-"_qs + known + u".wav"_qs);
  EXPECT_EQ(voice.durationMs, 1000);
  EXPECT_EQ(voice.waveform, levels(229));
  EXPECT_FALSE(voice.videoNote);
  const QString file = voice.variants.at(MediaQuality::Original);
  EXPECT_EQ(file, dir.filePath(u"out/voicemail-"_qs + known + u".wav"_qs));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), wav);
  // The mask keeps the owner, group and other bits. It leaves out Qt's "user" bits, which describe
  // the current user and would repeat the owner's. What remains must be read and write for the
  // owner alone.
  EXPECT_EQ(saved.permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_TRUE(caption.startsWith(u"Secretary · voice message: Anna, +15557654321\nLeft Dec 30 "_qs))
      << caption.toStdString();
  EXPECT_EQ(posted[1].first.mimeType, u"audio/mpeg"_qs);
  EXPECT_EQ(posted[1].first.fileName, u"voicemail-"_qs + hidden + u".mp3"_qs);
  EXPECT_EQ(posted[1].first.durationMs, 0);
  EXPECT_EQ(posted[1].first.waveform, levels(0));
  EXPECT_TRUE(posted[1].second.startsWith(u"Secretary · voice message: hidden number\n"_qs));

  // Another account's message is not this device's to see.
  const QString other = service->devices[1].userId;
  ASSERT_TRUE(
      service->ask(u"pstn-voicemail %1 %2 - audio/wav"_qs.arg(other, dir.filePath(u"left-1"_qs)))
          ->startsWith(u"voicemail "_qs));
  // Without this step the check would fall inside the minimum gap and return 0 without asking the
  // service, which would prove nothing about the other account.
  nowMs += SecretaryVoicemailNotifier::kMinGapMs;
  EXPECT_EQ(check(*n, u"timer"_qs), 0);
  EXPECT_EQ(posted.size(), 2u);
  EXPECT_EQ(events.size(), 1) << "nothing posted, nothing logged";
}

TEST_F(VoicemailNotifierTest, WhatFailedIsTriedAgainAtTheNextCheckWithoutASecondPost) {
  const QByteArray wav = riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 0)));
  const QString first = leave(u"+15550001111"_qs, wav), second = leave(u"+15550002222"_qs, wav);
  // The first message's audio fails once, and so does the delete after the second's post.
  ASSERT_EQ(service->ask(u"pstn-voicemail-fault audio 500 1"_qs), u"ok"_qs);
  ASSERT_EQ(service->ask(u"pstn-voicemail-fault delete 503 1"_qs), u"ok"_qs);
  auto n = make();
  EXPECT_EQ(check(*n), 1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first.fileName, u"voicemail-"_qs + second + u".wav"_qs);
  // Both are still held, for different reasons: the first was not posted, the second was posted
  // but not deleted.
  EXPECT_EQ(counts().value(0), u"2"_qs);
  EXPECT_EQ(logLines,
            (QStringList{u"secretary voicemail: not delivered yet (VoicemailHttpError(500))"_qs,
                         u"secretary voicemail: not delivered yet (VoicemailHttpError(503))"_qs}));

  nowMs += SecretaryVoicemailNotifier::kMinGapMs;
  // The count is 1, not 2. The second message is in the done list, so this check deletes it
  // without posting it, while the first is fetched and posted as new.
  EXPECT_EQ(check(*n, u"resume"_qs), 1);
  ASSERT_EQ(posted.size(), 2u) << "the second is only deleted now";
  EXPECT_EQ(posted[1].first.fileName, u"voicemail-"_qs + first + u".wav"_qs);
  EXPECT_EQ(counts().value(0), u"0"_qs);
  EXPECT_EQ(n->state(), 2);
  EXPECT_EQ(events, (QStringList{u"secretary_vm posted=1 why=push"_qs,
                                 u"secretary_vm posted=1 why=resume"_qs}));

  // A post that fails (signed out) leaves the message on the service and out of the list.
  const QString third = leave(u"-"_qs, wav);
  postFails = true;
  nowMs += SecretaryVoicemailNotifier::kMinGapMs;
  EXPECT_EQ(check(*n), 0);
  EXPECT_EQ(counts().value(0), u"1"_qs);
  // An id enters the done list after a successful post. If it were added earlier, the next check
  // would delete this message undelivered.
  EXPECT_FALSE(n->doneList().contains(third));
  EXPECT_EQ(logLines.last(), u"secretary voicemail: not delivered yet (signed out)"_qs);
}

TEST_F(VoicemailNotifierTest, TheDoneListKeepsTheNewestHundredAndSkipsWhatItHolds) {
  const QByteArray wav = riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 0)));
  const QString already = leave(u"-"_qs, wav), fresh = leave(u"-"_qs, wav);
  QStringList done;
  // Ids are padded to 32 hex digits, so 10 becomes thirty zeros and "0a". With `already` added the
  // stored list holds exactly one hundred.
  for (int i = 0; i < 99; ++i) done << u"%1"_qs.arg(i, 32, 16, QChar(u'0'));
  done << already;
  prefs->setString(SecretaryVoicemailNotifier::doneKey(),
                   QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(done)).toJson()));
  auto n = make();
  EXPECT_EQ(check(*n), 1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first.fileName, u"voicemail-"_qs + fresh + u".wav"_qs);
  EXPECT_EQ(counts().value(0), u"0"_qs) << "the one posted earlier is deleted too";
  const QStringList now = n->doneList();
  ASSERT_EQ(now.size(), 100);
  // The new id makes 101, so the oldest, done[0], is dropped from the front and the newest stands
  // at the end.
  EXPECT_EQ(now.first(), done[1]);
  EXPECT_EQ(now.last(), fresh);
}

TEST_F(VoicemailNotifierTest, ChecksThatSendNoRequest) {
  ASSERT_FALSE(leave(u"-"_qs, riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 0)))).isEmpty());
  auto n = make();
  // The list count is compared with this starting value because clearService() has already sent a
  // list request.
  const QString before = counts().value(1);
  duty = false;
  EXPECT_EQ(check(*n), 0);
  token.clear();
  duty = true;
  EXPECT_EQ(check(*n), 0) << "no device token";
  EXPECT_EQ(counts().value(1), before);
  token = me.token;
  // Within 15 s of the last check nothing happens; a check while one runs joins it.
  nowMs += SecretaryVoicemailNotifier::kMinGapMs - 1;
  EXPECT_EQ(check(*n), 0);
  nowMs += 1;
  std::optional<int> joined;
  n->check(u"timer"_qs, [&](int c) { joined = c; });
  // Both callbacks get the same count, one list request goes out, and the event carries the reason
  // of the check that was running, not of the one that joined.
  EXPECT_EQ(check(*n, u"push"_qs), 1);
  EXPECT_EQ(joined, 1);
  EXPECT_EQ(events, QStringList{u"secretary_vm posted=1 why=timer"_qs});
  EXPECT_EQ(counts().value(1).toInt(), before.toInt() + 1);
  EXPECT_EQ(check(*n), 0);
  EXPECT_EQ(counts().value(1).toInt(), before.toInt() + 1);

  // The service's own error answers stay out of the log; not reaching it does not.
  ASSERT_EQ(service->ask(u"pstn-voicemail-fault list 500 1"_qs), u"ok"_qs);
  nowMs += SecretaryVoicemailNotifier::kMinGapMs;
  EXPECT_EQ(check(*n), 0);
  EXPECT_EQ(logLines, QStringList());
  // A new notifier has its own gap, so it checks at once although the clock has not moved since
  // the last check.
  auto unreachable = make({deadServer()});
  EXPECT_EQ(check(*unreachable), 0);
  ASSERT_EQ(logLines.size(), 1);
  EXPECT_TRUE(logLines[0].startsWith(u"secretary voicemail: list failed ("_qs))
      << logLines[0].toStdString();
}

#endif

TEST(VoicemailFolderTest, OnlyAPrivateFolderOfOursHoldsTheAudio) {
  QTemporaryDir dir;
  const QString mine = dir.filePath(u"mine"_qs), open = dir.filePath(u"open"_qs),
                link = dir.filePath(u"link"_qs), spare = dir.filePath(u"spare"_qs);
  QDir().mkpath(mine);
  QDir().mkpath(open);
  QFile::setPermissions(mine,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
  // The link leads to the folder that passes the check, so its refusal below is due to its being a
  // link and not to the mode of its target.
  QFile::link(mine, link);
  EXPECT_EQ(privateVoicemailFolder(mine, spare), mine);
  EXPECT_EQ(privateVoicemailFolder(open, spare), spare);
  // The spare folder did not exist before the call, so it is created there, with access for the
  // owner alone.
  EXPECT_EQ(QFileInfo(spare).permissions() & 0x7077,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(privateVoicemailFolder(link, {}), QString());
  // The fallback is held to the same rule as the first choice. When neither will do, the result is
  // an empty path.
  EXPECT_EQ(privateVoicemailFolder(open, link), QString());
}

}  // namespace
}  // namespace orlind::app::secretary
