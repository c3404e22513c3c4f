// Voicemail: the list answer and the WAV facts with hostile input, the caption, the requests
// against loopback servers that misbehave, and the notifier's deliveries against the test
// service (posting once, retrying what failed, the done list, the checks that do nothing).
#include "ai/secretary/voicemail.h"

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

#include "core/shared_preferences.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "l10n_catalogue.h"

namespace orlind::app::secretary {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

const QString kId = u"0123456789abcdef0123456789abcdef"_qs;

// ---- the list --------------------------------------------------------------------

QByteArray listOf(const QByteArray& objects) { return "{\"voicemail\":[" + objects + "]}"; }

QByteArray entry(const QByteArray& id, const QByteArray& more = {}) {
  return "{\"id\":\"" + id + "\",\"received_at\":\"2026-12-30T12:00:00Z\"" + more + "}";
}

TEST(VoicemailListTest, KeepsWhatCanBeDeliveredInOrder) {
  const auto full = parseVoicemailList(listOf(
      entry(kId.toLatin1(), R"(,"from":"+15557654321","mime":"audio/mpeg","size":12582912,"duration_ms":4500,"lang":"en")")));
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0], (VoicemailEntry{kId, u"+15557654321"_qs,
                                     QDateTime(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC), 4500,
                                     u"audio/mpeg"_qs}));

  struct Case {
    const char* what;
    QByteArray body;
    QStringList ids;  // what is kept, in order
  };
  const QByteArray a = QByteArray(32, 'a'), b = QByteArray(32, 'b');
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
      {"date without zone", listOf("{\"id\":\"" + a + "\",\"received_at\":\"2026-12-30T12:00:00\"}"), {a}},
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
  const std::vector<Field> fields = {
      {R"(,"from":"+123456")", u"+123456"_qs, 0, u"audio/wav"_qs},
      {R"(,"from":"+12345")", std::nullopt, 0, u"audio/wav"_qs},
      {R"(,"from":"+1234567890123456")", std::nullopt, 0, u"audio/wav"_qs},
      {R"(,"from":"15557654321")", std::nullopt, 0, u"audio/wav"_qs},
      {",\"from\":\"+\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\"", std::nullopt, 0, u"audio/wav"_qs},
      {R"(,"from":15557654321,"duration_ms":"1500","mime":"audio/ogg")", std::nullopt, 0, u"audio/wav"_qs},
      {R"(,"duration_ms":-5,"mime":"AUDIO/MPEG")", std::nullopt, 0, u"audio/wav"_qs},
      {R"(,"duration_ms":1500.5)", std::nullopt, 0, u"audio/wav"_qs},
      {R"(,"duration_ms":1500)", std::nullopt, 1500, u"audio/wav"_qs},
  };
  for (const Field& f : fields) {
    const auto got = parseVoicemailList(listOf(entry(a, f.more)));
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
QByteArray chunk(const QByteArray& id, const QByteArray& payload, std::optional<quint32> size = {}) {
  QByteArray out = id + le(size.value_or(payload.size()), 4) + payload;
  if (payload.size() % 2) out += '\0';
  return out;
}
QByteArray fmt(int format, int channels, quint32 rate, int bits) {
  return chunk("fmt ", le(format, 2) + le(channels, 2) + le(rate, 4) +
                           le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2));
}
QByteArray riff(const QByteArray& chunks) { return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks; }
QByteArray pcm(int samples, qint16 value) {
  QByteArray out;
  for (int i = 0; i < samples; ++i) out += le(static_cast<quint16>(value), 2);
  return out;
}
std::vector<int> levels(int v) { return std::vector<int>(64, v); }

TEST(WavInfoTest, ReadsDurationAndLevelsOfWhatItKnowsAndNothingElse) {
  const auto flat = levels(0);
  struct Case {
    const char* what;
    QByteArray bytes;
    int durationMs;
    std::vector<int> wave;
  };
  const std::vector<Case> cases = {
      {"silent PCM", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(8000, 0))), 1000, flat},
      {"full-scale PCM", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(8000, -32768))), 1000, levels(255)},
      {"half-scale PCM (-6 dB)", riff(fmt(1, 1, 16000, 16) + chunk("data", pcm(8000, 16384))), 500, levels(229)},
      {"quiet PCM below -60 dB", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 16))), 100, flat},
      {"mu-law 8000 bytes", riff(fmt(7, 1, 8000, 8) + chunk("data", QByteArray(8000, '\xff'))), 1000, flat},
      {"loud mu-law", riff(fmt(7, 1, 8000, 8) + chunk("data", QByteArray(800, '\x00'))), 100, levels(254)},
      {"data before fmt", riff(chunk("data", pcm(8000, 1000)) + fmt(1, 1, 8000, 16)), 0, flat},
      {"no data", riff(fmt(1, 1, 8000, 16) + chunk("LIST", QByteArray(40, 'x'))), 0, flat},
      {"odd chunk padded", riff(chunk("LIST", "abc") + fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 0))), 100, flat},
      {"data size past the end", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(400, 0), 0xFFFFFFF0u)), 50, flat},
      {"huge skipped chunk", riff(chunk("junk", QByteArray(40, 0), 0xFFFFFFF0u) + chunk("data", pcm(40, 0))), 0, flat},
      {"float samples", riff(fmt(3, 1, 8000, 32) + chunk("data", QByteArray(32000, 0))), 0, flat},
      {"8-bit PCM", riff(fmt(1, 1, 8000, 8) + chunk("data", QByteArray(8000, 0))), 0, flat},
      {"rate 0 read as 1", riff(fmt(1, 1, 0, 16) + chunk("data", pcm(3, 0)) + QByteArray(20, 0)), 3000, flat},
      {"half a frame", riff(fmt(1, 1, 8000, 16) + chunk("data", "\x01") + QByteArray(20, 0)), 0, flat},
      {"too short", riff(fmt(1, 1, 8000, 16)).left(43), 0, flat},
      {"not RIFF", "RIFX" + riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 0))).mid(4), 0, flat},
      {"not WAVE", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(800, 0))).replace(8, 4, "AVI "), 0, flat},
      {"fmt cut short", riff(chunk("junk", QByteArray(16, 0))) + "fmt " + le(16, 4) + le(1, 4), 0, flat},
      {"fewer frames than bins", riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(10, 32767))), 1, levels(255)},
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
  for (int i = 0; i < 4000; ++i) stereo += le(0, 2) + le(0x7FFF, 2);
  EXPECT_EQ(wavInfo(riff(fmt(1, 2, 8000, 16) + chunk("data", stereo))), std::pair(500, flat));
  const auto halves = wavInfo(riff(fmt(1, 1, 8000, 16) + chunk("data", pcm(640, 32767) + pcm(640, 0))));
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
  const QString when = u"\nLeft Dec 30 "_qs + at.toLocalTime().toString(u"HH:mm"_qs) +
                       u" while your phone was off or offline"_qs;
  VoicemailEntry e{kId, u"+15557654321"_qs, at, 0, u"audio/wav"_qs};
  struct Case {
    std::optional<QString> from, name;
    QString who;
  };
  const std::vector<Case> cases = {
      {u"+15557654321"_qs, u" Anna Berg "_qs, u"Anna Berg, +15557654321"_qs},
      {std::nullopt, u"Anna Berg"_qs, u"Anna Berg"_qs},
      {u"+15557654321"_qs, u"  "_qs, u"+15557654321"_qs},
      {u"+15557654321"_qs, std::nullopt, u"+15557654321"_qs},
      {std::nullopt, std::nullopt, u"hidden number"_qs},
  };
  for (const Case& c : cases) {
    e.from = c.from;
    EXPECT_EQ(formatVoicemailCaption(e, c.name, *en), u"Secretary · voice message: "_qs + c.who + when);
  }
  const auto ru = lookupL10nOrEnglish(L10nLocale(u"ru"_qs));
  e.from.reset();
  EXPECT_TRUE(formatVoicemailCaption(e, std::nullopt, *ru).startsWith(u"Секретарь · голосовое сообщение: скрытый номер\nОставлено 30 дек"_qs))
      << formatVoicemailCaption(e, std::nullopt, *ru).toStdString();
}

// ---- requests against loopback servers -------------------------------------------

// A server that answers every request with `answer` and closes; it keeps what it was asked.
class Page {
 public:
  explicit Page(QByteArray answer) : _answer(std::move(answer)) {
    _server.listen(QHostAddress::LocalHost);
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      QTcpSocket* s = _server.nextPendingConnection();
      auto got = std::make_shared<QByteArray>();
      QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, got] {
        *got += s->readAll();
        if (!got->contains("\r\n\r\n")) return;
        requests << *got;
        s->write(_answer);
        s->disconnectFromHost();
      });
    });
  }
  QString url() const { return u"http://127.0.0.1:%1/"_qs.arg(_server.serverPort()); }
  static QByteArray answer(int status, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  QList<QByteArray> requests;

 private:
  QTcpServer _server;
  QByteArray _answer;
};

template <class T>
VoicemailResult<T> await(std::function<void(VoicemailReply<T>)> call) {
  std::optional<VoicemailResult<T>> out;
  call([&](VoicemailResult<T> r) { out.emplace(std::move(r)); });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 60s));
  return out.value_or(std::unexpected(VoicemailError::failed(u"no answer"_qs)));
}

QString deadServer() {
  QTcpServer gone;
  gone.listen(QHostAddress::LocalHost);
  return u"http://127.0.0.1:%1"_qs.arg(gone.serverPort());
}

TEST(HttpVoicemailApiTest, WalksTheServersUntilOneAnswersAndCapsTheBody) {
  const QByteArray list = listOf(entry(kId.toLatin1()));
  Page good(Page::answer(200, list));
  HttpVoicemailApi api({u"::not a url"_qs, deadServer(), good.url() + u"//"_qs}, u"tok-1"_qs);
  const auto listed = await<std::vector<VoicemailEntry>>([&](auto d) { api.list(d); });
  ASSERT_TRUE(listed) << listed.error().text().toStdString();
  ASSERT_EQ(listed->size(), 1u);
  ASSERT_EQ(good.requests.size(), 1);
  EXPECT_TRUE(good.requests[0].startsWith("GET /v1/pstn/voicemail HTTP/1.1\r\n"));
  EXPECT_TRUE(good.requests[0].toLower().contains("\r\nauthorization: bearer tok-1\r\n"));

  // Exactly the cap is a voice message; one byte more is refused, and the next server is
  // not asked.
  const QByteArray cap(kVoicemailMaxBytes, 'x');
  Page whole(Page::answer(200, cap)), over(Page::answer(200, cap + "x")), after(Page::answer(200, "late"));
  const auto audio = await<QByteArray>([&](auto d) { HttpVoicemailApi({whole.url()}, u"t"_qs).audio(kId, d); });
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->size(), kVoicemailMaxBytes);
  EXPECT_TRUE(whole.requests.value(0).startsWith("GET /v1/pstn/voicemail/" + kId.toLatin1() + "/audio "));
  const auto big = await<QByteArray>([&](auto d) { HttpVoicemailApi({over.url(), after.url()}, u"t"_qs).audio(kId, d); });
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), u"VoicemailHttpError(413)"_qs);
  EXPECT_EQ(after.requests.size(), 0);

  // An answer with an error status ends the walk too.
  Page missing(Page::answer(404, "{}")), gone(Page::answer(410, "{}")), next(Page::answer(200, list));
  const auto refused = await<std::vector<VoicemailEntry>>([&](auto d) { HttpVoicemailApi({missing.url(), next.url()}, u"t"_qs).list(d); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, VoicemailError::Kind::http);
  EXPECT_EQ(refused.error().status, 404);
  EXPECT_EQ(next.requests.size(), 0);
  // A delete is done at 200, 204 and 404.
  for (int status : {200, 204, 404}) {
    Page answers(Page::answer(status, ""));
    EXPECT_TRUE(await<void>([&](auto d) { HttpVoicemailApi({answers.url()}, u"t"_qs).remove(kId, d); })) << status;
    EXPECT_TRUE(answers.requests.value(0).startsWith("DELETE /v1/pstn/voicemail/" + kId.toLatin1() + " "));
  }
  EXPECT_EQ(await<void>([&](auto d) { HttpVoicemailApi({gone.url()}, u"t"_qs).remove(kId, d); }).error().status, 410);

  // Nothing to try, nothing reachable, an id that is not the service's, a token in the clear.
  EXPECT_EQ(await<std::vector<VoicemailEntry>>([&](auto d) { HttpVoicemailApi({u" "_qs}, u"t"_qs).list(d); }).error().text(),
            u"no server address"_qs);
  const auto dead = await<std::vector<VoicemailEntry>>([&](auto d) { HttpVoicemailApi({deadServer()}, u"t"_qs).list(d); });
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error().kind, VoicemailError::Kind::failed);
  Page never(Page::answer(200, ""));
  for (const QString& id : {u"../../x"_qs, kId.toUpper(), kId + u"/audio"_qs})
    EXPECT_FALSE(await<QByteArray>([&](auto d) { HttpVoicemailApi({never.url()}, u"t"_qs).audio(id, d); }));
  EXPECT_FALSE(await<void>([&](auto d) { HttpVoicemailApi({never.url()}, u"t"_qs).remove(u"x"_qs, d); }));
  EXPECT_EQ(never.requests.size(), 0);
  EXPECT_FALSE(await<std::vector<VoicemailEntry>>([&](auto d) { HttpVoicemailApi({u"http://example.org"_qs}, u"t"_qs).list(d); }));
}

}  // namespace
}  // namespace orlind::app::secretary
