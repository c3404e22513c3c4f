#include "shell/profile.h"

#include <QByteArray>

namespace orlind::app {

QString cleanProfile(const QString& primary, const QString& secondary) {
  // Only an empty raw value falls through: "   " is a (blank) choice of its own.
  const QString raw = primary.isEmpty() ? secondary : primary;
  const QString lower = raw.toLower();
  QString out;
  for (const QChar c : lower) {
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-') out += c;
  }
  return out;
}

const QString& appProfile() {
  static const QString profile = cleanProfile(QString::fromLocal8Bit(qgetenv("ORLIND_PROFILE")),
                                              QString::fromLocal8Bit(qgetenv("VEXON_PROFILE")));
  return profile;
}

QString profileSuffix() {
  const QString& p = appProfile();
  return p.isEmpty() ? QString() : "." + p;
}

}  // namespace orlind::app
