#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace orlind::app::calls {

// The secretary's card of a caller it puts through, as the call screens show it:
// the headline, the lines under it, why it puts the call through, whether it is
// urgent and the callback choices in minutes. Not present without a card.
struct CallerCard {
  Q_GADGET
  QML_VALUE_TYPE(callerCard)
  Q_PROPERTY(bool present MEMBER present)
  Q_PROPERTY(QString headline MEMBER headline)
  Q_PROPERTY(QStringList lines MEMBER lines)
  Q_PROPERTY(QString reason MEMBER reason)
  Q_PROPERTY(bool urgent MEMBER urgent)
  Q_PROPERTY(QList<int> callbacks MEMBER callbacks)

 public:
  bool present = false;
  QString headline;
  QStringList lines;
  QString reason;
  bool urgent = false;
  QList<int> callbacks;

  bool operator==(const CallerCard&) const = default;
};

}  // namespace orlind::app::calls
