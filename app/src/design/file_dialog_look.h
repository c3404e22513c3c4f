#pragma once

// Qt Quick's own file dialog, shown where the platform has none (no platform theme plugin, as
// on a plain desktop here). It puts folders first only when the platform theme asks for it, and
// the generic theme does not, so folders stood among the files; and its Basic style draws the
// chosen row's name in the highlighted-text colour (white) on a faint tint of the highlight,
// white on pale blue. Once a dialog shows, its list (Qt names it "fileDialogListView") is set
// to put folders first and its chosen row is written in the dialog's text colour.

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace orlind::app {

// Settles every Qt Quick file dialog shown in `window`; false when none was found.
bool settleFileDialogs(QQuickWindow* window);

class FileDialogLook : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;

  // Settles the dialogs of the window `inWindow` is in, now and once more after the dialog
  // has been laid out.
  Q_INVOKABLE void settle(QQuickItem* inWindow) const;
};

}  // namespace orlind::app
