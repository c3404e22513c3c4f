#pragma once

// Runs a test in a chosen time zone: sets TZ for the C library (which Qt's local time
// reads) and puts the previous value back afterwards.

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace orlind::app::test {

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ")) {
    qputenv("TZ", tz);
    tzset();
  }
  ~ZoneGuard() {
    if (_had) {
      qputenv("TZ", _old);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  bool _had;
  QByteArray _old;
};

}  // namespace orlind::app::test
