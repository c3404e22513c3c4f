#pragma once

// The name a list row's part carries for the message the row shows ("bubble-" and the
// message's id), kept by C++: the row's message is read from its model object and followed
// through the object's own change signal. Built in script, each such name is two new script
// strings whenever a pooled row is given another message, and with several named parts a row
// those strings alone bring the script heap's collector round every few dozen rows.
//
//   Text { RowName.row: bubble.row; RowName.prefix: "text-" }   // objectName "text-<id>"
//
// `row` is the row's model object (a list delegate's `model`) or a plain map, as a bubble
// made outside a list is given; an id it lacks reads as empty. Only for a part whose own file
// binds no objectName: such a binding would write over the name when it next runs.

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVarLengthArray>
#include <QtQml/qqmlregistration.h>

namespace orlind::app {

// Named fields of a list row, read from its model object (a list delegate's `model`), whose
// change signals are followed, or from a plain map (a part made outside a list). A field the row
// lacks reads as empty.
class RowFields {
 public:
  explicit RowFields(std::initializer_list<const char*> names) : _names(names) {}
  RowFields(const RowFields&) = delete;
  RowFields& operator=(const RowFields&) = delete;
  ~RowFields() { unwatch(); }

  // Takes `row`, and calls `changed` on `receiver` whenever its model object signals a change of
  // one of the fields. False, with nothing changed, for the model object already taken.
  bool take(const QVariant& row, QObject* receiver, const QMetaMethod& changed);
  // The field at `index` of the names given, as text.
  QString text(int index) const;
  // The field at `index` of the names given; invalid where the row lacks it.
  QVariant value(int index) const;
  // The field of one of the names given, by that name.
  QVariant value(const char* name) const;
  // Whether the row has the field at `index` (a property of its model object, a key of its map).
  bool has(int index) const;
  // The row taken; invalid once the model object it was has been destroyed (a list's model
  // reset while its rows are still being let go), so that nobody is handed the gone object.
  QVariant row() const { return _fromObject && !_source ? QVariant() : _row; }

 private:
  void unwatch();

  QVarLengthArray<const char*, 3> _names;
  QVariant _row;
  QPointer<QObject> _source;  // the model object followed, if the row is one
  bool _fromObject = false;   // the row taken was a model object
  QVarLengthArray<int, 3> _properties;
  QVarLengthArray<QMetaObject::Connection, 3> _watch;
  QVariantMap _map;  // the fields of a row given as a map
};

class RowName : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("RowName is an attached property")
  QML_ATTACHED(orlind::app::RowName)
  Q_PROPERTY(QVariant row READ row WRITE setRow NOTIFY rowChanged)
  Q_PROPERTY(QString prefix READ prefix WRITE setPrefix NOTIFY prefixChanged)
 public:
  explicit RowName(QObject* named);
  static RowName* qmlAttachedProperties(QObject* named) { return new RowName(named); }

  QVariant row() const { return _fields.row(); }
  void setRow(const QVariant& row);
  QString prefix() const { return _prefix; }
  void setPrefix(const QString& prefix);

 signals:
  void rowChanged();
  void prefixChanged();

 private slots:
  void rename();

 private:
  RowFields _fields{"messageId"};
  QString _prefix;
};

}  // namespace orlind::app
