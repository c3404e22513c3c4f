#pragma once

// The rows of a long list, made lighter to move. Qt Quick's Text starts out watching the
// viewport (so that a large text draws only its visible lines) and decides again only when
// its text changes: a Text that is empty from the start keeps watching. One such Text in a
// row keeps the path to it open, and every move of the list's content (each frame of a
// scroll, each change of its height) then walks every item of every row, the pooled ones
// too. An empty text draws nothing, so its watch goes; a text that changes later decides
// for itself again, as Qt does.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace orlind::app {

// Clears the viewport watch of the empty Text items in `root`'s tree; how many it cleared.
int releaseEmptyTextWatches(QQuickItem* root);

// For QML (singleton `RowTexts` of "Orlind.Design"): a list's delegate settles its own tree
// once made (`Component.onCompleted: RowTexts.settle(row)`).
class RowTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;

  Q_INVOKABLE int settle(QQuickItem* row) const { return releaseEmptyTextWatches(row); }
};

}  // namespace orlind::app
