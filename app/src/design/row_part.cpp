#include "design/row_part.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QtQml/qqml.h>

#include "design/row_texts.h"

namespace orlind::app {

// Hidden until it is made whole, then shown if active: a part that starts inactive, as most do,
// never changes its visibility under a column or row that lays it out.
RowPart::RowPart(QQuickItem* parent) : QQuickItem(parent) { setVisible(false); }

void RowPart::setActive(bool active) {
  if (_active == active) return;
  _active = active;
  if (isComponentComplete()) setVisible(active);
  emit activeChanged();
  remake();
}

void RowPart::setComponent(QQmlComponent* component) {
  if (_component == component) return;
  _component = component;
  emit componentChanged();
  remake();
}

void RowPart::setFill(bool fill) {
  if (_fill == fill) return;
  _fill = fill;
  emit fillChanged();
  fit();
  follow();
}

void RowPart::componentComplete() {
  QQuickItem::componentComplete();
  setVisible(_active);
  remake();
}

void RowPart::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) fit();
}

void RowPart::remake() {
  // Made once the part's own properties are all set, not once per property.
  if (!isComponentComplete()) return;
  QQuickItem* old = _item;
  _item = nullptr;
  if (old) {
    // Hidden at once, gone at the next turn of the event loop (its handlers may be running).
    disconnect(old, nullptr, this, nullptr);
    old->setVisible(false);
    old->deleteLater();
  }
  if (_active && _component) {
    // In the component's own context (a bound component is made nowhere else), parented to
    // this part before its bindings first run.
    QQmlContext* context = _component->creationContext();
    QObject* made = _component->beginCreate(context ? context : qmlContext(this));
    _item = qobject_cast<QQuickItem*>(made);
    if (_item) {
      _item->setParent(this);
      _item->setParentItem(this);
    }
    if (made) _component->completeCreate();
    if (!_item) {
      delete made;
    } else {
      connect(_item, &QQuickItem::widthChanged, this, &RowPart::follow);
      connect(_item, &QQuickItem::heightChanged, this, &RowPart::follow);
      releaseEmptyTextWatches(_item);
    }
  }
  fit();
  follow();
  if (old || _item) emit itemChanged();
}

void RowPart::fit() {
  if (!_item || !_fill) return;
  _item->setPosition({0, 0});
  _item->setSize(size());
}

void RowPart::follow() {
  if (!_item) return setImplicitSize(0, 0);
  if (!_fill) setImplicitSize(_item->width(), _item->height());
}

}  // namespace orlind::app
