#include "design/row_texts.h"

#include <QQuickItem>
#include <QVariant>

namespace orlind::app {

int releaseEmptyTextWatches(QQuickItem* root) {
  if (!root) return 0;
  int cleared = 0;
  if (root->flags().testFlag(QQuickItem::ItemObservesViewport) && root->inherits("QQuickText")) {
    const QVariant text = root->property("text");
    if (text.isValid() && text.toString().isEmpty()) {
      root->setFlag(QQuickItem::ItemObservesViewport, false);
      ++cleared;
    }
  }
  const QList<QQuickItem*> children = root->childItems();
  for (QQuickItem* child : children) cleared += releaseEmptyTextWatches(child);
  return cleared;
}

}  // namespace orlind::app
