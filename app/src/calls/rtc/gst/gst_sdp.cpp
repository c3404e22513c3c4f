#include "calls/rtc/gst/gst_sdp.h"

#include "calls/rtc/gst/gst_rtc.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <gst/gst.h>

#include <cctype>
#include <cstdio>
#include <mutex>

namespace orlind::app::calls::rtc::gst {

QString openBundledSections(const QString& sdp) {
  const QString eol = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  QStringList lines = sdp.split(eol);
  static const QRegularExpression closed(QStringLiteral("^m=(\\S+) 0 "));
  for (qsizetype m = 0; m < lines.size(); ++m) {
    if (!lines[m].startsWith(QLatin1String("m="))) continue;
    qsizetype end = m + 1;
    while (end < lines.size() && !lines[end].startsWith(QLatin1String("m="))) ++end;
    qsizetype only = -1;
    for (qsizetype i = m + 1; i < end; ++i)
      if (lines[i] == QLatin1String("a=bundle-only")) only = i;
    if (only < 0) continue;
    const auto match = closed.match(lines[m]);
    if (!match.hasMatch()) continue;
    lines[m] = QStringLiteral("m=") + match.captured(1) + QStringLiteral(" 9 ") + lines[m].mid(match.capturedEnd());
    lines.removeAt(only);
  }
  return lines.join(eol);
}

QString iceUfrag(const QString& sdp) {
  static const QRegularExpression ufrag(QStringLiteral("^a=ice-ufrag:(\\S+)"), QRegularExpression::MultilineOption);
  return ufrag.match(sdp).captured(1);
}

RtcStatus checkSdp(const QString& sdp) {
  if (sdp.size() > 256 * 1024) return std::unexpected(QStringLiteral("the description is too long"));
  const QString sep = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  const QStringList lines = sdp.split(sep);
  if (lines.isEmpty() || lines.front() != QLatin1String("v=0"))
    return std::unexpected(QStringLiteral("the description does not begin with its version line"));
  bool origin = false, name = false, timing = false, media = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& l = lines[i];
    if (l.isEmpty() && i == lines.size() - 1) break;
    if (l.size() < 2 || l[1] != QLatin1Char('=') || l[0] < QLatin1Char('a') || l[0] > QLatin1Char('z') ||
        l.contains(QLatin1Char('\r')) || l.contains(QLatin1Char('\n')) || l.contains(QChar(0)))
      return std::unexpected(QStringLiteral("line %1 of the description is malformed").arg(i + 1));
    switch (l[0].toLatin1()) {
      case 'o':
        origin = true;
        break;
      case 's':
        name = true;
        break;
      case 't':
        timing = true;
        break;
      case 'm':
        media = true;
        break;
      default:
        break;
    }
  }
  if (!origin || !name || !timing) return std::unexpected(QStringLiteral("the description lacks its session lines"));
  if (!media) return std::unexpected(QStringLiteral("the description has no media section"));
  return {};
}

RtcResult<QString> gstIceServerUrl(const QString& url, const QString& username, const QString& credential) {
  const qsizetype colon = url.indexOf(QLatin1Char(':'));
  const QString scheme = colon < 0 ? QString() : url.left(colon).toLower();
  if (scheme != QLatin1String("stun") && scheme != QLatin1String("turn") && scheme != QLatin1String("turns"))
    return std::unexpected(QStringLiteral("not an ICE server address"));
  QString rest = url.mid(colon + 1);
  if (rest.startsWith(QLatin1String("//"))) rest.remove(0, 2);
  const qsizetype q = rest.indexOf(QLatin1Char('?'));
  const QString host = q < 0 ? rest : rest.left(q);
  const QString query = q < 0 ? QString() : rest.mid(q);
  static const QRegularExpression bad(QStringLiteral("[@/\\s#]"));
  static const QRegularExpression badQuery(QStringLiteral("[@/\\s#]"));
  if (host.isEmpty() || host.contains(bad) || query.contains(badQuery))
    return std::unexpected(QStringLiteral("the ICE server's host is malformed"));
  if (scheme == QLatin1String("stun")) return QStringLiteral("stun://") + host + query;
  const auto esc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
  return scheme + QStringLiteral("://") + esc(username) + QLatin1Char(':') + esc(credential) + QLatin1Char('@') + host +
         query;
}

QByteArray withoutIceSecrets(QByteArray text) {
  // "turn://user:password@host": everything between the scheme and the "@" goes.
  for (qsizetype from = 0;;) {
    const qsizetype at = text.indexOf("://", from);
    if (at < 0) return text;
    const qsizetype start = at + 3;
    qsizetype scheme = at;
    while (scheme > 0 && std::isalpha(static_cast<unsigned char>(text[scheme - 1]))) --scheme;
    const QByteArray name = text.mid(scheme, at - scheme).toLower();
    qsizetype end = start;
    while (end < text.size() && text[end] != '@' && text[end] != '/' && !std::isspace(static_cast<unsigned char>(text[end])))
      ++end;
    if ((name == "turn" || name == "turns") && end < text.size() && text[end] == '@') {
      text.replace(start, end - start, "***");
      from = start + 4;
    } else {
      from = start;
    }
  }
}

namespace {

// GStreamer's debug output at DEBUG level names every TURN server it is given, credentials
// and all (webrtcbin and its ICE agent both do). The default writer is replaced by one that
// writes the same lines without them, to GST_DEBUG_FILE when that is set, else to stderr.
void scrubbedGstLog(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function,
                    gint line, GObject* object, GstDebugMessage* message, gpointer) {
  if (level > gst_debug_category_get_threshold(category)) return;
  gchar* text = gst_debug_log_get_line(category, level, file, function, line, object, message);
  if (!text) return;
  const QByteArray clean = withoutIceSecrets(QByteArray(text));
  g_free(text);
  static std::mutex mutex;
  static QByteArray path;
  static FILE* out = nullptr;
  std::lock_guard lock(mutex);
  const QByteArray wanted = qgetenv("GST_DEBUG_FILE");
  if (wanted != path || (!out && wanted.isEmpty())) {
    if (out && out != stderr) fclose(out);
    path = wanted;
    out = wanted.isEmpty() ? stderr : fopen(wanted.constData(), "a");
  }
  if (!out) return;
  fwrite(clean.constData(), 1, size_t(clean.size()), out);
  fflush(out);
}

}  // namespace

void scrubGstDebugLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(scrubbedGstLog, nullptr, nullptr);
  });
}

}  // namespace orlind::app::calls::rtc::gst
