#pragma once

// The present call's link quality as the bars beside the peer's portrait show it: the
// levels the peer reported and this side measured, and the path between the two when both
// sides are good but the path is not. The call host owns it and reads the call for it,
// `signalChanges` after each change of the call. With the call debugging tools on, it also
// words the last quality reading and the voice's bitrate step for the debug line. UI thread
// only.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "calls/call_types.h"
#include "shell/property_watch.h"

namespace orlind::app::calls {

class CallDebugTools;

// The debug line of a call: the quality summary and the bitrate step, joined; empty for an
// ended call or before the first reading.
QString callDebugStats(const CallState& state);

class CallHostLink : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString peerLevel READ peerLevel NOTIFY peerLevelChanged)
  Q_PROPERTY(QString ourLevel READ ourLevel NOTIFY ourLevelChanged)
  Q_PROPERTY(bool linkBetween READ linkBetween NOTIFY linkBetweenChanged)
  Q_PROPERTY(QString pathLevel READ pathLevel NOTIFY pathLevelChanged)
  // The debug line while the call debugging tools are on; empty otherwise.
  Q_PROPERTY(QString debugStats READ debugStats NOTIFY debugStatsChanged)
 public:
  // `state` is the host's copy of the call, which outlives this part.
  explicit CallHostLink(const std::optional<CallState>& state, QObject* parent = nullptr);

  // "unknown", "good", "fair" or "poor"; "unknown" without a call.
  QString peerLevel() const {
    return linkLevelName(_state ? _state->peerLevel : CallLinkLevel::unknown);
  }
  QString ourLevel() const {
    return linkLevelName(_state ? _state->ourLevel : CallLinkLevel::unknown);
  }
  // Both sides good but the path between them not: the bars show the path's level.
  bool linkBetween() const { return _state && _state->linkBetween(); }
  QString pathLevel() const {
    return linkLevelName(_state ? _state->pathLevel : CallLinkLevel::unknown);
  }

  QString debugStats() const;
  // The switch of the debug line; none: never shown.
  void setDebugTools(CallDebugTools* tools);

  // Signals each property whose value differs from the one last signalled.
  void signalChanges() { _watch.signalChanges(); }

 signals:
  void peerLevelChanged();
  void ourLevelChanged();
  void linkBetweenChanged();
  void pathLevelChanged();
  void debugStatsChanged();

 private:
  const std::optional<CallState>& _state;
  QPointer<CallDebugTools> _tools;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app::calls
