#pragma once

// Facts of this build that the shared code asks about.

#include <QString>

#include "core/deployment_config.h"

namespace orlind::app {

enum class AppDistribution { site, play, handover };

// This desktop build comes from the public site.
inline constexpr AppDistribution kAppDistribution = AppDistribution::site;
inline constexpr bool kIsAndroid = false;

// The product's public download page, which invitations link to.
inline QString downloadPageUrl() {
  return QStringLiteral("https://%1/download.html").arg(QLatin1String(deployment::kWebDomain));
}

}  // namespace orlind::app
