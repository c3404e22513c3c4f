#pragma once

// A text as a JSON string, for JSON written member by member (where the members' order
// matters, which a QJsonObject would sort): quotes, backslashes and control characters
// escaped, the rest as it is.

#include <QString>

namespace orlind::app {

inline QString jsonQuoted(const QString& s) {
  QString out;
  out.reserve(s.size() + 2);
  out += u'"';
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    if (u == '"') {
      out += QLatin1String("\\\"");
    } else if (u == '\\') {
      out += QLatin1String("\\\\");
    } else if (u < 0x20) {
      out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  out += u'"';
  return out;
}

}  // namespace orlind::app
