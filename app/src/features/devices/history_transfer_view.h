#pragma once

// What the history banner and the scan result show of the history transfer: its line of
// text, its bar, and the "Hide" of a finished or failed one.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include "shell/state/provider.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {

class HistoryTransferState;

class HistoryTransferController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // The catalogue (L10n); a plain object here, since its type is not of this module.
  Q_PROPERTY(QObject* l10n READ l10n WRITE setL10n NOTIFY l10nChanged)
  // Whether there is a transfer at all; the fields below describe it while there is.
  Q_PROPERTY(bool present READ present NOTIFY changed)
  Q_PROPERTY(bool sending READ sending NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  // Done or failed: the "Hide" button instead of the bar.
  Q_PROPERTY(bool finished READ finished NOTIFY changed)
  // The bar moves without a value while the transfer waits.
  Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
  Q_PROPERTY(double fraction READ fraction NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
 public:
  explicit HistoryTransferController(QObject* parent = nullptr);
  HistoryTransferController(ProviderScope& scope, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  QObject* l10n() const { return _l10n; }
  void setL10n(QObject* l10n);
  bool present() const;
  bool sending() const;
  bool failed() const;
  bool finished() const;
  bool waiting() const;
  double fraction() const;
  QString text() const;

  // Forgets the finished transfer; the banner goes once the core says there is none.
  Q_INVOKABLE void dismiss();

 signals:
  void l10nChanged();
  void changed();

 private:
  void attach(ProviderScope& scope);
  QPointer<L10nQml> _l10n;
  HistoryTransferState* _state = nullptr;
};

}  // namespace orlind::app
