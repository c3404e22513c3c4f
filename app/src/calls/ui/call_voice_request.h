#pragma once

// Whom a voice message goes to instead of a call that found no path: the call screen sets
// it, and the conversation with that peer takes it (emptying it) and starts its recorder.

#include <QObject>
#include <QString>
#include <optional>

#include "shell/state/provider.h"

namespace orlind::app::calls {

class ChatVoiceRequest : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  const std::optional<QString>& peerUserId() const { return _peer; }
  void set(const QString& peerUserId) {
    _peer = peerUserId;
    emit changed();
  }
  void clear() {
    if (!_peer) return;
    _peer.reset();
    emit changed();
  }

 signals:
  void changed();

 private:
  std::optional<QString> _peer;
};

extern const Provider<ChatVoiceRequest> chatVoiceRequestProvider;

}  // namespace orlind::app::calls
