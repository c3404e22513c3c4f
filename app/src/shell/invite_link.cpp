/*
 * Recognises group invite links and rewrites them to one https form on the web domain. Free text
 * goes through parseInviteLink, which takes the first candidate and hands it to fromUri; a URI the
 * app was opened with reaches fromUri through inviteLocationFor. fromUri checks the path, id and
 * key, and joinLocation wraps an accepted link for the router.
 */
#include "shell/invite_link.h"

#include <QRegularExpression>
#include <QStringList>

#include "shell/deployment_config.h"

namespace orlind::app {
namespace {

// The service hands out ids of 1 to 64 characters; the upper bound stays wider.
const QRegularExpression& idPattern() {
  static const QRegularExpression re("^[A-Za-z0-9_-]{1,128}$");
  return re;
}

// An empty key passes too, since a link may come without one.
const QRegularExpression& keyPattern() {
  static const QRegularExpression re("^[A-Za-z0-9_\\-=.~%]*$");
  return re;
}

std::optional<QString> identifierOf(const QStringList& parts) {
  if (parts.size() != 2 || parts[0] != "j") return std::nullopt;
  return parts[1];
}

std::optional<QString> fromUri(const QUrl& uri) {
  const QString scheme = uri.scheme().toLower();
  QStringList parts;
  // Split while still percent-encoded, so an escaped slash stays inside its segment, where the id
  // pattern then refuses the percent sign.
  const QStringList segments = uri.path(QUrl::FullyEncoded).split('/', Qt::SkipEmptyParts);
  if (scheme == deployment::kLinkScheme) {
    // The "j" stands where the host does and is read like one, without case.
    if (!uri.host().isEmpty()) parts << uri.host().toLower();
    parts << segments;
  } else if (scheme == "https" || scheme == "http" || scheme.isEmpty()) {
    // The host is not compared here; the result carries the configured web domain whatever host
    // the link had.
    parts = segments;
  } else {
    return std::nullopt;
  }
  const auto id = identifierOf(parts);
  if (!id || !idPattern().match(*id).hasMatch()) return std::nullopt;
  const QString key = uri.hasFragment() ? uri.fragment(QUrl::FullyEncoded) : QString();
  if (!keyPattern().match(key).hasMatch()) return std::nullopt;
  QString normal = QString("https://") + deployment::kWebDomain + "/j/" + *id;
  if (!key.isEmpty()) normal += "#" + key;
  return normal;
}

}  // namespace

std::optional<QString> parseInviteLink(const QString& text) {
  // Escaped so that the dots in the domain match only dots.
  const QString domain = QRegularExpression::escape(deployment::kWebDomain);
  static const QRegularExpression finder(
      QString("(?:(?:https?://[^\\s/]+/|%1://)j/\\S+)|(?:(?:www\\.)?%2/j/\\S+)")
          .arg(deployment::kLinkScheme, domain),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = finder.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  QString found = m.captured(0);
  // The key is judged as written: a tolerant parse would percent-encode what
  // the key's character set leaves out and let it through.
  if (const qsizetype hash = found.indexOf('#'); hash >= 0 && !keyPattern().match(found.mid(hash + 1)).hasMatch()) {
    return std::nullopt;
  }
  // Without a scheme the domain would be read as part of the path, giving three parts instead of
  // two, and the link would be refused.
  if (!found.contains("://")) found = "https://" + found;
  const QUrl uri(found, QUrl::TolerantMode);
  if (!uri.isValid()) return std::nullopt;
  return fromUri(uri);
}

QString publicInviteLink(const QString& link) { return parseInviteLink(link).value_or(link); }

QString joinLocation(const QString& normalisedLink) {
  // Encoding keeps the link's own "#" from ending the query: "#k" becomes "%23k".
  return "/chats/new/join?link=" + QString::fromLatin1(QUrl::toPercentEncoding(normalisedLink));
}

std::optional<QString> inviteLocationFor(const QUrl& uri) {
  const auto link = fromUri(uri);
  if (!link) return std::nullopt;
  return joinLocation(*link);
}

}  // namespace orlind::app
