#pragma once

// The present call's link quality as the bars beside the peer's portrait show it: the
// levels the peer reported and this side measured, and the path between the two when both
// sides are good but the path is not. The call host owns it and reads the call for it,
// `signalChanges` after each change of the call. UI thread only.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

#include "calls/call_types.h"
#include "shell/property_watch.h"

namespace orlind::app::calls {

class CallHostLink : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString peerLevel READ peerLevel NOTIFY peerLevelChanged)
  Q_PROPERTY(QString ourLevel READ ourLevel NOTIFY ourLevelChanged)
  Q_PROPERTY(bool linkBetween READ linkBetween NOTIFY linkBetweenChanged)
  Q_PROPERTY(QString pathLevel READ pathLevel NOTIFY pathLevelChanged)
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

  // Signals each property whose value differs from the one last signalled.
  void signalChanges() { _watch.signalChanges(); }

 signals:
  void peerLevelChanged();
  void ourLevelChanged();
  void linkBetweenChanged();
  void pathLevelChanged();

 private:
  const std::optional<CallState>& _state;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app::calls
