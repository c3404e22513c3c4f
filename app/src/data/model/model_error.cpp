/*
 * Turns a failure into text: the kind's name always, the status and the detail only when they are
 * there.
 */
#include "data/model/model_error.h"

namespace orlind::app {

QString modelErrorKindName(ModelErrorKind kind) {
  switch (kind) {
    case ModelErrorKind::auth: return QStringLiteral("auth");
    case ModelErrorKind::badRequest: return QStringLiteral("badRequest");
    case ModelErrorKind::noBalance: return QStringLiteral("noBalance");
    case ModelErrorKind::rateLimited: return QStringLiteral("rateLimited");
    case ModelErrorKind::server: return QStringLiteral("server");
    case ModelErrorKind::unavailable: return QStringLiteral("unavailable");
    case ModelErrorKind::unreachable: return QStringLiteral("unreachable");
    case ModelErrorKind::timeout: return QStringLiteral("timeout");
    case ModelErrorKind::cancelled: return QStringLiteral("cancelled");
  }
  // Reached only by a value outside the enumerators, which reads as the default kind of a
  // `ModelException`.
  return QStringLiteral("server");
}

QString ModelException::toString() const {
  QString out = QStringLiteral("ModelException(") + modelErrorKindName(kind);
  // Tests presence, not value: a status of 0 would still be written. `rateLimited` with 429 and no
  // text gives "ModelException(rateLimited 429)".
  if (status) out += QLatin1Char(' ') + QString::number(*status);
  if (!text.isEmpty()) out += QStringLiteral(": ") + text;
  return out + QLatin1Char(')');
}

}  // namespace orlind::app
