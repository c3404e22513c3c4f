#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"
#include "features/chats/chat_page_site.h"
#include "features/message_views/media_saver.h"
#include "shell/simulation_clock.h"

namespace orlind::app {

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
  // What the viewers use; empty on a page made without the app.
  struct Ports {
    SessionPort<MediaPort>* media = nullptr;
    SessionPort<ServiceLinkPort>* link = nullptr;
    MessagingSession* session = nullptr;
    std::shared_ptr<SimulationClock> clock;
    // Where saved attachments go, read at each save; none or empty for the person's Downloads
    // folder.
    std::function<QString()> downloadsFolder;
  };
  MessageViewers(ChatPageSite& page, Ports ports, QObject* parent);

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
  // For the page to show (its signals of the same names say what each is).
  void snack(const QString& key);
  void videoPlayerAsked(const QUrl& source, const QString& caption, bool canSave);
  void savedToDownloads(const QString& path);

 private:
  void open(const ChatMessage& m);
  void reportSave(const SaveRun& run);
  QString downloadsFolder() const;

  ChatPageSite& _page;
  const Ports _p;
  ViewOnceSession* _viewOnce = nullptr;
  PhotoViewerState* _photoViewer = nullptr;
  std::optional<SaveItem> _openedVideo;
  QString _lastSaved;
};

}  // namespace orlind::app
