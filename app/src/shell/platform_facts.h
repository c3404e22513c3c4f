#pragma once

// Facts of this build that the shared code asks about.

#include <QString>
#include <QUrl>

#include "shell/deployment_config.h"

namespace orlind::app {

enum class AppDistribution { site, play, handover };

// This desktop build comes from the public site.
inline constexpr AppDistribution kAppDistribution = AppDistribution::site;
inline constexpr bool kIsAndroid = false;

// The product's public download page, which invitations link to.
inline QString downloadPageUrl() {
  return QStringLiteral("https://%1/download.html").arg(QLatin1String(deployment::kWebDomain));
}

// The phone edition's store page, with its identifier and the invitation's referrer.
inline QString playStoreLink() {
  // "=" inside the referrer is escaped, so the store reads one value.
  QUrl url(QLatin1String(deployment::kPhoneStorePage));
  url.setQuery(QStringLiteral("id=") + QString::fromLatin1(QUrl::toPercentEncoding(deployment::kPhoneAppId)) +
                   QStringLiteral("&referrer=") + QString::fromLatin1(QUrl::toPercentEncoding("utm_source=inv")),
               QUrl::StrictMode);
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace orlind::app
