/*
 * Asks the host over the handover channel and turns its loosely typed answers into typed results.
 * A failed call passes the registry's error on; a call that succeeds with an unexpected answer
 * falls back to defaults, so callers see an error only when the call itself failed.
 */
#include "shell/handover.h"

#include <QVariantMap>
#include <cmath>
#include <limits>

#include "shell/platform/platform_plugin.h"

namespace orlind::app {

HandoverSourceState handoverSourceStateFrom(const QVariant& answer) {
  HandoverSourceState s;
  if (answer.typeId() != QMetaType::QVariantMap) return s;
  const QVariantMap m = answer.toMap();
  const QVariant state = m.value(QStringLiteral("state"));
  if (state.typeId() == QMetaType::QString) s.state = state.toString();
  const QVariant installed = m.value(QStringLiteral("newInstalled"));
  // The type is checked first because toBool would also convert numbers and strings, such as 1 or
  // "true".
  s.newInstalled = installed.typeId() == QMetaType::Bool && installed.toBool();
  const QVariant at = m.value(QStringLiteral("newInstalledAt"));
  switch (at.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
      s.newInstalledAt = at.toLongLong();
      break;
    case QMetaType::Double: {
      // A real number is truncated; one that no integer holds counts as absent.
      const double d = at.toDouble();
      // The bound stays below the qint64 limit of about 9.22e18, as casting a larger double is
      // undefined. 1234.9 becomes 1234, and NaN leaves the default 0.
      if (std::isfinite(d) && std::abs(d) < 9.0e18) s.newInstalledAt = static_cast<qint64>(std::trunc(d));
      break;
    }
    default:
      break;
  }
  return s;
}

std::expected<HandoverSourceState, QString> MethodChannelHandoverPlatform::sourceState() {
  const PluginResult r = _registry.call(QString::fromLatin1(kHandoverChannel), QStringLiteral("sourceState"));
  if (!r.ok) return std::unexpected(r.error);
  return handoverSourceStateFrom(r.value);
}

std::expected<bool, QString> MethodChannelHandoverPlatform::launchNew() {
  const PluginResult r = _registry.call(QString::fromLatin1(kHandoverChannel), QStringLiteral("launchNew"));
  if (!r.ok) return std::unexpected(r.error);
  // False covers both a host that answered false and one that answered with another type.
  return r.value.typeId() == QMetaType::Bool && r.value.toBool();
}

const Provider<HandoverPlatform> handoverPlatformProvider{
    "handoverPlatformProvider", [](ProviderScope&) -> std::unique_ptr<HandoverPlatform> {
      return std::make_unique<MethodChannelHandoverPlatform>(PluginRegistry::instance());
    }};

}  // namespace orlind::app
