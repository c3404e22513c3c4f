#pragma once

// Signals a QObject's properties one by one, and only when their value changed.
//
// A controller whose state changes in many steps keeps one watch over itself:
// `look()` once it is built, then `signalChanges()` after each step in place of
// a shared "changed" signal. The watch reads every property that has a notify
// signal, compares it with what it read last, and emits the notify signal of
// each property that now reads differently (a signal shared by two properties
// once). Properties of QObject itself (objectName), or of the bases a watch
// is told to leave out, are not watched; a property
// of a subclass that a look taken in the base's constructor could not see
// signals at the first change. UI thread only.

#include <QObject>
#include <QVariant>
#include <vector>

namespace orlind::app {

class PropertyWatch {
 public:
  explicit PropertyWatch(QObject* object) : _object(object) {}
  // Watches only the properties `own` and its subclasses declare: a base that
  // signals its own properties is left to do so.
  PropertyWatch(QObject* object, const QMetaObject* own) : _object(object), _first(own->propertyOffset()) {}

  // Takes the values as they read now, signalling nothing.
  void look();
  // Emits the notify signal of each property that reads differently since the
  // last look, then looks again. Before the first look it only looks.
  void signalChanges();

 private:
  std::vector<QVariant> read() const;

  QObject* _object;
  int _first = QObject::staticMetaObject.propertyCount();
  std::vector<QVariant> _values;
  bool _looked = false;
};

}  // namespace orlind::app
