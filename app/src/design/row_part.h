#pragma once

// A part of a list's row that only some rows have (a quote, a photo, a call line, a card...).
// Its component's item is made while `active`, by the component in the context it was declared
// in (so a component bound to its file works, which a Loader refuses), and otherwise nothing is
// made and the part is hidden, so a column or row of parts skips it. The part takes its item's
// size, as a loader does, unless `fill`, where the item takes the part's. A row carries many
// parts and most rows leave most of them inactive: an inactive part is one bare item, without
// the script a part written in QML runs as it is made. The item's empty texts stop watching the
// list's viewport once made, as the row's own do (see row_texts.h).

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlComponent;

namespace orlind::app {

class RowPart : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(QQmlComponent* component READ component WRITE setComponent NOTIFY componentChanged)
  Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
  Q_PROPERTY(QQuickItem* item READ item NOTIFY itemChanged)
 public:
  explicit RowPart(QQuickItem* parent = nullptr);

  bool active() const { return _active; }
  void setActive(bool active);
  QQmlComponent* component() const { return _component; }
  void setComponent(QQmlComponent* component);
  bool fill() const { return _fill; }
  void setFill(bool fill);
  QQuickItem* item() const { return _item; }

 signals:
  void activeChanged();
  void componentChanged();
  void fillChanged();
  void itemChanged();

 protected:
  void componentComplete() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void remake();
  void fit();
  void follow();

  bool _active = true;
  bool _fill = false;
  QPointer<QQmlComponent> _component;
  QPointer<QQuickItem> _item;
};

}  // namespace orlind::app
