#include "design/bubble_parts.h"

#include <QVariant>
#include <algorithm>
#include <cmath>

namespace orlind::app {

QSizeF BoxConstraints::constrain(QSizeF s) const {
  return {std::clamp(s.width(), minWidth, std::max(minWidth, maxWidth)),
          std::clamp(s.height(), minHeight, std::max(minHeight, maxHeight))};
}

MetaFlowResult metaFlowLayout(const BoxConstraints& c, QSizeF text, QSizeF meta,
                              std::optional<double> lastLineEnd, double gap) {
  const double e = lastLineEnd.value_or(text.width());
  const double needed = e + gap + meta.width();
  MetaFlowResult r;
  if (std::isnan(needed) || needed > c.maxWidth) {
    const double w = std::max(text.width(), meta.width());
    r.size = c.constrain({w, text.height() + meta.height()});
    r.metaOffset = {w - meta.width(), text.height()};
    r.wrapped = true;
    return r;
  }
  const double w = std::max(text.width(), needed);
  const double h = std::max(text.height(), meta.height());
  r.size = c.constrain({w, h});
  r.metaOffset = {w - meta.width(), h - meta.height()};
  return r;
}

QSizeF metaFlowDryLayout(const BoxConstraints& c, QSizeF text, QSizeF meta) {
  return c.constrain({std::max(text.width(), meta.width()), text.height() + meta.height()});
}

MetaFlow::MetaFlow(QQuickItem* parent) : QQuickItem(parent) {}

void MetaFlow::setMaxWidth(qreal w) {
  if (w == _maxWidth) return;
  _maxWidth = w;
  emit maxWidthChanged();
  polish();
}

void MetaFlow::watch(QQuickItem* child) {
  connect(child, &QQuickItem::implicitWidthChanged, this, [this] { polish(); });
  connect(child, &QQuickItem::implicitHeightChanged, this, [this] { polish(); });
  polish();
}

void MetaFlow::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemChildAddedChange) watch(data.item);
  if (change == ItemChildRemovedChange) polish();
  QQuickItem::itemChange(change, data);
}

QQuickItem* MetaFlow::paragraphIn(QQuickItem* item) {
  for (int looked = 0; item && looked < 6; ++looked) {
    const QMetaObject* mo = item->metaObject();
    if (mo->indexOfMethod("positionToRectangle(int)") >= 0 && mo->indexOfProperty("length") >= 0) {
      return item;
    }
    const auto children = item->childItems();
    if (children.size() != 1) return nullptr;
    item = children.front();
  }
  return nullptr;
}

std::optional<double> MetaFlow::lastLineEnd(QQuickItem* text) const {
  QQuickItem* paragraph = paragraphIn(text);
  if (!paragraph) return std::nullopt;
  const int length = paragraph->property("length").toInt();
  if (length <= 0) return std::nullopt;
  // The caret after the last code unit sits at the right edge of its box.
  QRectF caret;
  if (!QMetaObject::invokeMethod(paragraph, "positionToRectangle", Q_RETURN_ARG(QRectF, caret),
                                 Q_ARG(int, length))) {
    return std::nullopt;
  }
  const QPointF inText = paragraph->mapToItem(text, caret.topLeft());
  return inText.x();
}

void MetaFlow::componentComplete() {
  QQuickItem::componentComplete();
  updatePolish();
}

void MetaFlow::updatePolish() {
  const auto children = childItems();
  if (children.size() < 2) return;
  QQuickItem* text = children.front();
  QQuickItem* meta = children.back();
  const double maxW = _maxWidth > 0 ? _maxWidth : std::numeric_limits<double>::infinity();
  text->setWidth(std::min<double>(text->implicitWidth(), maxW));
  if (text->implicitHeight() > 0) text->setHeight(text->implicitHeight());
  meta->setWidth(std::min<double>(meta->implicitWidth(), maxW));
  meta->setHeight(meta->implicitHeight());
  BoxConstraints c;
  c.maxWidth = maxW;
  const MetaFlowResult r = metaFlowLayout(c, text->size(), meta->size(), lastLineEnd(text), gap());
  text->setPosition({0, 0});
  meta->setPosition(r.metaOffset);
  setImplicitSize(r.size.width(), r.size.height());
  if (_wrapped != r.wrapped) _wrapped = r.wrapped;
  emit laidOut();
}

}  // namespace orlind::app
