/*
 * Builds the invitation texts and passes them to a replaceable share step, which by default fills
 * the clipboard. Both share methods need a catalogue and refuse while a file is being prepared. A
 * finished share is reported through shared(), which a failed preparation leaves out.
 */
#include "features/settings/share_app.h"

#include <QClipboard>
#include <QGuiApplication>

#include "data/account/src_code.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {

QString appDownloadLink(AppDistribution distribution) {
  return distribution == AppDistribution::play ? playStoreLink() : withSrc(downloadPageUrl());
}

bool shareAppFileSupported(AppDistribution distribution, bool android) {
  return distribution == AppDistribution::site && android;
}

QString shareAppFileMessage(const L10nQml& l10n, const QString& filePath, const QString& link) {
  // lastIndexOf gives -1 for an absent separator, so a bare "app.apk" has cut -1 and stays whole,
  // while "/tmp/app.apk" has cut 4 and leaves "app.apk".
  const qsizetype cut = std::max(filePath.lastIndexOf(u'/'), filePath.lastIndexOf(u'\\'));
  QString text = l10n.format(QStringLiteral("shareAppFileText"), {filePath.mid(cut + 1)});
  if (!link.isEmpty()) text += QStringLiteral("\n\n") + l10n.format(QStringLiteral("shareAppLinkLine"), {link});
  return text;
}

ShareAppController::ShareAppController(QObject* parent)
    : QObject(parent),
      _link(appDownloadLink()),
      _fileSupported(shareAppFileSupported()),
      _share([](const QString& text, const std::optional<QString>&) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->clipboard()->setText(text);
      }),
      // No installed package file on this computer.
      _prepare([] { return std::optional<QString>(); }) {}

void ShareAppController::shareLink(L10nQml* l10n) {
  if (!l10n || _link.isEmpty() || _busy) return;
  _share(l10n->format(QStringLiteral("shareAppLinkText"), {_link}), std::nullopt);
  emit shared();
}

bool ShareAppController::shareFile(L10nQml* l10n) {
  if (!l10n || !_fileSupported || _busy) return false;
  // Raised before the preparation, so a second call made from a stateChanged handler or from
  // within _prepare returns at the guard.
  _busy = true;
  emit stateChanged();
  const std::optional<QString> path = _prepare ? _prepare() : std::nullopt;
  if (path) _share(shareAppFileMessage(*l10n, *path, _link), path);
  _busy = false;
  _noFile = !path;
  emit stateChanged();
  if (path) emit shared();
  return path.has_value();
}

}  // namespace orlind::app
