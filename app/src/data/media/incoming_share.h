#pragma once

// Content that the system shares into the app, and the share waiting for the
// chat it was meant for. This desktop build has no platform that delivers
// shares: its source yields nothing, so nothing ever waits.

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "shell/state/provider.h"
#include "data/media/media_sender.h"

namespace orlind::app {

struct IncomingShare {
  QString text;
  std::vector<PickedMedia> media;
};

struct ChatShare {
  QString chatId;
  IncomingShare content;
};

// A stream of incoming shares (the `shared` signal).
class ShareSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ShareSource() override = default;
 signals:
  void shared(const orlind::app::IncomingShare& share);
};

// The source of this build: never yields a share.
class NoShareSource final : public ShareSource {
  Q_OBJECT
 public:
  using ShareSource::ShareSource;
};

class ChatShareNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  const std::optional<ChatShare>& waiting() const { return _waiting; }
  void set(std::optional<ChatShare> share);
  // The waiting share's content when it belongs to `chatId` (it is then cleared);
  // otherwise none, and the share keeps waiting.
  std::optional<IncomingShare> takeFor(const QString& chatId);

 signals:
  void changed();

 private:
  std::optional<ChatShare> _waiting;
};

// Access to the photo library; harmless to ask again. Nothing to ask on this desktop.
class MediaLibrary {
 public:
  virtual ~MediaLibrary() = default;
  virtual void requestAccess() = 0;
};
class NoMediaLibrary final : public MediaLibrary {
 public:
  void requestAccess() override {}
};

extern const Provider<ShareSource> shareSourceProvider;
extern const Provider<ChatShareNotifier> chatShareProvider;

}  // namespace orlind::app
