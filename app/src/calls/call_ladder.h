#pragma once

// The rungs a call tries its paths on (direct, relay over TCP, relay over TLS), and the
// memory of the rung that carried calls on a network.

#include <QDateTime>

#include <memory>
#include <optional>

#include "calls/call_types.h"

namespace orlind::app {
class SharedPreferences;
}

namespace orlind::app::calls {

enum class CallRung { direct, relayTcp, relayTls };

QString rungWire(CallRung r);
std::optional<CallRung> rungFromWire(const QString& text);

QList<IceServer> callRungServers(const QList<IceServer>& servers, CallRung rung);
QList<CallRung> callLadder(const QList<IceServer>& servers);
CallRung callStartRung(const QList<CallRung>& ladder, std::optional<CallRung> wanted);
std::optional<CallRung> callDetectedRung(const QStringList& verdictClasses);
// The ladder turned to begin at `start`, the rungs before it moved to the end.
QList<CallRung> rotateLadder(const QList<CallRung>& ladder, CallRung start);

// One entry per network under "call_path:" + the network key: "rung|ms|count".
class CallPathMemory {
 public:
  static constexpr qint64 kValidMs = 24LL * 3600 * 1000;
  static constexpr qint64 kRewriteMs = 30LL * 60 * 1000;
  explicit CallPathMemory(std::shared_ptr<SharedPreferences> prefs) : _prefs(std::move(prefs)) {}
  std::optional<CallRung> recall(const QString& networkKey, const QDateTime& now);
  void remember(const QString& networkKey, CallRung rung, const QDateTime& now);
  void forget(const QString& networkKey);

 private:
  struct Entry {
    CallRung rung;
    qint64 at;
    int count;
  };
  std::optional<Entry> read(const QString& networkKey, const QDateTime& now);
  std::shared_ptr<SharedPreferences> _prefs;
};

}  // namespace orlind::app::calls
