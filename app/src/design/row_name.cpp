#include "design/row_name.h"

#include <QJSValue>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QVariantMap>
#include <algorithm>
#include <cstring>

namespace orlind::app {

namespace {

// The index of the property `name` in `meta`. A list's model objects share one meta-object
// with some fifty roles, each looked up by name; the places found are kept for the next row,
// and checked by the count of properties and the name found (a meta-object made anew at a freed
// one's address is looked up again).
int propertyIndex(const QMetaObject* meta, const char* name) {
  struct Found {
    const QMetaObject* meta;
    const char* name;
    int count;
    int index;
  };
  thread_local QVarLengthArray<Found, 16> found;
  const int count = meta->propertyCount();
  const auto kept = std::find_if(found.begin(), found.end(), [&](const Found& f) { return f.meta == meta && f.name == name; });
  if (kept != found.end() && kept->count == count &&
      (kept->index < 0 || std::strcmp(meta->property(kept->index).name(), name) == 0))
    return kept->index;
  const int index = meta->indexOfProperty(name);
  if (kept != found.end()) {
    *kept = Found{meta, name, count, index};
  } else {
    if (found.size() == 16) found.erase(found.begin());
    found.append(Found{meta, name, count, index});
  }
  return index;
}

}  // namespace

bool RowFields::take(const QVariant& row, QObject* receiver, const QMetaMethod& changed) {
  QObject* source = row.metaType().flags().testFlag(QMetaType::PointerToQObject) ? row.value<QObject*>() : nullptr;
  if (source && source == _source) return false;
  unwatch();
  _source = source;
  _fromObject = source != nullptr;
  _properties.clear();
  _map.clear();
  _row = row;
  if (source) {
    const QMetaObject* meta = source->metaObject();
    QVarLengthArray<int, 3> notifiers;
    for (const char* name : std::as_const(_names)) {
      const int index = propertyIndex(meta, name);
      _properties.append(index);
      if (index < 0) continue;
      const QMetaProperty property = meta->property(index);
      // Fields that share one change signal (a model object's roles may) are followed once.
      if (!property.hasNotifySignal() || notifiers.contains(property.notifySignalIndex())) continue;
      notifiers.append(property.notifySignalIndex());
      // By index: the signal and the slot are known to fit, and a row takes several.
      _watch.append(QMetaObject::connect(source, property.notifySignalIndex(), receiver, changed.methodIndex()));
    }
  } else {
    const QVariant plain = row.metaType() == QMetaType::fromType<QJSValue>() ? row.value<QJSValue>().toVariant() : row;
    _map = plain.toMap();
  }
  return true;
}

QString RowFields::text(int index) const { return value(index).toString(); }

QVariant RowFields::value(int index) const {
  if (_source) {
    const int property = _properties.value(index, -1);
    return property >= 0 ? _source->metaObject()->property(property).read(_source) : QVariant();
  }
  return index >= 0 && index < _names.size() ? _map.value(QLatin1String(_names[index])) : QVariant();
}

QVariant RowFields::value(const char* name) const {
  for (int i = 0; i < _names.size(); ++i) {
    if (std::strcmp(_names[i], name) == 0) return value(i);
  }
  return {};
}

bool RowFields::has(int index) const {
  if (_source) return _properties.value(index, -1) >= 0;
  return index >= 0 && index < _names.size() && _map.contains(QLatin1String(_names[index]));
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
