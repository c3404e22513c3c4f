#pragma once

// Sharing the app: a download link for every build, and the installed app file where the
// build can hand it over (the site's phone edition; never this desktop). On this computer
// the share step puts the text on the clipboard, as the other invitations do.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "shell/platform_facts.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {


// The store page with its referrer for the store build, else the download page with
// "src" = "inv".
QString appDownloadLink(AppDistribution distribution = kAppDistribution);
bool shareAppFileSupported(AppDistribution distribution = kAppDistribution, bool android = kIsAndroid);
// The message that goes with a shared app file: the file's name (after the last "/" or
// "\"), then, when there is a link, a blank line and the link line.
QString shareAppFileMessage(const L10nQml& l10n, const QString& filePath, const QString& link);

class ShareAppController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString link READ link CONSTANT)
  Q_PROPERTY(bool fileSupported READ fileSupported CONSTANT)
  // The row takes no space when neither a link nor a file can be shared.
  Q_PROPERTY(bool offered READ offered CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(bool noFile READ noFile NOTIFY stateChanged)
  // The share step only puts the text on the clipboard (this desktop has no share sheet), so
  // the link's button says that it copies.
  Q_PROPERTY(bool copies READ copies CONSTANT)

 public:
  // A text, and optionally a file path, handed to the platform's share step.
  using Share = std::function<void(const QString& text, const std::optional<QString>& file)>;
  // The path of a shareable copy of the installed app file, or none.
  using Prepare = std::function<std::optional<QString>()>;

  explicit ShareAppController(QObject* parent = nullptr);

  QString link() const { return _link; }
  bool fileSupported() const { return _fileSupported; }
  bool offered() const { return _fileSupported || !_link.isEmpty(); }
  bool busy() const { return _busy; }
  bool noFile() const { return _noFile; }
  bool copies() const { return !kIsAndroid; }

  void setShare(Share s) { _share = std::move(s); }
  void setPrepare(Prepare p) { _prepare = std::move(p); }
  void setFacts(QString link, bool fileSupported) {
    _link = std::move(link);
    _fileSupported = fileSupported;
  }

  Q_INVOKABLE void shareLink(orlind::app::L10nQml* l10n);
  // True when a file went out; false (and noFile set) when none could be prepared.
  Q_INVOKABLE bool shareFile(orlind::app::L10nQml* l10n);

 signals:
  void stateChanged();
  // The share step is done: the sheet closes.
  void shared();

 private:
  QString _link;
  bool _fileSupported = false;
  bool _busy = false;
  bool _noFile = false;
  Share _share;
  Prepare _prepare;
};

}  // namespace orlind::app
