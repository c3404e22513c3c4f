#include "design/row_name.h"

#include <QJSValue>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QVariantMap>

namespace orlind::app {

bool RowFields::take(const QVariant& row, QObject* receiver, const QMetaMethod& changed) {
  QObject* source = row.metaType().flags().testFlag(QMetaType::PointerToQObject) ? row.value<QObject*>() : nullptr;
  if (source && source == _source) return false;
  unwatch();
  _source = source;
  _properties.clear();
  _map.clear();
  _row = row;
  if (source) {
    const QMetaObject* meta = source->metaObject();
    QVarLengthArray<int, 3> notifiers;
    for (const char* name : std::as_const(_names)) {
      const int index = meta->indexOfProperty(name);
      _properties.append(index);
      if (index < 0) continue;
      const QMetaProperty property = meta->property(index);
      // Fields that share one change signal (a model object's roles may) are followed once.
      if (!property.hasNotifySignal() || notifiers.contains(property.notifySignalIndex())) continue;
      notifiers.append(property.notifySignalIndex());
      _watch.append(QObject::connect(source, property.notifySignal(), receiver, changed));
    }
  } else {
    const QVariant plain = row.metaType() == QMetaType::fromType<QJSValue>() ? row.value<QJSValue>().toVariant() : row;
    _map = plain.toMap();
  }
  return true;
}

QString RowFields::text(int index) const {
  if (_source) {
    const int property = _properties.value(index, -1);
    return property >= 0 ? _source->metaObject()->property(property).read(_source).toString() : QString();
  }
  return index >= 0 && index < _names.size() ? _map.value(QLatin1String(_names[index])).toString() : QString();
}

void RowFields::unwatch() {
  for (const auto& c : std::as_const(_watch)) QObject::disconnect(c);
  _watch.clear();
}

RowName::RowName(QObject* named) : QObject(named) {}

void RowName::setRow(const QVariant& row) {
  static const QMetaMethod renameSlot = staticMetaObject.method(staticMetaObject.indexOfSlot("rename()"));
  if (!_fields.take(row, this, renameSlot)) return;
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
  const QString name = _prefix + _fields.text(0);
  if (named->objectName() != name) named->setObjectName(name);
}

}  // namespace orlind::app
