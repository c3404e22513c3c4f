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

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace orlind::app {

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

  QVariant row() const { return _row; }
  void setRow(const QVariant& row);
  QString prefix() const { return _prefix; }
  void setPrefix(const QString& prefix);

 signals:
  void rowChanged();
  void prefixChanged();

 private slots:
  void rename();

 private:
  QVariant _row;
  QPointer<QObject> _source;  // the model object followed, if the row is one
  int _idProperty = -1;
  QMetaObject::Connection _watch;
  QString _mapId;  // the id of a row given as a map
  QString _prefix;
};

}  // namespace orlind::app
