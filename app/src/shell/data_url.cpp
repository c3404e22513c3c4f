/*
 * Converts between JPEG bytes and base64 data URLs; reading back accepts whatever media type the
 * URL names.
 */
#include "shell/data_url.h"

namespace orlind::app {

QString jpegDataUrl(const std::optional<QByteArray>& bytes) {
  if (!bytes || bytes->isEmpty()) return {};
  return "data:image/jpeg;base64," + QString::fromLatin1(bytes->toBase64());
}

QByteArray dataUrlBytes(const QUrl& url) {
  if (url.scheme() != QLatin1String("data")) return {};
  const QString whole = url.toString(QUrl::FullyEncoded);
  const qsizetype comma = whole.indexOf(QLatin1Char(','));
  if (comma < 0 || !whole.left(comma).endsWith(QLatin1String(";base64"))) return {};
  // Percent escapes are undone first, since the strict decoder would reject "%3D" where "=" was
  // meant; one bad character empties the result.
  auto decoded = QByteArray::fromBase64Encoding(
      QByteArray::fromPercentEncoding(whole.mid(comma + 1).toLatin1()),
      QByteArray::AbortOnBase64DecodingErrors);
  return decoded ? *decoded : QByteArray();
}

}  // namespace orlind::app
