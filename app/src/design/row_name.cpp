#include "design/row_name.h"

#include <QJSValue>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QVariantMap>

namespace orlind::app {

namespace {
constexpr const char* kIdRole = "messageId";
}  // namespace

RowName::RowName(QObject* named) : QObject(named) {}

void RowName::setRow(const QVariant& row) {
  QObject* source = row.metaType().flags().testFlag(QMetaType::PointerToQObject) ? row.value<QObject*>() : nullptr;
  if (source && source == _source) return;
  disconnect(_watch);
  _watch = {};
  _source = source;
  _idProperty = -1;
  _mapId.clear();
  _row = row;
  if (source) {
    const QMetaObject* meta = source->metaObject();
    _idProperty = meta->indexOfProperty(kIdRole);
    if (_idProperty >= 0) {
      const QMetaProperty property = meta->property(_idProperty);
      if (property.hasNotifySignal()) {
        const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("rename()"));
        _watch = connect(source, property.notifySignal(), this, slot);
      }
    }
  } else {
    const QVariant plain = row.metaType() == QMetaType::fromType<QJSValue>() ? row.value<QJSValue>().toVariant() : row;
    _mapId = plain.toMap().value(kIdRole).toString();
  }
  emit rowChanged();
  rename();
}

void RowName::setPrefix(const QString& prefix) {
  if (_prefix == prefix) return;
  _prefix = prefix;
  emit prefixChanged();
  rename();
}

void RowName::rename() {
  QObject* named = parent();
  if (!named) return;
  QString id = _mapId;
  if (_source && _idProperty >= 0) id = _source->metaObject()->property(_idProperty).read(_source).toString();
  const QString name = _prefix + id;
  if (named->objectName() != name) named->setObjectName(name);
}

}  // namespace orlind::app
