/*
 * Finds file dialog lists in a window's item tree by object name and adjusts their model and
 * palette through the property system, without needing the dialog's own types.
 */
#include "design/file_dialog_look.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

namespace orlind::app {

namespace {

void listsUnder(QQuickItem* from, QList<QQuickItem*>& out) {
  if (!from) return;
  if (from->objectName() == QLatin1String("fileDialogListView")) out << from;
  // The search goes on after a match, so several dialogs in one window are all found.
  for (QQuickItem* c : from->childItems()) listsUnder(c, out);
}

void settleList(QQuickItem* list) {
  if (auto* model = list->property("model").value<QObject*>()) model->setProperty("showDirsFirst", true);
  // The rows take their colours from the nearest palette above them.
  for (QQuickItem* up = list; up; up = up->parentItem()) {
    // Only the nearest item declaring a palette is changed; those above it are left alone.
    if (up->metaObject()->indexOfProperty("palette") < 0) continue;
    if (auto* palette = up->property("palette").value<QObject*>())
      palette->setProperty("highlightedText", palette->property("text"));
    return;
  }
}

}  // namespace

bool settleFileDialogs(QQuickWindow* window) {
  if (!window) return false;
  QList<QQuickItem*> lists;
  listsUnder(window->contentItem(), lists);
  for (QQuickItem* list : lists) settleList(list);
  return !lists.isEmpty();
}

void FileDialogLook::settle(QQuickItem* inWindow) const {
  if (!inWindow) return;
  QPointer<QQuickWindow> window = inWindow->window();
  settleFileDialogs(window);
  // The zero timer fires from the event loop, after the current handlers return; the window is its
  // context, so destroying the window first drops the call.
  QTimer::singleShot(0, window, [window] { settleFileDialogs(window); });
}

}  // namespace orlind::app
