#pragma once

// The running secretary call as the live card over every screen shows it: the caller, the
// phase's label, the last lines of the transcript, the caller's unfinished words, and the
// owner's two actions. It follows `SecretaryCallNotifier`'s state; `active` is false
// between calls (an ended call stays shown for as long as the notifier keeps its snapshot).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "shell/state/provider.h"

namespace orlind::app::secretary {

class SecretaryCallNotifier;
enum class SecretaryPhase;

// The catalogue key of a phase's label.
QString secretaryPhaseLabelKey(SecretaryPhase phase);

class SecretaryLiveModel : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool active READ active NOTIFY changed)
  // The caller's number; empty when it is hidden.
  Q_PROPERTY(QString from READ from NOTIFY changed)
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString phaseLabelKey READ phaseLabelKey NOTIFY changed)
  // The name shown after the phase: the one learned in the call, else the disputed match.
  Q_PROPERTY(QString who READ who NOTIFY changed)
  // The last lines, each {secretary: bool, text: string}.
  Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
  Q_PROPERTY(QString partial READ partial NOTIFY changed)
  Q_PROPERTY(bool urgent READ urgent NOTIFY changed)
  Q_PROPERTY(bool canTakeOver READ canTakeOver NOTIFY changed)
  Q_PROPERTY(bool canHangUp READ canHangUp NOTIFY changed)
 public:
  static constexpr int kShownLines = 6;

  explicit SecretaryLiveModel(SecretaryCallNotifier* calls, QObject* parent = nullptr);

  bool active() const;
  QString from() const;
  QString phase() const;
  QString phaseLabelKey() const;
  QString who() const;
  QVariantList lines() const;
  QString partial() const;
  bool urgent() const;
  bool canTakeOver() const;
  bool canHangUp() const;

  Q_INVOKABLE void takeOver();
  Q_INVOKABLE void hangUp();

 signals:
  void changed();

 private:
  QPointer<SecretaryCallNotifier> _calls;
};

extern const Provider<SecretaryLiveModel> secretaryLiveProvider;

}  // namespace orlind::app::secretary
