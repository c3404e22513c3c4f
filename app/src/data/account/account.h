#pragma once

#include <QString>
#include <QtGlobal>

namespace orlind::app {

// Who is signed in on this app profile. `phone` is E.164, or empty when the
// phone is unknown.
struct Account {
  QString userId;
  qint64 deviceId = 0;
  QString phone;
  bool operator==(const Account&) const = default;
};

// A device signed out for a return: the same number can come back as it.
struct PreviousDevice {
  qint64 deviceId = 0;
  QString token;
  bool operator==(const PreviousDevice&) const = default;
};

}  // namespace orlind::app
