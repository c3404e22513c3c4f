/*
 * Lists, fetches and deletes voice messages over HTTP, and works out duration and a level curve
 * from WAV bytes. list, audio and remove all go through call, which starts a CallRun; tryServer
 * walks its server list until one server delivers a complete answer or one that is too big.
 * Failures to connect or to read the body move on to the next server, whereas an HTTP status is
 * handed back for the calling method to judge. The parsers take service data field by field and
 * drop or default what does not fit.
 */
#include "data/secretary/voicemail_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

#include "data/model/model_transport.h"
#include "data/secretary/audio_codec.h"
#include "data/secretary/secretary_switch.h"

namespace orlind::app::secretary {

QString VoicemailError::text() const {
  if (kind == Kind::http) return QStringLiteral("VoicemailHttpError(%1)").arg(status);
  return detail;
}

// Exactly 32 lower-case hex digits. The id becomes part of a request path, so this also keeps out
// "/" and other characters with a meaning in a URL. List entries pass the same test, so every
// listed id is accepted by audio and remove.
bool isVoicemailId(const QString& id) {
  static const QRegularExpression re(QRegularExpression::anchoredPattern(u"[0-9a-f]{32}"_qs));
  return re.match(id).hasMatch();
}

namespace {

// An integral JSON number that a 64-bit integer holds exactly.
std::optional<qint64> integerOf(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // 12.0 passes and 12.5 does not. The finite test is needed because infinity equals its own
  // floor, and the limit keeps the cast below within range.
  if (!std::isfinite(d) || std::floor(d) != d || std::abs(d) > 9007199254740992.0)
    return std::nullopt;
  return static_cast<qint64>(d);
}

// "received_at" as the service may send it: a text, or a value read as its text.
std::optional<QDateTime> receivedAtOf(const QJsonValue& v) {
  QString text;
  if (v.isString()) {
    text = v.toString();
  } else if (v.isDouble()) {
    const auto n = integerOf(v);
    // Whole numbers are printed with all their digits; the overload for doubles keeps six, so
    // 20240501 would become "2.02405e+07".
    text = n ? QString::number(*n) : QString::number(v.toDouble());
  } else if (v.isBool()) {
    text = v.toBool() ? u"true"_qs : u"false"_qs;
  } else {
    return std::nullopt;
  }
  return parseServiceTime(text);
}

// A bad id, an unreadable time or too large a size drops the whole entry. A bad caller number,
// type or duration only leaves that field at its fallback.
std::optional<VoicemailEntry> entryOf(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  const QJsonValue id = o.value(QLatin1String("id"));
  if (!id.isString() || !isVoicemailId(id.toString())) return std::nullopt;
  const auto at = receivedAtOf(o.value(QLatin1String("received_at")));
  if (!at) return std::nullopt;
  // A missing or non-integral size counts as 0, so it does not drop the entry.
  if (integerOf(o.value(QLatin1String("size"))).value_or(0) > kVoicemailMaxBytes)
    return std::nullopt;
  VoicemailEntry e;
  e.id = id.toString();
  e.receivedAt = *at;
  static const QRegularExpression number(QRegularExpression::anchoredPattern(u"\\+[0-9]{6,15}"_qs));
  const QJsonValue from = o.value(QLatin1String("from"));
  if (from.isString() && number.match(from.toString()).hasMatch()) e.from = from.toString();
  e.mime = o.value(QLatin1String("mime")) == QJsonValue(u"audio/mpeg"_qs) ? u"audio/mpeg"_qs
                                                                          : u"audio/wav"_qs;
  const auto duration = integerOf(o.value(QLatin1String("duration_ms")));
  // The range is checked before narrowing to int; a duration outside it leaves durationMs as it
  // was.
  if (duration && *duration >= 0 && *duration <= std::numeric_limits<int>::max())
    e.durationMs = static_cast<int>(*duration);
  return e;
}

}  // namespace

// A body that cannot be read gives an empty list, the same result as having no messages. One bad
// element is skipped without losing the others.
std::vector<VoicemailEntry> parseVoicemailList(const QByteArray& body) {
  // Broken UTF-8 is replaced, not refused.
  const QByteArray clean = QString::fromUtf8(body).toUtf8();
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(clean, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
  const QJsonValue list = doc.object().value(QLatin1String("voicemail"));
  if (!list.isArray()) return {};
  std::vector<VoicemailEntry> out;
  for (const QJsonValue& v : list.toArray()) {
    if (auto e = entryOf(v)) out.push_back(std::move(*e));
  }
  return out;
}

// ---- WAV facts -------------------------------------------------------------------

namespace {

// Reads `n` bytes, at most 4, as a little-endian number, starting at the highest: 0x10 0x27 gives
// 0x2710, or 10000. The caller must make sure that all of them lie inside `b`.
quint32 le(const QByteArray& b, qint64 at, int n) {
  quint32 v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<quint8>(b[at + i]);
  return v;
}

}  // namespace

// Gives the duration in milliseconds and 64 bars from 0 to 255. Input that is not 16-bit PCM or
// 8-bit mu-law WAV, or that holds no full frame, gives duration 0 and all bars 0.
std::pair<int, std::vector<int>> wavInfo(const QByteArray& b) {
  constexpr int kBins = 64;
  std::pair<int, std::vector<int>> flat{0, std::vector<int>(kBins, 0)};
  const qint64 size = b.size();
  if (size < 44 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return flat;
  int format = 0, channels = 1, bits = 16;
  qint64 rate = 8000;
  qint64 dataAt = -1, dataLength = 0;
  // Walks the chunks while a full 8-byte chunk header remains. Offsets are 64-bit, so a huge chunk
  // length moves `at` past the end and stops the loop instead of wrapping round.
  for (qint64 at = 12; size - at >= 8;) {
    const QByteArray id = b.mid(at, 4);
    const qint64 chunk = le(b, at + 4, 4);
    // 24 bytes are the chunk header and the 16 bytes of format fields read here. The format must
    // come before the data chunk, since the walk stops there.
    if (id == "fmt " && size - at >= 24) {
      format = static_cast<int>(le(b, at + 8, 2));
      channels = std::max(1, static_cast<int>(le(b, at + 10, 2)));
      // At least 1, because the duration is divided by the rate; the channel count is raised
      // likewise for the frame size.
      rate = std::max<qint64>(1, le(b, at + 12, 4));
      bits = static_cast<int>(le(b, at + 22, 2));
    } else if (id == "data") {
      dataAt = at + 8;
      // The stated length may exceed what the file holds, so it is cut to the bytes present and no
      // later read goes past the end.
      dataLength = std::min(chunk, size - dataAt);
      break;
    }
    // Chunks start at even offsets: a 5-byte chunk takes 8 + 5 + 1 = 14 bytes.
    at += 8 + chunk + (chunk & 1);
  }
  if (dataAt < 0) return flat;
  const bool pcm = format == 1 && bits == 16;
  const bool mulaw = format == 7 && bits == 8;
  if (!pcm && !mulaw) return flat;
  const qint64 frameBytes = static_cast<qint64>(channels) * (pcm ? 2 : 1);
  // A partial frame at the end is dropped. With 12000 frames at 8000 Hz the duration is 1500 ms.
  const qint64 frames = dataLength / frameBytes;
  if (frames <= 0) return flat;
  const int duration =
      static_cast<int>(std::min<qint64>(frames * 1000 / rate, std::numeric_limits<int>::max()));

  // Level of one frame from 0 to 1, taken from its first channel only. The sample is held as an
  // int, so the absolute value of -32768 does not overflow.
  auto level = [&](qint64 frame) {
    const qint64 at = dataAt + frame * frameBytes;
    int sample = 0;
    if (pcm) {
      sample = static_cast<qint16>(le(b, at, 2));
    } else {
      const auto byte = static_cast<std::uint8_t>(b[at]);
      sample = mulawDecode(std::span<const std::uint8_t>(&byte, 1))[0];
    }
    return std::abs(sample) / 32768.0;
  };
  std::vector<int> wave(kBins, 0);
  for (int i = 0; i < kBins; ++i) {
    const qint64 start = i * frames / kBins;
    // Each bar covers at least one frame, so with fewer than 64 frames neighbouring bars share
    // frames. With 100 frames, bar 0 covers frame 0 and bar 1 covers frames 1 and 2.
    const qint64 end = std::min(frames, std::max(start + 1, (i + 1) * frames / kBins));
    double peak = 0;
    // Looks at every fourth frame, so a peak between those can be missed.
    for (qint64 f = start; f < end; f += 4) peak = std::max(peak, level(f));
    // Maps -60 dB to 0 and full scale to 255: a peak of 0.1 is -20 dB, or 40/60 of the range,
    // which gives 170. Silence is set to -60 directly because log10(0) has no finite value.
    const double db = peak > 0 ? 20 * std::log10(peak) : -60.0;
    wave[i] = static_cast<int>(std::lround(std::clamp((db + 60) / 60, 0.0, 1.0) * 255));
  }
  return {duration, std::move(wave)};
}

// ---- requests --------------------------------------------------------------------

namespace {

struct CallRun {
  QStringList servers;
  QString token;
  QByteArray method;
  QString path;
  std::chrono::milliseconds timeout;
  HttpVoicemailApi::Transports transports;
  VoicemailReply<HttpVoicemailApi::Answer> done;
  std::optional<VoicemailError> last;

  void finish(VoicemailResult<HttpVoicemailApi::Answer> r) {
    // `done` is taken out before it is called, so a second finish does nothing and the caller's
    // callback is released.
    if (auto d = std::exchange(done, {})) d(std::move(r));
  }
};

std::optional<QUrl> urlOf(const QString& server, const QString& path) {
  QString base = server.trimmed();
  while (base.endsWith(u'/')) base.chop(1);
  const QUrl url(base + path, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

void tryServer(std::shared_ptr<CallRun> run, qsizetype i) {
  std::optional<QUrl> url;
  // `i` moves on once more after a usable entry, so it ends one past the chosen server. If entry 0
  // is unusable and entry 1 is good, `i` is 2, which is where a failure continues.
  for (; i < run->servers.size() && !url; ++i) url = urlOf(run->servers[i], run->path);
  if (!url) {
    run->finish(
        std::unexpected(run->last.value_or(VoicemailError::failed(u"no server address"_qs))));
    return;
  }
  ModelRequest request;
  request.method = run->method;
  request.url = *url;
  request.headers.append(
      QPair<QByteArray, QByteArray>("authorization", "Bearer " + run->token.toUtf8()));
  std::shared_ptr<ModelTransport> transport =
      run->transports ? run->transports() : std::make_shared<IoModelTransport>(run->timeout);
  const qsizetype next = i;
  // Ends this attempt and starts the next; `last` keeps only the newest failure, which is reported
  // if the list runs out.
  auto fail = [run, transport, next](const QString& why) {
    transport->close();
    run->last = VoicemailError::failed(why);
    tryServer(run, next);
  };
  transport->send(std::move(request), run->timeout, [run, transport, fail](SendResult sent) {
    if (!sent) return fail(sent.error().text);
    // The response lives until its body has been read; its own callbacks hold it only
    // through this, which the end of the reading empties.
    auto held = std::make_shared<ResponsePtr>(*sent);
    auto body = std::make_shared<QByteArray>();
    const int status = (*held)->status();
    (*held)->stream(
        run->timeout,
        [run, transport, held, body](QByteArrayView bytes) {
          body->append(bytes);
          if (body->size() <= kVoicemailMaxBytes) return true;
          // Too big for a voice message: no other server gets asked.
          QTimer::singleShot(0, [run, transport, held] {
            // Runs after the data callback has returned, so the response is not released from
            // inside its own callback.
            held->reset();
            transport->close();
            run->finish(std::unexpected(VoicemailError::http(413)));
          });
          return false;
        },
        [run, transport, held, body, status, fail](const std::optional<ModelException>& e) {
          held->reset();
          // An error while reading the body also moves on to the next server, which starts with an
          // empty buffer; the bytes received so far are discarded.
          if (e) return fail(e->toString());
          transport->close();
          run->finish(HttpVoicemailApi::Answer{status, std::move(*body)});
        });
  });
}

}  // namespace

HttpVoicemailApi::HttpVoicemailApi(QStringList servers, QString token,
                                   std::chrono::milliseconds timeout, Transports transports)
    : _servers(std::move(servers)),
      _token(std::move(token)),
      _timeout(timeout),
      _transports(std::move(transports)) {}

void HttpVoicemailApi::call(const QByteArray& method, const QString& path,
                            VoicemailReply<Answer> done) {
  // The run gets its own copies of the settings, so a request under way does not use this object
  // again.
  auto run = std::make_shared<CallRun>();
  run->servers = _servers;
  run->token = _token;
  run->method = method;
  run->path = path;
  run->timeout = _timeout;
  run->transports = _transports;
  run->done = std::move(done);
  tryServer(run, 0);
}

namespace {
const QString kBase = u"/v1/pstn/voicemail"_qs;

// Answers on the event loop, as the requests do.
template <class T>
void later(VoicemailReply<T> done, VoicemailResult<T> r) {
  QTimer::singleShot(0,
                     [done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
}
}  // namespace

void HttpVoicemailApi::list(VoicemailReply<std::vector<VoicemailEntry>> done) {
  call("GET", kBase, [done = std::move(done)](VoicemailResult<Answer> a) {
    if (!a) return done(std::unexpected(a.error()));
    if (a->first != 200) return done(std::unexpected(VoicemailError::http(a->first)));
    done(parseVoicemailList(a->second));
  });
}

void HttpVoicemailApi::audio(const QString& id, VoicemailReply<QByteArray> done) {
  if (!isVoicemailId(id))
    return later<QByteArray>(std::move(done),
                             std::unexpected(VoicemailError::failed(u"bad voicemail id"_qs)));
  call("GET", kBase + u'/' + id + u"/audio"_qs,
       [done = std::move(done)](VoicemailResult<Answer> a) {
         if (!a) return done(std::unexpected(a.error()));
         if (a->first != 200) return done(std::unexpected(VoicemailError::http(a->first)));
         done(std::move(a->second));
       });
}

void HttpVoicemailApi::remove(const QString& id, VoicemailReply<void> done) {
  if (!isVoicemailId(id))
    return later<void>(std::move(done),
                       std::unexpected(VoicemailError::failed(u"bad voicemail id"_qs)));
  call("DELETE", kBase + u'/' + id, [done = std::move(done)](VoicemailResult<Answer> a) {
    if (!a) return done(std::unexpected(a.error()));
    const int s = a->first;
    // 404 means the message is already gone, which counts as removed. Deleting twice therefore
    // succeeds, as does asking another server after the first one's answer broke off.
    if (s != 200 && s != 204 && s != 404) return done(std::unexpected(VoicemailError::http(s)));
    done({});
  });
}

}  // namespace orlind::app::secretary
