#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

#include "data/messaging/message_models.h"
#include "features/message_views/media_saver.h"

namespace orlind::app {

class ChatPageController;
class PhotoViewerState;
class ViewOnceSession;

// What opens over one conversation to show a message's media: the photo
// viewer with its album, the view-once viewer, the video player (through the
// page's videoPlayerAsked) or the system's application; and saving copies
// into the Downloads folder, which a chat that blocks saving refuses.
class MessageViewers : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the chat page")
  // The view-once viewer's session; none before the page has its services.
  Q_PROPERTY(QObject* viewOnce READ viewOnce NOTIFY viewOnceChanged)
  // The open photo viewer's state, or none.
  Q_PROPERTY(QObject* photoViewer READ photoViewer NOTIFY photoViewerChanged)

 public:
  explicit MessageViewers(ChatPageController& page);

  QObject* viewOnce();
  QObject* photoViewer() const;
  PhotoViewerState* photoViewerState() const { return _photoViewer; }
  // A tap on a picture or a file row: downloads a received attachment not yet
  // here, or opens the one on this device: a photo in the viewer with its
  // album, anything else in the system's application for it.
  Q_INVOKABLE void mediaTapped(const QString& messageId);
  // Opens a received, unopened view-once message in the viewer (viewOnce).
  Q_INVOKABLE void openViewOnce(const QString& messageId);
  Q_INVOKABLE void closePhotoViewer();
  // Saves a copy of a message's attachment into the Downloads folder.
  Q_INVOKABLE void saveMedia(const QString& messageId);
  // Saves the video the player shows (the one last opened).
  Q_INVOKABLE void saveOpenedVideo();
  // Opens the copy last saved, in the system's application for it.
  Q_INVOKABLE void openLastSaved();
  QString lastSavedPath() const { return _lastSaved; }

 signals:
  void viewOnceChanged();
  void photoViewerChanged();

 private:
  void open(const ChatMessage& m);
  void reportSave(const SaveRun& run);

  ChatPageController& _page;
  ViewOnceSession* _viewOnce = nullptr;
  PhotoViewerState* _photoViewer = nullptr;
  std::optional<SaveItem> _openedVideo;
  QString _lastSaved;
};

}  // namespace orlind::app
