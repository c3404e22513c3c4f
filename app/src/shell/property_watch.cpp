#include "shell/property_watch.h"

#include <QMetaProperty>
#include <set>

namespace orlind::app {

std::vector<QVariant> PropertyWatch::read() const {
  const QMetaObject* meta = _object->metaObject();
  std::vector<QVariant> values;
  for (int i = _first; i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    values.push_back(p.hasNotifySignal() ? p.read(_object) : QVariant());
  }
  return values;
}

void PropertyWatch::look() {
  _values = read();
  _looked = true;
}

void PropertyWatch::signalChanges() {
  if (!_looked) return look();
  std::vector<QVariant> now = read();
  const QMetaObject* meta = _object->metaObject();
  std::set<int> toSignal;
  for (std::size_t k = 0; k < now.size(); ++k) {
    // A property the last look did not see (one of a subclass, when the look
    // was taken while the base was being built) counts as changed.
    if (k < _values.size() && now[k] == _values[k]) continue;
    const QMetaProperty p = meta->property(_first + static_cast<int>(k));
    if (p.hasNotifySignal()) toSignal.insert(p.notifySignalIndex());
  }
  _values = std::move(now);
  // The values are stored before any signal, so a slot that changes the state
  // again and signals in turn compares with what it saw.
  for (int index : toSignal) meta->method(index).invoke(_object, Qt::DirectConnection);
}

}  // namespace orlind::app
