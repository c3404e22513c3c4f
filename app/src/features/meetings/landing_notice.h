#pragma once

// A word for the screen a person is sent to. A page that closes as it sends them on (the
// new conference page, after scheduling or when its call could not start) leaves the
// catalogue key here, and the bar over every screen shows it, so it is read where they land.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "shell/state/provider.h"

namespace orlind::app {

class LandingNotice : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // A new word replaces the one shown.
  void show(const QString& key) {
    _key = key;
    emit shown();
  }
  const QString& key() const { return _key; }

 signals:
  void shown();

 private:
  QString _key;
};

extern const Provider<LandingNotice> landingNoticeProvider;

// The bar's view of the notice: the key of the last word and when one is shown.
class LandingNoticeModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString key READ key NOTIFY shown)
 public:
  using QObject::QObject;
  void classBegin() override {}
  void componentComplete() override;
  QString key() const { return _notice ? _notice->key() : QString(); }

 signals:
  void shown();

 private:
  QPointer<LandingNotice> _notice;
};

}  // namespace orlind::app
